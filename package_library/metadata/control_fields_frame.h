// The frame of the control-field checks: their error messages and the check kinds fields share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/field_file.h"

namespace zodu_control::field_checks {

using field_t = zodu_field::field_file::field_t;

using zodu_util::quoted;

// The value a check examines: the raw value itself, or, when it holds "$", its expansion, kept in
// expanded; throws what the expansion throws.
const std::string& examined_value(const field_t& field, std::string& expanded);

// Records that the value examined (from examined_value()) passed the value check of field's class,
// so that the check may pass the unchanged value again without its work (see field_t::value_passed()).
// An expanded value rests on the variables too: only a raw value is noted.
void note_pass(const field_t& field, const std::string& examined);

// An argument of report(): a text as it is, or between double quotes (from quoted_text()).
struct report_argument {
    report_argument(std::string_view text) : text(text) {}
    report_argument(const std::string& text) : text(text) {}
    report_argument(const char* text) : text(text) {}

    std::string_view text;
    bool quoted = false;
};

// text as quoted() gives it, as an argument of report(): the quotes are added in the message's own
// storage, without a string made for it.
report_argument quoted_text(std::string_view text);

// Logs format as a "control" error of field's file package, with "%1" the file the field was read
// from, "%2" its line and arguments as "%3" onwards.
void report(const field_t& field, const char* format, std::initializer_list<report_argument> arguments = {});

// Logs the sub-package message when the field's name holds "/".
void check_no_sub_package(const field_t& field);
// Logs an invalid dependency list with the parser's text; other failures of the parser pass. This
// check, check_uri() and check_debian_version() note their passes: a field class runs one of them at most.
void check_dependency_list(const field_t& field);
// Parses the value into a file list named after the field; its zodu_control_exception_invalid passes.
void check_file_list(const field_t& field);
// Logs a value that does not begin with an RFC 2822 date.
void check_date(const field_t& field);
// Logs a value that is not an http or https URI of a known domain.
void check_uri(const field_t& field);
// Logs a value that is not a Debian version.
void check_debian_version(const field_t& field);
// The value split at ",", items trimmed of white space, empty items dropped.
std::vector<std::string> value_list(const field_t& field);

} // namespace zodu_control::field_checks
