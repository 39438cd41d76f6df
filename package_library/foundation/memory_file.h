// The library's universal file object: the bytes of one file in a mapped backing file (small contents
// read from archives and disks held in memory), with its format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/foundation/block_manager.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/foundation/zodu_exception.h"

namespace http_client {
struct read_options;
struct read_result;
struct validators;
} // namespace http_client

namespace zodu_filename {
class os_dir;
}

namespace memfile {

class decompressed_reader;
class folder_read_ahead;

// Format codes of a memory file.
inline constexpr std::int32_t format_undefined = 0;
inline constexpr std::int32_t format_best_compression = 1; // gzip, as a requested output only
inline constexpr std::int32_t format_gz = 2;
inline constexpr std::int32_t format_bz2 = 3;
inline constexpr std::int32_t format_lzma = 4;
inline constexpr std::int32_t format_xz = 5;
inline constexpr std::int32_t format_directory = 6;
inline constexpr std::int32_t format_ar = 7;
inline constexpr std::int32_t format_tar = 8;
inline constexpr std::int32_t format_didize = 11;
inline constexpr std::int32_t format_meta = 12;
inline constexpr std::int32_t format_other = 13;

// The four bytes that open every header of a didize index archive: shared by its writer and the detector.
inline constexpr std::string_view didize_index_magic{"VIZA", 4};
// Size of a didize index header; shorter data is never a didize index.
inline constexpr std::int64_t didize_header_size = 1024;

// The format code of length bytes of data (never throws).
std::int32_t detect_data_format(const std::uint8_t* data, std::int64_t length);

class memory_file;

// Progress of a read: (file, bytes so far, total or all bits set when unknown, user pointer); true stops.
using progress_callback = bool (*)(memory_file* file, std::uint64_t so_far, std::uint64_t total, void* data);

// One file's bytes and format; used by one thread at a time; every failure is a memfile exception.
class memory_file {
public:
    class file_info; // an archive or directory entry, defined with the archive readers

    // Undefined (format 0), no data, recursive directory reading.
    memory_file();
    virtual ~memory_file();
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    // Back to undefined: no name, format 0, no data (the own temporary file is deleted); never throws.
    void reset() noexcept;
    // Reset, then an empty created file of that format ("!<arch>\n" for ar); format 0 throws the parameter kind.
    void create(std::int32_t format);
    // Replaces destination by a created copy of this file's format and data; an undefined or directory
    // source throws memfile_exception_parameter.
    void copy(memory_file& destination);
    std::int32_t data_format() const noexcept { return f_format; }
    // True for gzip, bzip2, lzma and xz data.
    bool is_compressed() const noexcept { return f_format >= format_gz && f_format <= format_xz; }
    // 0 when neither created nor loaded, else the format detected from the data.
    std::int32_t detect_format();
    // The entry count state of a directory reading, otherwise the number of data bytes.
    std::int64_t content_size() const noexcept;
    // Offset of the next archive entry; throws std::logic_error unless an archive or a directory.
    std::int64_t dir_pos() const;
    void set_package_path(const zodu_filename::uri_filename& path) { f_package_path = path; }
    const zodu_filename::uri_filename& package_path() const noexcept { return f_package_path; }
    // The name the data was last read from or saved to.
    const zodu_filename::uri_filename& filename() const noexcept { return f_filename; }
    void set_progress_callback(progress_callback callback, void* data) noexcept;
    // Restarts the reading of entries: of the data (empty folder name), or of a disk folder
    // (format 6, descending into sub-folders when recursive).
    void rewind_entries(const zodu_filename::uri_filename& folder, bool recursive);
    // The data store, for readers of the bytes (block_manager::mapped_data()).
    block_manager& buffer() noexcept { return f_buffer; }

    // Reads a "file" or "smb" name into an own copy, other names read nothing; detects the format;
    // throws memfile_exception_io when the file cannot be opened or mapped.
    void read_file(const zodu_filename::uri_filename& name);
    // Reads a "file" or "smb" name without a copy (the source file is the read-only backing file), or an
    // "http" name over HTTP; fills info (when given) from the disk or the reply. Other schemes throw
    // memfile_exception_parameter; HTTP failures throw memfile_exception_io, a stop memfile_exception_canceled.
    void read_file(const zodu_filename::uri_filename& name, file_info* info);
    // Reads an "http" name as read_file() does, asking the server for it only when it changed since the
    // state that validators tell (none when empty): false, the file left reset, when the server answers
    // that it did not (304); validators then hold those of the reply. Throws as read_file() does.
    bool read_http_file_if_changed(const zodu_filename::uri_filename& name, http_client::validators& validators);
    // The line at offset (without its end) into line, moving offset past its end; false at the end of data.
    bool read_text_line(std::int64_t& offset, std::string& line);
    // The same line as a view of the data, valid until the data changes.
    bool read_text_line(std::int64_t& offset, std::string_view& line);
    // MD5 of all data as 16 bytes; throws memfile_exception_undefined when undefined.
    void md5_raw_digest(unsigned char digest[16]);
    // MD5 of all data as 32 lower-case hexadecimal digits; throws memfile_exception_undefined when undefined.
    std::string md5_hex_digest();

