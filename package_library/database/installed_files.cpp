/*
 * Works out which packages claim which files on disk, so that a check can keep one package from
 * overwriting another's. Record names are trimmed, have their short aliases resolved on disk and
 * are folded to a key; the maps and sets hold these keys, so a lookup must use a name made by
 * name_on_disk() with the same root. The two collecting functions walk the database's packages,
 * skip those whose state means no files, and read the file index of the rest. The takeover test
 * grants the exceptions, from the package's own fields.
 */
#include "package_library/database/installed_files.h"

#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"
#include "package_library/foundation/disk_entry_form.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/windows_name_key.h"

namespace installed_files {

using zodu_filename::uri_filename;

namespace {

// The name without leading "./" and "/" and trailing "/", blanks, tabs and carriage returns.
std::string trimmed_name(const std::string& name)
{
    // Both ends are only measured here and cut once at the end: "./usr/a/ " becomes "usr/a".
    std::size_t end = name.size();
    while (end > 0 &&
           (name[end - 1] == '/' || name[end - 1] == ' ' || name[end - 1] == '\r' || name[end - 1] == '\t')) {
        --end;
    }
    std::size_t start = 0;
    while (start < end) {
        // The loop strips mixed prefixes such as "/./", while ".hidden" and "../a" keep their
        // dots.
        if (name.compare(start, 2, "./") == 0) {
            start += 2;
        } else if (name[start] == '/') {
            ++start;
        } else {
            break;
        }
    }
    return name.substr(start, end - start);
}

} // namespace

// Works on the text alone without reading the disk, so a short alias stays as spelled.
std::string comparable_name(const std::string& name)
{
    return zodu_filename::windows_name_key(trimmed_name(name));
}

// Folders are not owned, so two packages may share one without a conflict.
bool is_owned_file_type(std::int32_t type)
{
    return type == memfile::file_type_regular || type == memfile::file_type_continuous ||
           type == memfile::file_type_symbolic_link;
}

namespace {

// A "~" makes a segment a candidate only; an ordinary name with one merely costs a disk read.
bool may_be_short_alias(const std::string& segment)
{
    return segment.find('~') != std::string::npos;
}

// The packages whose files may be on disk: all but those never unpacked or removed but for their
// configuration files.
bool has_files_on_disk(package_state_t state)
{
    // The states are excluded by name, so one added later counts as having files until it is
    // listed here.
    return state != package_state_no_package && state != package_state_unknown &&
           state != package_state_not_installed && state != package_state_config_files;
}

} // namespace

// Only names with a "~" are read on disk (a long name stands for itself), each such segment while the
// folders before it exist.
std::string name_on_disk(const uri_filename& root, const std::string& name)
{
    const std::string relative = trimmed_name(name);
    if (relative.find('~') == std::string::npos) {
        return zodu_filename::windows_name_key(relative);
    }
    std::string resolved;
    uri_filename here = root;
    // Once a "~" segment is missing or unreadable this stays false, and the segments below it keep
    // their spelling without a lookup.
    bool readable = true;
    // For "a~1/b" (size 5) start goes 0, 4, 6, and 6 ends the loop after the last segment.
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        end = end == std::string::npos ? relative.size() : end;
        std::string segment = relative.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        // The path grows by the segment as given, aliased or not, so that a later alias is looked
        // up in the right folder.
        here = here.joined_with(segment);
        if (readable && may_be_short_alias(segment)) {
            try {
                readable = zodu_filename::disk_entry_of(here) != zodu_filename::disk_entry_kind::missing;
                if (readable) {
                    // An alias such as "PROGRA~1" becomes the long name stored on disk.
                    segment = zodu_filename::stored_name_of(here);
                }
            } catch (const zodu_filename::zodu_filename_exception_io&) {
                readable = false;
            }
        }
        resolved += (resolved.empty() ? "" : "/") + segment;
    }
    return zodu_filename::windows_name_key(resolved);
}

