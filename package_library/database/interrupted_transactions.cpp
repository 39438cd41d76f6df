// Recovery after a killed run: backups put back from their lists, packages settled by what is on disk.
#include "package_library/database/interrupted_transactions.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

#include "package_library/database/package_database.h"
#include "package_library/database/package_states.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_fstream.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/control_fields.h"

namespace
{

using zodu_filename::uri_filename;

const char kAction[] = "install-recover";

zodu_output::log &recovery_message(zodu_output::log &&message, zodu_output::level_t level,
                                   const std::string &package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_unpack_package)
        .with_action(kAction)
        .with_package(package);
}

// The package of a backup folder named "<package>-<n>"; empty for any other name.
std::string package_of_folder(const std::string &folder)
{
    const std::size_t dash = folder.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == folder.size() ||
        !std::all_of(folder.begin() + static_cast<std::ptrdiff_t>(dash) + 1, folder.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string();
    }
    return folder.substr(0, dash);
}

// The folder's number, for putting later runs back first.
unsigned long folder_number(const std::string &folder)
{
    return std::stoul(folder.substr(folder.rfind('-') + 1).substr(0, 9));
}

// True when the name lies strictly below the folder (letter case aside).
bool is_below(const uri_filename &name, const uri_filename &folder)
{
    const std::string text = zodu_filename::characters::to_lower(name.resolved_path().to_text(false));
    std::string prefix = zodu_filename::characters::to_lower(folder.resolved_path().to_text(false));
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A copy's name inside its backup folder: "fileN.bak" or "partN/fileN.bak", nothing that leaves it.
bool is_copy_name(const std::string &copy)
{
    return !copy.empty() && copy.find("..") == std::string::npos && copy.find(':') == std::string::npos &&
           copy.front() != '/' && copy.front() != '\\';
}

bool exists(const uri_filename &name)
{
    return GetFileAttributesW(name.os_filename().native_text().c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct listed_file {
    std::string copy; // inside the backup folder; empty for a file the run created
    std::string name;
};

// The complete lines of a backup's list: a line cut short by the kill is left out.
std::vector<listed_file> read_list(const uri_filename &list)
{
    std::vector<listed_file> files;
    zodu_stream::fstream stream;
    if (!stream.open(list) || stream.file_size() == 0) {
        return files;
    }
    const char *text = static_cast<const char *>(stream.map());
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

// Puts one listed file back; false when it could not be.
bool put_back(package_database &database, const uri_filename &folder, const listed_file &file,
              const std::string &package)
{
    const uri_filename name(file.name);
    if (!is_below(name, database.root_directory()) && !is_below(name, database.database_directory())) {
        recovery_message(zodu_output::log("file %1 listed in backup %2 lies outside the installation, it is left alone."),
                         zodu_output::level_error, package)
            .add_quoted_argument(file.name)
            .add_quoted_argument(folder.to_text(false));
        return true;
    }
    const std::wstring target = name.os_filename().native_text();
    if (file.copy.empty()) {
        return DeleteFileW(target.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
               GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    if (!is_copy_name(file.copy)) {
        return true;
    }
    const uri_filename copy = folder.joined_with(file.copy);
    if (!exists(copy)) {
        return true; // listed before a move that did not happen, or moved back already
    }
    const std::wstring source = copy.os_filename().native_text();
    bool moved = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
    if (!moved && GetLastError() == ERROR_PATH_NOT_FOUND) {
        try {
            name.parent_directory().mkdir_p(0755);
            moved = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
        } catch (const std::exception &) {
        }
    }
    if (!moved) {
        recovery_message(zodu_output::log("file %1 could not be restored (backup is here: %2.)"),
                         zodu_output::level_error, package)
            .add_quoted_argument(file.name)
            .add_quoted_argument(copy.to_text(false));
    }
    return moved;
}

// True when the whole list was put back.
bool put_back_folder(package_database &database, const uri_filename &folder, const std::string &package)
{
    bool whole = true;
    try {
        for (const listed_file &file : read_list(folder.joined_with("names.list"))) {
            whole = put_back(database, folder, file, package) && whole;
        }
    } catch (const std::exception &error) {
        recovery_message(zodu_output::log("backup %1 could not be put back: %2"), zodu_output::level_error, package)
            .add_quoted_argument(folder.to_text(false))
            .add_argument(error.what());
        return false;
    }
    return whole;
}

void delete_folder(const uri_filename &folder, const std::string &package)
{
    try {
        uri_filename(folder).os_unlink_rf(false);
    } catch (const std::exception &error) {
        recovery_message(zodu_output::log("backup %1 could not be removed: %2"), zodu_output::level_warning, package)
            .add_quoted_argument(folder.to_text(false))
            .add_argument(error.what());
    }
}

// A name of the file index as installed names are compared: no leading or trailing "/", lower case.
std::string comparable_name(std::string name)
{
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    const std::size_t start = name.find_first_not_of('/');
    return zodu_filename::characters::to_lower(start == std::string::npos ? std::string() : name.substr(start));
}

bool is_file_type(std::int32_t type)
{
    return type == memfile::file_type_regular || type == memfile::file_type_continuous ||
           type == memfile::file_type_symbolic_link;
}

// The installed files (not folders) a package's index lists, by comparable name; the database entry's
// own records (without a leading "/") are left out.
std::set<std::string> installed_files(package_database &database, const std::string &package)
{
    std::set<std::string> names;
    for (const auto &[key, record] : database.package_file_map(uri_filename(package))) {
        if (!key.empty() && key.front() == '/' && is_file_type(record->entry.file_type())) {
            const std::string name = comparable_name(key);
            if (!name.empty()) {
                names.insert(name);
            }
        }
    }
    return names;
}

// The files of every other package whose files may be on disk.
std::set<std::string> files_of_others(package_database &database, const std::vector<std::string> &packages,
                                      const std::string &package)
{
    std::set<std::string> names;
    for (const std::string &other : packages) {
        if (other == package) {
            continue;
        }
        const package_state_t state = database.package_state_or_unknown(uri_filename(other));
        if (state == package_state_no_package || state == package_state_unknown ||
            state == package_state_not_installed || state == package_state_config_files) {
            continue;
        }
        try {
            const std::set<std::string> files = installed_files(database, other);
            names.insert(files.begin(), files.end());
        } catch (const std::exception &) {
        }
    }
    return names;
}

// How many of the package's own files (configuration files and shared files aside) exist, of how many.
std::pair<std::size_t, std::size_t> files_on_disk(package_database &database, const std::vector<std::string> &packages,
                                                  const std::string &package)
{
    std::vector<std::string> conffile_list;
    database.package_conffiles(uri_filename(package), conffile_list);
    std::set<std::string> skipped = files_of_others(database, packages, package);
    for (const std::string &conffile : conffile_list) {
        skipped.insert(comparable_name(conffile));
    }
    const uri_filename root = database.root_directory();
    std::size_t present = 0;
    std::size_t total = 0;
    for (const std::string &name : installed_files(database, package)) {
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
           state == package_state_half_installed || state == package_state_removing ||
           state == package_state_purging;
}

bool has_files_on_disk(package_database &database, const std::string &package)
{
    std::vector<std::string> packages;
    database.collect_package_names(packages);
    return files_on_disk(database, packages, package).first != 0;
}

std::size_t restore_interrupted_backups(package_database &database)
{
    const uri_filename base = database.database_directory().joined_with("tmp/backup");
    std::vector<std::pair<std::string, uri_filename>> folders;
    try {
        if (!base.is_directory()) {
            return 0;
        }
        zodu_filename::os_dir listing(base);
        uri_filename entry;
        zodu_filename::status_record status;
        while (listing.read_next_name(entry, status)) {
            if ((status.get_mode() & 0170000) == 040000 && !package_of_folder(entry.basename_part()).empty()) {
                folders.emplace_back(entry.basename_part(), entry);
            }
        }
    } catch (const std::exception &error) {
        recovery_message(zodu_output::log("the backups in %1 could not be listed: %2"), zodu_output::level_error, "")
            .add_quoted_argument(base.to_text(false))
            .add_argument(error.what());
        return 0;
    }
    // The latest run of a package first: its copies were made over what the earlier ones had left.
    std::sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) {
        const std::string pa = package_of_folder(a.first);
        const std::string pb = package_of_folder(b.first);
        return pa != pb ? pa < pb : folder_number(a.first) > folder_number(b.first);
    });
    std::size_t restored = 0;
    for (const auto &[folder_name, folder] : folders) {
        const std::string package = package_of_folder(folder_name);
        const package_state_t state = database.package_state_or_unknown(uri_filename(package));
        if (is_transaction_state(state)) {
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
        }
        delete_folder(folder, package);
    }
    return restored;
}

std::vector<std::string> settle_interrupted_packages(package_database &database)
{
    std::vector<std::string> gone;
    std::vector<std::string> packages;
    database.collect_package_names(packages);
    for (const std::string &package : packages) {
        const uri_filename name(package);
        try {
            const package_state_t state = database.package_state_or_unknown(name);
            if (!is_transaction_state(state)) {
                continue;
            }
            const auto [present, total] = files_on_disk(database, packages, package);
            if (present == 0) {
                database.remove_hooks(package);
                gone.push_back(package);
                continue;
            }
            // Also with files missing: a package left in another state would stop every later validation.
            const char *settled = "Installed";
            (void)total;
            database.set_field(name, zodu_control::field_xstatus_factory.factory_name(), settled, true);
            recovery_message(zodu_output::log("package %1 was left by a run that did not finish; it is now %2."),
                             zodu_output::level_warning, package)
                .add_quoted_argument(package)
                .add_argument(settled);
        } catch (const std::exception &error) {
            recovery_message(zodu_output::log("package %1 could not be settled: %2"), zodu_output::level_error, package)
                .add_quoted_argument(package)
                .add_argument(error.what());
        }
    }
    return gone;
}
