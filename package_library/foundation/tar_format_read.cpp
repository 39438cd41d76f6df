// Reading tar archives: ustar headers, GNU long names and links, pax extended headers.
#include "package_library/foundation/tar_format.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "package_library/foundation/archive_numbers.h"
#include "package_library/foundation/name_rules.h"

namespace memfile {

namespace {

using zodu_filename::uri_filename;

std::int64_t padded(std::int64_t size)
{
    return (size + tar_block_size - 1) / tar_block_size * tar_block_size;
}

std::string field_text(const std::uint8_t* field, std::int64_t max_length)
{
    std::int64_t length = 0;
    while (length < max_length && field[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(length));
}

bool has_ustar_magic(const std::uint8_t* block)
{
    return std::string(reinterpret_cast<const char*>(block + 257), 5) == "ustar" &&
           (block[262] == ' ' || block[262] == 0);
}

bool is_zero_block(const std::uint8_t* block)
{
    for (std::int64_t i = 0; i < tar_block_size; ++i) {
        if (block[i] != 0) {
            return false;
        }
    }
    return true;
}

void check_header_bounds(std::int64_t size, std::int64_t pos)
{
    if (pos + tar_block_size > size) {
        throw memfile_exception_io("tar header out of bounds (invalid size)");
    }
}

// The end of an archive: every block that follows a NUL block must be a NUL block too.
bool skip_end_blocks(const std::uint8_t* data, std::int64_t size, std::int64_t& pos)
{
    for (;;) {
        if (!is_zero_block(data + pos)) {
            throw memfile_exception_io("invalid magic code in tar header");
        }
        pos += tar_block_size;
        if (pos == size) {
            return false;
        }
        check_header_bounds(size, pos);
    }
}

std::int32_t tar_file_type(char flag)
{
    switch (flag) {
    case '\0':
    case '0':
        return file_type_regular;
    case 'L':
        return file_type_gnu_long_name;
    case 'K':
        return file_type_gnu_long_link;
    case 'x':
        return file_type_pax_header;
    default:
        if (flag >= '1' && flag <= '7') {
            return flag - '0';
        }
        throw memfile_exception_compatibility("unknown tar file type: " + printable_header_bytes(std::string(1, flag)));
    }
}

// An archive name is relative to the archive: a leading "~" is kept, never replaced by HOME.
const char* const kTildeGuard = "./";

bool begins_with_tilde(const std::string& name)
{
    return !name.empty() && name[0] == '~';
}

// The location of an archive name (the parse refuses device names and the like); a refusal quotes
// the name with its control bytes escaped.
uri_filename archive_location(const std::string& name)
{
    try {
        return uri_filename(begins_with_tilde(name) ? kTildeGuard + name : name);
    } catch (const zodu_filename::zodu_filename_exception_parameter& e) {
        throw zodu_filename::zodu_filename_exception_parameter(printable_header_bytes(e.what()));
    }
}

// The entry name of a location made by archive_location(); guarded when the name began with "~".
// A drive ("C:x", "Z:/x") is refused: the name without it would land somewhere else.
std::string entry_name_of(const uri_filename& location, bool guarded)
{
    if (location.drive_letter() != 0) {
        throw zodu_filename::zodu_filename_exception_parameter(
            printable_header_bytes("the archive name \"" + location.input_text_without_password() +
                                   "\" names a drive (drive letters are not allowed)"));
    }
    const std::string path = location.path_part(false);
    const std::size_t guard = std::char_traits<char>::length(kTildeGuard);
    return guarded && path.compare(0, guard, kTildeGuard) == 0 ? path.substr(guard) : path;
}

// True for a name of letters, digits, ".", "_", "+" and "-" in segments between single "/" (none
// empty, of dots only or a device name): its parse gives it back as its path and refuses nothing.
bool is_plain_archive_name(const std::string& name)
{
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && c != '.' && c != '_' && c != '+' && c != '-' && c != '/') {
            return false;
        }
    }
    if (!zodu_util::is_plain_relative_path(name)) {
        return false;
    }
    const std::string_view text(name);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        if (segment.find_first_not_of('.') == std::string_view::npos || zodu_util::is_reserved_device_name(segment)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void read_tar_name(const std::uint8_t* block, memory_file::file_info& info)
{
    const std::string name = field_text(block, 100);
    const std::string prefix = field_text(block + 345, 155);
    if (prefix.empty() && is_plain_archive_name(name)) {
        info.set_entry_name(name);
        info.set_plain_location(name);
        return;
    }
    const std::string& first = prefix.empty() ? name : prefix;
    uri_filename location = prefix.empty() ? archive_location(name) : archive_location(prefix).joined_with(name);
    info.set_entry_name(entry_name_of(location, begins_with_tilde(first)));
    info.set_location(std::move(location));
}

// A long name or a pax path gets the same handling as a header name: it ends at its first NUL and
// goes through the same checks.
std::string checked_entry_name(const std::string& text)
{
    const std::string name = text.substr(0, text.find('\0'));
    return entry_name_of(archive_location(name), begins_with_tilde(name));
}

// A long link or a pax linkpath ends at its first NUL, as the header's link field does.
std::string checked_link_target(const std::string& target)
{
    return target.substr(0, target.find('\0'));
}

bool read_tar_header(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, memory_file::file_info& info)
{
    if (pos % tar_block_size != 0) {
        throw memfile_exception_compatibility("f_dir_pos must be a multiple of 512 when reading a tar archive");
    }
    check_header_bounds(size, pos);
    if (data == nullptr) {
        throw memfile_exception_io("no file buffer!");
    }
    const std::uint8_t* block = data + pos;
    if (!has_ustar_magic(block)) {
        if (!skip_end_blocks(data, size, pos)) {
            return false;
        }
        block = data + pos;
    }
    // Writers differ in how they sum bytes above 127 (names in UTF-8): either sum is accepted.
    const std::int64_t stored = str_to_int(reinterpret_cast<const char*>(block + 148), 8, 8);
    if (stored != tar_checksum(block, true) && stored != tar_checksum(block, false)) {
        throw memfile_exception_io("invalid checksum code in tar header");
    }
    read_tar_name(block, info);
    info.set_file_type(tar_file_type(static_cast<char>(block[156])));
    const char* text = reinterpret_cast<const char*>(block);
    info.set_permissions(text + 100, 8, 8);
    info.set_owner_id(text + 108, 8, 8);
    info.set_group_id(text + 116, 8, 8);
    info.set_data_size(text + 124, 12, 8);
    info.set_modified_time(text + 136, 12, 8);
    info.set_link_target(text + 157, 100);
    info.set_owner_name(text + 265, 32);
    info.set_group_name(text + 297, 32);
    info.set_device_major(text + 329, 8, 8);
    info.set_device_minor(text + 337, 8, 8);
    pos += tar_block_size;
    return true;
}

// The content of an extension entry (long name, long link, pax header), moving pos past it.
std::string read_extension_data(const std::uint8_t* data, std::int64_t size, std::int64_t& pos,
                                memory_file::file_info& info, const char* message)
{
    const std::int64_t length = info.data_size();
    if (length < 0 || pos + padded(length) > size) {
        info.set_data_size(0);
        throw memfile_exception_io(message);
    }
    std::string text(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(length));
    pos += padded(length);
    return text;
}

std::string without_last_nul(std::string text)
{
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

// What the extension entries before a header say about it.
struct tar_extensions {
    bool has_link = false;
    std::string link;
    bool has_name = false;
    std::string name;
    std::string mtime;
    std::string ctime;
    std::string atime;
};

// The length of the pax record at start, whose blank after the length is at blank: 0 when the text
// before the blank is no decimal number.
std::size_t pax_record_length(const std::string& block, std::size_t start, std::size_t blank)
{
    std::size_t length = 0;
    for (std::size_t i = start; i < blank; ++i) {
        if (block[i] < '0' || block[i] > '9' || length > block.size()) {
            return 0;
        }
        length = length * 10 + static_cast<std::size_t>(block[i] - '0');
    }
    return length;
}

// Each record is "LENGTH KEY=VALUE\n", LENGTH counting the whole record with its digits and its line feed:
// the length delimits the record (a value may hold a line feed), and one that does not end at a line feed
// is refused, as GNU tar refuses it ("Malformed extended header: missing newline").
void read_pax_records(const std::string& block, tar_extensions& extensions)
{
    std::size_t start = 0;
    while (start < block.size() && block[start] != '\0') {
        const std::size_t blank = block.find(' ', start);
        const std::size_t line_end = block.find_first_of(std::string("\n\0", 2), start);
        if (blank == std::string::npos || blank > line_end) {
            throw memfile_exception_io("invalid PaxHeader (no space in a line)");
        }
        const std::size_t length = pax_record_length(block, start, blank);
        if (length <= blank - start + 1 || length > block.size() - start || block[start + length - 1] != '\n') {
            throw memfile_exception_io("invalid PaxHeader (the record's length does not end at a line feed)");
        }
        // The key and the value, between the blank and the line feed.
        const std::string record = block.substr(blank + 1, start + length - 1 - (blank + 1));
        start += length;
        const std::size_t equal = record.find('=');
        if (equal == std::string::npos) {
            throw memfile_exception_io("invalid PaxHeader (no equal for the field/value entry)");
        }
        const std::string key = record.substr(0, equal);
        const std::string value = record.substr(equal + 1);
        if (key == "path") {
            extensions.has_name = true;
            extensions.name = value;
        } else if (key == "linkpath") {
            extensions.has_link = true;
            extensions.link = value;
        } else if (key == "mtime") {
            extensions.mtime = value;
        } else if (key == "ctime") {
            extensions.ctime = value;
        } else if (key == "atime") {
            extensions.atime = value;
        }
    }
}

// A pax time: the whole seconds before the first ".".
std::int64_t pax_seconds(const std::string& value)
{
    const std::string seconds = value.substr(0, value.find('.'));
    return str_to_int(seconds.data(), static_cast<std::int64_t>(seconds.size()), 10);
}

void apply_extensions(const tar_extensions& extensions, memory_file::file_info& info)
{
    if (extensions.has_link) {
        info.set_link_target(checked_link_target(extensions.link));
    }
    if (extensions.has_name) {
        info.set_entry_name(checked_entry_name(extensions.name));
    }
    if (!extensions.mtime.empty()) {
        info.set_modified_time(pax_seconds(extensions.mtime));
    }
    if (!extensions.ctime.empty()) {
        info.set_change_time(pax_seconds(extensions.ctime));
    }
    if (!extensions.atime.empty()) {
        info.set_access_time(pax_seconds(extensions.atime));
    }
}

} // namespace

namespace {

// The sum of the bytes of [first, last) of block, read as signed or unsigned.
template <typename Byte> std::int32_t byte_sum(const std::uint8_t* block, int first, int last)
{
    std::int32_t sum = 0;
    for (int i = first; i < last; ++i) {
        sum += static_cast<Byte>(block[i]);
    }
    return sum;
}

} // namespace

// The checksum field (bytes 148 to 155) counts as eight blanks. The whole block is summed and the
// field taken out again: a loop over all 512 bytes is one the compiler turns into vector code.
std::int64_t tar_checksum(const std::uint8_t* block, bool signed_bytes)
{
    constexpr int field = 148;
    constexpr int field_end = 156;
    const int size = static_cast<int>(tar_block_size);
    const std::int32_t sum =
        signed_bytes ? byte_sum<std::int8_t>(block, 0, size) - byte_sum<std::int8_t>(block, field, field_end)
                     : byte_sum<std::uint8_t>(block, 0, size) - byte_sum<std::uint8_t>(block, field, field_end);
    return sum + 8 * ' ';
}

bool read_tar_entry(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, memory_file::file_info& info)
{
    if (!read_tar_header(data, size, pos, info)) {
        return false;
    }
    tar_extensions extensions;
    if (info.file_type() == file_type_gnu_long_link) {
        extensions.link = without_last_nul(read_extension_data(
            data, size, pos, info,
            "archive file data out of bounds when looking into reading a GNU long link (invalid size)"));
        extensions.has_link = true;
        if (!read_tar_header(data, size, pos, info)) {
            return false;
        }
    }
    if (info.file_type() == file_type_gnu_long_name) {
        extensions.name = without_last_nul(read_extension_data(
            data, size, pos, info,
            "archive file data out of bounds when looking into reading a GNU long filename (invalid size)"));
        extensions.has_name = true;
        if (!read_tar_header(data, size, pos, info)) {
            return false;
        }
    }
    if (info.file_type() == file_type_pax_header) {
        read_pax_records(
            read_extension_data(data, size, pos, info,
                                "archive file data out of bounds when looking into reading a PaxHeader (invalid size)"),
            extensions);
        if (!read_tar_header(data, size, pos, info)) {
            return false;
        }
    }
    const std::int32_t type = info.file_type();
    if (type == file_type_gnu_long_name || type == file_type_gnu_long_link || type == file_type_pax_header) {
        info.set_data_size(0);
        throw memfile_exception_io("invalid GNU extension found in archive file (file content expected)");
    }
    apply_extensions(extensions, info);
    // Such an entry's data would be skipped unread: it could hide a header (GNU tar refuses these too).
    if ((type == file_type_symbolic_link || type == file_type_hard_link || type == file_type_directory) &&
        info.data_size() != 0) {
        throw memfile_exception_io("a link or directory tar entry cannot have a data size other than 0");
    }
    return true;
}

} // namespace memfile
