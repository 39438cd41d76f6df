/*
 * Decides whether a name taken from a package can stand as a single file name under the database,
 * and works out which package a delta package builds on. package_key() and check_member_name()
 * both rest on is_plain_segment(): that one answers true or false, while the two callers turn a
 * refusal into didize_exception_invalid. delta_base_name() stands apart, cutting text by suffix
 * and version and giving an empty string instead of throwing when the name is no delta.
 */
#include "package_library/database/package_names.h"

#include <string_view>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_exception.h"

namespace didize {

namespace {

// Taking an unsigned char lets bytes from 0x80 up pass: as a signed char, 0xC3 would be -61 and
// fall under the 0x20 test.
bool is_forbidden_character(unsigned char c)
{
    return c < 0x20 || c == 0x7f ||
           std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

bool is_plain_segment(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (is_forbidden_character(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Windows drops trailing dots and blanks: "control." would land on "control".
    const char last = name.back();
    if (last == '.' || last == ' ' || name.front() == ' ') {
        return false;
    }
    return !zodu_util::is_reserved_device_name(name);
}

void check_member_name(const std::string& name, const char* what)
{
    if (!is_plain_segment(name)) {
        throw didize_exception_invalid(std::string(what) + " \"" + name +
                                       "\" is not a plain file name (\\, :, . and .. segments and device names "
                                       "are not allowed)");
    }
    // File names on Windows ignore case, so "ZODU-Status" would land on the same file as
    // "zodu-status".
    const std::string folded = zodu_filename::characters::to_lower(name);
    if (folded == "zodu-status" || folded == "index.didize") {
        throw didize_exception_invalid(std::string(what) + " \"" + name +
                                       "\" would overwrite a file of the package database");
    }
}

// The key becomes a folder name under the database or the temporary folder, so it must be one segment.
std::string package_key(const zodu_filename::uri_filename& name)
{
    const std::string key = name.name_without_extension(false);
    if (!is_plain_segment(key)) {
        throw didize_exception_invalid("the package name \"" + key +
                                       "\" is not a plain file name (\\, :, . and .. segments and device names "
                                       "are not allowed)");
    }
    return key;
}

namespace {

std::string without_epoch(const std::string& version)
{
    // Cuts at the first ':', so "1:2.0" gives "2.0".
    const std::size_t colon = version.find(':');
    return colon == std::string::npos ? version : version.substr(colon + 1);
}

bool ends_with(const std::string& text, const std::string& tail)
{
    // The strict '>' refuses a text that is nothing but the tail, so the part left after cutting
    // is never empty.
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::string delta_base_name(const std::string& name, const std::string& version, const std::string& base_version)
{
    const std::string suffix = "-vxdelta";
    if (!ends_with(name, suffix)) {
        return std::string();
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());
    if (version.empty()) {
        // The name alone: cut at its last '-' once more, when there is one.
        const std::size_t dash = stem.rfind('-');
        return dash == std::string::npos ? stem : stem.substr(0, dash);
    }
    for (const std::string& tail :
         {base_version.empty() ? std::string() : "-" + without_epoch(base_version) + "." + without_epoch(version),
          "-" + without_epoch(version)}) {
        if (!tail.empty() && ends_with(stem, tail)) {
            return stem.substr(0, stem.size() - tail.size());
        }
    }
    return stem;
}

} // namespace didize
