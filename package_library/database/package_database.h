// The package library's view of one package database: directories, core package, loaded packages,
// states and fields, the lock, the repository list, the interrupt check and the progress callback.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package_library/database/didize_interrupt.h"
#include "package_library/database/didize_package.h"
#include "package_library/database/maintainer_scripts.h"
#include "package_library/database/package_states.h"
#include "package_library/foundation/controlled_vars.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/control_file.h"

namespace didize {

// Receives journal lines with the package they concern.
class didize_tracker {
public:
    virtual ~didize_tracker() = default;
    virtual void track(const std::string& line, const std::string& package_name) = 0;
};

} // namespace didize

// Used by one thread at a time; every failure is a didize exception or passes from the file layers.
class package_database {
public:
    using package_pointer_t = std::shared_ptr<didize::didize_package>;
    using file_map_t = didize::didize_package::file_map_t;
    using uri_filename = zodu_filename::uri_filename;

    // Empty paths, nothing loaded, not locked, no interrupt, tracker or progress callback.
    package_database();
    // Releases the packages; does not unlock (the guard does).
    ~package_database();
    package_database(const package_database&) = delete;
    package_database& operator=(const package_database&) = delete;

    // ---- Directories and the core package (package_database.cpp, package_database_core.cpp) ----

    // Stores the administration directory; didize_exception_parameter once a package is loaded.
    void set_database_directory(const uri_filename& directory);
    // The directory when absolute, else joined to the root; didize_exception_undefined when never set.
    uri_filename database_directory();
    // Stores the real path of the name, once; a second setting throws didize_exception_invalid.
    void set_root_directory(const uri_filename& directory);
    // The root; when never set, the folder above the program's "bin" folder (kept; throws didize_exception_invalid).
    uri_filename root_directory();
    // The root as set (empty when none was set).
    uri_filename install_directory() const { return f_root_directory; }
    // Creates the "core" package from the control file unless it exists; its "control" is written last.
    void create_database(const uri_filename& control_file);

    // ---- Interrupt, progress, repositories (package_database.cpp) ----

    // Stores the stop check (not owned; null switches it off).
    void set_interrupt_check(didize::didize_interrupt* interrupt) { f_interrupt = interrupt; }
    // Throws didize_exception_stop "external interrupt point triggered" when the stop check asks for it.
    void check_interrupt();
    // Stores the callback and its user pointer (null switches progress off).
    void set_progress_callback(memfile::progress_callback callback, void* data);
    // Calls the progress callback, when set, without memory file; its answer is ignored.
    void report_progress(std::uint64_t done, std::uint64_t total);
    // The progress callback and its user pointer.
    memfile::progress_callback progress_function() const { return f_progress_callback; }
    void* progress_data() const { return f_progress_data; }
    // Appends a location; a local one that is missing or no folder is reported as an error and skipped.
    void add_repository_folder(const uri_filename& location);
    // Empties the list and adds each location through add_repository_folder().
    void replace_repository_list(const std::vector<uri_filename>& locations);
    std::vector<uri_filename>& repository_list() { return f_repository_list; }

    // ---- Loading packages (package_loading.cpp) ----

    // The loaded package of the name's key; didize_exception_undefined "unknown package: \"...\"".
    package_pointer_t find_package(const uri_filename& name);
    // Loads an installed package (bare name) or a package file; a loaded key is kept unless force, and also
    // when it is forced but cannot be read again.
    void load_package(const uri_filename& name, bool force);
    // Drops the loaded package of the name's key, if any: the next use reads the folder as it is then.
    void forget_package(const uri_filename& name);
    // Reads and unpacks a package file into the temporary "packages" folder.
    void load_temporary_package(const uri_filename& name);
    // The installed package folders that are valid package names, "core" excluded, sorted bytewise.
    void collect_package_names(std::vector<std::string>& names);
    file_map_t& package_file_map(const uri_filename& name);
    uri_filename package_folder(const uri_filename& name);
    // Stores the address of the package's index archive.
    void package_index_file(const uri_filename& name, memfile::memory_file** index);
    bool package_has_file(const uri_filename& name, const std::string& file_name);
    // didize_package::read_control_file of the package.
    void fetch_control_file(memfile::memory_file& output, const uri_filename& name, std::string& file_name,
                            bool recompress);
    // Reads the package folder's "control" again.
    void reload_package_control(const uri_filename& name);
    void package_conffiles(const uri_filename& name, std::vector<std::string>& names);
    bool is_conffile(const uri_filename& name, const std::string& file_name);

    // ---- States and fields (package_states.cpp) ----

