#include "package_library/database/installed_files.h"

#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"

namespace installed_files {

using zodu_filename::uri_filename;

std::string comparable_name(const std::string& name)
{
    std::size_t end = name.size();
    while (end > 0 &&
           (name[end - 1] == '/' || name[end - 1] == ' ' || name[end - 1] == '\r' || name[end - 1] == '\t')) {
        --end;
    }
    std::size_t start = 0;
    while (start < end) {
        if (name.compare(start, 2, "./") == 0) {
            start += 2;
        } else if (name[start] == '/') {
            ++start;
        } else {
            break;
        }
    }
    return zodu_filename::characters::to_lower(name.substr(start, end - start));
}

std::map<std::string, std::set<std::string>> files_by_owner(package_database& manager,
                                                            const std::set<std::string>& except)
{
    std::map<std::string, std::set<std::string>> owners;
    std::vector<std::string> names;
    manager.collect_package_names(names);
    for (const std::string& name : names) {
        if (except.count(name) != 0) {
            continue;
        }
        const uri_filename package(name);
        const package_state_t state = manager.package_state_or_unknown(package);
        if (state == package_state_no_package || state == package_state_unknown ||
            state == package_state_not_installed || state == package_state_config_files) {
            continue;
        }
        for (const auto& [key, record] : manager.package_file_map(package)) {
            if (!key.empty() && key.front() == '/' && record->entry.file_type() != memfile::file_type_directory) {
                const std::string file = comparable_name(key);
                if (!file.empty()) {
                    owners[file].insert(name);
                }
            }
        }
    }
    return owners;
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
        if (first != std::string::npos && first < end) {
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
