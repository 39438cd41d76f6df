// The install transaction of the package library: its list of items, options, summary and the set-up
// operations that validation and the choice of a dependency tree use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "package_library/database/install_backup.h"
#include "package_library/database/install_file_writer.h"
#include "package_library/database/install_folder_moves.h"
#include "package_library/database/install_item.h"
#include "package_library/database/install_target.h"
#include "package_library/database/package_states.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/dependency_list.h"

class package_database;

// One install run over one package database; used by one thread at a time.
class didize_install {
public:
    using uri_filename = zodu_filename::uri_filename;
    using option_map_t = std::map<std::int32_t, std::int32_t>;

    // An empty transaction over the database (not owned; it must outlive the transaction).
    explicit didize_install(package_database* manager);
    // Leaves the backup of every package it unpacked and did not configure on disk, for the next clean-up
    // to put back (see give_up_configuration()).
    ~didize_install();
    didize_install(const didize_install&) = delete;
    didize_install& operator=(const didize_install&) = delete;

    // ---- Options, list and summary (didize_install.cpp) ----

    // Stores the value of the option, replacing an earlier one.
    void set_option(std::int32_t option, std::int32_t value);
    // The stored value, or default_value when the option was never set.
    std::int32_t get_option(std::int32_t option, std::int32_t default_value) const;

    // Appends an explicit item for a ".deb" path, a folder or a package name. The same text again as an
    // explicit item does nothing; as an item of another kind it is the error message "package %1 defined
    // twice ..." and nothing is added. Throws only what parsing the name throws.
    void add_package(const std::string& name);
    // The first item whose file name composes (without backslash conversion) to the same text as
    // filename; loads nothing; end() of the list when none.
    install_list_t::iterator find_package_by_path(const uri_filename& filename);
    // Loads each item in list order (directory items excepted); the first whose name equals name byte for
    // byte, or end().
    install_list_t::iterator find_by_name(const std::string& name);

    // One row per explicit (type 1) or implicit (type 2) item in list order, loaded with control data allowed.
    std::vector<install_summary_t> install_summary();
    // The name of the item at index (loaded with control data allowed); the index must be in the list.
    std::string package_name_at(std::int32_t index);
    // Writes "X-Status: text" (saved) into config_files' entry when given, else into replaced's, else into
    // the entry named by new_item's name. Throws what the database throws.
    void set_package_status(install_item_t& new_item, install_item_t* replaced, install_item_t* config_files,
                            const std::string& text);

    // The list; validation and the trees change kinds in it.
    install_list_t& packages() { return f_packages; }
    const install_list_t& packages() const { return f_packages; }
    package_database* get_manager() const { return f_manager; }

    // ---- Trees (install_trees.cpp) ----

    // Fills the database package names with the database's package folders (sorted; "core" excluded):
    // the start of validation's step over the installed packages.
    void collect_installed_packages();

    // Whether the implicit target at position of tree may join the transaction; when it upgrades the
    // installed package, that package's installed item in tree becomes an upgrade. Throws std::logic_error
    // for an installed package of the very same version or a missing installed item, and passes on the
    // database's exceptions.
    bool accept_implicit_package(install_list_t& tree, std::size_t position);
    // +1 when tree holds a higher version of a package both keep and no lower one, -1 for the reverse, 0
    // otherwise (also for an empty tree). Asks the stop check per item (didize_exception_stop) and passes
    // on zodu_util_exception_invalid for an invalid version.
    int compare_trees(install_list_t& tree, install_list_t& best);

    // ---- Dependency matching, candidates and graph output ----
    // (install_dependencies.cpp, install_candidates.cpp, install_graph.cpp.)

