// The writer of field files: fields and variables as text that the reader reads back unchanged.
#include <cctype>
#include <set>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/metadata/field_file.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_field {

namespace {

using text_spaces::is_space;

bool is_name_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
           c == '-' || c == '.';
}

// The reader's name rules: [-+._0-9A-Za-z] not starting with [-+.0-9], then an optional "/" and a package name.
bool reads_back_as_name(const std::string& name)
{
    const std::size_t slash = name.find('/');
    const std::string base = name.substr(0, slash);
    if (base.empty() || !is_name_character(base[0]) || base[0] == '+' || base[0] == '-' || base[0] == '.' ||
        (base[0] >= '0' && base[0] <= '9')) {
        return false;
    }
    for (char c : base) {
        if (!is_name_character(c)) {
            return false;
        }
    }
    return slash == std::string::npos || zodu_util::is_valid_package_name(name.substr(slash + 1));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Refuses a value whose written form would read back differently or not at all: a carriage
// return splits a line, the reader trims blanks and tabs at both ends of a value, a continuation
// line whose text starts with "#" is a comment and one starting with "." is either the empty-line
// marker or an error, and a field's continuation line loses its white space at the start (a
// variable's keeps it).
void check_value_reads_back(const char* kind, const std::string& name, const std::string& value, bool keeps_indentation)
{
    const std::string what = std::string(kind) + " \"" + name + "\" cannot be written: ";
    if (value.find('\r') != std::string::npos) {
        throw zodu_field_exception_invalid(what + "its value holds a carriage return");
    }
    if (!value.empty() && is_blank(value.front())) {
        throw zodu_field_exception_invalid(what + "its value starts with a blank or a tab, which would be lost");
    }
    if (!value.empty() && is_blank(value.back())) {
        throw zodu_field_exception_invalid(what + "its value ends with a blank or a tab, which would be lost");
    }
    std::size_t start = value.find('\n');
    for (int line = 2; start != std::string::npos; ++line) {
        std::size_t text = start + 1;
        while (text < value.size() && value[text] != '\n' && is_space(value[text])) {
            ++text;
        }
        if (text < value.size() && value[text] == '#') {
            throw zodu_field_exception_invalid(what + "line " + std::to_string(line) +
                                               " of its value starts with \"#\" and would read back as a comment");
        }
        if (text < value.size() && value[text] == '.') {
            throw zodu_field_exception_invalid(what + "line " + std::to_string(line) +
                                               " of its value starts with \".\" and would not read back as written");
        }
        if (text > start + 1 && !keeps_indentation) {
            throw zodu_field_exception_invalid(what + "line " + std::to_string(line) +
                                               " of its value starts with white space, which would be lost");
        }
        start = value.find('\n', start + 1);
    }
}

// Each "\n" is followed by a blank, and by "." too when the next line is empty.
std::string continuation_form(const std::string& value)
{
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        result += value[i];
        if (value[i] == '\n') {
            result += ' ';
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                result += '.';
            }
        }
    }
    return result;
}

// A variable (separator "=") keeps the indentation of its continuation lines, a field does not.
std::string written_entry(const char* kind, const std::string& name, const char* separator, const std::string& value)
{
    const bool keeps_indentation = std::string(separator) == "=";
    if (!reads_back_as_name(name)) {
        throw zodu_field_exception_invalid(std::string(kind) + " name \"" + name +
                                           "\" cannot be written: it would not read back as a name");
    }
    check_value_reads_back(kind, name, value, keeps_indentation);
    return name + separator + continuation_form(value) + "\n";
}

} // namespace

std::string field_file::formatted_value(const field_t& field, int mode, const std::string& name) const
{
    const std::string value = mode == 2 ? field.raw_value() : field.transformed_value();
    return written_entry("field", name, ": ", value);
}

std::string field_file::fields_text(int mode, const std::vector<std::string>& order)
{
    std::string text;
    std::set<nocase_string> written;
    for (const std::string& name : order) {
        if (has_field(name)) {
            text += formatted_value(*get_field_info(name), mode, name);
            written.insert(nocase_string(name));
        }
    }
    for (const auto& entry : f_fields) {
        if (written.count(entry.first) == 0) {
            text += formatted_value(*entry.second, mode, entry.first);
        }
    }
    if (mode == 1 || mode == 2) {
        for (const auto& entry : f_variables) {
            text += written_entry("variable", entry.first, "=", entry.second->raw_value());
        }
    }
    return text;
}

void field_file::write_fields(memfile::memory_file& file, int mode, const std::vector<std::string>& order)
{
    const std::string text = fields_text(mode, order);
    file.reset();
    file.create(memfile::format_other);
    file.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
}

} // namespace zodu_field
