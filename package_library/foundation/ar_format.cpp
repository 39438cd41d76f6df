// The ar archive format.
#include "package_library/foundation/ar_format.h"

#include <cstring>

#include "package_library/foundation/archive_numbers.h"

namespace memfile {

namespace {

// The name field: up to the first "/", or the 16 bytes less their trailing blanks.
void read_ar_name(const char* field, memory_file::file_info& info)
{
    // Tested before the single slash below, which would also match and give the wrong message.
    if (field[0] == '/' && field[1] == '/') {
        throw memfile_exception_io("long ar filename are not yet supported");
    }
    if (field[0] == '/') {
        throw memfile_exception_io("found an empty ar filename (starting with a /)");
    }
    std::int64_t length = 0;
    // "hello.txt/" gives length 9. Only a field without any slash reaches 16, and only then are
    // trailing blanks cut; blanks in front of a slash stay part of the name.
    while (length < 16 && field[length] != '/') {
        ++length;
    }
    if (length == 16) {
        while (length > 0 && field[length - 1] == ' ') {
            --length;
        }
        if (length == 0) {
            throw memfile_exception_io("found an empty ar filename (all spaces)");
        }
    }
    info.set_entry_name(field, length);
}

} // namespace

void read_ar_header(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, memory_file::file_info& info)
{
    // Members start at even offsets, so a caller must step over the pad byte after odd-sized
    // content before it reads the next header.
    if ((pos & 1) != 0) {
        throw memfile_exception_compatibility("f_dir_pos cannot be odd when reading an ar archive");
    }
    // A header that ends exactly at size is accepted. This bounds check is what allows the fixed
    // offsets below to be read.
    if (pos + ar_header_size > size) {
        throw memfile_exception_io("ar header out of bounds (invalid size)");
    }
    if (data == nullptr) {
        throw memfile_exception_io("no file buffer!");
    }
    const char* header = reinterpret_cast<const char*>(data + pos);
    // These two bytes close each header; if they differ, pos does not point at a header, so the
    // fields are not interpreted.
    if (header[58] != '`' || header[59] != '\n') {
        throw memfile_exception_io("invalid magic code in ar header");
    }
    read_ar_name(header, info);
    // The arguments are field start, width and base. Permissions are octal, the other numbers
    // decimal.
    info.set_modified_time(header + 16, 12, 10);
    info.set_owner_id(header + 28, 6, 10);
    info.set_group_id(header + 34, 6, 10);
    info.set_permissions(header + 40, 8, 8);
    info.set_data_size(header + 48, 10, 10);
    // Moves only past the header, to the content; skipping that and its padding is left to the
    // caller. After a throw pos is unchanged, though info may already be partly filled.
    pos += ar_header_size;
}

// The size field holds the size of the content actually appended: the data file's, not the info's.
void append_ar_entry(memory_file& archive, const memory_file::file_info& info, memory_file& data)
{
    const std::string name = info.entry_name();
    // One byte less than the field's 16, so at least one blank follows the name.
    if (name.size() > 15) {
        throw memfile_exception_parameter(
            "the filename is too long to fit in an ar file (long filenames are not yet supported)");
    }
    const std::int64_t size = data.content_size();
    char header[ar_header_size];
    // Blanks everywhere first, so the rest of the name field is padded without a further step.
    std::memset(header, ' ', sizeof(header));
    std::memcpy(header, name.data(), name.size());
    int_to_str(header + 16, static_cast<std::uint32_t>(info.modified_time()), 12, 10, ' ');
    int_to_str(header + 28, static_cast<std::uint32_t>(info.owner_id()), 6, 10, ' ');
    int_to_str(header + 34, static_cast<std::uint32_t>(info.group_id()), 6, 10, ' ');
    int_to_str(header + 40, static_cast<std::uint32_t>(info.permissions()), 8, 8, ' ');
    // Ten decimal digits hold sizes up to 9999999999. A number too wide for its field throws here,
    // before the first append, so the archive is still untouched.
    int64_to_str(header + 48, static_cast<std::uint64_t>(size), 10, 10, ' ');
    header[58] = '`';
    header[59] = '\n';
    archive.append_bytes(header, ar_header_size);
    if (size == 0) {
        return;
    }
    archive.append_bytes(data.buffer().mapped_data(), size);
    // Content of 5 bytes gets one more byte so that the next header starts at an even offset; the
    // size field still says 5.
    if ((size & 1) != 0) {
        archive.append_bytes("", 1);
    }
}

} // namespace memfile