    // The first pass over the explicit items: 0 every dependency is met by the list or an installed
    // package, 1 an error was reported, 2 some dependency must come from the repositories. Passes on
    // the stop check, the dependency parser's and the version comparison's exceptions.
    std::int32_t find_explicit_dependencies();
    // The dependencies of field of the item at index: 1 an error was reported, 2 one must come from the
    // repositories, 0 all are met.
    std::int32_t check_dependency_field(std::size_t index, const std::string& field);
    // Among the other explicit items: 0 one satisfies dependency, 1 an error was reported, 2 none has its name.
    std::int32_t find_explicit_dependency(std::size_t index, const uri_filename& filename,
                                          const zodu_dependencies::dependency_entry& dependency,
                                          const std::string& field);
    // Among the installed items: 0 one satisfies dependency, 1 an error was reported, 2 none matches.
    std::int32_t find_installed_dependency(std::size_t index, const uri_filename& filename,
                                           const zodu_dependencies::dependency_entry& dependency,
                                           const std::string& field);

    // Once per transaction: appends every package of the repositories' indexes of the target's
    // architecture as an available item. A local folder without "index.tar.gz" gets one of its own
    // packages. Remote indexes that cannot be read are skipped; a local index's failures pass on.
    void read_repository_packages();
    // The target architecture that candidates must match (validation sets it from the "core" package).
    void set_target_architecture(const std::string& architecture) { f_architecture = architecture; }

    // The dependency fields followed, in order: "Depends", then the build fields once
    // follow_build_dependencies() was called (validation does when the list holds a source package).
    const std::vector<std::string>& dependency_fields() const { return f_dependency_fields; }
    void follow_build_dependencies();

    // Writes tree as the Graphviz file "install-graph-<number>.dot" in the current folder (replacing
    // it), with label in its title. Throws what memory_file::printf and save_file throw, and the stop check.
    void output_tree(std::int32_t number, install_list_t& tree, const std::string& label);

    // ---- Install validation (install_validation*.cpp) ----

    // The answers of validate(): the list may be installed, errors were reported, or the database holds
    // a package in a state no installation may start from.
    static constexpr std::uint32_t validation_ok = 0;
    static constexpr std::uint32_t validation_errors = 1023;
    static constexpr std::uint32_t validation_database_state = 1024;

    // Validates the list over the locked database and, on 0, leaves the installation order in
    // sorted_packages(). Throws std::logic_error when the database is not locked, and passes on the stop
    // check, file errors and the disk list's runtime errors (the list is then partly updated).
    std::uint32_t validate();
    // The steps of validate(), in its order; each reports through the output.
    bool validate_directories();
    std::uint32_t validate_package_names();
    void validate_installation_type();
    std::uint32_t validate_installed_packages();
    void validate_architecture();
    void validate_predependencies();
    void check_predependency(const uri_filename& filename, const zodu_dependencies::dependency_entry& dependency);
    void validate_distribution();
    void validate_packager_version();
    void validate_fields();
    void validate_size();
    void sort_packages();
    void validate_shared_files();

    // Indexes into the list in installation order (explicit and implicit items only).
    const std::vector<std::int32_t>& sorted_packages() const { return f_sorted_packages; }
    // Whether the list holds a "src" or "source" package (set by validate_installation_type()).
    bool has_source_package() const { return f_has_source_package; }

    // ---- Dependency trees (install_dependency_trees.cpp) ----

    using missing_list_t = std::vector<zodu_dependencies::dependency_entry>;
    // At most this many candidate trees are examined; more is an error message.
    static constexpr std::uint64_t tree_limit = 1024;