// Maps each file to a set of owners, since several packages may list it. A failing index ends the
// whole call, so the caller does not work with a partial map.
std::map<std::string, std::set<std::string>> files_by_owner(package_database& manager,
                                                            const std::set<std::string>& except)
{
    std::map<std::string, std::set<std::string>> owners;
    std::vector<std::string> names;
    manager.collect_package_names(names);
    const uri_filename root = manager.root_directory();
    for (const std::string& name : names) {
        // Tested before the index is read, so a package left out cannot make the call fail by its
        // index.
        if (except.count(name) != 0) {
            continue;
        }
        const uri_filename package(name);
        if (!has_files_on_disk(manager.package_state_or_unknown(package))) {
            continue;
        }
        for (const auto& [key, record] : manager.package_file_map(package)) {
            if (!key.empty() && key.front() == '/' && is_owned_file_type(record->entry.file_type())) {
                const std::string file = name_on_disk(root, key);
                // A record for the root itself, "/", trims to nothing and names no file.
                if (!file.empty()) {
                    owners[file].insert(name);
                }
            }
        }
    }
    return owners;
}

// Unlike files_by_owner(), this includes folders and does not tell who lists an entry.
std::set<std::string> entries_of_others(package_database& manager, const std::string& package)
{
    std::set<std::string> names;
    std::vector<std::string> packages;
    manager.collect_package_names(packages);
    const uri_filename root = manager.root_directory();
    for (const std::string& other : packages) {
        if (other == package || !has_files_on_disk(manager.package_state_or_unknown(uri_filename(other)))) {
            continue;
        }
        // The try surrounds one package, so a bad index costs that package's remaining names and
        // the others are still read.
        try {
            for (const auto& [key, record] : manager.package_file_map(uri_filename(other))) {
                const std::int32_t type = record->entry.file_type();
                if (!key.empty() && key.front() == '/' &&
                    (is_owned_file_type(type) || type == memfile::file_type_directory)) {
                    const std::string name = name_on_disk(root, key);
                    if (!name.empty()) {
                        names.insert(name);
                    }
                }
            }
        } catch (const std::exception&) {
        }
    }
    return names;
}

namespace {

// The package names of a relation list ("a (>= 1), b | c:any"): each alternative's first word.
std::set<std::string> related_names(const std::string& value)
{
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < value.size()) {
        std::size_t end = value.find_first_of(",|", start);
        if (end == std::string::npos) {
            end = value.size();
        }
        std::size_t first = value.find_first_not_of(" \t\r\n", start);
        // Skips empty pieces: in "a,,b" the second piece starts on the comma at 2, where it also
        // ends.
        if (first != std::string::npos && first < end) {
            // The word may end beyond the piece: in "a,b c" the first blank is at 3, so the
            // separator at 1 ends "a".
            const std::size_t last = value.find_first_of(" \t\r\n(:[", first);
            names.insert(zodu_filename::characters::to_lower(
                value.substr(first, (last == std::string::npos || last > end ? end : last) - first)));
        }
        start = end + 1;
    }
    return names;
}

} // namespace

std::string delta_base(package_database& manager, const uri_filename& package, const std::string& package_name)
{
    const auto field = [&](const char* name) {
        return manager.package_has_field(package, name) ? manager.package_field_value(package, name) : std::string();
    };
    return didize::delta_base_name(package_name, field("Version"), field("X-Delta-BaseVersion"));
}

// Asks the delta rule first, with an exact name, then "Replaces" without regard to letter case.
// Versions there are ignored: "a (<< 2)" permits taking over from any version of a.
bool may_take_over(package_database& manager, const uri_filename& package, const std::string& package_name,
                   const std::string& owner)
{
    if (manager.package_has_field(package, "X-Delta-BaseVersion") &&
        delta_base(manager, package, package_name) == owner) {
        return true;
    }
    return manager.package_has_field(package, "Replaces") &&
           related_names(manager.package_field_value(package, "Replaces"))
                   .count(zodu_filename::characters::to_lower(owner)) != 0;
}

} // namespace installed_files
