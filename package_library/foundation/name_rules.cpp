#include "package_library/foundation/name_rules.h"

#include <cstdint>
#include <cstdlib>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/libutf8.h"

namespace zodu_util {

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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

constexpr bool is_package_special(char c)
{
    return c == '+' || c == '-' || c == '.';
}

constexpr bool is_package_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || is_package_special(c);
}

// The bytes of package names, by class: 0 never, 1 a letter or digit, 2 "+", "-" or ".".
struct package_byte_classes {
    std::uint8_t of[256] = {};
    constexpr package_byte_classes()
    {
        for (int c = 0; c < 256; ++c) {
            of[c] = is_package_special(static_cast<char>(c)) ? 2 : is_package_character(static_cast<char>(c)) ? 1 : 0;
        }
    }
};

constexpr package_byte_classes package_bytes;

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
    // Names are checked by the million when package lists are read: one table look-up per byte.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::uint8_t kind = package_bytes.of[static_cast<unsigned char>(name[i])];
        if (kind == 1) {
            continue;
        }
        if (kind == 0 || i == 0 || i + 1 == name.size() || name[i + 1] == '.') {
            return false;
        }
    }
    return name != "tmp" && !is_reserved_device_name(name);
}

// MS-Windows takes everything before the first "." as the device name and ignores trailing blanks
// ("con.tar.gz" and "nul .txt" open devices), so that is the part compared.
bool is_reserved_device_name(std::string_view name)
{
    // Every device name starts with one of these words (the stem starts where the name does).
    if (name.size() < 3) {
        return false;
    }
    const auto three = [](char a, char b, char c) {
        const auto byte = [](char x) { return static_cast<std::uint32_t>(static_cast<unsigned char>(x)); };
        return byte(a) | byte(b) << 8 | byte(c) << 16;
    };
    const std::uint32_t start = three(ascii_lower(name[0]), ascii_lower(name[1]), ascii_lower(name[2]));
    if (start != three('a', 'u', 'x') && start != three('c', 'o', 'n') && start != three('n', 'u', 'l') &&
        start != three('p', 'r', 'n') && start != three('c', 'o', 'm') && start != three('l', 'p', 't')) {
        return false;
    }
    std::string_view stem = name;
    const std::size_t dot = byte_search::byte_position(stem, '.');
    if (dot != std::string_view::npos && dot != 0) {
        stem = stem.substr(0, dot);
    }
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    // Every device name has three to seven bytes.
    if (stem.size() < 3 || stem.size() > 7) {
        return false;
    }
    static const char* const fixed_names[] = {"aux", "con", "nul", "prn", "conin$", "conout$"};
    for (const char* word : fixed_names) {
        if (equals_ascii_nocase(stem, word)) {
            return true;
        }
    }
    const std::string_view prefix = stem.substr(0, 3);
    const bool port = equals_ascii_nocase(prefix, "com") || equals_ascii_nocase(prefix, "lpt");
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        return port;
    }
    // The superscript digits one to three in UTF-8: C2 B9, C2 B2, C2 B3.
    const std::string_view digit = stem.size() == 5 ? stem.substr(3) : std::string_view();
    return port && (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3");
}

bool is_valid_filename_segment(const std::string& segment)
{
    // Byte by byte here: the library's search calls its byte search once per byte sought.
    for (const char c : segment) {
        if (c == '"' || c == '/' || c == '<' || c == '>' || c == '\\' || c == '|') {
            return false;
        }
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

namespace {

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// One segment of a name that MS-Windows must write where it says: no ":" (drives, streams), no
// device, no trailing "." or blank (which MS-Windows drops, so "dir./x" would land in "dir/x").
bool is_contained_segment(std::string_view segment)
{
    return !segment.empty() && segment != "." && segment != ".." && segment.find(':') == std::string_view::npos &&
           !is_reserved_device_name(segment) && segment.back() != '.' && segment.back() != ' ';
}

// Calls take(segment) for each segment of name split at "/" or "\"; false as soon as take() is false.
template <typename Take> bool for_each_segment(std::string_view name, Take take)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) {
            ++end;
        }
        if (!take(name.substr(start, end - start))) {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

// The name without one leading "./" and one trailing "/".
std::string_view member_rest(std::string_view name)
{
    if (name.size() >= 2 && name[0] == '.' && is_separator(name[1])) {
        name.remove_prefix(2);
    }
    if (!name.empty() && is_separator(name.back())) {
        name.remove_suffix(1);
    }
    return name;
}

} // namespace

bool is_contained_member_name(std::string_view name)
{
    if (name.empty() || is_separator(name[0]) || name[0] == '~') {
        return false;
    }
    const std::string_view rest = member_rest(name);
    if (name == "." || rest.empty()) {
        return true; // the folder itself
    }
    if (rest[0] == '~') {
        return false;
    }
    return for_each_segment(rest, [](std::string_view segment) { return is_contained_segment(segment); });
}

bool is_contained_link_target(std::string_view member_name, std::string_view target)
{
    if (target.empty() || is_separator(target[0]) || target[0] == '~' || !is_contained_member_name(member_name)) {
        return false;
    }
    std::int64_t depth = -1; // the member itself is not a folder of the target
    for_each_segment(member_rest(member_name), [&depth](std::string_view) {
        ++depth;
        return true;
    });
    return for_each_segment(target, [&depth](std::string_view segment) {
        if (segment.empty() || segment == ".") {
            return true;
        }
        if (segment == "..") {
            return --depth >= 0;
        }
        ++depth;
        return is_contained_segment(segment);
    });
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
