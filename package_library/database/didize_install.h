// The install transaction of the package library: its list of items, options, summary and the set-up
// operations that validation and the choice of a dependency tree use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package_library/database/install_backup.h"
#include "package_library/database/install_item.h"
#include "package_library/database/package_states.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/uri_filename.h"

class package_database;

// One install run over one package database; used by one thread at a time.
class didize_install {
public:
    using uri_filename = zodu_filename::uri_filename;
    using option_map_t = std::map<std::int32_t, std::int32_t>;

    // An empty transaction over the database (not owned; it must outlive the transaction).
    explicit didize_install(package_database* manager);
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
    install_list_t::iterator find_by_filename(const uri_filename& filename);
    // Loads each item in list order; the first whose name equals name byte for byte, or end().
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
    bool check_implicit_target(install_list_t& tree, std::size_t position);
    // +1 when tree holds a higher version of a package both keep and no lower one, -1 for the reverse, 0
    // otherwise (also for an empty tree). Asks the stop check per item (didize_exception_stop) and passes
    // on zodu_util_exception_invalid for an invalid version.
    int compare_trees(install_list_t& tree, install_list_t& best);

    // ---- Dependency matching, candidates and graph output ----
    // (install_dependencies.cpp, install_candidates.cpp, install_graph.cpp; their member declarations go here.)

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
    bool prepare_upgrade(install_item_t& item, install_item_t& replaced);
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
    void remove_previous_files(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                               install_backup& backup);
    // The same removal driven by the replaced package's records of installed files; reports progress.
    void remove_previous_files_from_index(install_item_t& item, install_item_t* replaced,
                                          install_item_t* config_files, install_backup& backup);
    // Gives the written file the entry's mode and owner; failures are warnings with option 8, else thrown.
    void set_file_attributes(install_item_t& item, const uri_filename& file, const memfile::memory_file::file_info& info);
    // Configures the unpacked explicit or implicit item (or kind unpacked) at index; true for kind same.
    // Without the lock, on an item not unpacked or of another kind: std::logic_error; a bad index:
    // std::out_of_range.
    bool configure(std::int32_t index);
    // The configuration files, the postinst "configure" and its hooks, then "Installed"; false when
    // anything failed (the package stays "Half-Configured").
    bool configure_package(install_item_t& item);
    // The installation order (indexes into the list), filled by validation.
    std::vector<std::int32_t>& sorted_packages() { return f_sorted_packages; }

private:
    // Working parts of the unpacking (install_unpack.cpp, install_unpack_steps.cpp).
    struct unpack_counts {
        std::uint32_t files = 0;
        std::uint32_t directories = 0;
    };
    void write_unpack_start_fields(install_item_t& item, install_item_t* replaced, install_item_t* config_files);
    void finish_unpack(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                       const unpack_counts& counts);
    void check_data_archive(memfile::memory_file& data);
    void unpack_data_archive(install_item_t& item, install_backup& backup, unpack_counts& counts);
    void unpack_entry(install_item_t& item, const memfile::memory_file::file_info& info, memfile::memory_file& content,
                      install_backup& backup, unpack_counts& counts);
    void delete_previous_file(install_item_t& item, install_item_t& replaced, const uri_filename& file,
                              install_backup& backup);
    void restore_replaced_status(install_item_t& replaced);
    void install_configuration_file(install_item_t& item, const std::string& conffile,
                                    const std::map<std::string, std::string>& md5sums, std::int32_t& errors);

    package_database* f_manager;
    // The "X-Status" text of the replaced entry before prepare_upgrade() changed it.
    std::string f_replaced_status_text;
    // The names of the database's package folders; filled by validation.
    std::vector<std::string> f_installed_packages;
    option_map_t f_options;
    // The architecture of the installation target; set by validation from the "core" package.
    std::string f_architecture;
    // The state of the entry that the package being unpacked replaces (not installed when none).
    package_state_t f_replaced_status = package_state_not_installed;
    install_list_t f_packages;
    // Indexes into f_packages in installation order; built at the end of validation.
    std::vector<std::int32_t> f_sorted_packages;
    // The transaction installs; it has no unpack-only or reconfigure mode.
    bool f_installing = true;
    // Working members of validation and the trees: a "src" or "source" package is in the list, a
    // dependency met by two or more candidates was seen, and the longest path of the current walk.
    bool f_source_package = false;
    bool f_tree_has_choices = false;
    std::uint32_t f_tree_max_depth = 0;
};