    // Step 7 of validate(): adds repository candidates when the list and the database do not meet every
    // dependency, trims them and keeps the best tree as the list; every problem is a message.
    void validate_dependencies();
    // Conflicts and Breaks over the list, then the walk from each explicit item.
    void trim_packages();
    // The Conflicts and Breaks of the item at index against the items of tree (explicit ones only with
    // only_explicit); throws std::logic_error for an item of a kind no clash can involve.
    void trim_conflicts(install_list_t& tree, std::size_t index, bool only_explicit);
    // The walk from the item at index through its dependencies (iterative: any depth fits the stack).
    void trim_available(std::size_t index);
    // True when every dependency of the explicit items of tree is met; missing receives the others.
    bool verify_tree(install_list_t& tree, missing_list_t& missing);
    // Verifies the item at index of tree, promoting candidates that meet its dependencies to implicit.
    void verify_item_dependencies(install_list_t& tree, std::size_t index, missing_list_t& missing);
    // The same kept items (name and equal version) in both trees.
    bool trees_are_equivalent(install_list_t& tree, install_list_t& best);
    // Whether a dependency met by two or more candidates was seen, and the longest path, of the last walk.
    bool tree_has_choices() const { return f_tree_has_choices; }
    std::uint32_t tree_max_depth() const { return f_tree_max_depth; }

private:
    // Set once read_repository_packages() started, so the repositories are read at most once.
    bool f_repository_packages_read = false;
    // Per transaction, not shared: validation extends it for a list with a source package.
    std::vector<std::string> f_dependency_fields{"Depends"};

    void read_repository_index(const uri_filename& location, memfile::memory_file& archive);
    bool read_remote_index(const uri_filename& location, memfile::memory_file& archive);
    void add_repository_candidates(const uri_filename& location, memfile::memory_file& archive);

private:
    // Field expressions every explicit or implicit item must satisfy; nothing in this system adds any.
    std::vector<std::string> f_field_conditions;
    // The list positions of each package name (directories have none), for the list length they were
    // taken at; the layout of the list and of every tree stays the same once the candidates are read.
    std::unordered_map<std::string, std::vector<std::size_t>> f_positions_by_name;
    std::size_t f_positions_size = 0;
    // The names of the candidates the walk took, and the items whose walk has finished.
    std::set<std::string> f_candidate_names;
    std::vector<bool> f_walked;

    const std::vector<std::size_t>& positions_of(const std::string& name);
    void append_database_entry(const std::string& name, package_type_t type);
    std::uint32_t check_installed_package(const std::string& name);
    void check_installed_version(install_item_t& item, const std::string& name, package_type_t& type);
    void enumerate_trees();

public:
    // ---- Pre-configuration, unpacking and configuration ----
    // (install_unpack.cpp, install_unpack_steps.cpp, install_configure.cpp.) Every call that changes the
    // installation writes only inside the installation directory and never into the database directory
    // (install_target.h); a package with a name that could leave it is refused before anything is written.

