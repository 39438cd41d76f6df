// The install transaction of the package library: its list of items, options, summary and the set-up
// operations that validation and the choice of a dependency tree use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package_library/database/install_item.h"
#include "package_library/database/package_states.h"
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
    // (Parts 3.207 and 3.208: install_dependencies.cpp, install_candidates.cpp, install_graph.cpp;
    // their member declarations go here.)

private:
    package_database* f_manager;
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
