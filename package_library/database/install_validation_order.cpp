// The last steps of the install validation: the drives and the upgrade links, and the installation order.
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "package_library/database/didize_install.h"
#include "package_library/database/disk_list.h"
#include "package_library/database/install_dependency_cursor.h"
#include "package_library/database/install_messages.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"

namespace {

bool is_installed_here(package_type_t type)
{
    return type == package_type_explicit || type == package_type_implicit;
}

// The database entries a new package replaces: upgraded, downgraded, or configured first and then
// upgraded (an unpacked entry with option 2).
bool is_replaced(package_type_t type)
{
    return type == package_type_upgrade || type == package_type_downgrade || type == package_type_configure;
}

// One name of the installation order being placed: its items and where their dependencies stand.
struct sort_frame {
    explicit sort_frame(std::string package) : name(std::move(package)) {}
    std::string name;
    std::size_t position = 0;
    bool started = false;
    dependency_cursor cursor;
};

// The files the unpack of the item would write (owned types only: a hard link is not written), by the
// name the file system finds them under; none for a repository package known by its index entry alone,
// which has no file list yet.
std::vector<std::pair<std::string, std::string>> written_files(package_database& manager, install_item_t& item)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (!is_installed_here(item.get_type()) || item.has_control_data()) {
        return files;
    }
    const zodu_filename::uri_filename root = manager.root_directory();
    for (const auto& [key, record] : manager.package_file_map(item.get_filename())) {
        if (!key.empty() && key.front() == '/' && installed_files::is_owned_file_type(record->entry.file_type())) {
            files.emplace_back(installed_files::name_on_disk(root, key), key);
        }
    }
    return files;
}

// A file another installed package lists is not overwritten: only the package's own earlier version, a
// package it replaces, or its base for a delta may have it.
void validate_overwrites(package_database& manager, install_list_t& packages)
{
    std::map<std::string, std::set<std::string>> owners;
    bool read = false;
    for (install_item_t& item : packages) {
        const std::vector<std::pair<std::string, std::string>> files = written_files(manager, item);
        if (!files.empty() && !read) {
            owners = installed_files::files_by_owner(manager);
            read = true;
        }
        for (const auto& [name, key] : files) {
            const auto found = owners.find(name);
            if (found == owners.end()) {
                continue;
            }
            for (const std::string& owner : found->second) {
                if (owner != item.get_name() &&
                    !installed_files::may_take_over(manager, item.get_filename(), item.get_name(), owner)) {
                    validation_message(
                        zodu_output::log("package %1 would overwrite the file %2 of the installed package %3."),
                        zodu_output::level_error, item.get_filename())
                        .add_quoted_argument(item.get_name())
                        .add_quoted_argument(key)
                        .add_quoted_argument(owner);
                }
            }
        }
    }
}

} // namespace

void didize_install::validate_size()
{
    // The drive list is built for its checks of the current directory; no size is compared.
    const disk_list disks(*f_manager, *this);
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        if (!is_installed_here(f_packages[i].get_type())) {
            continue;
        }
        const std::string name = f_packages[i].get_name();
        for (std::size_t k : positions_of(name)) {
            install_item_t& replaced = f_packages[k];
            if (!is_replaced(replaced.get_type())) {
                continue;
            }
            if (f_packages[i].get_upgrade() != -1 || replaced.get_upgrade() != -1) {
                throw std::logic_error("somehow more than two packages named \"" + name +
                                       "\" were marked for upgrade.");
            }
            replaced.set_upgrade(static_cast<std::int32_t>(i));
            f_packages[i].set_upgrade(static_cast<std::int32_t>(k));
        }
    }
    validate_overwrites(*f_manager, f_packages);
}

// A name is marked in progress before its dependencies are placed, so a cycle among the packages (which
// option 5 can leave) ends; the placement keeps its levels on a stack of its own for any depth.
void didize_install::sort_packages()
{
    f_sorted_packages.clear();
    std::set<std::string> done;
    std::set<std::string> started;
    std::vector<sort_frame> stack;
    const auto begin_sort = [&](const std::string& name) {
        if (done.count(name) == 0 && started.insert(name).second) {
            stack.emplace_back(name);
        }
    };
    for (install_item_t& item : f_packages) {
        if (item.get_type() == package_type_directory) {
            continue;
        }
        begin_sort(item.get_name());
        while (!stack.empty()) {
            sort_frame& frame = stack.back();
            const std::vector<std::size_t>& positions = positions_of(frame.name);
            while (frame.position < positions.size() &&
                   !is_installed_here(f_packages[positions[frame.position]].get_type())) {
                ++frame.position;
            }
            if (frame.position >= positions.size()) {
                stack.pop_back();
                continue;
            }
            install_item_t& entry = f_packages[positions[frame.position]];
            if (!frame.started) {
                f_manager->check_interrupt();
                frame.started = true;
            }
            const zodu_dependencies::dependency_entry* current = frame.cursor.current(entry, f_dependency_fields);
            if (current == nullptr) {
                done.insert(frame.name);
                f_sorted_packages.push_back(static_cast<std::int32_t>(positions[frame.position]));
                ++frame.position;
                frame.started = false;
                frame.cursor = dependency_cursor();
                continue;
            }
            const std::string dependency = current->package_name();
            frame.cursor.advance();
            begin_sort(dependency);
        }
    }
}

// Two packages of one transaction never write one file, unless the one unpacked later may take over the
// other's files ("Replaces", a delta's base): the later would overwrite it, and removing either would
// delete the other's file.
void didize_install::validate_shared_files()
{
    std::map<std::string, std::size_t> writers;
    for (const std::int32_t index : f_sorted_packages) {
        install_item_t& item = f_packages.at(static_cast<std::size_t>(index));
        for (const auto& [name, key] : written_files(*f_manager, item)) {
            const auto [found, first] = writers.emplace(name, static_cast<std::size_t>(index));
            install_item_t& earlier = f_packages.at(found->second);
            if (first || earlier.get_name() == item.get_name() ||
                installed_files::may_take_over(*f_manager, item.get_filename(), item.get_name(), earlier.get_name())) {
                found->second = static_cast<std::size_t>(index);
                continue;
            }
            validation_message(zodu_output::log("package %1 would overwrite the file %2 of package %3, which is "
                                                "installed with it."),
                               zodu_output::level_error, item.get_filename())
                .add_quoted_argument(item.get_name())
                .add_quoted_argument(key)
                .add_quoted_argument(earlier.get_name());
        }
    }
}
