// The index archive: reading and writing its 1024-byte headers.
#include "package_library/foundation/index_archive.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "package_library/foundation/archive_numbers.h"
#include "package_library/foundation/name_rules.h"

namespace memfile {

namespace {

using index_header = std::array<std::uint8_t, didize_header_size>;

// The header's text fields follow each other without a gap: the name at 40, the link at 340, the
// owner at 640 and the group at 672, then the MD5 at 704. A larger field size would run into its
// neighbour.
constexpr std::size_t kNameField = 300;
constexpr std::size_t kOwnerField = 32;
// The largest length that the 16-bit fields at 720 and 722 can hold.
constexpr std::size_t kMaxLongLength = 65535;
constexpr std::uint8_t kControlFileType = 8;

std::uint32_t read_le32(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t read_le16(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

void write_le32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void write_le16(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t header_checksum(const std::uint8_t* header)
{
    // The last 4 bytes are left out because they hold the checksum itself. The sum is at most 1020
    // * 255 = 260100, so it cannot overflow.
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < didize_header_size - 4; ++i) {
        sum += header[i];
    }
    return sum;
}

std::int64_t padded(std::int64_t size)
{
    // Rounds up to whole blocks: 0 stays 0, 1 and 1024 give 1024, and 1025 gives 2048.
    return (size + didize_header_size - 1) / didize_header_size * didize_header_size;
}

const char* text_at(const std::uint8_t* header, std::size_t offset)
{
    return reinterpret_cast<const char*>(header + offset);
}

// A control file is saved as the package path joined with its name: the name must stay a plain file
// name inside that folder. A read index may hold any name for a control file, so every segment is
// checked (a leading "/" or a ".." would leave the folder).
void check_control_file_name(const std::string& name, bool reading)
{
    if (zodu_util::is_plain_relative_path(name)) {
        return;
    }
    const std::string message = "the control file name \"" + printable_header_bytes(name) +
                                "\" cannot be used beside a zodu archive (\\, :, . and .. are not allowed)";
    // The same bad name is a data error when it comes from an index and a caller's error when it
    // is about to be written.
    if (reading) {
        throw memfile_exception_io(message);
    }
    throw memfile_exception_parameter(message);
}

void check_header(const std::uint8_t* header)
{
    if (std::memcmp(header, didize_index_magic.data(), didize_index_magic.size()) != 0) {
        throw memfile_exception_io("invalid magic code in zodu archive header");
    }
    // Four bytes are compared, so the zero after the three characters must match too.
    if (std::memcmp(header + 4, "1.0", 4) != 0 && std::memcmp(header + 4, "1.1", 4) != 0) {
        throw memfile_exception_io("unsupported version in zodu archive header");
    }
    // The checksum is tested before any field is used, so read_header_fields() works only on a
    // header whose sum matches.
    if (read_le32(header + 1020) != header_checksum(header)) {
        throw memfile_exception_io("invalid checksum code in zodu archive header");
    }
}

void read_header_fields(const std::uint8_t* header, memory_file::file_info& info)
{
    const std::uint8_t type = header[8];
    if (type > kControlFileType) {
        throw memfile_exception_compatibility("unknown didize file type");
    }
    // Type 8 exists only inside the index: callers see a regular file. read_index_entry()
    // therefore looks at the raw header byte, not at info, to recognise a control file.
    info.set_file_type(type == kControlFileType ? file_type_regular : type);
    info.set_source_compression(header[9]);
    info.set_owner_id(static_cast<std::int32_t>(read_le32(header + 12)));
    info.set_group_id(static_cast<std::int32_t>(read_le32(header + 16)));
    info.set_permissions(static_cast<std::int32_t>(read_le32(header + 20)));
    info.set_data_size(read_le32(header + 24));
    info.set_modified_time(read_le32(header + 28));
    info.set_device_major(static_cast<std::int32_t>(read_le32(header + 32)));
    info.set_device_minor(static_cast<std::int32_t>(read_le32(header + 36)));
    info.set_md5(header + 704);
    // The field size goes along with each text because a text that fills its field has no ending
    // zero, and the next field follows directly.
    info.set_entry_name(text_at(header, 40), kNameField);
    info.set_link_target(text_at(header, 340), kNameField);
    info.set_owner_name(text_at(header, 640), kOwnerField);
    info.set_group_name(text_at(header, 672), kOwnerField);
}

// The blocks of a long name or link that follow a version 1.1 header; checked against the end first.
std::string read_long_text(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, std::uint32_t length)
{
    // The whole padded block must be present, not just the text. A length has at most 16 bits
    // here, so padded() adds no more than 65536.
    if (pos + padded(length) > size) {
        throw memfile_exception_io("zodu archive long name or link out of bounds (invalid size)");
    }
    const char* text = reinterpret_cast<const char*>(data + pos);
    std::size_t count = 0;
    // The text ends at the first zero byte, even when the stored length is greater.
    while (count < length && text[count] != '\0') {
        ++count;
    }
    // Moves past the padding as well, so pos stays a multiple of 1024 for the next text or header:
    // a 350-byte name moves it by 1024.
    pos += padded(length);
    return std::string(text, count);
}

void append_long_text(memory_file& archive, const std::string& text)
{
    static const char zeros[didize_header_size] = {};
    archive.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    // The padding is worked out from the size of the whole archive, which is right only if the
    // archive ended on a block boundary before the text. After one header, a 350-byte name makes
    // 1374 bytes; the remainder is 350, so 674 zeros bring it to 2048.
    const std::int64_t rest = archive.content_size() % didize_header_size;
    if (rest != 0) {
        archive.append_bytes(zeros, didize_header_size - rest);
    }
}

void copy_text(index_header& header, std::size_t offset, const std::string& text, std::size_t max_length)
{
    // No ending zero is written: a shorter text relies on the header having been zeroed, and a
    // longer one is cut at the field size.
    std::memcpy(header.data() + offset, text.data(), text.size() < max_length ? text.size() : max_length);
}

std::uint8_t written_type(const memory_file::file_info& info)
{
    const std::int32_t type = info.file_type();
    // The unsigned comparison catches negative types as well, since they turn into very large
    // numbers.
    if (static_cast<std::uint32_t>(type) > static_cast<std::uint32_t>(file_type_continuous)) {
        throw std::logic_error("undefined file type in file info found in append_zodu()");
    }
    if (!file_type_has_data(type)) {
        return static_cast<std::uint8_t>(type);
    }
    // Of the files with data, a name without "/" marks a control file, so "control" gets type 8
    // and "usr/bin/tool" gets type 0.
    return info.entry_name().find('/') == std::string::npos ? kControlFileType : 0;
}

index_header build_header(const memory_file::file_info& info, memory_file& content, bool content_defined,
                          std::uint8_t type, const unsigned char* known_md5)
{
    // The braces zero all bytes, so unused areas, the ends of short texts and the MD5 of entries
    // without data are zero.
    index_header header{};
    std::memcpy(header.data(), didize_index_magic.data(), didize_index_magic.size());
    std::memcpy(header.data() + 4, "1.1", 4);
    header[8] = type;
    if (file_type_has_data(info.file_type())) {
        // The digest comes from the caller if known, else from the content, and without content
        // from info. A known digest is stored as given and must belong to this content.
        if (content_defined && known_md5 != nullptr) {
            std::memcpy(header.data() + 704, known_md5, 16);
        } else if (content_defined) {
            content.md5_raw_digest(header.data() + 704);
        } else {
            std::memcpy(header.data() + 704, info.md5().data(), 16);
        }
    }
    header[9] = info.source_compression();
    write_le32(header.data() + 12, static_cast<std::uint32_t>(info.owner_id()));
    write_le32(header.data() + 16, static_cast<std::uint32_t>(info.group_id()));
    write_le32(header.data() + 20, static_cast<std::uint32_t>(info.permissions()));
    // Content that is given decides the size, even if info holds a different one.
    const std::int64_t size = content_defined ? content.content_size() : info.data_size();
    write_le32(header.data() + 24, static_cast<std::uint32_t>(size));
    write_le32(header.data() + 28, static_cast<std::uint32_t>(info.modified_time()));
    write_le32(header.data() + 32, static_cast<std::uint32_t>(info.device_major()));
    write_le32(header.data() + 36, static_cast<std::uint32_t>(info.device_minor()));
    const std::string name = info.entry_name();
    const std::string link = info.link_target();
    copy_text(header, 40, name, kNameField);
    copy_text(header, 340, link, kNameField);
    copy_text(header, 640, info.owner_name(), kOwnerField);
    copy_text(header, 672, info.group_name(), kOwnerField);
    // A length is stored only for a text that did not fit its field. Zero tells the reader that no
    // extra block follows: a 300-byte name gives 0, a 301-byte name gives 301.
    write_le16(header.data() + 720, name.size() > kNameField ? static_cast<std::uint32_t>(name.size()) : 0);
    write_le16(header.data() + 722, link.size() > kNameField ? static_cast<std::uint32_t>(link.size()) : 0);
    // Must stay the last write, because the checksum covers all the bytes set above.
    write_le32(header.data() + 1020, header_checksum(header.data()));
    return header;
}

} // namespace

void read_index_entry(const memory_file& archive, const std::uint8_t* data, std::int64_t size, std::int64_t& pos,
                      memory_file::file_info& info, memory_file* content)
{
    // Headers and long texts fill whole blocks, so a position inside a block cannot be the start
    // of an entry.
    if (pos % didize_header_size != 0) {
        throw memfile_exception_compatibility("f_dir_pos must be a multiple of 1024 when reading a didize archive");
    }
    if (pos + didize_header_size > size) {
        throw memfile_exception_io("zodu archive header out of bounds (invalid size)");
    }
    if (data == nullptr) {
        throw memfile_exception_io("no buffer to read from");
    }
    const std::uint8_t* header = data + pos;
    // pos moves before the header is checked, so after an exception from check_header() it already
    // stands behind this header.
    pos += didize_header_size;
    check_header(header);
    read_header_fields(header, info);
    // Only version 1.1 has the two length fields. A long text replaces the cut one set from the
    // header, and the name comes before the link, in the order append_index_entry() writes them.
    if (std::memcmp(header + 4, "1.1", 4) == 0) {
        const std::uint32_t name_length = read_le16(header + 720);
        if (name_length != 0) {
            info.set_entry_name(read_long_text(data, size, pos, name_length));
        }
        const std::uint32_t link_length = read_le16(header + 722);
        if (link_length != 0) {
            info.set_link_target(read_long_text(data, size, pos, link_length));
        }
    }
    // For other entries, or when the caller wants only the info, content is left untouched and no
    // package path is needed.
    if (content == nullptr || header[8] != kControlFileType) {
        return;
    }
    // The name comes from the archive, so it is checked before it becomes part of a file path.
    check_control_file_name(info.entry_name(), true);
    if (archive.package_path().input_text().empty()) {
        throw memfile_exception_parameter("the f_package_path was not defined, call set_package_path()");
    }
    content->read_file(archive.package_path().joined_with(info.entry_name()));
}

// The control file's name and the package path are checked before the header is appended, so a
// refused entry leaves the index unchanged.
void append_index_entry(memory_file& archive, const memory_file::file_info& info, memory_file& content,
                        bool content_defined, const unsigned char* known_md5)
{
    const std::string name = info.entry_name();
    // Longer texts are refused because their length would be cut to 16 bits in the header, and a
    // reader would then lose its place in the blocks.
    if (name.size() > kMaxLongLength) {
        throw memfile_exception_parameter("the filename is too long to fit in a zodu archive file");
    }
    if (info.link_target().size() > kMaxLongLength) {
        throw memfile_exception_parameter("the symbolic link is too long to fit in a zodu archive file");
    }
    const std::uint8_t type = written_type(info);
    const bool save_content = type == kControlFileType && content_defined;
    // The name is checked even when no content is saved, since a later read may use it to load the
    // file.
    if (type == kControlFileType) {
        check_control_file_name(name, false);
    }
    if (save_content && archive.package_path().input_text().empty()) {
        throw memfile_exception_parameter("the f_package_path was not defined, call set_package_path()");
    }
    // Built completely before the first append, so an exception raised while computing the digest
    // or the type adds nothing to the archive.
    const index_header header = build_header(info, content, content_defined, type, known_md5);
    archive.append_bytes(header.data(), didize_header_size);
    // The limit must match the one in build_header(): a stored length without its block, or a
    // block without a length, would shift all later entries for the reader.
    if (name.size() > kNameField) {
        append_long_text(archive, name);
    }
    if (info.link_target().size() > kNameField) {
        append_long_text(archive, info.link_target());
    }
    if (save_content) {
        content.save_file(archive.package_path().joined_with(name), true, true);
    }
}

} // namespace memfile
