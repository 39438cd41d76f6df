// The description of one archive or directory entry.
#include "package_library/foundation/file_info.h"

#include <chrono>
#include <cstring>

#include "package_library/foundation/archive_numbers.h"

namespace memfile {

namespace {

// The characters of text up to max_length or its first NUL.
std::string bounded_text(const char* text, std::int64_t max_length)
{
    // The limit is tested before the character is read, so a field that fills its whole width
    // without a NUL is not read past its end. A limit of 0 or less gives an empty string without
    // touching text.
    std::int64_t length = 0;
    while (length < max_length && text[length] != '\0') {
        ++length;
    }
    return std::string(text, static_cast<std::size_t>(length));
}

// The current time as the 32-bit value of the clock, widened with its sign. Every entry read starts
// from it: the system clock is read, as std::time() looks at the time zone each time under Wine.
std::int64_t now()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The narrowing here and the widening at the return keep the result within the signed 32-bit
    // range, whatever the width of the clock's own count.
    return static_cast<std::int32_t>(seconds);
}

} // namespace

memory_file::file_info::file_info()
{
    // This call is also what gives f_defined its size: the vector starts empty, and define() and
    // is_defined() index it without a check.
    reset();
}

// Although const, this writes the two mutable location fields, so calls on one object from several
// threads need a lock around them.
zodu_filename::uri_filename memory_file::file_info::location() const
{
    // A waiting plain name wins over f_location, since set_plain_location() leaves the older
    // parsed value in place. The text is cleared only after the parse, so if the parse throws, the
    // next call tries again.
    if (!f_plain_location.empty()) {
        f_location = zodu_filename::uri_filename(f_plain_location);
        f_plain_location.clear();
    }
    return f_location;
}

void memory_file::file_info::reset()
{
    f_entry_name.clear();
    f_file_type = file_type_regular;
    f_link_target.clear();
    f_owner_name = "root";
    f_group_name = "root";
    f_owner_id = 0;
    f_group_id = 0;
    f_permissions = 0400;
    f_data_size = 0;
    // The time is a usable default but its flag stays false, so is_defined() tells a time that was
    // set from this one.
    f_modified_time = now();
    f_device_major = 0;
    f_device_minor = 0;
    f_source_compression = 0;
    // Sets the size and clears the flags in one step: 17 slots, indexed directly by field_t, with
    // slot 0 unused.
    f_defined.assign(field_count, false);
}

std::string memory_file::file_info::entry_basename() const
{
    // For "usr/bin/tool" the last slash is at 7 and the result is "tool". A name that ends in "/"
    // gives an empty string.
    const std::size_t slash = f_entry_name.rfind('/');
    return slash == std::string::npos ? f_entry_name : f_entry_name.substr(slash + 1);
}

void memory_file::file_info::set_entry_name(const std::string& name)
{
    // The test comes before the store, so a throw leaves the earlier name and its flag as they
    // were.
    if (name.empty()) {
        throw memfile_exception_io("empty filename not allowed in a file info");
    }
    f_entry_name = name;
    define(field_entry_name);
}

void memory_file::file_info::set_entry_name(const char* name, std::int64_t count)
{
    // The count is tested before the pointer is used, so a count of 0 or less throws without
    // reading name.
    if (count <= 0) {
        throw memfile_exception_io("empty filename not allowed in a file info");
    }
    f_entry_name = bounded_text(name, count);
    define(field_entry_name);
}

void memory_file::file_info::set_file_type(std::int32_t type)
{
    // The unsigned casts let one comparison catch both ends: -1 becomes 4294967295, which is above
    // 10 and is refused like 11.
    if (static_cast<std::uint32_t>(type) > static_cast<std::uint32_t>(file_type_pax_header)) {
        throw memfile_exception_parameter("invalid file type in memory_file::file_info::set_file_type()");
    }
    f_file_type = type;
    define(field_file_type);
}

void memory_file::file_info::set_link_target(const std::string& target)
{
    f_link_target = target;
    define(field_link_target);
}

void memory_file::file_info::set_link_target(const char* target, std::int64_t max_length)
{
    // Goes through the string form, so the value and its flag are set in one place. A text
    // starting with NUL stores an empty target that still counts as defined.
    set_link_target(bounded_text(target, max_length));
}

