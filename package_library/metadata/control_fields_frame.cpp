/*
 * Runs the checks that several field classes share and turns their failures into logged errors. A
 * value goes through examined_value() to a validator; a failure goes to report(), which returns
 * normally, so checking can go on with the next item or field. The dependency, URI and version
 * checks also record a success with note_pass(), and value_passed() then lets them leave before
 * any expansion or parsing. The date check records nothing and parses each time, while
 * check_file_list() and value_list() ask for the expanded value directly.
 */
#include "package_library/metadata/control_fields_frame.h"

#include <algorithm>
#include <cstdint>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/debian_version.h"
#include "package_library/foundation/rfc2822_date.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/dependency_list.h"
#include "package_library/metadata/file_list.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_control::field_checks {

// Most values hold no "$": the checks read them in place instead of taking a copy.
const std::string& examined_value(const field_t& field, std::string& expanded)
{
    // This must stay a reference: note_pass() later recognizes the raw value by its address, and a
    // copy would never match.
    const std::string& raw = field.raw_value();
    if (!byte_search::holds_byte(raw, '$')) {
        return raw;
    }
    // The caller owns the storage, so the returned reference holds only while the caller's string
    // lives and stays unchanged.
    expanded = field.transformed_value();
    return expanded;
}

void note_pass(const field_t& field, const std::string& examined)
{
    // Addresses are compared, not texts: an expansion that happens to equal the raw text is still
    // not noted.
    if (&examined == &field.raw_value()) {
        field.note_value_passed();
    }
}

report_argument quoted_text(std::string_view text)
{
    // The argument keeps a view, so the text must outlive the report() call it is passed to.
    report_argument argument(text);
    argument.quoted = true;
    return argument;
}

void report(const field_t& field, const char* format, std::initializer_list<report_argument> arguments)
{
    zodu_output::log message(format);
    // The file name and line must be added before the caller's arguments, since the order of
    // adding sets the numbers: the caller's first one is "%3".
    message.with_level(zodu_output::level_error)
        .with_module(zodu_output::module_control)
        .with_action("control")
        .with_package(field.owner().package_name())
        .add_argument(field.filename())
        .add_argument(field.line_number());
    for (const report_argument& argument : arguments) {
        if (argument.quoted) {
            message.add_quoted_argument(argument.text);
        } else {
            message.add_argument(argument.text);
        }
    }
}

void check_no_sub_package(const field_t& field)
{
    if (field.has_sub_package()) {
        report(field, "control:%1:%2: field %3 cannot include a sub-package name.", {field.name()});
    }
}

void check_dependency_list(const field_t& field)
{
    if (field.value_passed()) {
        return;
    }
    std::string expanded;
    const std::string& value = examined_value(field, expanded);
    // A null result means a valid list; otherwise the parser's text becomes "%4".
    if (const char* error = zodu_dependencies::dependency_list_error(value)) {
        report(field, "control:%1:%2: invalid dependencies in %3 -- %4", {quoted_text(value), error});
    } else {
        note_pass(field, value);
    }
}

void check_file_list(const field_t& field)
{
    // The list is local and dropped at the end: parsing it is the whole check, and its exceptions
    // are the result.
    file_entry_list list(field.name());
    list.parse_list(field.transformed_value());
}

// strptime() stops after the zone and ignores the rest.
void check_date(const field_t& field)
{
    std::string expanded;
    const std::string& value = examined_value(field, expanded);
    // The parser needs a place for the time, but the check uses only its true or false result.
    std::int64_t seconds = 0;
    if (rfc2822_date::parse_leading_rfc2822_date(value, seconds)) {
        return;
    }
    report(field, "control:%1:%2: date %3 in field %4 is invalid", {quoted_text(value), field.name()});
}

void check_uri(const field_t& field)
{
    if (field.value_passed()) {
        return;
    }
    std::string expanded;
    const std::string& value = examined_value(field, expanded);
    // Made once: every paragraph of a package list checks its home page.
    static const std::string schemes = "http,https";
    if (!zodu_util::validate_uri_text(value, schemes)) {
        report(field, "control:%1:%2: invalid value for URI field %3 %4 (expected http[s]://domain.tld/path...)",
               {field.name(), quoted_text(value)});
    } else {
        note_pass(field, value);
    }
}

void check_debian_version(const field_t& field)
{
    if (field.value_passed()) {
        return;
    }
    std::string expanded;
    const std::string& value = examined_value(field, expanded);
    // A result of 1 alone counts as valid; any other is reported.
    if (debian_version::validate_version_text(value.c_str(), nullptr, 0) != 1) {
        report(field, "control:%1:%2: %3 %4 is not a valid Debian version", {field.name(), quoted_text(value)});
    } else {
        note_pass(field, value);
    }
}

std::vector<std::string> value_list(const field_t& field)
{
    const std::string value = field.transformed_value();
    return text_spaces::comma_separated_items(value);
}

} // namespace zodu_control::field_checks
