// The reader of field files: entries, continuation lines, name rules, and the checks after a paragraph.
#include <exception>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/field_file.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_field {

namespace {

using text_spaces::is_space;

std::size_t leading_space_count(const std::string& line)
{
    std::size_t n = 0;
    while (n < line.size() && is_space(line[n])) {
        ++n;
    }
    return n;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string without_blanks_at_ends(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Sets reading for the life of the guard.
class reading_guard {
public:
    explicit reading_guard(bool& reading) : f_reading(reading) { f_reading = true; }
    ~reading_guard() { f_reading = false; }
    reading_guard(const reading_guard&) = delete;
    reading_guard& operator=(const reading_guard&) = delete;

private:
    bool& f_reading;
};

} // namespace

void field_file::set_input_file(memfile::memory_file* input)
{
    f_input = input;
    f_input_filename = input == nullptr ? std::string() : input->filename().input_text_without_password();
    f_read_offset = 0;
    f_line = 0;
    f_entry_name.clear();
    f_entry_value.clear();
    f_entry_is_variable = false;
}

bool field_file::read()
{
    if (f_input.is_null()) {
        throw zodu_field_exception_undefined("the field_file::read() function cannot be called without first "
                                             "defining the input with set_input_file()");
    }
    f_error_count = 0;
    {
        reading_guard guard(f_reading);
        while (parse_next_entry()) {
            if (f_error_count == 0) {
                store_entry();
            }
        }
    }
    check_every_value();
    check_whole_file();
    return f_error_count == 0;
}

bool field_file::next_input_line(std::string& line)
{
    if (!f_input->read_text_line(f_read_offset, line)) {
        return false;
    }
    ++f_line;
    return true;
}

bool field_file::parse_next_entry()
{
    std::string line;
    for (;;) {
        if (!next_input_line(line)) {
            return false;
        }
        const std::size_t start = leading_space_count(line);
        if (start < line.size() && line[start] == '#') {
            continue;
        }
        if (start == line.size()) {
            return false;
        }
        if (start > 0) {
            reader_error("field:%1:%2: you cannot continue a long field before defining an actual field");
            continue;
        }
        break;
    }
    take_entry_line(line);
    check_entry_name();
    take_continuation_lines();
    f_entry_value = without_blanks_at_ends(f_entry_value);
    return true;
}

void field_file::take_entry_line(const std::string& line)
{
    f_entry_name = "invalid";
    f_entry_value.clear();
    const std::size_t separator = line.find_first_of(":=");
    f_entry_is_variable = separator != std::string::npos && line[separator] == '=';
    if (separator == std::string::npos) {
        reader_error("field:%1:%2: this line has no field or variable (: and = missing)");
    } else if (separator == 0) {
        reader_error("field:%1:%2: a line cannot start with : or =");
    } else if (is_space(line[separator - 1])) {
        reader_error("field:%1:%2: a field or variable name must immediately be followed by ':' or '='");
    } else {
        f_entry_name = line.substr(0, separator);
        f_entry_value = line.substr(separator + 1);
    }
}

// Letters, digits and "+-._" before the first "/", then a valid package name as the sub-package part.
void field_file::check_entry_name()
{
    const std::string name = f_entry_name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (is_letter(c)) {
            continue;
        }
        if (c == '+' || c == '-' || c == '.') {
            if (i == 0) {
                reader_error("field:%1:%2: a field name cannot start with period (.), plus (+), or dash (-), %3 is not valid",
                             quoted(name));
                return;
            }
            continue;
        }
        if (is_digit(c)) {
            if (i == 0) {
                reader_error("field:%1:%2: a field name cannot start with a digit (0-9), %3 is not valid", quoted(name));
                return;
            }
            continue;
        }
        if (c != '/') {
            reader_error("field:%1:%2: a field name only supports these characters: [-+._/0-9A-Za-z], %3 is not valid",
                         quoted(name));
            return;
        }
        f_sub_package_seen = true;
        const std::string sub_package = name.substr(i + 1);
        if (i == 0) {
            reader_error("field:%1:%2: a field name (%3) cannot be empty even if a Sub-Package name is specified.", name);
            f_entry_name = "invalid";
        } else if (sub_package.empty()) {
            reader_error("field:%1:%2: a field Sub-Package name (%3) cannot be empty", name);
        } else if (!zodu_util::is_valid_package_name(sub_package)) {
            reader_error("field:%1:%2: field Sub-Package name %3 is not a valid package name", quoted(sub_package));
        }
        return;
    }
}

// Indented lines after the entry line; a comment ends the value, " ." stands for an empty line.
void field_file::take_continuation_lines()
{
    std::string line;
    for (;;) {
        std::int64_t next = f_read_offset;
        if (!f_input->read_text_line(next, line)) {
            return;
        }
        const std::size_t n = leading_space_count(line);
        if (n < line.size() && line[n] == '#') {
            f_read_offset = next;
            ++f_line;
            return;
        }
        if (n == 0) {
            return;
        }
        f_read_offset = next;
        ++f_line;
        const std::string text = line.substr(n);
        if (!text.empty() && text[0] == '.' && text != ".") {
            reader_error("field:%1:%2: a continuation field cannot start with a period unless the whole field is just a period");
            continue;
        }
        f_entry_value += '\n';
        if (text == ".") {
            continue;
        }
        f_entry_value += f_entry_is_variable && n > 1 ? line.substr(1) : text;
    }
}

void field_file::store_entry()
{
    const nocase_string name(f_entry_name);
    if (f_entry_is_variable) {
        if (f_variables.count(name) != 0) {
            reader_error("field:%1:%2: a variable cannot be defined more than once; %3 found twice", quoted(f_entry_name));
            return;
        }
        f_variables[name] = create_variable(f_entry_name, f_entry_value, f_input_filename, f_line);
        return;
    }
    if (f_fields.count(name) != 0) {
        reader_error("field:%1:%2: a field cannot be defined more than once; %3 found twice", quoted(f_entry_name));
        return;
    }
    f_fields[name] = create_field(f_entry_name, f_entry_value, f_input_filename, f_line);
}

// Every field, then every variable, is checked; a failed check is reported and counted, the others still run.
void field_file::check_every_value()
{
    std::vector<field_pointer_t> objects;
    for (const auto& entry : f_fields) {
        objects.push_back(entry.second);
    }
    for (const auto& entry : f_variables) {
        objects.push_back(entry.second);
    }
    for (const auto& object : objects) {
        try {
            object->check_value();
        } catch (const std::exception& e) {
            zodu_output::log("%1")
                .with_level(zodu_output::level_error)
                .with_module(zodu_output::module_field)
                .with_package(f_package_name)
                .with_action("field-verify")
                .add_quoted_argument(e.what());
            ++f_error_count;
        }
    }
}

void field_file::reader_error(const char* format)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_field)
        .with_package(f_package_name)
        .with_action("field")
        .add_argument(f_input_filename)
        .add_argument(f_line);
    ++f_error_count;
}

void field_file::reader_error(const char* format, const std::string& argument)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_field)
        .with_package(f_package_name)
        .with_action("field")
        .add_argument(f_input_filename)
        .add_argument(f_line)
        .add_argument(argument);
    ++f_error_count;
}

} // namespace zodu_field