    // The state, loading an installed package on demand; 0 for a package file never loaded.
    package_state_t package_state(const uri_filename& name);
    // package_state() with every failure read as unknown.
    package_state_t package_state_or_unknown(const uri_filename& name);
    // The state of first; when unknown (also after a failure) and second is not null, that of second.
    package_state_t package_state_with_fallback(const char* first, const char* second);
    // The control file's field, else the status file's.
    bool package_has_field(const uri_filename& name, const std::string& field);
    std::string package_field_value(const uri_filename& name, const std::string& field);
    bool package_field_is_true(const uri_filename& name, const std::string& field);
    // The control file's condition test.
    bool package_matches_condition(const uri_filename& name, const std::string& condition);
    // Stores a field in the status file; with save, writes "zodu-status" (replacing it whole).
    void set_field(const uri_filename& name, const std::string& field, const std::string& value, bool save);
    void set_field_number(const uri_filename& name, const std::string& field, std::uint32_t value, bool save);
    // Forwards to the tracker when there is one.
    void track(const std::string& line, const std::string& package_name);
    // True when the name is one of the program's own packages (never, here), raising the touched flag.
    bool is_self_package(const std::string& package_name);
    bool self_package_touched() const { return f_self_touched; }

    // ---- Maintainer scripts and hooks (maintainer_scripts.cpp) ----

    // Runs the package's script of the kind, or for "core" every global hook of the kind, until one
    // fails; true when all that ran succeeded or nothing ran. Refused parameters throw didize_exception_invalid.
    bool run_package_script(const uri_filename& package_name, script_t kind,
                            const std::vector<std::string>& parameters);
    // Runs one script hidden and waits for it; true for exit code 0; a script that cannot be run is false
    // (exit code all bits set). A path or arguments holding % ! ^ & | < > CR LF throw didize_exception_invalid.
    bool run_script(const uri_filename& package_name, const uri_filename& script, const std::string& arguments);
    // The last non-zero script exit code since the previous call; resets it to 0.
    std::uint32_t take_script_exit_code();
    // Sets the code take_script_exit_code() answers next: a roll-back puts back the code of the failure that
    // caused it once its own scripts have run.
    void keep_script_exit_code(std::uint32_t code);
    // Copies the loaded package's hook files (NAME_KIND with any extension, any case) into core/hooks.
    void install_hooks(const std::string& package_name);
    // Deletes core/hooks/NAME_* files; a file that vanished meanwhile is no error.
    void remove_hooks(const std::string& package_name);

    // ---- The lock (database_lock.cpp) ----

    // Takes the lock file "core/zodu.lck" exclusively and writes the owner text into core's status,
    // or counts one more level; didize_exception_locked when another process holds it.
    void lock(const std::string& owner);
    // Releases one level; the last writes "Ready" and deletes the lock file. Unlocked: didize_exception_locked.
    void unlock();
    bool is_locked() const { return f_lock_count > 0; }
    // Deletes a lock file left behind and writes "Ready"; false without one. A lock file held open by a
    // live process cannot be deleted: the delete's failure passes through.
    bool remove_stale_lock();

private:
    friend class didize::didize_package;

    uri_filename core_folder();
    // The installed packages for a bare package name, else the package files.
    std::map<std::string, package_pointer_t>& packages_of(const uri_filename& name);
    void save_status(didize::didize_package& package);

    std::shared_ptr<zodu_control::control_file::build_control_file_state_t> f_control_state;
    bool f_root_defined = false;
    uri_filename f_root_directory;
    uri_filename f_database_directory;
    // Installed packages by name; package files by their name's key.
    std::map<std::string, package_pointer_t> f_packages;
    std::map<std::string, package_pointer_t> f_package_files;
    std::vector<uri_filename> f_repository_list;
    uri_filename f_lock_file;
    std::int32_t f_lock_descriptor = -1;
    std::int32_t f_lock_count = 0;
    controlled_vars::controlled_ptr<didize::didize_interrupt> f_interrupt;
    std::set<std::string> f_self_packages;
    bool f_self_touched = false;
    std::shared_ptr<didize::didize_tracker> f_tracker;
    memfile::progress_callback f_progress_callback = nullptr;
    void* f_progress_data = nullptr;
    std::uint32_t f_last_script_exit_code = 0;
};

// Holds the database lock with an owner text for its lifetime.
class database_lock_guard {
public:
    // Locks the database (package_database::lock throws through).
    database_lock_guard(package_database& database, const std::string& owner);
    // Releases one level.
    ~database_lock_guard();
    database_lock_guard(const database_lock_guard&) = delete;
    database_lock_guard& operator=(const database_lock_guard&) = delete;

private:
    package_database* f_database;
};