    // Configures, in list order, every item of kind configure; false at the first that fails (the
    // rest are left). Without the database lock: std::logic_error.
    bool pre_configure();
    // Unpacks the first item of the installation order of kind explicit or implicit not unpacked yet:
    // its index in the list, -1 when a script refused, -2 when none is left. Without the lock:
    // std::logic_error; failures of unpack_package() pass on.
    std::int32_t unpack();
    // Unpacks item (replacing the installed item replaced, or null) and records it in the database:
    // true when done, false when a maintainer script or hook refused (what could be restored was);
    // throws what failed after the abort scripts ran and the backup was restored.
    bool unpack_package(install_item_t& item, install_item_t* replaced);
    // Undoes a failed fresh installation: restores the backup, runs the postrm "abort-install", sets
    // the status back (config-files item "Config-Files", else "Not-Installed") and removes the hooks.
    void abort_install(install_item_t& item, install_item_t* config_files, install_backup& backup);
    // Undoes a failed upgrade: restores the backup and runs the abort-upgrade scripts of both versions,
    // leaving the replaced entry "Installed", "Unpacked" or "Half-Installed" with an error message.
    void abort_upgrade(install_item_t& item, install_item_t& replaced, install_backup& backup);
    // Before an upgrade: marks the replaced entry "Half-Installed" and runs the prerm hooks and scripts;
    // false when they refused (a refusing hook sets the previous status back).
    bool run_prerm_upgrade(install_item_t& item, install_item_t& replaced);
    // The preinst hooks and script of an upgrade (replaced) or a fresh installation (null); a fresh
    // installation gives back its config-files item (else null) and creates the database entry, without
    // hooks, when there is none. False when they refused.
    bool run_preinst(install_item_t& item, install_item_t* replaced, install_item_t*& config_files);
    // After the files of an upgrade are written: the postrm "upgrade" scripts and hooks; false when they
    // refused (after abort_upgrade() when both scripts failed).
    bool run_postrm_upgrade(install_item_t& item, install_item_t& replaced, install_backup& backup);
    // Deletes the files of the replaced version that the new one does not write, driven by the
    // replaced version's "data.tar" in the database (configuration files kept, each file backed up
    // first), then its emptied folders. Throws when the archive cannot be read or names are malformed.
    void remove_old_files(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                          install_backup& backup);
    // The same removal driven by the replaced package's records of installed files; reports progress.
    void remove_old_files_by_index(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                                   install_backup& backup);
    // Gives the written file the entry's mode and owner; failures are warnings with option 8, else thrown.
    // access_set: the file was created with the standard access list already.
    void set_unpacked_file_attributes(install_item_t& item, const uri_filename& file,
                                      const memfile::memory_file::file_info& info, bool access_set = false);
    // Configures the unpacked explicit or implicit item (or kind unpacked) at index; true for kind same.
    // Without the lock, on an item not unpacked or of another kind: std::logic_error; a bad index:
    // std::out_of_range.
    bool configure(std::int32_t index);
    // The configuration files, the postinst "configure" and its hooks, then "Installed"; false when
    // anything failed (the package stays "Half-Configured"). An item this transaction unpacked keeps the
    // backup of its unpacking until then: the configuration's own changes to the installation go into it
    // too, and it is committed once the package is "Installed".
    bool configure_package(install_item_t& item);
    // After the configuration of the item at index, unpacked by this transaction, failed (or when the caller
    // will not run it): an upgrade is rolled back at once to the version it replaced, whose files,
    // configuration files and database entry ("Installed", as before) come back from the backup, the
    // abort-upgrade scripts of both versions telling them so; a reinstallation over a config-files entry,
    // and a delta package of an installed base, go as a failed unpacking would (abort_install()), putting
    // back what was there. The backup of a plain fresh installation is left on disk for the next clean-up
    // to put back (restore_interrupted_backups()). True when something was rolled back now; false as well
    // for an item that holds no backup. The exit code of the failed script stays the one taken next.
    bool give_up_configuration(std::int32_t index);
    // For a caller that changes the installation or the database for the unpacked item at index before it
    // is configured: backs file up first into the item's backup (with move, moves it there, so that it is
    // gone), so that give_up_configuration() puts it back. False when nothing was moved (the item holds no
    // backup, or file was missing or known to the backup already); throws as install_backup does.
    bool back_up_for_configuration(std::int32_t index, const uri_filename& file, bool move);
    // The installation order (indexes into the list), filled by validation; tests set it directly.
    std::vector<std::int32_t>& sorted_packages() { return f_sorted_packages; }

private:
    // Working parts of the unpacking (install_unpack.cpp, install_unpack_steps.cpp).
    struct unpack_counts {
        std::uint32_t files = 0;
        std::uint32_t directories = 0;
        // The folder last made or written into (the archive lists a folder's files together).
        std::string known_folder;
    };
    void write_unpack_start_fields(install_item_t& item, install_item_t* replaced, install_item_t* config_files);
    void finish_unpack(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                       const unpack_counts& counts, install_backup& backup);
    // The entries' comparable names go into names (true for a folder, false for a regular file) when given.
    std::size_t check_data_archive(memfile::memory_file& data, const install_target::path_checker& paths,
                                   std::unordered_map<std::string, bool>* names);
    void unpack_data_archive(install_item_t& item, install_item_t* replaced, install_backup& backup,
                             unpack_counts& counts);
    std::unique_ptr<folder_moves> plan_folder_moves(install_item_t& item, install_item_t& replaced,
                                                    std::unordered_map<std::string, bool> new_names);
    // Moves an existing folder of the replaced version into the backup whole when the plan allows it.
    void move_replaced_folder(const uri_filename& folder, const std::string& relative, install_backup& backup);
    void unpack_entry(install_item_t& item, const memfile::memory_file::file_info& info, const std::uint8_t* content,
                      install_backup& backup, unpack_counts& counts, install_file_writer& writer,
                      const install_target::path_checker& paths);
    // Writes one regular file of the archive at target, on the writer's threads when it is new;
    // folder_exists: the target's folder is known to exist, so it is not looked for first.
    void write_file(install_item_t& item, uri_filename target, const memfile::memory_file::file_info& info,
                    const std::uint8_t* content, install_backup& backup, install_file_writer& writer,
                    bool folder_exists);
    void write_existing_file(install_item_t& item, const uri_filename& target,
                             const memfile::memory_file::file_info& info, const std::uint8_t* content,
                             install_backup& backup);
    void take_back_writes(install_item_t& item, install_file_writer& writer, install_backup& backup, std::size_t keep);
    void finish_write(install_item_t& item, install_file_writer::job& done, install_backup& backup);
    static void record_write(install_backup& backup, const install_file_writer::job& done);
    std::int32_t attribute_flags(bool access_set) const;
    void report_attribute_errors(install_item_t& item, const memfile::memory_file::file_info& info, std::int32_t flags);
    void delete_previous_file(install_item_t& item, install_item_t& replaced, const uri_filename& file,
                              install_backup& backup);
    bool rewritten(install_item_t& item, const std::string& relative);
    void restore_replaced_status(install_item_t& replaced);
    void create_fresh_entry(install_item_t& item);
    void install_configuration_file(install_item_t& item, const std::string& conffile,
                                    const std::map<std::string, std::string>& md5sums, std::int32_t& errors,
                                    install_backup* backup);
    // The backup of an unpacked item, held until the item is configured (install_held_backups.cpp).
    struct held_backup {
        std::unique_ptr<install_backup> backup;
        std::int32_t replaced = -1;     // the item it upgrades
        std::int32_t config_files = -1; // the config-files item it is reinstalled over
        std::string delta_base;         // for a delta package, its installed base
        std::string replaced_status;    // the "X-Status" the replaced item had before the upgrade
    };
    void hold_backup(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                     std::unique_ptr<install_backup> backup);
    std::int32_t index_of(const install_item_t& item) const;
    install_backup* held_backup_of(const install_item_t& item);
    void commit_held_backup(const install_item_t& item);
    // Puts the replaced version back after the new one's configuration failed.
    void roll_back_upgrade(install_item_t& item, install_item_t& replaced, const std::string& replaced_status,
                           install_backup& backup);

