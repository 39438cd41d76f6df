// Utilities of the package library: version comparison, md5sums maps, status dates and the URI check.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "package_library/foundation/zodu_exception.h"

namespace memfile {
class memory_file;
}

namespace zodu_util {

// -1, 0 or 1: the Debian order of two version texts; throws zodu_util_exception_invalid naming
// the side of an invalid text.
int compare_version_strings(const std::string& left, const std::string& right);

// The default scheme list of validate_uri_text.
constexpr const char* kDefaultUriSchemes = "http,https,ftp,sftp";

// True when uri passes the domain-aware URI check with schemes (empty: kDefaultUriSchemes) and its
// domain's status is 0; never throws.
bool validate_uri_text(const std::string& uri, const std::string& schemes = std::string());

// Adds every "MD5  name" or "MD5 *name" line of file to map (later names replace earlier ones; the
// map is not emptied); throws zodu_util_exception_invalid at the first bad line, keeping the lines before it.
void load_md5sums_map(std::map<std::string, std::string>& map, memfile::memory_file& file);

// The RFC 2822 text of a time in UTC, "Fri, 02 Jan 1970 00:00:00 +0000"; 0 means now.
std::string format_rfc2822_time(std::int64_t seconds);

// The text between double quotes, as messages name their arguments.
std::string quoted(std::string_view text);

} // namespace zodu_util
