// One package of a remove transaction: how it came into the list and its fields read from the database.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/database/package_states.h"
#include "package_library/foundation/uri_filename.h"

class package_database;

enum removal_type_t : std::int32_t {
    removal_type_explicit = 0,     // named by the caller, not matched to a removable installed package
    removal_type_remove = 1,       // named by the caller and to be removed
    removal_type_installed = 3,    // an installed package not named
    removal_type_unpacked = 4,     // an unpacked package not named
    removal_type_config_files = 5, // only configuration files remain, not named
    removal_type_dependent = 6,    // depends on a removed package and is removed with it (option 3)
    removal_type_no_effect = 9     // named by the caller, only configuration files remain
};

class removal_item_t {
public:
    // An item not loaded yet; the database is not owned and must outlive the item.
    removal_item_t(package_database& manager, std::string filename, removal_type_t type);

    // Reads "Package", "Architecture", "Version", "X-Status" and the state once (the database loads the
    // package first); throws what the database throws, and then stays unloaded.
    void load();
    bool is_loaded() const { return f_loaded; }
    // Reads the state of the database entry again.
    void reload_state();

    // The name as the caller gave it (composed), or the database folder name of an added item.
    const std::string& filename() const { return f_filename; }
    zodu_filename::uri_filename package() const { return zodu_filename::uri_filename(f_filename); }
    removal_type_t type() const { return f_type; }
    void set_type(removal_type_t type) { f_type = type; }
    bool is_removed() const { return f_removed; }
    void mark_removed() { f_removed = true; }

    // The fields as loaded (empty before load(); a field the package lacks reads as empty, "Package" aside).
    const std::string& name() const { return f_name; }
    const std::string& architecture() const { return f_architecture; }
    const std::string& version() const { return f_version; }
    // "X-Status" as read by load().
    const std::string& status_text() const { return f_status_text; }
    // The state of the database entry; unknown until loaded.
    package_state_t status() const { return f_status; }

private:
    std::string optional_field(const std::string& field);

    package_database* f_manager;
    std::string f_filename;
    removal_type_t f_type;
    bool f_loaded = false;
    bool f_removed = false;
    std::string f_name;
    std::string f_architecture;
    std::string f_version;
    std::string f_status_text;
    package_state_t f_status = package_state_unknown;
};
