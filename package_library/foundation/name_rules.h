// Shared name rules: package names, file-name segments, device names, console quoting, environment lookup.
#pragma once

#include <string>
#include <string_view>

namespace zodu_util {

// The text with every ";" replaced by ":" (version texts taken from file names carry ";").
std::string semicolons_to_colons(const std::string& text);

// True for a package name: 2+ characters of a-z, 0-9, "+", "-", "."; no "+-." first, last or before ".";
// not "tmp" and not a reserved device name.
bool is_valid_package_name(std::string_view name);

// True when MS-Windows opens a device for this segment: the text before the first "." (trailing
// blanks ignored) is aux, con, conin$, conout$, com1-com9, lpt1-lpt9, com or lpt with a superscript
// digit 1-3, nul or prn, in any case.
bool is_reserved_device_name(std::string_view name);

// False when the segment holds " / < > \ | or begins or ends with white space; an empty segment is valid.
bool is_valid_filename_segment(const std::string& segment);

// True when the relative name stays inside the folder it is joined to: each "/"-separated segment is
// not empty, not "." or "..", and holds no "\" or ":" (so no leading "/", drive or "//" either).
bool is_plain_relative_path(std::string_view name);

// True when an archive member name stays inside the folder it is unpacked into. After one leading "./"
// (and one trailing "/" of a folder), every segment split at "/" or "\" is not empty, ".", "..", holds no
// ":", is no device name and does not end in "." or a blank; the name does not begin with "~" (never
// expanded). An empty rest ("./", the folder itself) stays inside.
bool is_contained_member_name(std::string_view name);

// True when the target of the link member_name (a contained member name) stays inside the same folder:
// not absolute, no ":" or "~" first, no device segment, and its ".." never climb above that folder.
bool is_contained_link_target(std::string_view member_name, std::string_view target);

// The text with each double quote doubled, wrapped in double quotes when it holds white space or a quote.
std::string quote_for_console(const std::string& text);

// Reads one environment variable wide and converts it to UTF-8; false when it is not set.
bool read_environment_variable(const std::string& name, std::string& value);

// The UTF-8 value of the first set variable of a comma-separated list of names, else default_value.
std::string first_set_environment_variable(const std::string& names, const std::string& default_value);

} // namespace zodu_util