    package_database* f_manager;
    // The "X-Status" text of the replaced entry before run_prerm_upgrade() changed it.
    std::string f_replaced_status_text;
    // The names of the database's package folders; filled by validation.
    std::vector<std::string> f_installed_packages;
    option_map_t f_options;
    // The architecture of the installation target; set by validation from the "core" package.
    std::string f_architecture;
    // The state of the entry that the package being unpacked replaces (not installed when none).
    package_state_t f_replaced_status = package_state_not_installed;
    // The unpacking expects the next target to exist already (the last one did, or an upgrade began):
    // its writer then gets a backup copy name to move the old file to.
    bool f_targets_exist = false;
    // The folders of the replaced version that may move whole and the new version's names, while an
    // upgrade unpacks and removes the replaced version's files.
    std::unique_ptr<folder_moves> f_folder_moves;
    install_list_t f_packages;
    // Indexes into f_packages in installation order; built at the end of validation.
    std::vector<std::int32_t> f_sorted_packages;
    // By item index: the backups of the items unpacked and not configured yet.
    std::map<std::int32_t, held_backup> f_held_backups;
    // The transaction installs; it has no unpack-only or reconfigure mode.
    bool f_installing = true;
    // Working members of validation and the trees: a "src" or "source" package is in the list, a
    // dependency met by two or more candidates was seen, and the longest path of the current walk.
    bool f_has_source_package = false;
    bool f_tree_has_choices = false;
    std::uint32_t f_tree_max_depth = 0;
};
