// One package known to the database: its folder, control and status files, file records and index archive.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package_library/database/didize_file.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/control_file.h"

class package_database;

namespace memfile {
class digest_reader;
class tar_data_digests;
} // namespace memfile

namespace didize {

// Reads the text of data into fields (a control or status file); the input is detached again, also
// when reading throws.
void read_fields(zodu_field::field_file& fields, memfile::memory_file& data);

// The index entry of a file the database writes itself: a regular file of size bytes, mode 0644,
// owner and group 0, modified now.
memfile::memory_file::file_info database_file_entry(const std::string& name, std::int64_t size);

class didize_package {
public:
    using file_pointer_t = std::shared_ptr<didize_file>;
    using file_map_t = std::map<std::string, file_pointer_t>;
    using state_pointer_t = zodu_control::control_file::control_state_pointer_t;

    // A package not read yet; the database is not owned.
    didize_package(package_database* database, const zodu_filename::uri_filename& package_path, state_pointer_t state);
    ~didize_package();
    didize_package(const didize_package&) = delete;
    didize_package& operator=(const didize_package&) = delete;

    // The folder that holds the package's files; empty until the loader sets it.
    const zodu_filename::uri_filename& package_folder() const { return f_package_folder; }
    void set_package_folder(const zodu_filename::uri_filename& folder) { f_package_folder = folder; }
    // The name the package was loaded under.
    const zodu_filename::uri_filename& package_path() const { return f_package_path; }
    file_map_t& files() { return f_files; }
    memfile::memory_file& index_archive() { return f_index; }
    zodu_control::binary_control_file& control_file() { return f_control; }
    zodu_control::status_control_file& status_file() { return f_status; }

    // Reads an installed package from its folder ("index.didize", "control", "zodu-status"); throws
    // didize_exception_invalid when already read or without folder, and what the reads throw.
    void load_installed();
    // Reads a package file (ar data) into the folder; throws didize_exception_invalid for a broken package.
    void read_deb(memfile::memory_file& deb);
    // Reads a stored control-archive file into output (without recompress the stored file itself backs
    // it, read-only and open until output is reset); with recompress, compresses it again as the
    // package had it and extends file_name by the compression's extension. Throws the didize kinds.
    void read_control_file(memfile::memory_file& output, std::string& file_name, bool recompress);
    // Replaces the fields of the control file by those of the folder's "control".
    void reload_control();
    // Reads "conffiles" once; false (and nothing remembered) when the package has none.
    bool load_conffiles();
    // True when the name, with a leading "/" added when missing, is a configuration file.
    bool is_conffile(const std::string& name);
    // The configuration-file names in ascending order (empty without any).
    void conffiles(std::vector<std::string>& names);

private:
    void check_unread() const;
    void read_debian_binary(memfile::memory_file::file_info& info, memfile::memory_file& data);
    void read_archive_member(memfile::memory_file::file_info& info, const std::uint8_t* content,
                             const char* stored_name);
    void read_control_tar(memfile::memory_file& tar);
    void check_conffiles_in_data() const;
    void read_entry_fields(zodu_field::field_file& fields, memfile::memory_file& data,
                           const zodu_filename::uri_filename& name, bool check_names);
    // The digests of the whole archive and of its entries' data computed while it was decompressed
    // (null: not known).
    void read_data_tar(const memfile::memory_file::file_info& archive_info, memfile::memory_file& tar,
                       const memfile::digest_reader* known_whole, const memfile::tar_data_digests* known_entries);
    void add_initial_status();
    void claim_name(const std::string& name, const char* duplicate_message);
    file_pointer_t add_record(const std::string& name, const memfile::memory_file::file_info& info);

    package_database* f_database;
    zodu_filename::uri_filename f_package_folder;
    zodu_filename::uri_filename f_package_path;
    bool f_conffiles_loaded = false;
    std::set<std::string> f_conffiles;
    file_map_t f_files;
    memfile::memory_file f_index;
    zodu_control::binary_control_file f_control;
    zodu_control::status_control_file f_status;
    // The names taken while a package file is read, as the file system compares them.
    std::set<std::string> f_folded_names;
    // The configuration files the control archive names, checked against the data archive once read.
    std::vector<std::string> f_conffile_names;
    bool f_control_read = false;
    bool f_md5sums_read = false;
};

} // namespace didize
