// Recovery after a killed run: backups put back from their lists, packages settled by what is on disk.
#include "package_library/database/interrupted_transactions.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "package_library/database/install_target.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"
#include "package_library/database/package_states.h"
#include "package_library/foundation/ascii_digits.h"
#include "package_library/database/recovery_scope.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/windows_name_key.h"
#include "package_library/foundation/zodu_fstream.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/control_fields.h"

namespace {

using installed_files::comparable_name;
using zodu_filename::uri_filename;

const char kAction[] = "install-recover";
// Written when a package's unpack finished: from then on the files its index lists are its own.
const char kUnpackDate[] = "X-Unpack-Date";

zodu_output::log& recovery_message(zodu_output::log&& message, zodu_output::level_t level, const std::string& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_unpack_package)
        .with_action(kAction)
        .with_package(package);
}

// The package of a backup folder named "<package>-<n>"; empty for any other name.
std::string package_of_folder(const std::string& folder)
{
    const std::size_t dash = folder.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == folder.size() ||
        !std::all_of(folder.begin() + static_cast<std::ptrdiff_t>(dash) + 1, folder.end(), ascii_digits::is_digit)) {
        return std::string();
    }
    return folder.substr(0, dash);
}

// The folder's number, for putting later runs back first.
unsigned long folder_number(const std::string& folder)
{
    return std::stoul(folder.substr(folder.rfind('-') + 1).substr(0, 9));
}

