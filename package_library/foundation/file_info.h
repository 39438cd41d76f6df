// The description of one archive or directory entry, and applying it to a file on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"

namespace memfile {

// File type codes of an entry.
inline constexpr std::int32_t file_type_regular = 0;
inline constexpr std::int32_t file_type_hard_link = 1;
inline constexpr std::int32_t file_type_symbolic_link = 2;
inline constexpr std::int32_t file_type_character_device = 3;
inline constexpr std::int32_t file_type_block_device = 4;
inline constexpr std::int32_t file_type_directory = 5;
inline constexpr std::int32_t file_type_fifo = 6;
inline constexpr std::int32_t file_type_continuous = 7;
inline constexpr std::int32_t file_type_gnu_long_name = 8; // tar only
inline constexpr std::int32_t file_type_gnu_long_link = 9; // tar only
inline constexpr std::int32_t file_type_pax_header = 10;   // tar only

// True for the two types whose entries carry data (regular and continuous files).
inline bool file_type_has_data(std::int32_t type)
{
    return type == file_type_regular || type == file_type_continuous;
}

// One entry's name, type, link, owner, mode, size, times and devices, each with a defined flag.
class memory_file::file_info {
public:
    // Indexes of the defined flags (0 belongs to no field).
    enum field_t {
        field_entry_name = 1,
        field_file_type = 2,
        field_link_target = 3,
        field_owner_name = 4,
        field_group_name = 5,
        field_owner_id = 6,
        field_group_id = 7,
        field_permissions = 8,
        field_data_size = 9,
        field_modified_time = 10,
        field_change_time = 11,
        field_access_time = 12,
        field_device_major = 13,
        field_device_minor = 14,
        field_md5 = 15,
        field_source_compression = 16,
        field_count = 17
    };
    using md5_t = std::array<unsigned char, 16>;

    // Empty location, then reset().
    file_info();
    // Back to the defaults (owner and group "root", permissions 0400, modified time now); the location,
    // the access and change times and the MD5 are kept; every flag false.
    void reset();

    // True when the field's value was set since the last reset.
    bool is_defined(field_t field) const { return f_defined[field]; }

    // The location; one set as a plain name is parsed here, at the first call.
    zodu_filename::uri_filename location() const;
    std::string entry_name() const { return f_entry_name; }
    // The part of the entry name after its last "/", or the whole name.
    std::string entry_basename() const;
    std::int32_t file_type() const { return f_file_type; }
    std::string link_target() const { return f_link_target; }
    std::string owner_name() const { return f_owner_name; }
    std::string group_name() const { return f_group_name; }
    std::int32_t owner_id() const { return f_owner_id; }
    std::int32_t group_id() const { return f_group_id; }
    std::int32_t permissions() const { return f_permissions; }
    std::int64_t data_size() const { return f_data_size; }
    std::int64_t modified_time() const { return f_modified_time; }
    std::int64_t access_time() const { return f_access_time; }
    std::int64_t change_time() const { return f_change_time; }
    std::int32_t device_major() const { return f_device_major; }
    std::int32_t device_minor() const { return f_device_minor; }
    md5_t md5() const { return f_md5; }
    std::uint8_t source_compression() const { return f_source_compression; }

