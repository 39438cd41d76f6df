// The remove transaction: named packages validated against the database, then removed one per call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "package_library/database/didize_file.h"
#include "package_library/database/removal_item.h"
#include "package_library/foundation/output_message.h"
#include "package_library/foundation/uri_filename.h"

class install_backup;
class package_database;

namespace zodu_output {
class log;
}

// Options of the remove transaction (any non-zero value counts as set).
enum removal_option_t : std::int32_t {
    removal_option_force_depends = 0,   // dependents of a removed package do not stop the removal
    removal_option_force_hold = 1,      // a named package on hold is removed anyway (warning)
    removal_option_force_essential = 2, // a named essential package is removed anyway (warning)
    removal_option_recursive = 3        // dependents of a removed package are removed too
};

// Used by one thread at a time over a database it does not own.
class didize_remove {
public:
    // An empty transaction: no packages, no options.
    explicit didize_remove(package_database& manager);
    ~didize_remove();
    didize_remove(const didize_remove&) = delete;
    didize_remove& operator=(const didize_remove&) = delete;

    // Stores an option (absent options read as 0); a later validate() is needed before remove().
    void set_option(std::int32_t option, std::int32_t value);
    // Appends an explicit item for the name unless one with the same composed text exists (an item of
    // that text that validation made non-explicit writes an error instead).
    void add_package(const std::string& name);
    // 0 valid, 1022 an installed package depends on a package to remove (see blocking_package()), 1023
    // errors were written. Throws std::logic_error without the lock, std::runtime_error for options 0 and
    // 3 together, didize_exception_stop when the stop check asks, and what loading "core" or parsing another
    // installed package's dependency fields throws.
    std::int32_t validate();
    // The installed package whose dependency made validate() answer 1022; empty otherwise.
    std::string blocking_package() const { return f_blocking_package; }
    // Number of items of every type.
    std::int32_t package_count() const { return static_cast<std::int32_t>(f_packages.size()); }
    // Loads the item at index (0 to package_count() - 1, not checked) and returns its "Package" field;
    // throws what loading throws.
    std::string package_name_at(std::int32_t index);
    // Removes the next package; its index, -1 when its removal failed or the last validate() did not
    // answer 0 (nothing is touched then), -2 when none is left. Throws std::logic_error without the lock.
    std::int32_t remove();

private:
    // ---- Validation (didize_remove_validate.cpp) ----
    bool option_set(std::int32_t option) const;
    zodu_output::log& validation_message(zodu_output::log&& message, zodu_output::level_t level,
                                         const std::string& package);
    void validate_names();
    void validate_explicit_packages();
    void validate_installed_packages();
    void validate_installed_folder(const std::string& folder);
    void validate_removal();
    std::int32_t validate_dependencies();
    void validate_hooks();
    bool removal_checks(removal_item_t& item, bool named);
    bool depends_on(removal_item_t& dependent, const std::string& name);
    removal_item_t* loaded_item_named(const std::string& name);

    // ---- Removal (didize_remove.cpp, didize_remove_files.cpp) ----
    zodu_output::log& removal_message(zodu_output::log&& message, zodu_output::level_t level, const char* action,
                                      const std::string& package);
    bool remove_package(removal_item_t& item);
    bool run_prerm(removal_item_t& item);
    void set_status(removal_item_t& item, const std::string& status);
    void restore_status(removal_item_t& item);
    bool remove_files(removal_item_t& item, install_backup& backup);
    void remove_listed_files(removal_item_t& item, install_backup& backup);
    // The installation root, and the keys (zodu_filename::windows_name_key(), ending in "/") of the root and
    // the database folder.
    struct installation_t {
        zodu_filename::uri_filename root;
        std::string root_prefix;
        std::string database_prefix;
    };
    zodu_filename::uri_filename inside_installation(const removal_item_t& item, const std::string& key,
                                                    const std::string& relative, const installation_t& bounds);
    void delete_installed_file(removal_item_t& item, install_backup& backup, const zodu_filename::uri_filename& file,
                               const std::shared_ptr<didize::didize_file>& record);
    void run_postrm(removal_item_t& item);
    void roll_back(removal_item_t& item, install_backup& backup);

    package_database* f_manager;
    std::map<std::int32_t, std::int32_t> f_options;
    std::string f_blocking_package;
    std::vector<removal_item_t> f_packages;
    // Set when the last validate() answered 0; cleared by set_option() and add_package().
    bool f_validated = false;
    // Errors and fatal messages written by the running validate(), counted also without an output.
    std::uint32_t f_validation_errors = 0;
    // What the running removal deleted, for its roll-back: folders in removal order, files with their records.
    std::vector<std::string> f_removed_folders;
    std::vector<std::pair<std::string, std::shared_ptr<didize::didize_file>>> f_removed_files;
};
