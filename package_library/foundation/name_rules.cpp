#include "package_library/foundation/name_rules.h"

#include <cstdlib>

#include "package_library/foundation/libutf8.h"

namespace zodu_util {

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_nocase(std::string_view text, const char* lower_word)
{
    std::size_t i = 0;
    for (; i < text.size() && lower_word[i] != '\0'; ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) {
            return false;
        }
    }
    return i == text.size() && lower_word[i] == '\0';
}

bool is_package_special(char c) { return c == '+' || c == '-' || c == '.'; }

bool is_package_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || is_package_special(c); }

} // namespace

std::string semicolons_to_colons(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        if (c == ';') {
            c = ':';
        }
    }
    return result;
}

bool is_valid_package_name(std::string_view name)
{
    if (name.size() < 2) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!is_package_character(c)) {
            return false;
        }
        if (is_package_special(c) && (i == 0 || i + 1 == name.size() || name[i + 1] == '.')) {
            return false;
        }
    }
    return name != "tmp" && !is_reserved_device_name(name);
}

// MS-Windows takes everything before the first "." as the device name and ignores trailing blanks
// ("con.tar.gz" and "nul .txt" open devices), so that is the part compared.
bool is_reserved_device_name(std::string_view name)
{
    std::string_view stem = name;
    const std::size_t dot = stem.find('.');
    if (dot != std::string_view::npos && dot != 0) {
        stem = stem.substr(0, dot);
    }
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    static const char* const fixed_names[] = {"aux", "con", "nul", "prn"};
    for (const char* word : fixed_names) {
        if (equals_ascii_nocase(stem, word)) {
            return true;
        }
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view prefix = stem.substr(0, 3);
        return equals_ascii_nocase(prefix, "com") || equals_ascii_nocase(prefix, "lpt");
    }
    return false;
}

bool is_valid_filename_segment(const std::string& segment)
{
    if (segment.find_first_of("\"/<>\\|") != std::string::npos) {
        return false;
    }
    if (segment.empty()) {
        return true;
    }
    return !is_c_space(segment.front()) && !is_c_space(segment.back());
}

bool is_plain_relative_path(std::string_view name)
{
    if (name.find_first_of("\\:") != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        // substr() clamps the length of the last segment (end is npos there).
        const std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::string quote_for_console(const std::string& text)
{
    std::string result;
    bool needs_quotes = false;
    for (const char c : text) {
        if (c == '"') {
            result += '"';
            needs_quotes = true;
        } else if (is_c_space(c)) {
            needs_quotes = true;
        }
        result += c;
    }
    return needs_quotes ? "\"" + result + "\"" : result;
}

bool read_environment_variable(const std::string& name, std::string& value)
{
    if (name.empty()) {
        return false;
    }
    const wchar_t* found = _wgetenv(libutf8::utf8_to_wide(name).c_str());
    if (found == nullptr) {
        return false;
    }
    value = libutf8::wide_to_utf8(found);
    return true;
}

std::string first_set_environment_variable(const std::string& names, const std::string& default_value)
{
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t comma = names.find(',', start);
        if (comma == std::string::npos) {
            comma = names.size();
        }
        std::string value;
        if (read_environment_variable(names.substr(start, comma - start), value)) {
            return value;
        }
        start = names.find_first_not_of(',', comma);
        if (start == std::string::npos) {
            break;
        }
    }
    return default_value;
}

} // namespace zodu_util
