// The items of an install transaction's list (install_item_t), their kinds, and one row of the install summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package_library/database/package_states.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/control_file.h"

class background_copy;
class install_backup;

namespace zodu_control {
class paragraph_reader;
}

class package_database;

// The role of an item in the install list; validation and the trees change it.
enum package_type_t : std::int32_t {
    package_type_explicit = 0,         // named by the caller
    package_type_implicit = 1,         // a repository package chosen to satisfy a dependency
    package_type_available = 2,        // a repository package not chosen
    package_type_not_installed = 3,    // a database entry, not installed or config-files
    package_type_installed = 4,        // a database entry, installed
    package_type_unpacked = 5,         // a database entry, unpacked
    package_type_configure = 6,        // an unpacked database entry configured before anything is unpacked
    package_type_upgrade = 7,          // a database entry that an explicit or implicit item replaces
    package_type_upgrade_implicit = 8, // printed by the graph output only
    package_type_downgrade = 9,        // an installed entry replaced by an older explicit item
    package_type_invalid = 10,         // rejected by the trees or the conflict checks
    package_type_same = 11,            // explicit, same version as installed (option 17): skipped
    package_type_older = 12,           // printed by the graph output only
    package_type_directory = 13        // an explicit name that is a directory
};

// The label of a kind ("EXPLICIT", "UPGRADE IMPLICIT", ...); "UNKNOWN" for a value outside the table.
const char* package_type_label(package_type_t type);

// One package of the install list: a value type whose copies share the control data and the control file.
// Its name, architecture, version and database state are read lazily, the first time they are asked for.
class install_item_t {
public:
    using uri_filename = zodu_filename::uri_filename;
    using memory_file_pointer_t = std::shared_ptr<memfile::memory_file>;
    using control_file_pointer_t = std::shared_ptr<zodu_control::binary_control_file>;
    using location_pointer_t = std::shared_ptr<const uri_filename>;

    // An item not loaded yet (empty strings, level 0, not unpacked, no partner); the database is not owned.
    // control_data is the control text of a repository package, null for every other item.
    install_item_t(package_database* manager, const uri_filename& filename, package_type_t type,
                   memory_file_pointer_t control_data = memory_file_pointer_t());
    // An available repository package read from its control text, data, by reader, as load() reads control
    // data (level 1, state unknown): repositories hold such items by the ten thousand, so it keeps the
    // text once with its fields as views into it, and makes its file (repository joined with
    // package_file), control data and control file when they are first asked for. Throws what the join
    // and the read throw.
    static install_item_t from_control_text(package_database* manager, location_pointer_t repository,
                                            const std::string& package_file, memfile::memory_file& data,
                                            zodu_control::paragraph_reader& reader);
    // The same for the content of an index member as the archive holds it (see
    // paragraph_reader::read()), without a memory file of its own.
    static install_item_t from_control_text(package_database* manager, location_pointer_t repository,
                                            const std::string& package_file, const std::uint8_t* content,
                                            std::int64_t size, zodu_control::paragraph_reader& reader);

    // With use_control_data and control data: parses it once (level 1, state unknown). Otherwise loads
    // the package through the database once (level 2) and raises the unpacked flag when its state is
    // unpacked; the flag is never lowered by a load. Throws what the database and the field file throw.
    void load(bool use_control_data);

    // Each loads with control data allowed, then answers.
    const std::string& get_name();
    const std::string& get_architecture();
    const std::string& get_version();
    // The field's value: through the database at level 2, else from the control file; an item with
    // neither throws zodu_field_exception_undefined, as does a field that is not defined.
    std::string get_field(const std::string& field_name);
    // Whether the field is defined, answered the same two ways; false with neither.
    bool has_field(const std::string& field_name);