void memory_file::file_info::set_owner_name(const std::string& name)
{
    f_owner_name = name;
    define(field_owner_name);
}

void memory_file::file_info::set_owner_name(const char* name, std::int64_t max_length)
{
    set_owner_name(bounded_text(name, max_length));
}

void memory_file::file_info::set_group_name(const std::string& name)
{
    f_group_name = name;
    define(field_group_name);
}

void memory_file::file_info::set_group_name(const char* name, std::int64_t max_length)
{
    set_group_name(bounded_text(name, max_length));
}

void memory_file::file_info::set_owner_id(std::int32_t id)
{
    f_owner_id = id;
    define(field_owner_id);
}

void memory_file::file_info::set_owner_id(const char* text, std::int64_t length, int base)
{
    // The text is parsed before the number form is entered, so an error from str_to_int() leaves
    // both the value and its flag unchanged. The other text forms of the number setters work the
    // same way.
    set_owner_id(static_cast<std::int32_t>(str_to_int(text, length, base)));
}

void memory_file::file_info::set_group_id(std::int32_t id)
{
    f_group_id = id;
    define(field_group_id);
}

void memory_file::file_info::set_group_id(const char* text, std::int64_t length, int base)
{
    set_group_id(static_cast<std::int32_t>(str_to_int(text, length, base)));
}

void memory_file::file_info::set_permissions(std::int32_t permissions)
{
    // The bits are stored as given, without a mask, so the set-user, set-group and sticky bits
    // (04000, 02000, 01000) are kept with the nine access bits.
    f_permissions = permissions;
    define(field_permissions);
}

void memory_file::file_info::set_permissions(const char* text, std::int64_t length, int base)
{
    set_permissions(static_cast<std::int32_t>(str_to_int(text, length, base)));
}

void memory_file::file_info::set_data_size(std::int64_t size)
{
    f_data_size = size;
    define(field_data_size);
}

void memory_file::file_info::set_data_size(const char* text, std::int64_t length, int base)
{
    // No cast to 32 bits here, unlike the identifiers: sizes and times are held as 64-bit values.
    set_data_size(str_to_int(text, length, base));
}

void memory_file::file_info::set_modified_time(std::int64_t time)
{
    f_modified_time = time;
    define(field_modified_time);
}

void memory_file::file_info::set_modified_time(const char* text, std::int64_t length, int base)
{
    set_modified_time(str_to_int(text, length, base));
}

void memory_file::file_info::set_access_time(std::int64_t time)
{
    // reset() clears this field's flag but not its value, so after a reset access_time() may still
    // return the previous entry's time. Ask is_defined() first; the change time and the MD5 behave
    // alike.
    f_access_time = time;
    define(field_access_time);
}

void memory_file::file_info::set_access_time(const char* text, std::int64_t length, int base)
{
    set_access_time(str_to_int(text, length, base));
}

void memory_file::file_info::set_change_time(std::int64_t time)
{
    f_change_time = time;
    define(field_change_time);
}

void memory_file::file_info::set_change_time(const char* text, std::int64_t length, int base)
{
    set_change_time(str_to_int(text, length, base));
}

void memory_file::file_info::set_device_major(std::int32_t major)
{
    f_device_major = major;
    define(field_device_major);
}

void memory_file::file_info::set_device_major(const char* text, std::int64_t length, int base)
{
    set_device_major(static_cast<std::int32_t>(str_to_int(text, length, base)));
}

void memory_file::file_info::set_device_minor(std::int32_t minor)
{
    f_device_minor = minor;
    define(field_device_minor);
}

void memory_file::file_info::set_device_minor(const char* text, std::int64_t length, int base)
{
    set_device_minor(static_cast<std::int32_t>(str_to_int(text, length, base)));
}

void memory_file::file_info::set_md5(const unsigned char digest[16])
{
    // The [16] in the parameter is only a pointer to the compiler, so the caller must supply 16
    // readable bytes; the count copied comes from the array f_md5.
    std::memcpy(f_md5.data(), digest, f_md5.size());
    define(field_md5);
}

void memory_file::file_info::set_source_compression(std::uint8_t compression)
{
    f_source_compression = compression;
    define(field_source_compression);
}

} // namespace memfile
