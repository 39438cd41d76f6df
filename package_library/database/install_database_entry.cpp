// The database entry of an unpacked package: its folder under the administration directory with the
// control-archive files, the kept status, the previous "md5sums" and the file index.
#include <cerrno>
#include <stdexcept>

#include "package_library/database/background_copy.h"
#include "package_library/database/didize_package.h"
#include "package_library/database/install_backup.h"
#include "package_library/database/install_item.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/memory_file_in_place.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_exception.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

// Fills a package's folder in the database from the folder of the unpacked package file, and saves
// what was there so that a failed unpack can be undone. back_up_database_entry() and
// move_out_data_archive() have to run before anything new is written, or they would save the new
// files instead of the old. create_database_entry() then copies the control files, writes the
// index and loads the entry. The data archive is handled apart from the other files: it is moved
// out instead of copied, and can be brought in by start_data_archive_copy().
const char kOldMd5sums[] = "md5sums.zodu-old";
const char kDataArchive[] = "data.tar";
const char kIndexName[] = "index.didize";

// The mask keeps only the file type bits: 0100644 gives 0100000 and passes, while a folder's
// 040755 gives 040000 and does not.
bool is_regular(const zodu_filename::status_record& status)
{
    return (status.get_mode() & 0170000) == 0100000;
}

// Copies the regular files of the package's folder into folder (the data archive unless left out; the
// index, which write_index() writes from the package's own); true when the folder's previous "md5sums"
// was renamed to "md5sums.zodu-old".
bool copy_package_files(const uri_filename& source, const uri_filename& folder, bool without_data_archive)
{
    bool md5sums_kept = false;
    zodu_filename::os_dir listing(source);
    uri_filename entry;
    zodu_filename::status_record status;
    while (listing.read_next_name(entry, status)) {
        if (!is_regular(status)) {
            continue;
        }
        const std::string base = entry.basename_part();
        const std::string lower = zodu_filename::characters::to_lower(base);
        uri_filename destination = folder.joined_with(base);
        // Names are compared in lower case, so "Data.tar" is skipped too. A "zodu-status" already
        // in the folder is kept, because it holds the state of the installed package; the
        // package's own is copied only when there is none.
        if ((lower == "zodu-status" && destination.path_exists()) || (without_data_archive && lower == kDataArchive) ||
            lower == kIndexName) {
            continue;
        }
        if (lower == "md5sums") {
            // The old list has to be moved aside before the copy below overwrites it, as
            // configuring compares the configuration files with its sums. On a first installation
            // there is nothing to move and the result stays false.
            uri_filename old = folder.joined_with(kOldMd5sums);
            old.os_delete_file();
            md5sums_kept = destination.os_move_to(old, false);
        }
        memfile::copy_file(entry, destination);
    }
    return md5sums_kept;
}

// The new index: every record of the package's one but "md5sums.zodu-old", then that file's record when
// it was kept now.
void write_index(const uri_filename& source, const uri_filename& folder, bool md5sums_kept)
{
    const uri_filename index_name = folder.joined_with(kIndexName);
    memory_file copied;
    copied.read_file(source.joined_with(kIndexName));
    memory_file index;
    index.create(memfile::format_didize);
    index.set_package_path(folder);
    memory_file no_content;
    memory_file::file_info info;
    copied.rewind_entries(uri_filename(), false);
    while (copied.read_next_entry(info, nullptr)) {
        // Dropping the package's own record of that name keeps the index from holding two, or from
        // naming a file that was not kept. The records are carried over without content.
        if (info.entry_name() != kOldMd5sums) {
            index.append_file(info, no_content);
        }
    }
    if (md5sums_kept) {
        zodu_filename::status_record status;
        folder.joined_with(kOldMd5sums).os_file_status(status);
        memory_file::file_info old = didize::database_file_entry(kOldMd5sums, status.get_size());
        old.set_permissions(0444);
        old.set_owner_name("Administrator");
        old.set_group_name("Administrators");
        index.append_file(old, no_content);
    }
    copied.reset();
    index.save_file(index_name, false, true);
}

