// The file removal of one package: its installed files deleted through a backup, its folders last
// first, the postrm scripts, and the roll-back of a removal that failed.
#include "package_library/database/didize_remove.h"

#include <windows.h>

#include <exception>
#include <map>
#include <stdexcept>

#include "package_library/database/install_backup.h"
#include "package_library/database/install_folder_moves.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/windows_name_key.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"

namespace {

using installed_files::comparable_name;
using zodu_filename::uri_filename;

const char kDeleteAction[] = "remove-delete";

// The installed file a record names, relative to the installation root: its key without the leading
// "/" and a directory's trailing "/"; empty for the root itself. False for a record that is not an
// installed file (the database entry's own files: "control", "md5sums", scripts, the archives).
bool installed_name(const std::string& key, std::string& relative)
{
    if (key.empty() || key.front() != '/') {
        return false;
    }
    relative = key.substr(1);
    if (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return true;
}

// True when each "/"-separated segment is a plain file-name segment: nothing that climbs out of the
// root, names a drive, a stream or a device, or that MS-Windows would shorten.
bool stays_inside_root(const std::string& relative)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        if (!didize::is_plain_segment(relative.substr(start, end == std::string::npos ? end : end - start))) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// The root's text as the file system compares it, with one trailing "/".
std::string folder_prefix(const uri_filename& folder)
{
    std::string text = zodu_filename::windows_name_key(folder.to_text(false));
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

bool is_kept_type(std::int32_t type)
{
    return type == memfile::file_type_regular || type == memfile::file_type_symbolic_link ||
           type == memfile::file_type_continuous;
}

// The package's folders of files that may go into the backup whole: none of their files a configuration
// file or listed by another package.
folder_moves plan_folder_moves(const package_database::file_map_t& files, const std::set<std::string>& shared,
                               const std::set<std::string>& conffiles)
{
    folder_moves::names_t names;
    for (const auto& [key, record] : files) {
        const std::int32_t type = record->entry.file_type();
        if (!key.empty() && key.front() == '/' &&
            (type == memfile::file_type_directory || type == memfile::file_type_regular ||
             type == memfile::file_type_continuous)) {
            names.emplace(comparable_name(key), type == memfile::file_type_directory);
        }
    }
    std::set<std::string> kept = shared;
    kept.insert(conffiles.begin(), conffiles.end());
    std::vector<folder_moves::names_t> listings;
    listings.push_back(std::move(names));
    return folder_moves(std::move(listings), std::move(kept));
}

} // namespace

// The full name of an installed file, checked to lie inside the installation root and outside the
// database's folder; an empty name, after an error message, for a record that names anything else.
zodu_filename::uri_filename didize_remove::inside_installation(const removal_item_t& item, const std::string& key,
                                                               const std::string& relative,
                                                               const installation_t& bounds)
{
    if (stays_inside_root(relative)) {
        const uri_filename full = bounds.root.joined_with(relative);
        const std::string text = zodu_filename::windows_name_key(full.to_text(false)) + "/";
        if (text.compare(0, bounds.root_prefix.size(), bounds.root_prefix) == 0 &&
            text.compare(0, bounds.database_prefix.size(), bounds.database_prefix) != 0) {
            return full;
        }
    }
    removal_message(
        zodu_output::log("file %1 of package %2 does not name a file of the installation, it is left alone."),
        zodu_output::level_error, kDeleteAction, item.name())
        .add_quoted_argument(key)
        .add_quoted_argument(item.name());
    return uri_filename();
}

bool didize_remove::remove_files(removal_item_t& item, install_backup& backup)
{
    f_removed_folders.clear();
    f_removed_files.clear();
    try {
        set_status(item, "Removing");
        f_manager->set_field(item.package(), "X-Remove-Date", zodu_util::format_rfc2822_time(0), true);
        remove_listed_files(item, backup);
        set_status(item, "Half-Installed");
        run_postrm(item);
        return true;
    } catch (const std::exception& e) {
        removal_message(zodu_output::log("remove_using_index: something went wrong removing: %1 (%2)"),
                        zodu_output::level_warning, kDeleteAction, item.name())
            .add_quoted_argument(item.name())
            .add_argument(e.what());
    } catch (...) {
        removal_message(zodu_output::log("remove_using_index: something went wrong removing: %1"),
                        zodu_output::level_warning, kDeleteAction, item.name())
            .add_quoted_argument(item.name());
    }
    return false;
}

// Only records of installed files that stay inside the installation root, and outside the database's
// own folder, are touched; a file another installed package lists too is kept for that package.
void didize_remove::remove_listed_files(removal_item_t& item, install_backup& backup)
{
    const uri_filename package = item.package();
    // What a killed run's recovery may put back: the package's own names.
    backup.record_scope(uri_filename(), f_manager->package_folder(package).joined_with("index.didize"));
    installation_t bounds;
    bounds.root = f_manager->root_directory();
    bounds.root_prefix = folder_prefix(bounds.root);
    bounds.database_prefix = folder_prefix(f_manager->database_directory().resolved_path());
    const std::set<std::string> shared = installed_files::entries_of_others(*f_manager, item.name());
    std::vector<std::string> conffile_list;
    f_manager->package_conffiles(package, conffile_list);
    std::set<std::string> conffiles;
    for (const std::string& name : conffile_list) {
        conffiles.insert(comparable_name(name));
    }

    const package_database::file_map_t& files = f_manager->package_file_map(package);
    const folder_moves moves = plan_folder_moves(files, shared, conffiles);
    const std::uint64_t total = files.size();
    std::uint64_t done = 0;
    std::vector<uri_filename> folders;
    std::string relative;
    for (const auto& [key, record] : files) {
        if (record->entry.entry_name().empty()) {
            throw std::runtime_error("a filename in the index file cannot be empty");
        }
        if (installed_name(key, relative) && !relative.empty()) {
            const uri_filename full = inside_installation(item, key, relative, bounds);
            const std::string name = installed_files::name_on_disk(bounds.root, relative);
            if (full.input_text().empty()) {
                // Reported: the record is left alone.
            } else if (record->entry.file_type() == memfile::file_type_directory) {
                // A folder another package lists too is not even tried: it is kept silently. One of the
                // package's files only goes into the backup whole (the name order gives it before them).
                if (shared.count(name) == 0) {
                    const std::vector<std::string> moved = moves.movable_files(full, name);
                    if (!moved.empty()) {
                        backup.move_folder_out(full, moved);
                    }
                    folders.push_back(full);
                }
            } else if (!is_kept_type(record->entry.file_type())) {
                removal_message(zodu_output::log("file %1 is not a regular file or a directory, it will be ignored."),
                                zodu_output::level_warning, kDeleteAction, item.name())
                    .add_quoted_argument(full.to_text(false));
            } else if (conffiles.count(name) != 0) {
                // Configuration files stay for a later purge.
            } else if (shared.count(name) != 0) {
                removal_message(zodu_output::log("file %1 is also installed by another package, it is kept."),
                                zodu_output::level_warning, kDeleteAction, item.name())
                    .add_quoted_argument(full.to_text(false));
            } else {
                delete_installed_file(item, backup, full, record);
            }
        }
        f_manager->report_progress(++done, total);
    }
    // Name order puts a folder before its contents: the last one first removes the deepest first.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (RemoveDirectoryW(folder->os_filename().native_text().c_str())) {
            f_removed_folders.push_back(folder->to_text(false));
        }
    }
}