    // Replaces the data by a copy of size bytes (held in memory when small) with the format found in them.
    void assign_content(const std::uint8_t* bytes, std::int64_t size);
    // Appends count bytes; returns count; throws memfile_exception_undefined for format 0.
    std::int64_t append_bytes(const void* bytes, std::int64_t count);
    // Appends formatted text of at most 1,022 characters; returns its length; longer text throws.
    int printf(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
    // Writes the data to a direct name (renaming the own temporary file when there is one).
    void save_file(const zodu_filename::uri_filename& name, bool create_folders, bool replace);

    // Compresses all data into target as gzip (format 1 or 2) or bzip2 (3), level 1 to 9.
    void compress_into(memory_file& target, std::int32_t format, std::int32_t level);
    // Decompresses gzip or bzip2 data into target and detects the target's format.
    void decompress_into(memory_file& target);
    // The same for size bytes of the given format held by the caller (an archive member's view, say);
    // the readers (not owned: digests of the data, say) read the decompressed data, each on a thread of
    // its own while decoding goes on. Formats other than gzip and bzip2 throw
    // memfile_exception_compatibility.
    static void decompress_view(const std::uint8_t* bytes, std::int64_t size, std::int32_t format, memory_file& target,
                                const std::vector<decompressed_reader*>& readers);

    // ---- Archive entries (file_info.h, memory_file_entries*.cpp) ----
    // Reads the next entry of the archive or disk folder into info, and its content into data when not
    // null; false when there are no more. Throws memfile_exception_undefined for an undefined file and
    // memfile_exception_compatibility for data that is not an archive. Once a folder walk is asked for a
    // content, threads of its own read the small files of the listing ahead (folder_read_ahead.h) until
    // the next rewind or reset; the results are those of read_file() on each entry.
    bool read_next_entry(file_info& info, memory_file* data);
    // The same for an ar or tar archive without copying the content: content points at the entry's data
    // inside this file's data (null when it has none), valid while the data is unchanged. Directories
    // and index archives throw memfile_exception_compatibility.
    bool read_next_entry(file_info& info, const std::uint8_t*& content);
    // Appends one entry with the whole content of data (which may be undefined: no content) to an ar,
    // tar or index archive; other formats throw memfile_exception_compatibility.
    void append_file(const file_info& info, memory_file& data);
    // The same for an index archive, with the MD5 of data's whole content already known (16 bytes);
    // other formats throw memfile_exception_compatibility.
    void append_file(const file_info& info, memory_file& data, const unsigned char known_md5[16]);

private:
    bool read_directory_entry(file_info& info);
    // Gives the upcoming small files of the current listing to the reading threads while there is room.
    void read_ahead_of_walk();
    // The content of the directory entry just read into data (when not null): the one read ahead for it,
    // else read by read_file().
    void read_entry_content(const file_info& info, memory_file* data);
    // Gives the block of data's content held in memory to the reading threads, leaving data without it.
    void recycle_content(memory_file& data) noexcept;
    // read_file() of a content already read: the first size bytes of a block of capacity bytes.
    void adopt_read_content(zodu_filename::uri_filename name, std::unique_ptr<std::uint8_t[]> bytes, std::int64_t size,
                            std::int64_t capacity);
    bool read_archive_entry(file_info& info, const std::uint8_t*& content);

    void read_format_of(const zodu_filename::uri_filename& name);
    void read_http_file(const zodu_filename::uri_filename& name, file_info* info);
    http_client::read_result fetch_http_file(const zodu_filename::uri_filename& name,
                                             const http_client::read_options& options);
    void compress_gz(memory_file& target, std::int32_t level);
    void compress_bz2(memory_file& target, std::int32_t level);

    zodu_filename::uri_filename f_filename;
    std::int32_t f_format = format_undefined;
    bool f_created = false;
    bool f_loaded = false;
    bool f_directory = false;
    bool f_recursive = true;
    std::int64_t f_dir_count = 0;
    std::shared_ptr<zodu_filename::os_dir> f_dir;
    std::vector<std::shared_ptr<zodu_filename::os_dir>> f_dir_stack;
    std::int64_t f_dir_pos = 0;
    // The reading threads of a walk with contents, and the entries of f_dir they have looked at.
    std::unique_ptr<folder_read_ahead> f_read_ahead;
    std::size_t f_dir_looked_at = 0;
    block_manager f_buffer;
    zodu_filename::uri_filename f_package_path;
    progress_callback f_progress_callback = nullptr;
    void* f_progress_data = nullptr;
};

} // namespace memfile