    // No defined flag for the location.
    void set_location(const zodu_filename::uri_filename& location)
    {
        f_location = location;
        f_plain_location.clear();
    }
    void set_location(zodu_filename::uri_filename&& location)
    {
        f_location = std::move(location);
        f_plain_location.clear();
    }
    // The location of a plain relative name that its parse would give back unchanged (one the archive
    // readers checked), kept as text until location() is asked: archives are read by the ten thousand
    // entries whose locations nobody asks for.
    void set_plain_location(const std::string& name) { f_plain_location = name; }
    // An empty name throws memfile_exception_io "empty filename not allowed in a file info".
    void set_entry_name(const std::string& name);
    // At most count characters, stopping at a NUL; a count of 0 or less throws as above.
    void set_entry_name(const char* name, std::int64_t count);
    // A code above 10 throws memfile_exception_parameter.
    void set_file_type(std::int32_t type);
    void set_link_target(const std::string& target);
    // At most max_length characters, stopping at a NUL (an empty result is allowed).
    void set_link_target(const char* target, std::int64_t max_length);
    void set_owner_name(const std::string& name);
    void set_owner_name(const char* name, std::int64_t max_length);
    void set_group_name(const std::string& name);
    void set_group_name(const char* name, std::int64_t max_length);
    // The number forms; the text forms read length bytes with str_to_int() (whose errors pass through).
    void set_owner_id(std::int32_t id);
    void set_owner_id(const char* text, std::int64_t length, int base);
    void set_group_id(std::int32_t id);
    void set_group_id(const char* text, std::int64_t length, int base);
    void set_permissions(std::int32_t permissions);
    void set_permissions(const char* text, std::int64_t length, int base);
    void set_data_size(std::int64_t size);
    void set_data_size(const char* text, std::int64_t length, int base);
    void set_modified_time(std::int64_t time);
    void set_modified_time(const char* text, std::int64_t length, int base);
    void set_access_time(std::int64_t time);
    void set_access_time(const char* text, std::int64_t length, int base);
    void set_change_time(std::int64_t time);
    void set_change_time(const char* text, std::int64_t length, int base);
    void set_device_major(std::int32_t major);
    void set_device_major(const char* text, std::int64_t length, int base);
    void set_device_minor(std::int32_t minor);
    void set_device_minor(const char* text, std::int64_t length, int base);
    // The 16 raw bytes of the entry's MD5.
    void set_md5(const unsigned char digest[16]);
    // 0 none, 1 gzip, 2 bzip2, 3 lzma, 4 xz.
    void set_source_compression(std::uint8_t compression);

private:
    void define(field_t field) { f_defined[field] = true; }

    // Parsed from f_plain_location by location() when that is not empty.
    mutable zodu_filename::uri_filename f_location;
    mutable std::string f_plain_location;
    std::string f_entry_name;
    std::int32_t f_file_type = 0;
    std::string f_link_target;
    std::string f_owner_name;
    std::string f_group_name;
    std::int32_t f_owner_id = 0;
    std::int32_t f_group_id = 0;
    std::int32_t f_permissions = 0;
    std::int64_t f_data_size = 0;
    std::int64_t f_modified_time = 0;
    std::int64_t f_access_time = 0;
    std::int64_t f_change_time = 0;
    std::int32_t f_device_major = 0;
    std::int32_t f_device_minor = 0;
    md5_t f_md5{};
    std::uint8_t f_source_compression = 0;
    std::vector<bool> f_defined;
};

// Fills info from a file on disk: only the location for a name that is not direct; a ".lnk" file is
// read as a symbolic link through the shell (COM must be initialised on the calling thread).
// Throws memfile_exception_io when the file cannot be read.
void read_disk_file_info(const zodu_filename::uri_filename& name, memory_file::file_info& info);

// Error flag bits of apply_file_attributes().
inline constexpr std::int32_t attribute_errors_tolerated = 1; // set by the caller: report, do not throw
inline constexpr std::int32_t attribute_error_mode = 2;       // the read-only attribute could not be set
inline constexpr std::int32_t attribute_error_owner = 4;      // the standard access list could not be set
inline constexpr std::int32_t attribute_access_set = 8;       // set by the caller: the file has the list

// Gives a file the standard access list (unless error_flags hold attribute_access_set), then makes it
// read-only when info's mode lacks the owner write bit. A failure adds its bit to error_flags when they
// hold bit 1, else throws memfile_exception_io.
void apply_file_attributes(const zodu_filename::uri_filename& name, const memory_file::file_info& info,
                           std::int32_t& error_flags);

} // namespace memfile