void didize_remove::delete_installed_file(removal_item_t& item, install_backup& backup, const uri_filename& file,
                                          const std::shared_ptr<didize::didize_file>& record)
{
    uri_filename target = file;
    const std::string text = file.to_text(false);
    // The move into the backup is the deletion (also when the file went with its folder); a file the
    // backup knew already is deleted here.
    if (backup.vacated(text) || backup.move_out(file) || target.os_delete_file()) {
        f_removed_files.emplace_back(text, record);
    }
    zodu_output::log("%1 removed...")
        .with_debug_flags(8)
        .with_module(zodu_output::module_remove_package)
        .with_action(kDeleteAction)
        .with_package(item.name())
        .add_quoted_argument(text);
}

// The files come back first (with their folders and attributes), then the postinst undoes the prerm,
// then the status read at load is written back: a package whose removal failed ends as it was.
void didize_remove::roll_back(removal_item_t& item, install_backup& backup)
{
    try {
        set_status(item, "Half-Installed");
    } catch (const std::exception&) {
    }
    for (auto folder = f_removed_folders.rbegin(); folder != f_removed_folders.rend(); ++folder) {
        try {
            uri_filename(*folder).mkdir_p(0755);
        } catch (const std::exception&) {
        }
    }
    backup.restore();
    for (const auto& [name, record] : f_removed_files) {
        std::int32_t flags = memfile::attribute_errors_tolerated;
        try {
            memfile::apply_file_attributes(uri_filename(name), record->entry, flags);
        } catch (const std::exception&) {
        }
    }
    f_removed_folders.clear();
    f_removed_files.clear();
    bool undone = false;
    try {
        undone = f_manager->run_package_script(item.package(), script_postinst, {"abort-remove"});
    } catch (const std::exception&) {
    }
    if (!undone) {
        removal_message(
            zodu_output::log("the postinst script of package %1 failed to undo its removal (abort-remove)."),
            zodu_output::level_warning, "remove-scripts", item.name())
            .add_quoted_argument(item.name());
    }
    restore_status(item);
}
