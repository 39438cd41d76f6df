// The repository side of the package database: index archives built, fetched, loaded and compared
// with the installed packages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/database/sources_list.h"
#include "package_library/database/update_index.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/compact_fields.h"

class package_database;

// True for a tar archive without entries: whole blocks of zero bytes only (no header to detect it by).
bool is_empty_tar_archive(memfile::memory_file& archive);

// The text that a plain member name (segments of letters, digits and "+-._~") joined to the repository
// follows, as index_member_t::location_prefix holds it: empty when such a join is more than the text,
// a "/" and the name.
std::string package_location_prefix(const zodu_filename::uri_filename& repository);

// What an index item keeps of its archive member: the repository's location and the text its package
// files' locations start with (both shared by its items), the member's name, type, permissions, size and time.
struct index_member_t {
    std::shared_ptr<const zodu_filename::uri_filename> repository;
    // The repository's location as text with a "/" after it, when a plain name joined to it comes out
    // as this text and the name; otherwise empty.
    std::shared_ptr<const std::string> location_prefix;
    std::string entry_name;
    std::int64_t data_size = 0;
    std::int64_t modified_time = 0;
    std::int32_t file_type = 0;
    std::int32_t permissions = 0;
};

// One package offered by a repository, with its state against the installed packages.
class index_item_t {
public:
    static constexpr std::int32_t state_not_installed = 0;
    static constexpr std::int32_t state_newer = 1;
    static constexpr std::int32_t state_newer_held = 2;
    static constexpr std::int32_t state_same = 3;
    static constexpr std::int32_t state_invalid = 4;

    // State 4, "package is not yet fully initialized"; the member and the fields are shared by copies.
    index_item_t(package_database* database, std::shared_ptr<const index_member_t> member,
                 std::shared_ptr<const zodu_field::compact_fields> fields);

    // Sets the state (known: the database has a package folder of the item's name); a missing
    // Architecture throws zodu_field_exception_undefined, failures of the installed package are logged.
    void check_installed_package(bool known);
    // The same against target, the Architecture of the database's core package, read once by the caller.
    void check_installed_package(bool known, const std::string& target);

    bool has_field(std::string_view name) const;
    // A missing field throws zodu_field_exception_undefined.
    std::string field_value(const std::string& name) const;
    std::string package_name() const { return field_value("Package"); }
    std::string version() const { return field_value("Version"); }
    std::string architecture() const { return field_value("Architecture"); }
    std::int32_t state() const { return f_state; }
    const std::string& cause() const { return *f_cause; }
    // The index member's name, type, permissions, size and time; its location is the package file's URI.
    memfile::memory_file::file_info file_info() const;
    // The package file's URI: the repository's location joined with the member's name, ".ctrl" made ".deb".
    zodu_filename::uri_filename location() const;
    // location().to_text(false), without parsing it when the member's name is plain.
    std::string location_text() const;

private:
    void compare_with_installed();

    // Items come by the ten thousand: they stay small to move, and their causes are shared texts.
    package_database* f_database;
    std::int32_t f_state = state_invalid;
    std::shared_ptr<const index_member_t> f_member;
    std::shared_ptr<const zodu_field::compact_fields> f_fields;
    const std::string* f_cause;
};

// Works on one database (not owned, must outlive it); used by one thread at a time.
class repository_index {
public:
    using item_list_t = std::vector<index_item_t>;
    using record_list_t = std::vector<update_index_record_t>;

    explicit repository_index(package_database* database);
    ~repository_index();
    repository_index(const repository_index&) = delete;
    repository_index& operator=(const repository_index&) = delete;

    // ---- The index archive of local folders (repository_index_build.cpp) ----

    // Makes output an uncompressed tar archive of ".ctrl" members, one per package file of the
    // database's repository folders; a control file that does not parse throws and leaves it empty.
    void create_index(memfile::memory_file& output);
    // The same over the given folders only (the install transaction indexes one folder at a time).
    void create_index(memfile::memory_file& output, const std::vector<zodu_filename::uri_filename>& folders);

    // ---- Available packages (repository_index.cpp) ----

    // The items of every downloaded index, built on the first call that finds the list empty.
    item_list_t& available_packages();
    // Appends one item per member of the index archive of the record at position; a member whose
    // name climbs out of the location is skipped with a message. A failure leaves the list as it was.
    void load_index_entries(std::size_t record_position, memfile::memory_file& archive);
    // True when name is one of the database's package folders (case-sensitive).
    bool is_known_package(const std::string& name) const;

    // ---- Sources and the update index (repository_index_fetch.cpp) ----

    // didize::parse_sources_list.
    static void parse_sources_list(memfile::memory_file& file, std::vector<source_entry_t>& entries);
    // Reads "core/update.index" into the records; null when it does not exist; a bad line throws
    // didize_exception_invalid.
    record_list_t* read_update_index();
    // Writes the records as "core/update.index", replacing it.
    void write_update_index();
    // Fetches location/index.tar.gz and updates its record; a download that fails, or is no gzip'ed
    // tar archive, marks the record failed with a warning and keeps the last good index.
    void fetch_index(const zodu_filename::uri_filename& location);
    // Fetches the index of every "zodu" source of "core/sources.list", then writes the records.
    void fetch_all_indexes();
    const record_list_t& update_records() const { return f_records; }

private:
    zodu_filename::uri_filename update_index_file() const;
    // A record's location from its stored text, which keeps a user but never a password: the password
    // of its "core/sources.list" entry put back, and without the user when no entry has it.
    zodu_filename::uri_filename repository_location(const std::string& uri);

    package_database* f_database;
    item_list_t f_items;
    record_list_t f_records;
    std::vector<std::string> f_known_names;
    std::vector<source_entry_t> f_sources; // read at the first location that needs its password
    bool f_sources_read = false;
    // The last index fetched, decompressed as its check left it, with its record's index:
    // available_packages() takes it instead of reading and decompressing the saved copy again.
    std::unique_ptr<memfile::memory_file> f_fetched_archive;
    std::int32_t f_fetched_index = 0;
};
