// File backups of one unpack or removal: copies in an own folder, restored unless committed.
#include "package_library/database/install_backup.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/memory_file_in_place.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/windows_name_key.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_fstream.h"
#include "package_library/foundation/zodu_output.h"

namespace {

using zodu_filename::uri_filename;

const char kListName[] = "names.list";
// The indexes of the versions a run works on, for its recovery.
const char* const kScopeNames[] = {"new.didize", "old.didize"};
constexpr std::uint32_t kMaxFolders = 100000;
// Copies beyond the first hundred go into sub-folders "part1", "part2"... of a hundred each: Wine scans
// a whole folder for every new name, so one folder of 20,000 copies costs time quadratic in them (with
// folders of a thousand, the scans were still most of an upgrade's time).
constexpr std::int32_t kCopiesPerFolder = 100;
// Files deleted or examined by threads beside the caller's, and from how many files on.
constexpr std::size_t kHelperThreads = 2;
constexpr std::size_t kThreadedFiles = 64;

// The package name as a folder name: characters other than letters, digits and "+-._" become "_".
std::string folder_stem(const std::string& package_name)
{
    std::string stem;
    for (const char c : package_name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '-' || c == '.' || c == '_';
        stem += plain ? c : '_';
    }
    return stem.empty() ? "package" : stem;
}

// One line of the list: the copy's name inside the object's folder, a tab and the original name.
std::string list_line(const uri_filename& folder, const std::string& copy, const std::string& name)
{
    const std::string prefix = folder.to_text(false) + "/";
    const std::string inside =
        copy.compare(0, prefix.size(), prefix) == 0 ? copy.substr(prefix.size()) : uri_filename(copy).basename_part();
    return inside + "\t" + name + "\n";
}

// The sub-folder of the N-th copy ("part1" for copies 1001 to 2000 ...), or 0 for the object's folder.
std::int32_t part_of_copy(std::int32_t n)
{
    return (n - 1) / kCopiesPerFolder;
}

// Copies the file's data into the copy's place (straight in: the copy is listed only once it is whole);
// a copy that could not be written whole is deleted again, so that no stray copy keeps the folder.
void copy_data(const uri_filename& name, const uri_filename& copy)
{
    memfile::memory_file data;
    data.read_file(name);
    try {
        memfile::save_in_place(data, copy, true);
    } catch (const std::exception&) {
        DeleteFileW(copy.os_filename().native_text().c_str());
        throw;
    }
}

// Runs work(i) for every i below count, many of them on a few threads beside the caller's: each file
// operation waits on Wine's server, which the other threads' requests keep busy meanwhile. work must
// not throw.
template <class Work> void on_threads(std::size_t count, const Work& work)
{
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> threads;
    try {
        while (count >= kThreadedFiles && threads.size() < kHelperThreads) {
            threads.emplace_back(run);
        }
    } catch (const std::system_error&) {
        // Fewer threads: this one works too.
    }
    run();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Deletes the named copies. Non-zero at the place of each copy left undeleted.
std::vector<char> delete_copies(const std::vector<std::string>& copies)
{
    std::vector<char> failed(copies.size(), 0);
    on_threads(copies.size(), [&](std::size_t i) {
        try {
            uri_filename(copies[i]).os_delete_file();
        } catch (const std::exception&) {
            failed[i] = 1;
        }
    });
    return failed;
}

// Moves a copy over the file it was made of, making the file's folder when it is gone; false when the
// move failed (the copy is where it was).
bool move_copy_back(const uri_filename& copy, const uri_filename& name)
{
    const std::wstring from = copy.os_filename().native_text();
    const std::wstring to = name.os_filename().native_text();
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) {
        return false;
    }
    try {
        name.parent_directory().mkdir_p(0755);
    } catch (const std::exception&) {
        return false;
    }
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// True when every file of the folder could be moved out by itself: none is held open by a handle that
// refuses its deletion. Windows refuses to rename a folder holding such a file, Wine does not.
bool movable_by_themselves(const std::string& folder, const std::vector<std::string>& files)
{
    const std::wstring prefix = uri_filename(folder).os_filename().native_text() + L"\\";
    std::atomic<bool> refused{false};
    on_threads(files.size(), [&](std::size_t i) {
        if (refused) {
            return;
        }
        const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE handle = CreateFileW((prefix + libutf8::utf8_to_wide(files[i])).c_str(), DELETE, sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            refused = true;
            return;
        }
        CloseHandle(handle);
    });
    return !refused;
}

bool is_missing(const uri_filename& name)
{
    zodu_filename::status_record status;
    return name.os_file_attributes(status) != 0 && errno == ENOENT;
}

zodu_output::log& unpack_message(zodu_output::log& message, zodu_output::level_t level, const char* action,
                                 const std::string& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_unpack_package)
        .with_action(action)
        .with_package(package);
}

} // namespace

