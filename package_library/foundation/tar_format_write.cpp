// Writing tar archives: ustar headers with GNU long-name and long-link entries.
#include "package_library/foundation/tar_format.h"

#include <array>
#include <cstring>
#include <string>

#include "package_library/foundation/archive_numbers.h"

namespace memfile {

namespace {

using tar_header = std::array<std::uint8_t, tar_block_size>;

constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;
constexpr std::size_t kOwnerField = 32;

char* field(tar_header& header, std::size_t offset)
{
    return reinterpret_cast<char*>(header.data() + offset);
}

void copy_text(tar_header& header, std::size_t offset, const std::string& text, std::size_t max_length)
{
    std::memcpy(field(header, offset), text.data(), text.size() < max_length ? text.size() : max_length);
}

// The position of the "/" that splits a name into prefix and name fields, or npos.
std::size_t split_position(const std::string& name)
{
    if (name.size() <= kNameField || name.size() > kPrefixField + 1 + kNameField) {
        return std::string::npos;
    }
    const std::size_t slash = name.rfind('/', kPrefixField);
    if (slash == std::string::npos || slash == 0 || name.size() - slash - 1 > kNameField - 1) {
        return std::string::npos;
    }
    return slash;
}

bool needs_long_name(const std::string& name)
{
    return name.size() > kNameField && split_position(name) == std::string::npos;
}

// An octal field of digits zero-filled digits and a NUL; a value that does not fit throws.
void octal_field(tar_header& header, std::size_t offset, std::uint64_t value, std::int64_t digits)
{
    int64_to_str(field(header, offset), value, digits, 8, '0');
    header[offset + static_cast<std::size_t>(digits)] = 0;
}

// Sizes and times of 8 GiB (seconds) and more, or negative ones, do not fit in 11 octal digits.
void check_wide_number(std::int64_t value, const char* message)
{
    if (value < 0 || value >= tar_number_limit) {
        throw memfile_exception_parameter(message);
    }
}

char type_flag(std::int32_t type)
{
    switch (type) {
    case file_type_regular:
        return '0';
    case file_type_gnu_long_name:
        return 'L';
    case file_type_gnu_long_link:
        return 'K';
    case file_type_pax_header:
        throw memfile_exception_compatibility("the PaxHeader is not yet supported in the writer");
    default:
        if (type >= file_type_hard_link && type <= file_type_continuous) {
            return static_cast<char>('0' + type);
        }
        throw memfile_exception_compatibility("the PaxHeader is not yet supported in the writer");
    }
}

void write_name(tar_header& header, const std::string& name)
{
    const std::size_t slash = split_position(name);
    if (slash == std::string::npos) {
        copy_text(header, 0, name, kNameField);
        return;
    }
    copy_text(header, 345, name.substr(0, slash), kPrefixField);
    copy_text(header, 0, name.substr(slash + 1), kNameField);
}

// The signed sum as the checksum; a negative signed sum (many bytes above 127) is not storable in
// octal, so the unsigned sum, which readers accept too, is stored instead.
void write_checksum(tar_header& header)
{
    std::int64_t sum = tar_checksum(header.data(), true);
    if (sum < 0) {
        sum = tar_checksum(header.data(), false);
    }
    if (sum > 32767) {
        int64_to_str(field(header, 148), static_cast<std::uint64_t>(sum), 7, 8, '0');
        header[155] = ' ';
    } else {
        int64_to_str(field(header, 148), static_cast<std::uint64_t>(sum), 6, 8, '0');
        header[154] = 0;
        header[155] = ' ';
    }
}

// The finished header of an entry whose content is size bytes; throws before anything is appended.
tar_header build_header(const memory_file::file_info& info, const std::string& name, const std::string& link,
                        std::int64_t size)
{
    tar_header header{};
    const char flag = type_flag(info.file_type());
    write_name(header, name);
    octal_field(header, 100, static_cast<std::uint32_t>(info.permissions()), 7);
    octal_field(header, 108, static_cast<std::uint32_t>(info.owner_id()), 7);
    octal_field(header, 116, static_cast<std::uint32_t>(info.group_id()), 7);
    octal_field(header, 124, static_cast<std::uint64_t>(size), 11);
    octal_field(header, 136, static_cast<std::uint64_t>(info.modified_time()), 11);
    header[156] = static_cast<std::uint8_t>(flag);
    // Hard links keep their target too: a hard link without one cannot be extracted.
    if (info.file_type() == file_type_symbolic_link || info.file_type() == file_type_hard_link) {
        copy_text(header, 157, link, kNameField);
    }
    // A split name needs the POSIX magic: readers take the prefix field of GNU headers for other data.
    copy_text(header, 257,
              split_position(name) == std::string::npos ? std::string("ustar  ")
                                                        : std::string("ustar\0"
                                                                      "00",
                                                                      8),
              8);
    if (info.owner_name().size() > kOwnerField) {
        throw memfile_exception_compatibility("the user name is too long to fit in a tar file: " + info.owner_name());
    }
    if (info.group_name().size() > kOwnerField) {
        throw memfile_exception_compatibility("the group name is too long to fit in a tar file: " + info.group_name());
    }
    copy_text(header, 265, info.owner_name(), kOwnerField);
    copy_text(header, 297, info.group_name(), kOwnerField);
    if (info.file_type() == file_type_character_device || info.file_type() == file_type_block_device) {
        octal_field(header, 329, static_cast<std::uint32_t>(info.device_major()), 7);
        octal_field(header, 337, static_cast<std::uint32_t>(info.device_minor()), 7);
    }
    write_checksum(header);
    return header;
}

void append_padded(memory_file& archive, const void* bytes, std::int64_t size)
{
    static const char zeros[tar_block_size] = {};
    if (size == 0) {
        return;
    }
    archive.append_bytes(bytes, size);
    if (size % tar_block_size != 0) {
        archive.append_bytes(zeros, tar_block_size - size % tar_block_size);
    }
}

// A "././@LongLink" entry of type 8 or 9 whose data is text and one NUL.
void append_long_entry(memory_file& archive, std::int32_t type, const std::string& text)
{
    memory_file::file_info info;
    info.set_entry_name("././@LongLink");
    info.set_file_type(type);
    info.set_permissions(0);
    info.set_modified_time(0);
    const std::string data = text + std::string(1, '\0');
    const tar_header header =
        build_header(info, info.entry_name(), std::string(), static_cast<std::int64_t>(data.size()));
    archive.append_bytes(header.data(), tar_block_size);
    append_padded(archive, data.data(), static_cast<std::int64_t>(data.size()));
}

} // namespace

// Every header is built, and so checked, before the first byte of the entry is appended.
void append_tar_entry(memory_file& archive, const memory_file::file_info& info, memory_file& data)
{
    const std::int32_t type = info.file_type();
    const bool carries_data =
        file_type_has_data(type) || type == file_type_gnu_long_name || type == file_type_gnu_long_link;
    const std::int64_t size = carries_data ? data.content_size() : 0;
    check_wide_number(size, "the file is too large to fit in a tar file (8 GiB or more)");
    check_wide_number(info.modified_time(), "the modification time cannot be saved in a tar file (out of range)");
    const std::string name = info.entry_name();
    const std::string link = info.link_target();
    const bool long_link = link.size() > kNameField;
    const bool long_name = needs_long_name(name);
    const tar_header header = build_header(info, long_name ? name.substr(0, kNameField) : name,
                                           long_link ? link.substr(0, kNameField) : link, size);
    if (long_link) {
        append_long_entry(archive, file_type_gnu_long_link, link);
    }
    if (long_name) {
        append_long_entry(archive, file_type_gnu_long_name, name);
    }
    archive.append_bytes(header.data(), tar_block_size);
    if (size != 0) {
        append_padded(archive, data.buffer().mapped_data(), size);
    }
}

} // namespace memfile