// True when the name lies strictly below the folder (compared as the file system compares names).
bool is_below(const uri_filename& name, const uri_filename& folder)
{
    const std::string text = zodu_filename::windows_name_key(name.resolved_path().to_text(false));
    std::string prefix = zodu_filename::windows_name_key(folder.resolved_path().to_text(false));
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A copy's name inside its backup folder: "fileN.bak" or "partN/fileN.bak", nothing that leaves it.
bool is_copy_name(const std::string& copy)
{
    return !copy.empty() && copy.find("..") == std::string::npos && copy.find(':') == std::string::npos &&
           copy.front() != '/' && copy.front() != '\\';
}

bool exists(const uri_filename& name)
{
    return GetFileAttributesW(name.os_filename().native_text().c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct listed_file {
    std::string copy; // inside the backup folder; empty for a file the run created
    std::string name;
};

// The complete lines of a backup's list: a line cut short by the kill is left out.
std::vector<listed_file> read_list(const uri_filename& list)
{
    std::vector<listed_file> files;
    zodu_stream::fstream stream;
    if (!stream.open(list) || stream.file_size() == 0) {
        return files;
    }
    const char* text = static_cast<const char*>(stream.map());
    if (text == nullptr) {
        throw std::runtime_error("the list \"" + list.to_text(false) + "\" could not be read.");
    }
    const std::string all(text, static_cast<std::size_t>(stream.file_size()));
    std::size_t start = 0;
    for (std::size_t end = all.find('\n'); end != std::string::npos; start = end + 1, end = all.find('\n', start)) {
        const std::string line = all.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos && tab + 1 < line.size()) {
            files.push_back(listed_file{line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    return files;
}

// A line the recovery cannot vouch for is skipped, with the list and the reason named.
void report_unverified(const uri_filename& list, const listed_file& file, const std::string& reason,
                       const std::string& package)
{
    recovery_message(zodu_output::log("the line for %1 in the list %2 cannot be verified (%3); the file is left "
                                      "alone."),
                     zodu_output::level_error, package)
        .add_quoted_argument(file.name)
        .add_quoted_argument(list.to_text(false))
        .add_argument(reason);
}

// Moves a copy back over its file, making the file's folder when it is gone; false when it could not.
bool move_back(const uri_filename& copy, const uri_filename& name)
{
    const std::wstring source = copy.os_filename().native_text();
    const std::wstring target = name.os_filename().native_text();
    bool moved = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
    if (!moved && GetLastError() == ERROR_PATH_NOT_FOUND) {
        try {
            name.parent_directory().mkdir_p(0755);
            moved = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
        } catch (const std::exception&) {
        }
    }
    return moved;
}

// Puts one listed file back (a copy over its file, a file the run made deleted) when the scope of the
// run vouches for it; false when it could not be.
bool put_back(package_database& database, const uri_filename& folder, const recovery_scope& scope,
              const listed_file& file, const std::string& package)
{
    const uri_filename list = folder.joined_with("names.list");
    const uri_filename name(file.name);
    if (!is_below(name, database.root_directory()) && !is_below(name, database.database_directory())) {
        recovery_message(
            zodu_output::log("file %1 listed in backup %2 lies outside the installation, it is left alone."),
            zodu_output::level_error, package)
            .add_quoted_argument(file.name)
            .add_quoted_argument(folder.to_text(false));
        return true;
    }
    if (file.copy.empty()) {
        const std::string refusal = scope.why_not_deleted(name);
        if (!refusal.empty()) {
            report_unverified(list, file, refusal, package);
            return true;
        }
        const std::wstring target = name.os_filename().native_text();
        return DeleteFileW(target.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
               GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    if (!is_copy_name(file.copy)) {
        report_unverified(list, file, "its copy is not a file of the backup", package);
        return true;
    }
    const uri_filename copy = folder.joined_with(file.copy);
    if (!exists(copy)) {
        return true; // listed before a move that did not happen, or moved back already
    }
    if (!scope.may_put_back(name)) {
        report_unverified(list, file, "it is not a file of the package", package);
        return true;
    }
    if (!move_back(copy, name)) {
        recovery_message(zodu_output::log("file %1 could not be restored (backup is here: %2.)"),
                         zodu_output::level_error, package)
            .add_quoted_argument(file.name)
            .add_quoted_argument(copy.to_text(false));
        return false;
    }
    return true;
}

// True when the whole list was put back. The folders the run made (listed with a "/" at their end) go
// last, last made first, when they are left empty.
bool put_back_folder(package_database& database, const uri_filename& folder, const std::string& package)
{
    bool whole = true;
    try {
        const std::vector<listed_file> files = read_list(folder.joined_with("names.list"));
        if (files.empty()) {
            return true; // killed before its first line: nothing was touched
        }
        // An index of the run that cannot be read keeps the backup, as a list that cannot be read does.
        const recovery_scope scope(database, folder, package);
        std::vector<listed_file> made;
        for (const listed_file& file : files) {
            if (file.copy.empty() && file.name.back() == '/') {
                made.push_back(file);
            } else {
                whole = put_back(database, folder, scope, file, package) && whole;
            }
        }
        for (auto file = made.rbegin(); file != made.rend(); ++file) {
            const uri_filename made_folder(file->name.substr(0, file->name.size() - 1));
            if (!scope.may_remove_folder(made_folder)) {
                report_unverified(folder.joined_with("names.list"), *file, "it is not a folder of the package",
                                  package);
            } else if (is_below(made_folder, database.root_directory())) {
                RemoveDirectoryW(made_folder.os_filename().native_text().c_str());
            }
        }
    } catch (const std::exception& error) {
        recovery_message(zodu_output::log("backup %1 could not be put back: %2"), zodu_output::level_error, package)
            .add_quoted_argument(folder.to_text(false))
            .add_argument(error.what());
        return false;
    }
    return whole;
}

void delete_folder(const uri_filename& folder, const std::string& package)
{
    try {
        uri_filename(folder).os_unlink_rf(false);
    } catch (const std::exception& error) {
        recovery_message(zodu_output::log("backup %1 could not be removed: %2"), zodu_output::level_warning, package)
            .add_quoted_argument(folder.to_text(false))
            .add_argument(error.what());
    }
}

// The installed files (not folders) a package's index lists, by comparable name; the database entry's
// own records (without a leading "/") are left out.
std::set<std::string> own_files(package_database& database, const std::string& package)
{
    std::set<std::string> names;
    const uri_filename root = database.root_directory();
    for (const auto& [key, record] : database.package_file_map(uri_filename(package))) {
        if (!key.empty() && key.front() == '/' && installed_files::is_owned_file_type(record->entry.file_type())) {
            const std::string name = installed_files::name_on_disk(root, key);
            if (!name.empty()) {
                names.insert(name);
            }
        }
    }
    return names;
}

// How many of the package's own files (configuration files and shared files aside) exist, of how many.
std::pair<std::size_t, std::size_t> files_on_disk(package_database& database, const std::string& package)
{
    std::vector<std::string> conffile_list;
    database.package_conffiles(uri_filename(package), conffile_list);
    std::set<std::string> skipped = installed_files::entries_of_others(database, package);
    for (const std::string& conffile : conffile_list) {
        skipped.insert(comparable_name(conffile));
    }
    const uri_filename root = database.root_directory();
    std::size_t present = 0;
    std::size_t total = 0;
    for (const std::string& name : own_files(database, package)) {
        if (skipped.count(name) == 0) {
            ++total;
            present += exists(root.joined_with(name)) ? 1 : 0;
        }
    }
    return {present, total};
}

} // namespace

bool is_transaction_state(int state)
{
    return state == package_state_installing || state == package_state_upgrading ||
           state == package_state_half_installed || state == package_state_removing || state == package_state_purging;
}

namespace {

// The backup folders ("<package>-<n>") under the database's "tmp/backup", each with its package; reports a
// listing that fails, and gives what it could list.
std::vector<std::pair<std::string, uri_filename>> backup_folders(package_database& database)
{
    const uri_filename base = database.database_directory().joined_with("tmp/backup");
    std::vector<std::pair<std::string, uri_filename>> folders;
    try {
        if (!base.is_directory()) {
            return folders;
        }
        zodu_filename::os_dir listing(base);
        uri_filename entry;
        zodu_filename::status_record status;
        while (listing.read_next_name(entry, status)) {
            if ((status.get_mode() & 0170000) == 040000 && !package_of_folder(entry.basename_part()).empty()) {
                folders.emplace_back(entry.basename_part(), entry);
            }
        }
    } catch (const std::exception& error) {
        recovery_message(zodu_output::log("the backups in %1 could not be listed: %2"), zodu_output::level_error, "")
            .add_quoted_argument(base.to_text(false))
            .add_argument(error.what());
    }
    return folders;
}

// A package unpacked but not configured keeps its backup until it is configured (or its configuration
// is given up), as one in a transaction's state does until the transaction ends.
bool holds_open_backup(package_state_t state)
{
    return is_transaction_state(state) || state == package_state_unpacked || state == package_state_half_configured;
}

// After its backup was put back: a fresh installation's entry is not part of its backup, so it still says
// unpacked or half-configured while the files it made are gone and those it replaced are back.
void disown_put_back_files(package_database& database, const std::string& package)
{
    const uri_filename name(package);
    const package_state_t state = database.package_state_or_unknown(name);
    if (state != package_state_unpacked && state != package_state_half_configured) {
        return;
    }
    try {
        database.set_field(name, zodu_control::field_xstatus_factory.factory_name(), "Not-Installed", true);
    } catch (const std::exception& error) {
        recovery_message(zodu_output::log("package %1 could not be settled: %2"), zodu_output::level_error, package)
            .add_quoted_argument(package)
            .add_argument(error.what());
    }
}

} // namespace

std::size_t restore_interrupted_backups(package_database& database)
{
    std::vector<std::pair<std::string, uri_filename>> folders = backup_folders(database);
    // The latest run of a package first: its copies were made over what the earlier ones had left.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        const std::string pa = package_of_folder(a.first);
        const std::string pb = package_of_folder(b.first);
        return pa != pb ? pa < pb : folder_number(a.first) > folder_number(b.first);
    });
    std::size_t restored = 0;
    for (const auto& [folder_name, folder] : folders) {
        const std::string package = package_of_folder(folder_name);
        const package_state_t state = database.package_state_or_unknown(uri_filename(package));
        if (holds_open_backup(state)) {
            const bool whole = put_back_folder(database, folder, package);
            database.forget_package(uri_filename(package));
            ++restored;
            recovery_message(zodu_output::log("the files of package %1 were put back from backup %2 of a run that "
                                              "did not finish."),
                             zodu_output::level_info, package)
                .add_quoted_argument(package)
                .add_quoted_argument(folder.to_text(false));
            if (!whole) {
                continue; // kept, with its errors
            }
            disown_put_back_files(database, package);
        }
        delete_folder(folder, package);
    }
    return restored;
}

std::vector<std::string> settle_interrupted_packages(package_database& database)
{
    std::vector<std::string> gone;
    std::vector<std::string> packages;
    database.collect_package_names(packages);
    for (const std::string& package : packages) {
        const uri_filename name(package);
        try {
            const package_state_t state = database.package_state_or_unknown(name);
            if (!is_transaction_state(state)) {
                continue;
            }
            // Never unpacked: what the run wrote went with its backup, and what its index names was there
            // before it (nothing of the package's own is on disk).
            if (!owns_installed_files(database, package)) {
                database.remove_hooks(package);
                gone.push_back(package);
                continue;
            }
            const auto [present, total] = files_on_disk(database, package);
            if (total == 0 || present != total) {
                // Not whole: left as it is, for the clean-up to remove as a removal would.
                recovery_message(zodu_output::log("package %1 was left incomplete by a run that did not finish."),
                                 zodu_output::level_warning, package)
                    .add_quoted_argument(package);
                continue;
            }
            const char* settled = "Installed";
            database.set_field(name, zodu_control::field_xstatus_factory.factory_name(), settled, true);
            recovery_message(zodu_output::log("package %1 was left by a run that did not finish; it is now %2."),
                             zodu_output::level_warning, package)
                .add_quoted_argument(package)
                .add_argument(settled);
        } catch (const std::exception& error) {
            recovery_message(zodu_output::log("package %1 could not be settled: %2"), zodu_output::level_error, package)
                .add_quoted_argument(package)
                .add_argument(error.what());
        }
    }
    return gone;
}

bool owns_installed_files(package_database& database, const std::string& package)
{
    const uri_filename name(package);
    const package_state_t state = database.package_state(name);
    return database.package_has_field(name, kUnpackDate) && state != package_state_not_installed &&
           state != package_state_config_files;
}

namespace {

// The MD5 sums of the files as the package shipped them ("md5sums" of its entry), by comparable name;
// empty when it has none.
std::map<std::string, std::string> shipped_md5sums(package_database& database, const uri_filename& package)
{
    std::map<std::string, std::string> listed;
    std::map<std::string, std::string> sums;
    try {
        memfile::memory_file data;
        std::string file_name = "md5sums";
        database.fetch_control_file(data, package, file_name, false);
        zodu_util::load_md5sums_map(listed, data);
    } catch (const std::exception&) {
        return sums; // nothing tells a file unchanged
    }
    for (const auto& [file, sum] : listed) {
        sums[comparable_name(file)] = zodu_filename::characters::to_lower(sum);
    }
    return sums;
}

// True when the file is missing or holds what the package shipped; false for a file whose sum is not
// known or cannot be read.
bool unchanged_as_shipped(const uri_filename& file, const std::map<std::string, std::string>& shipped,
                          const std::string& compared)
{
    if (!exists(file)) {
        return true;
    }
    const auto listed = shipped.find(compared);
    if (listed == shipped.end()) {
        return false;
    }
    try {
        memfile::memory_file data;
        data.read_file(file);
        return zodu_filename::characters::to_lower(data.md5_hex_digest()) == listed->second;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::size_t purge_package_files(package_database& database, const std::string& package)
{
    const uri_filename name(package);
    std::vector<std::string> packages;
    database.collect_package_names(packages);
    const std::set<std::string> shared = installed_files::entries_of_others(database, package);
    std::vector<std::string> conffile_list;
    database.package_conffiles(name, conffile_list);
    std::set<std::string> conffiles;
    for (const std::string& conffile : conffile_list) {
        conffiles.insert(comparable_name(conffile));
    }
    const std::map<std::string, std::string> shipped = shipped_md5sums(database, name);
    const install_target::path_checker paths(database);
    std::vector<uri_filename> folders;
    std::size_t deleted = 0;
    for (const auto& [key, record] : database.package_file_map(name)) {
        const std::string relative = install_target::relative_name(key);
        if (key.empty() || key.front() != '/' || install_target::names_the_directory(relative)) {
            continue;
        }
        uri_filename target;
        try {
            target = paths.checked_path(relative);
        } catch (const std::exception&) {
            recovery_message(zodu_output::log("file %1 of package %2 does not name a file of the installation, it is "
                                              "left alone."),
                             zodu_output::level_error, package)
                .add_quoted_argument(key)
                .add_quoted_argument(package);
            continue;
        }
        const std::string compared = installed_files::name_on_disk(database.root_directory(), key);
        const std::int32_t type = record->entry.file_type();
        if (shared.count(compared) != 0) {
            continue; // another package's too: kept for it
        }
        if (type == memfile::file_type_directory) {
            folders.push_back(target);
            continue;
        }
        if (!installed_files::is_owned_file_type(type)) {
            continue;
        }
        std::vector<uri_filename> copies = {target};
        if (conffiles.count(compared) != 0) {
            // A configuration file goes, with the versions the configuration leaves beside it, only as its
            // package shipped it: one the user changed is theirs.
            if (!unchanged_as_shipped(target, shipped, compared)) {
                copies.clear();
                recovery_message(zodu_output::log("configuration file %1 of package %2 was changed, it is kept."),
                                 zodu_output::level_info, package)
                    .add_quoted_argument(target.to_text(false))
                    .add_quoted_argument(package);
            }
            copies.push_back(target.with_suffix(".zodu-new"));
            copies.push_back(target.with_suffix(".zodu-old"));
        }
        for (uri_filename& file : copies) {
            try {
                deleted += file.os_delete_file() ? 1 : 0;
            } catch (const std::exception& error) {
                recovery_message(zodu_output::log("file %1 of package %2 could not be removed: %3"),
                                 zodu_output::level_error, package)
                    .add_quoted_argument(file.to_text(false))
                    .add_quoted_argument(package)
                    .add_argument(error.what());
            }
        }
    }
    // Name order puts a folder before its contents: the last one first removes the deepest first.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        RemoveDirectoryW(folder->os_filename().native_text().c_str());
    }
    database.remove_hooks(package);
    return deleted;
}

namespace {

// True for a delta package whose base is installed.
bool belongs_to_installed_base(package_database& database, const std::string& package)
{
    std::string base;
    try {
        database.package_state_or_unknown(uri_filename(package)); // loads it when needed
        base = installed_files::delta_base(database, uri_filename(package), package);
    } catch (const std::exception&) {
        base = didize::delta_base_name(package, ""); // the name alone tells
    }
    return !base.empty() && database.package_state_or_unknown(uri_filename(base)) == package_state_installed;
}

} // namespace

void clean_up_packages(package_database& database, package_cleanup& cleanup)
{
    restore_interrupted_backups(database);
    settle_interrupted_packages(database);
    // A backup that could not be put back whole is tried again by the next clean-up: its package stays.
    std::set<std::string> kept_backups;
    for (const auto& [folder_name, folder] : backup_folders(database)) {
        kept_backups.insert(package_of_folder(folder_name));
    }
    std::vector<std::string> packages;
    database.collect_package_names(packages);
    for (const std::string& package : packages) {
        const uri_filename name(package);
        package_state_t state = package_state_unknown;
        try {
            state = database.package_state(name);
        } catch (const std::exception& error) {
            // A damaged entry goes as one whose status cannot be read: nothing of it can be known.
            cleanup.unreadable(package, error);
            cleanup.delete_entry(package);
            database.forget_package(name);
            continue;
        }
        if (state == package_state_installed || (kept_backups.count(package) != 0 && holds_open_backup(state))) {
            continue;
        }
        try {
            if (belongs_to_installed_base(database, package)) {
                // A delta's files and fields went over to its base, which keeps them.
                cleanup.delete_entry(package);
                database.forget_package(name);
                continue;
            }
            cleanup.removing(package, state);
            if (owns_installed_files(database, package)) {
                const std::size_t removed = purge_package_files(database, package);
                recovery_message(zodu_output::log("package %1 was not installed: %2 of its files were removed."),
                                 zodu_output::level_info, package)
                    .add_quoted_argument(package)
                    .add_argument(std::to_string(removed));
            }
        } catch (const std::exception& error) {
            recovery_message(zodu_output::log("package %1 could not be removed: %2"), zodu_output::level_error, package)
                .add_quoted_argument(package)
                .add_argument(error.what());
        }
        cleanup.delete_entry(package);
        database.forget_package(name);
    }
}