install_backup::install_backup(package_database& manager, const std::string& package_name, const char* action)
    : f_manager(&manager), f_package_name(package_name), f_action(action)
{
}

install_backup::~install_backup()
{
    // restore() reports its failures itself; a failing message sink must not end the process here.
    try {
        restore();
    } catch (...) {
    }
}

namespace {

// The folder's resolved name as the file system compares it, with one "/" at its end.
std::string folder_prefix(const zodu_filename::uri_filename& folder)
{
    std::string prefix = zodu_filename::windows_name_key(folder.resolved_path().to_text(false));
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return prefix;
}

// True when text (a key as the prefix is) names something strictly below the folder of prefix.
bool is_below(const std::string& text, const std::string& prefix)
{
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// The file's absolute name, refused unless it lies below the installation root or the database
// directory (a package's entry): nothing elsewhere is copied, restored or deleted.
install_backup::uri_filename install_backup::inside_root(const uri_filename& file)
{
    const uri_filename resolved = file.resolved_path();
    const std::string text = zodu_filename::windows_name_key(resolved.to_text(false));
    // The two folders stay the same while the backup lives: they are resolved once.
    if (f_root_prefix.empty()) {
        f_root_prefix = folder_prefix(f_manager->root_directory());
        f_database_prefix = folder_prefix(f_manager->database_directory());
    }
    if (!resolved.is_direct_path() || (!is_below(text, f_root_prefix) && !is_below(text, f_database_prefix))) {
        throw std::runtime_error("file \"" + file.input_text_without_password() +
                                 "\" lies outside the installation root and cannot be backed up.");
    }
    return resolved;
}

// False when nothing is to be copied: the file is known already, did not exist (recorded, so that the
// restore deletes it) or could not be examined (reported).
bool install_backup::needs_copy(const uri_filename& name, const std::string& text, const std::string& key)
{
    if (f_files.count(key) != 0) {
        return false;
    }
    zodu_filename::status_record status;
    if (name.os_file_attributes(status) != 0) {
        if (errno == ENOENT) {
            f_files[key] = backed_up_file{text, std::string()};
        } else {
            zodu_output::log message("file %1 could not be backed up, stat() failed.");
            unpack_message(message, zodu_output::level_error, f_action, f_package_name).add_quoted_argument(text);
        }
        return false;
    }
    if ((status.get_mode() & 0170000) == 040000) {
        throw std::runtime_error("backup directory not implemented");
    }
    return true;
}

install_backup::uri_filename install_backup::next_copy_name()
{
    if (f_folder.input_text().empty()) {
        open_backup_folder();
    }
    ++f_count;
    uri_filename folder = f_folder;
    if (const std::int32_t part = part_of_copy(f_count); part != 0) {
        folder = f_folder.joined_with("part").with_suffix(static_cast<std::uint32_t>(part));
        if ((f_count - 1) % kCopiesPerFolder == 0) {
            folder.mkdir_p(0755);
        }
    }
    return folder.joined_with("file").with_suffix(static_cast<std::uint32_t>(f_count)).with_suffix(".bak");
}

// A copy made by moving the file is listed before the move (listed tells), one made by copying its data
// only once it is whole: a listed copy that exists always holds the file's old bytes.
void install_backup::record_copy(const std::string& key, const std::string& text, const uri_filename& copy, bool listed)
{
    const backed_up_file entry{text, copy.to_text(false)};
    if (!listed) {
        try {
            append_to_list(entry);
        } catch (const std::exception&) {
            // The file is still where it was: its unlisted copy would only keep the backup's folder.
            DeleteFileW(copy.os_filename().native_text().c_str());
            throw;
        }
    }
    report_copy(f_files[key] = entry);
}

void install_backup::report_copy(const backed_up_file& file)
{
    zodu_output::log message("%1 backed up as %2...");
    unpack_message(message, zodu_output::level_debug, f_action, f_package_name)
        .with_debug_flags(64)
        .add_quoted_argument(file.name)
        .add_quoted_argument(file.copy);
}

install_backup::uri_filename install_backup::reserve_copy_name()
{
    return next_copy_name();
}

bool install_backup::move_to_copy(const std::string& name, const uri_filename& copy)
{
    append_to_list(backed_up_file{name, copy.to_text(false)});
    return MoveFileExW(uri_filename(name).os_filename().native_text().c_str(), copy.os_filename().native_text().c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

void install_backup::open_list()
{
    if (f_folder.input_text().empty()) {
        open_backup_folder();
    }
}

void install_backup::record_scope(const uri_filename& new_index, const uri_filename& old_index)
{
    open_list();
    const uri_filename* indexes[] = {&new_index, &old_index};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!indexes[i]->input_text().empty()) {
            memfile::copy_file(*indexes[i], f_folder.joined_with(kScopeNames[i]));
        }
    }
}

void install_backup::list_created(const std::string& name)
{
    append_to_list(backed_up_file{name, std::string()});
}

void install_backup::list_created_folder(const uri_filename& folder)
{
    std::string text;
    try {
        text = inside_root(folder).to_text(false);
    } catch (const std::runtime_error&) {
        return;
    }
    open_list();
    // The "/" at its end tells the recovery that the name is a folder.
    append_to_list(backed_up_file{text + "/", std::string()});
    f_created_folders.push_back(text);
}

void install_backup::record_moved(const std::string& name, const uri_filename& copy)
{
    report_copy(f_files[zodu_filename::windows_name_key(name)] = backed_up_file{name, copy.to_text(false)});
}

// The file's checked name and its key; false when nothing is to be copied (see needs_copy()).
bool install_backup::prepare(const uri_filename& file, uri_filename& name, std::string& key)
{
    name = inside_root(file);
    key = zodu_filename::windows_name_key(name.to_text(false));
    return needs_copy(name, name.to_text(false), key);
}

bool install_backup::backup(const uri_filename& file)
{
    uri_filename name;
    std::string key;
    if (!prepare(file, name, key)) {
        return false;
    }
    const uri_filename copy = next_copy_name();
    copy_data(name, copy);
    record_copy(key, name.to_text(false), copy, false);
    return true;
}

std::string install_backup::unrecorded_name(const uri_filename& file)
{
    std::string text = inside_root(file).to_text(false);
    const auto found = f_files.find(zodu_filename::windows_name_key(text));
    return found != f_files.end() && !found->second.vacated ? std::string() : text;
}

void install_backup::record_created(const std::string& name)
{
    const auto made = f_files.emplace(zodu_filename::windows_name_key(name), backed_up_file{name, std::string()});
    made.first->second.vacated = false;
}

bool install_backup::vacated(const std::string& name) const
{
    const auto found = f_files.find(zodu_filename::windows_name_key(name));
    return found != f_files.end() && found->second.vacated;
}

// One rename for the whole folder; the recovery of a killed run knows each file by its own line.
bool install_backup::move_folder_out(const uri_filename& folder, const std::vector<std::string>& files)
{
    std::string text = inside_root(folder).to_text(false);
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const std::string prefix = zodu_filename::windows_name_key(text) + "/";
    const auto below = f_files.lower_bound(prefix);
    if (f_files.count(prefix.substr(0, prefix.size() - 1)) != 0 ||
        (below != f_files.end() && below->first.compare(0, prefix.size(), prefix) == 0) ||
        !movable_by_themselves(text, files)) {
        return false;
    }
    const uri_filename copy = next_copy_name();
    const std::string copy_text = copy.to_text(false);
    std::string lines;
    for (const std::string& file : files) {
        lines += list_line(f_folder, copy_text + "/" + file, text + "/" + file);
    }
    append_lines(lines);
    if (!MoveFileExW(uri_filename(text).os_filename().native_text().c_str(), copy.os_filename().native_text().c_str(),
                     0)) {
        return false;
    }
    f_moved_folders.push_back(copy);
    for (const std::string& file : files) {
        backed_up_file& entry = f_files[prefix + zodu_filename::windows_name_key(file)] =
            backed_up_file{text + "/" + file, copy_text + "/" + file, true};
        report_copy(entry);
    }
    return true;
}

// A rename into the backup folder costs no data copy; across volumes the file is copied, then deleted.
bool install_backup::move_out(const uri_filename& file)
{
    uri_filename name;
    std::string key;
    if (!prepare(file, name, key)) {
        return false;
    }
    const std::string text = name.to_text(false);
    const uri_filename copy = next_copy_name();
    // Listed first: a list that cannot be written (a full disk) leaves the file where it is.
    append_to_list(backed_up_file{text, copy.to_text(false)});
    if (MoveFileExW(name.os_filename().native_text().c_str(), copy.os_filename().native_text().c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
        record_copy(key, text, copy, true);
        return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SAME_DEVICE) {
        throw zodu_filename::zodu_filename_exception_io("file \"" + text + "\" could not be removed (error " +
                                                        std::to_string(error) + ")");
    }
    copy_data(name, copy);
    record_copy(key, text, copy, false);
    try {
        name.os_delete_file();
    } catch (const std::exception&) {
        forget(key);
        throw;
    }
    return true;
}

// The file is unchanged after its copy was made: the copy goes and the restore leaves the file alone.
void install_backup::forget(const std::string& key)
{
    const auto found = f_files.find(key);
    if (found == f_files.end()) {
        return;
    }
    try {
        if (!found->second.copy.empty()) {
            uri_filename(found->second.copy).os_delete_file();
        }
        f_files.erase(found);
    } catch (const std::exception&) {
        // The copy stays; restoring it later only writes the same bytes again.
    }
}

// Takes the first free "<package>-<n>" folder; whatever already lies in "tmp/backup" was left by a run
// that did not finish and stays there for the user.
void install_backup::open_backup_folder()
{
    const uri_filename base = f_manager->database_directory().joined_with("tmp/backup");
    {
        zodu_filename::os_dir listing(base);
        uri_filename left;
        while (listing.read_next_name(left)) {
            zodu_output::log message("backup copies left by an earlier run are kept in %1.");
            unpack_message(message, zodu_output::level_warning, f_action, f_package_name)
                .add_quoted_argument(left.to_text(false));
        }
    }
    const std::string stem = folder_stem(f_package_name) + "-";
    for (std::uint32_t n = 1; n <= kMaxFolders; ++n) {
        const uri_filename folder = base.joined_with(stem).with_suffix(n);
        if (is_missing(folder)) {
            folder.mkdir_p(0755);
            auto list = std::make_unique<zodu_stream::fstream>();
            if (!list->create(folder.joined_with(kListName))) {
                throw std::runtime_error("the list of backup copies in \"" + folder.to_text(false) +
                                         "\" could not be created.");
            }
            f_list = std::move(list);
            f_folder = folder;
            f_count = 0;
            return;
        }
    }
    throw std::runtime_error("no free backup folder is left in \"" + base.to_text(false) + "\".");
}

// One line per copy, written at once, so that a killed run leaves a complete list.
void install_backup::append_to_list(const backed_up_file& file)
{
    append_lines(list_line(f_folder, file.copy, file.name));
}

void install_backup::append_lines(const std::string& lines)
{
    const std::lock_guard<slim_lock::mutex> lock(f_list_mutex);
    if (!f_list || f_list->write_data(lines.data(), static_cast<std::int32_t>(lines.size())) !=
                       static_cast<std::int32_t>(lines.size())) {
        throw std::runtime_error("the list of backup copies in \"" + f_folder.to_text(false) +
                                 "\" could not be written.");
    }
}

// True when the file is back (or, without a copy, gone). The copy is moved back, which needs no room on
// the disk; only a copy on another volume is written back.
bool install_backup::put_back(const backed_up_file& file)
{
    try {
        uri_filename name(file.name);
        if (file.copy.empty()) {
            name.os_delete_file();
        } else if (!move_copy_back(uri_filename(file.copy), name)) {
            memfile::memory_file data;
            data.read_file(uri_filename(file.copy));
            data.save_file(name, true, false);
        }
        return true;
    } catch (const std::exception&) {
        zodu_output::log message("file %1 could not be restored (backup is here: %2.)");
        unpack_message(message, zodu_output::level_error, f_action, f_package_name)
            .add_quoted_argument(file.name)
            .add_quoted_argument(file.copy);
        return false;
    }
}

void install_backup::leave_for_recovery()
{
    f_list.reset();
    f_files.clear();
    f_created_folders.clear();
    f_moved_folders.clear();
    f_folder.clear();
    f_count = 0;
}

bool install_backup::restore()
{
    std::map<std::string, backed_up_file> kept;
    bool whole = true;
    if (!f_committed) {
        for (const auto& [key, file] : f_files) {
            if (!put_back(file)) {
                whole = false;
                if (!file.copy.empty()) {
                    kept[key] = file;
                }
            }
        }
    }
    if (!f_committed) {
        for (auto folder = f_created_folders.rbegin(); folder != f_created_folders.rend(); ++folder) {
            RemoveDirectoryW(uri_filename(*folder).os_filename().native_text().c_str());
        }
    }
    f_created_folders.clear();
    clean_up(kept);
    f_files.clear();
    f_folder.clear();
    f_count = 0;
    return whole;
}

// Deletes the copies that are not kept; the list and the folder go only when no copy is left.
void install_backup::clean_up(const std::map<std::string, backed_up_file>& kept)
{
    f_list.reset();
    std::map<std::string, backed_up_file> left = kept;
    std::vector<const std::pair<const std::string, backed_up_file>*> entries;
    std::vector<std::string> copies;
    for (const auto& entry : f_files) {
        if (!entry.second.copy.empty() && kept.count(entry.first) == 0) {
            entries.push_back(&entry);
            copies.push_back(entry.second.copy);
        }
    }
    const std::vector<char> failed = delete_copies(copies);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (failed[i] != 0) {
            zodu_output::log message("backup file %1 could not be removed.");
            unpack_message(message, zodu_output::level_warning, f_action, f_package_name)
                .add_quoted_argument(entries[i]->second.copy);
            left[entries[i]->first] = entries[i]->second;
        }
    }
    for (const uri_filename& folder : f_moved_folders) {
        RemoveDirectoryW(folder.os_filename().native_text().c_str());
    }
    f_moved_folders.clear();
    if (f_folder.input_text().empty()) {
        return;
    }
    try {
        uri_filename list = f_folder.joined_with(kListName);
        if (left.empty()) {
            list.os_delete_file();
            for (const char* scope : kScopeNames) {
                f_folder.joined_with(scope).os_delete_file();
            }
            for (std::int32_t part = part_of_copy(f_count); part > 0; --part) {
                const uri_filename folder = f_folder.joined_with("part").with_suffix(static_cast<std::uint32_t>(part));
                RemoveDirectoryW(folder.os_filename().native_text().c_str());
            }
            RemoveDirectoryW(f_folder.os_filename().native_text().c_str());
            return;
        }
        zodu_stream::fstream rewritten;
        if (rewritten.create(list)) {
            for (const auto& entry : left) {
                const std::string line = list_line(f_folder, entry.second.copy, entry.second.name);
                rewritten.write_data(line.data(), static_cast<std::int32_t>(line.size()));
            }
        }
    } catch (const std::exception&) {
        zodu_output::log message("backup file %1 could not be removed.");
        unpack_message(message, zodu_output::level_warning, f_action, f_package_name)
            .add_quoted_argument(f_folder.joined_with(kListName).to_text(false));
    }
}