    package_database* get_manager() const { return f_manager; }
    const uri_filename& get_filename() const;
    package_type_t get_type() const { return f_type; }
    void set_type(package_type_t type) { f_type = type; }
    // The control text of a repository package; null for every other item.
    const memory_file_pointer_t& get_control_data() const;
    bool has_control_data() const { return f_control != nullptr; }
    // The control file read from the control data once this item loaded from it; null before and for
    // items without control data. Its read reports nothing: the load reported what it found.
    const control_file_pointer_t& get_control_file() const;
    // 0 nothing read, 1 read from the control data, 2 loaded through the database.
    std::int32_t get_loaded() const { return f_loaded; }
    // The database state read by the load through the database; unknown (1) at level 1.
    package_state_t get_status() const { return f_status; }
    // Does not load: true once the database state read was unpacked or the unpacking set it.
    bool is_unpacked() const { return f_unpacked; }
    // Set by the unpack worker once this transaction unpacked the item.
    void set_unpacked(bool unpacked) { f_unpacked = unpacked; }
    // Index of the partner item in the list (the entry it upgrades, or the one upgrading it); -1 for none.
    std::int32_t get_upgrade() const { return f_upgrade; }
    void set_upgrade(std::int32_t index) { f_upgrade = index; }

    // ---- The database entry (install_database_entry.cpp) ----

    // Creates or refreshes the package's folder in the database from the loaded package file: its
    // control-archive files, "zodu-status" only when the folder has none, the previous "md5sums" kept as
    // "md5sums.zodu-old" (recorded in "index.didize" with mode 0444), then reloads the package from the
    // database and, with install_hooks, installs its hooks. A regular file in the folder's place throws
    // didize_exception_locked; a name that is no valid package name throws didize_exception_invalid.
    // With without_data_archive, the package's "data.tar" is left for start_data_archive_copy().
    void create_database_entry(bool install_hooks = true, bool without_data_archive = false);
    // Starts copying the loaded package's "data.tar" into its database folder, made before.
    std::unique_ptr<background_copy> start_data_archive_copy();
    // Backs up, through backup, every file of the package's existing database folder that
    // create_database_entry() or a status write replaces, so that a restore puts the entry back whole;
    // all but "data.tar", which the unpacking still reads: move_out_data_archive() takes it.
    void back_up_database_entry(install_backup& backup);
    // Moves the existing database folder's "data.tar" into backup (a rename, no copy), right before
    // create_database_entry() replaces it.
    void move_out_data_archive(install_backup& backup);

private:
    // What the copies of a repository package's item share of its control text (install_item.cpp).
    struct control_source_t;

    install_item_t(package_database* manager, package_type_t type, std::shared_ptr<control_source_t> control);
    // The item of a text of size bytes that control read.
    static install_item_t from_read_text(package_database* manager, location_pointer_t repository,
                                         const std::string& package_file, zodu_control::binary_control_file& control,
                                         const std::uint8_t* bytes, std::int64_t size);
    void load_from_control_data();
    void load_from_database();

    package_database* f_manager;
    // Made from the control source when first asked for, for the items of a repository's text.
    mutable location_pointer_t f_filename;
    std::shared_ptr<control_source_t> f_control;
    package_type_t f_type;
    std::int32_t f_loaded = 0;
    bool f_unpacked = false;
    // This item loaded from its control data (its control file may be asked for).
    bool f_control_read = false;
    std::string f_name;
    std::string f_architecture;
    std::string f_version;
    package_state_t f_status = package_state_unknown;
    std::int32_t f_upgrade = -1;
};

// The install list, and every tree built from it (an index means the same package in each).
using install_list_t = std::vector<install_item_t>;

// The first item of [first, last) of kind explicit, implicit, configure, upgrade, upgrade implicit or
// downgrade whose name equals item's byte for byte and whose version compares equal; last when none.
// Loads the items it compares; throws zodu_util_exception_invalid for an invalid version.
install_list_t::iterator find_same_package(install_list_t::iterator first, install_list_t::iterator last,
                                           install_item_t& item);

// True for the kinds a tree keeps: explicit, implicit, configure, upgrade, upgrade implicit, downgrade.
bool is_kept_type(package_type_t type);

// One row of the summary of a validated list.
struct install_summary_t {
    std::string f_package_name;
    std::string f_version;
    std::int32_t f_package_type = 0; // 1 explicit, 2 implicit
    bool f_upgrade = false;          // the item has a partner
};