// An existing file the backup left alone because it could not be examined is refused: the entry could
// not be put back otherwise.
void refuse_unexamined(const uri_filename& file)
{
    zodu_filename::status_record status;
    // A false from the backup can mean known, missing or unreadable. A known file passes because
    // its attributes can be read, a missing one because of ENOENT; any other error stops the
    // unpack.
    if (file.os_file_attributes(status) != 0 && errno != ENOENT) {
        throw std::runtime_error("file \"" + file.input_text_without_password() +
                                 "\" could not be backed up; the unpack process must be canceled.");
    }
}

void back_up_entry_file(install_backup& backup, const uri_filename& file)
{
    if (!backup.backup(file)) {
        refuse_unexamined(file);
    }
}

} // namespace

// Needs a plain package name, as it becomes a folder name; "core" is refused because the global
// hooks run under it. The folder may exist from an earlier version, but a regular file in its
// place throws. Pass without_data_archive when the data archive reaches the folder by another way.
void install_item_t::create_database_entry(bool install_hooks, bool without_data_archive)
{
    load(false);
    if (!zodu_util::is_valid_package_name(f_name) || f_name == "core") {
        throw didize::didize_exception_invalid("the package name \"" + f_name +
                                               "\" cannot name a folder of the database.");
    }
    const uri_filename folder = f_manager->database_directory().joined_with(f_name);
    zodu_filename::status_record status;
    if (folder.os_file_attributes(status) != 0) {
        folder.mkdir_p(0755);
    } else if ((status.get_mode() & 0170000) != 040000) {
        throw didize::didize_exception_locked("the package \"" + f_name +
                                              "\" cannot be created because a regular file with that name exists "
                                              "in the database.");
    }
    const uri_filename source = f_manager->package_folder(get_filename());
    const bool md5sums_kept = copy_package_files(source, folder, without_data_archive);
    write_index(source, folder, md5sums_kept);
    // The entry is loaded only once its files and index are on disk, and the hooks are installed
    // after that.
    f_manager->load_package(uri_filename(f_name), true);
    if (install_hooks) {
        f_manager->install_hooks(f_name);
    }
}

std::unique_ptr<background_copy> install_item_t::start_data_archive_copy()
{
    load(false);
    return std::make_unique<background_copy>(
        f_manager->package_folder(get_filename()).joined_with(kDataArchive),
        f_manager->database_directory().joined_with(f_name).joined_with(kDataArchive));
}

void install_item_t::back_up_database_entry(install_backup& backup)
{
    load(false);
    const uri_filename folder = f_manager->database_directory().joined_with(f_name);
    // These four can be replaced, renamed or created even when the package's folder does not hold
    // them, so they are named outright. Meeting one again in the listing below is harmless: the
    // backup already knows it. Names not there yet are recorded as well, so that a restore deletes
    // them.
    for (const char* name : {"zodu-status", "index.didize", "md5sums", kOldMd5sums}) {
        back_up_entry_file(backup, folder.joined_with(name));
    }
    zodu_filename::os_dir listing(f_manager->package_folder(get_filename()));
    uri_filename entry;
    zodu_filename::status_record status;
    while (listing.read_next_name(entry, status)) {
        const std::string base = entry.basename_part();
        if (is_regular(status) && zodu_filename::characters::to_lower(base) != kDataArchive) {
            back_up_entry_file(backup, folder.joined_with(base));
        }
    }
}

// Has to run before a new data archive is written under the same name. A missing archive, as on a
// first installation, is accepted; a move that fails throws and leaves the old one in place.
void install_item_t::move_out_data_archive(install_backup& backup)
{
    load(false);
    const uri_filename file = f_manager->database_directory().joined_with(f_name).joined_with(kDataArchive);
    if (!backup.move_out(file)) {
        refuse_unexamined(file);
    }
}
