// Copies of the installation's files that an unpack or a removal overwrites or deletes, put back unless committed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/slim_lock.h"
#include "package_library/foundation/uri_filename.h"

class package_database;

namespace zodu_stream {
class fstream;
}

// One object per unpacked or removed package. Its copies live in a folder of their own under the
// database's "tmp/backup" ("<package>-<n>", the first free n), with "names.list" giving each copy's
// original name (and, without a copy, the files the unpack created), so copies left by a killed run are
// never overwritten; the indexes of the versions the run works on lie beside it (record_scope()). Copies after the
// first hundred go into sub-folders "part1", "part2"... of a hundred each.
class install_backup {
public:
    using uri_filename = zodu_filename::uri_filename;

    // An empty backup, nothing on disk yet; the database and the action text must outlive the object.
    install_backup(package_database& manager, const std::string& package_name, const char* action);
    // Runs restore(); never throws.
    ~install_backup();
    install_backup(const install_backup&) = delete;
    install_backup& operator=(const install_backup&) = delete;

    // Backs one file of the installation up; true when a copy was made now, false when the file was
    // already known (in any letter case), did not exist (it is deleted at restore) or could not be
    // examined. A directory, or a file outside both the installation root and the database directory,
    // throws std::runtime_error; a copy that cannot be written throws the memory-file error; nothing is
    // recorded then.
    bool backup(const uri_filename& file);
    // For a caller that creates files only where none exists (on threads of its own): the absolute name
    // under which file is recorded, or empty when it is recorded already (in any letter case) and not
    // vacated; a file outside both folders throws as for backup().
    std::string unrecorded_name(const uri_filename& file);
    // Records name (from unrecorded_name()) as a file the caller created, as backup() records a missing
    // file: the restore deletes it.
    void record_created(const std::string& name);
    // Unless committed, puts every file back in its own letter case (missing folders re-created) and
    // deletes those that did not exist; deletes the copies and forgets all files. A copy whose restore
    // failed is kept and named in the error. Reports failures as messages, never throws them. True when
    // every file was put back (or deleted).
    bool restore();
    // Moves one file of the installation into the backup, for a caller that deletes it: true when it was
    // moved now (it is gone), false when nothing happened because it was known already (the caller
    // deletes it itself), did not exist or could not be examined, as for backup(). A move that fails
    // throws zodu_filename_exception_io and leaves the file as it was, with nothing recorded. The file is
    // listed before it moves: a list that cannot be written throws std::runtime_error with the file in
    // place.
    bool move_out(const uri_filename& file);
    // Moves a folder of files of the installation into the backup whole, for a caller that makes it again
    // empty and writes its files anew; files names everything in it (by its names on disk). Each file is
    // then recorded as if moved out by itself, all listed in one write before the folder moves, and
    // vacated() is true for it until record_created() names it. False, with nothing recorded, when the
    // folder or a file in it is known already, a file in it is held open by a handle that refuses its
    // deletion, or the move failed: each file then goes its own way. Lines listed for a move that failed
    // name copies that never exist, which a recovery passes over.
    bool move_folder_out(const uri_filename& folder, const std::vector<std::string>& files);
    // True when the file's old version went into the backup with its folder: its place is free, and a
    // new file made there needs no listing, as the restore puts the old one back over it.
    bool vacated(const std::string& name) const;
    // For a caller that moves files out on threads of its own: the name of a copy not given before (the
    // backup's folder made first). A name given and never used is harmless.
    uri_filename reserve_copy_name();
    // Safe on any thread: lists the file named name (from unrecorded_name()) with copy (from
    // reserve_copy_name()) and moves it there, as move_out() does; false when the move failed, which
    // changed nothing. A list that cannot be written throws std::runtime_error before the file moves.
    // The caller then records the move with record_moved() on the backup's own thread.
    bool move_to_copy(const std::string& name, const uri_filename& copy);
    // Makes the backup's folder and its list, for list_created().
    void open_list();
    // Copies the file indexes of the versions the run works on into the backup's folder before any line
    // is listed (the folder and its list made first): new_index, the archive the run unpacks, as
    // "new.didize", old_index, the version it replaces or removes, as "old.didize" (either may be empty
    // for none). A killed run's recovery puts back and deletes only names they hold. An index that cannot
    // be copied throws the memory-file error.
    void record_scope(const uri_filename& new_index, const uri_filename& old_index);
    // Lists name (from unrecorded_name()) as a file this run is about to create, so that a run killed
    // before its restore still has it deleted (see restore_interrupted_backups()); a later line with a
    // copy for the same name puts that copy back instead. A list that cannot be written throws
    // std::runtime_error.
    void list_created(const std::string& name);
    // Lists folder as one this run is about to make (a name outside the installation root is not listed):
    // unless committed, the restore, and a killed run's recovery, remove it again when it is left empty.
    // A list that cannot be written throws std::runtime_error.
    void list_created_folder(const uri_filename& folder);
    // Records a move made by move_to_copy(): the restore puts the copy back.
    void record_moved(const std::string& name, const uri_filename& copy);
    // Marks the backup committed: restore() and the destructor only delete the copies.
    void commit() { f_committed = true; }
    // Leaves the copies and their list on disk, whole, for the recovery of a later clean-up (see
    // restore_interrupted_backups()), and forgets them: restore() and the destructor do nothing more.
    void leave_for_recovery();
    // The folder of this object's copies; empty before the first copy and after restore().
    uri_filename backup_folder() const { return f_folder; }

private:
    struct backed_up_file {
        std::string name;     // as given, in its own letter case
        std::string copy;     // empty when the file did not exist
        bool vacated = false; // moved out with its folder, not written again yet
    };

    uri_filename inside_root(const uri_filename& file);
    bool prepare(const uri_filename& file, uri_filename& name, std::string& key);
    bool needs_copy(const uri_filename& name, const std::string& text, const std::string& key);
    uri_filename next_copy_name();
    void record_copy(const std::string& key, const std::string& text, const uri_filename& copy, bool listed);
    void report_copy(const backed_up_file& file);
    void forget(const std::string& key);
    void open_backup_folder();
    void append_to_list(const backed_up_file& file);
    void append_lines(const std::string& lines);
    bool put_back(const backed_up_file& file);
    void clean_up(const std::map<std::string, backed_up_file>& kept);

    package_database* f_manager;
    std::string f_package_name;
    const char* f_action;
    // The file name as the file system compares it (zodu_filename::windows_name_key()) to the file;
    // walked in byte order of the keys.
    std::map<std::string, backed_up_file> f_files;
    // The folders listed by list_created_folder(), in the order they were made.
    std::vector<std::string> f_created_folders;
    std::int32_t f_count = 0;
    // The installation root and the database directory, as inside_root() compares names with them.
    std::string f_root_prefix;
    std::string f_database_prefix;
    // The copies of folders moved whole, removed once their files are gone.
    std::vector<uri_filename> f_moved_folders;
    bool f_committed = false;
    uri_filename f_folder;
    std::unique_ptr<zodu_stream::fstream> f_list;
    // The list is written by move_to_copy() on other threads too.
    slim_lock::mutex f_list_mutex;
};
