// The names a killed run of a package may have touched, from the indexes its backup holds.
#include "package_library/database/recovery_scope.h"

#include <cstring>

#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/md5.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/windows_name_key.h"

namespace {

using zodu_filename::uri_filename;

const char kNewCopy[] = ".zodu-new";

// The closing '/' makes a prefix match stop at a folder boundary: without it, a folder "app" would
// also claim the files of "apple". A drive root that already ends in '/' does not get a second
// one.
std::string folder_prefix(const uri_filename& folder)
{
    std::string prefix = zodu_filename::windows_name_key(folder.resolved_path().to_text(false));
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return prefix;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// f_root_prefix is built from f_root, so f_root must stay declared before it in the class.
// f_entry_prefix covers the package's own folder in the database.
recovery_scope::recovery_scope(package_database& database, const uri_filename& backup_folder,
                               const std::string& package)
    : f_root(database.root_directory()), f_root_prefix(folder_prefix(f_root)),
      f_entry_prefix(folder_prefix(database.database_directory().joined_with(package)))
{
    const uri_filename new_index = backup_folder.joined_with("new.didize");
    const uri_filename old_index = backup_folder.joined_with("old.didize");
    const bool has_new = new_index.path_exists();
    const bool has_old = old_index.path_exists();
    if (has_new) {
        read_index(new_index, true);
    }
    if (has_old) {
        read_index(old_index, false);
    }
    // One index is enough to skip this. In the fallback f_new_files and f_new_folders stay empty,
    // so files can be put back, but why_not_deleted() and may_remove_folder() refuse each name.
    if (!has_new && !has_old) {
        for (const auto& [key, record] : database.package_file_map(uri_filename(package))) {
            // Keys without a leading '/' are the database entry's own files, which may_put_back()
            // recognises by f_entry_prefix instead.
            if (!key.empty() && key.front() == '/' && installed_files::is_owned_file_type(record->entry.file_type())) {
                f_files.insert(installed_files::comparable_name(key));
            }
        }
    }
    f_others = installed_files::entries_of_others(database, package);
}

// Adds one index to the sets. Both versions feed f_files, while just the new one feeds f_new_files
// and f_new_folders, so a file known from the old version alone can be put back but not deleted.
void recovery_scope::read_index(const uri_filename& index, bool is_new)
{
    memfile::memory_file data;
    data.read_file(index);
    data.rewind_entries(uri_filename(), false);
    memfile::memory_file::file_info info;
    while (data.read_next_entry(info, nullptr)) {
        const std::string name = info.entry_name();
        if (name.empty() || name.front() != '/') {
            continue; // the database entry's own files
        }
        const std::string key = installed_files::comparable_name(name);
        const std::int32_t type = info.file_type();
        if (installed_files::is_owned_file_type(type)) {
            f_files.insert(key);
        }
        if (!is_new || key.empty()) {
            continue;
        }
        if (type == memfile::file_type_regular || type == memfile::file_type_continuous) {
            // A name listed twice keeps the size and sum of its last entry.
            new_file& file = f_new_files[key];
            file.size = info.data_size();
            file.md5 = info.md5();
            file.has_md5 = info.is_defined(memfile::memory_file::file_info::field_md5);
        }
        if (type == memfile::file_type_directory) {
            f_new_folders.insert(key);
        }
        // Walks up the parents: "a/b/c.txt" adds "a/b" and then "a". This covers folders the
        // archive has no entry for.
        for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash != 0;
             slash = key.rfind('/', slash - 1)) {
            // A folder already in the set had its parents added in the same pass, so the climb can
            // stop here.
            if (!f_new_folders.insert(key.substr(0, slash)).second) {
                break;
            }
        }
    }
}

// With a root prefix of "c:/app/", "c:/app/bin/" loses its last slash and gives "bin". The root
// itself comes out shorter than the prefix and gives an empty key, which callers treat as outside.
std::string recovery_scope::relative_key(const uri_filename& name) const
{
    std::string key = zodu_filename::windows_name_key(name.resolved_path().to_text(false));
    while (!key.empty() && key.back() == '/') {
        key.pop_back();
    }
    if (key.size() <= f_root_prefix.size() || key.compare(0, f_root_prefix.size(), f_root_prefix) != 0) {
        return std::string();
    }
    return key.substr(f_root_prefix.size());
}

std::string recovery_scope::member_key(const std::string& key) const
{
    if (ends_with(key, kNewCopy)) {
        const std::string stem = key.substr(0, key.size() - std::strlen(kNewCopy));
        // The ending is dropped just when the rest is a known file, so a packaged file whose own
        // name ends in ".zodu-new" is still found under that name.
        if (f_files.count(stem) != 0) {
            return stem;
        }
    }
    return key;
}

bool recovery_scope::may_put_back(const uri_filename& name) const
{
    const std::string whole = zodu_filename::windows_name_key(name.resolved_path().to_text(false));
    // Accepts files lying directly in the package's database folder. A further '/' means a deeper
    // name, which has to be found in f_files like the others.
    if (whole.size() > f_entry_prefix.size() && whole.compare(0, f_entry_prefix.size(), f_entry_prefix) == 0 &&
        whole.find('/', f_entry_prefix.size()) == std::string::npos) {
        return true;
    }
    const std::string key = relative_key(name);
    return !key.empty() && f_files.count(member_key(key)) != 0;
}

// Returns the reason for a refusal, or an empty string for consent. The lookups in memory come
// first, so a file is read and hashed just when its name and size already fit.
std::string recovery_scope::why_not_deleted(const uri_filename& name) const
{
    const std::string key = relative_key(name);
    const auto member = key.empty() ? f_new_files.end() : f_new_files.find(member_key(key));
    if (member == f_new_files.end()) {
        return "it is not a file of the version the run unpacked";
    }
    // Looked up with the full key, not member_key(): a ".zodu-new" copy is a file of its own, even
    // when another package lists the name without that ending.
    if (f_others.count(installed_files::name_on_disk(f_root, key)) != 0) {
        return "another package lists it";
    }
    zodu_filename::status_record status;
    if (name.os_file_attributes(status) != 0) {
        return std::string(); // gone already
    }
    // A write the kill cut short left fewer bytes than the member's; a whole one holds its bytes.
    if (status.get_size() > member->second.size) {
        return "it holds more than the run wrote";
    }
    // For a member of 5000 bytes, a file of 5001 is refused above, one of 5000 is compared by MD5,
    // and one of 3200 passes as a write cut short. When the index gave no MD5, equal size is
    // enough.
    if (status.get_size() == member->second.size && member->second.has_md5) {
        memfile::memory_file data;
        data.read_file(name);
        const std::int64_t size = data.content_size();
        md5_context md5;
        md5.add(size > 0 ? data.buffer().mapped_data() : nullptr, static_cast<std::uint64_t>(size));
        unsigned char digest[16] = {};
        md5.digest(digest);
        if (std::memcmp(digest, member->second.md5.data(), sizeof(digest)) != 0) {
            return "it no longer holds what the run wrote";
        }
    }
    return std::string();
}

// Folders known from the old version alone are refused, since read_index() fills f_new_folders
// from the new index.
bool recovery_scope::may_remove_folder(const uri_filename& name) const
{
    const std::string key = relative_key(name);
    return !key.empty() && f_new_folders.count(key) != 0 &&
           f_others.count(installed_files::name_on_disk(f_root, key)) == 0;
}
