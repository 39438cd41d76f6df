// Reading and appending archive entries: the dispatch over the archive formats.
#include "package_library/foundation/file_info.h"

#include "package_library/foundation/ar_format.h"
#include "package_library/foundation/file_metadata.h"
#include "package_library/foundation/index_archive.h"
#include "package_library/foundation/tar_format.h"

namespace memfile {

namespace {

// Rounds size up to a multiple of alignment: with 512, 513 gives 1024, 512 stays 512 and 0 stays
// 0. An alignment of 1 changes nothing.
std::int64_t padded(std::int64_t size, std::int64_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

} // namespace

// Returns false at the end of the entries. A null data asks for the description only; otherwise
// data is emptied first, so an entry without content leaves it undefined instead of holding the
// previous one.
bool memory_file::read_next_entry(file_info& info, memory_file* data)
{
    if (data != nullptr) {
        // Done before reset(), while data still owns the block that can be used again.
        if (f_read_ahead != nullptr) {
            recycle_content(*data);
        }
        data->reset();
    }
    info.reset();
    if (!f_created && !f_loaded && !f_directory) {
        throw memfile_exception_undefined("you cannot read a directory from an undefined or incompatible file");
    }
    if (f_dir_pos >= content_size()) {
        return false;
    }
    if (f_format == format_directory) {
        if (!read_directory_entry(info)) {
            return false;
        }
        // Queues the files that follow before this entry's own content is read, so that the
        // reading threads can work meanwhile.
        if (data != nullptr) {
            read_ahead_of_walk();
        }
        if (file_type_has_data(info.file_type())) {
            read_entry_content(info, data);
        }
        return true;
    }
    if (f_format == format_didize) {
        read_index_entry(*this, f_buffer.mapped_data(), f_buffer.size(), f_dir_pos, info, data);
        return true;
    }
    const std::uint8_t* content = nullptr;
    if (!read_archive_entry(info, content)) {
        return false;
    }
    if (data != nullptr && content != nullptr) {
        data->assign_content(content, info.data_size());
    }
    return true;
}

// Gives a pointer into this file's own data instead of a copy, so it holds only while that data is
// unchanged. It is null at the end and for entries without data.
bool memory_file::read_next_entry(file_info& info, const std::uint8_t*& content)
{
    content = nullptr;
    info.reset();
    if (!f_created && !f_loaded && !f_directory) {
        throw memfile_exception_undefined("you cannot read a directory from an undefined or incompatible file");
    }
    if (f_format == format_directory || f_format == format_didize) {
        throw memfile_exception_compatibility("the entries of this archive are not held in its data");
    }
    return f_dir_pos < content_size() && read_archive_entry(info, content);
}

// The next entry of an ar, tar or meta-data archive, with its content's place in the data.
bool memory_file::read_archive_entry(file_info& info, const std::uint8_t*& content)
{
    const std::int64_t size = f_buffer.size();
    const std::uint8_t* bytes = f_buffer.mapped_data();
    std::int64_t alignment = 1;
    switch (f_format) {
    case format_ar:
        read_ar_header(bytes, size, f_dir_pos, info);
        // An ar member is padded to an even length; tar pads to whole blocks and the meta-data
        // format not at all.
        alignment = 2;
        break;
    case format_tar:
        if (!read_tar_entry(bytes, size, f_dir_pos, info)) {
            return false;
        }
        alignment = tar_block_size;
        break;
    case format_meta:
        if (!read_meta_entry(*this, f_dir_pos, info)) {
            return false;
        }
        break;
    default:
        throw memfile_exception_compatibility("you cannot read a directory from a file that is not an archive");
    }
    const std::int64_t padded_size = padded(info.data_size(), alignment);
    // The padding must lie within the data too: a 5-byte ar member at 68 needs 74 bytes. The size
    // is set to 0 before the throw so that info does not keep an invalid one.
    if (info.data_size() < 0 || f_dir_pos + padded_size > size) {
        info.set_data_size(0);
        throw memfile_exception_io("archive file data out of bounds (invalid size)");
    }
    // An entry type without data does not move f_dir_pos by its size, so the next header is
    // expected right here.
    if (!file_type_has_data(info.file_type())) {
        return true;
    }
    content = bytes + f_dir_pos;
    f_dir_pos += padded_size;
    return true;
}

// The content is stored as it is, with the format found in it (an ar member gets no magic added); a
// small one stays in memory, as most entries are read, looked at and dropped.
void memory_file::assign_content(const std::uint8_t* bytes, std::int64_t size)
{
    // As the old content goes first, bytes must not point into this file.
    reset();
    f_format = detect_data_format(bytes, size);
    f_created = true;
    f_buffer.assign(bytes, size);
}

void memory_file::append_file(const file_info& info, memory_file& data)
{
    switch (f_format) {
    case format_ar:
        append_ar_entry(*this, info, data);
        break;
    case format_tar:
        append_tar_entry(*this, info, data);
        break;
    case format_didize:
        // Only the index format is told whether data is defined; an undefined one is passed on,
        // not refused here.
        append_index_entry(*this, info, data, data.f_created || data.f_loaded);
        break;
    default:
        throw memfile_exception_compatibility("only archive files support the append_file() function");
    }
}

// Hands a digest the caller already has to the index entry; formats other than the index are
// refused before anything is appended.
void memory_file::append_file(const file_info& info, memory_file& data, const unsigned char known_md5[16])
{
    if (f_format != format_didize) {
        throw memfile_exception_compatibility("only index archives take a known digest in append_file()");
    }
    append_index_entry(*this, info, data, data.f_created || data.f_loaded, known_md5);
}

} // namespace memfile
