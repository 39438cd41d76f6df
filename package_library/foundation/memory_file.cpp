// Memory-file state, creation, copies, lines and formatted text.
#include "package_library/foundation/memory_file.h"

#include <cstring>
#include <emmintrin.h>

#include "package_library/foundation/folder_read_ahead.h"
#include "package_library/foundation/os_dir.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace memfile {

memory_file::memory_file() = default;

memory_file::~memory_file()
{
    reset();
    f_buffer.close_temp_file();
    f_dir_stack.clear();
    f_dir.reset();
}

// The progress callback and its user pointer are kept, so they also serve the next content.
void memory_file::reset() noexcept
{
    f_filename.clear();
    f_format = format_undefined;
    f_created = false;
    f_loaded = false;
    f_directory = false;
    f_recursive = true;
    // The read-ahead goes before the folder listing that its entries come from.
    f_read_ahead.reset();
    f_dir.reset();
    f_dir_stack.clear();
    f_dir_looked_at = 0;
    f_dir_count = 0;
    f_dir_pos = 0;
    f_buffer.close_temp_file();
    f_package_path.clear();
}

void memory_file::create(std::int32_t format)
{
    // Checked before reset(), so a refused call leaves the current content as it was.
    if (format == format_undefined) {
        throw memfile_exception_parameter("you cannot create an undefined file (use reset() instead?)");
    }
    reset();
    // Must be set before the magic is written, because append_bytes() refuses an undefined file.
    f_format = format;
    f_created = true;
    if (format == format_ar) {
        append_bytes("!<arch>\n", 8);
    }
}

// The data of an ar file already begins with its magic, so the copy is made without create()'s own
// magic: the destination holds exactly the source's bytes.
void memory_file::copy(memory_file& destination)
{
    if (f_format == format_undefined || f_format == format_directory) {
        throw memfile_exception_parameter("the source file in a copy() call cannot be undefined or a directory");
    }
    // Must come before the reset below, which would discard the very data to be copied.
    if (&destination == this) {
        return;
    }
    // Only format and data are carried over; the destination's name and package path stay empty.
    destination.reset();
    destination.f_format = f_format;
    destination.f_created = true;
    const std::uint8_t* data = f_buffer.mapped_data();
    destination.append_bytes(data, f_buffer.size());
}

// For a directory this is not a size in bytes; rewind_entries() starts the count at 1.
std::int64_t memory_file::content_size() const noexcept
{
    return f_format == format_directory ? f_dir_count : f_buffer.size();
}

std::int64_t memory_file::dir_pos() const
{
    // Relies on the numeric order of the format codes: directory, ar, tar, didize and meta lie
    // between these bounds, the compressed formats below and format_other above.
    if (f_format < format_directory || f_format > format_meta) {
        throw std::logic_error("dir_pos() cannot be called with a file that is not an archive or a directory");
    }
    return f_dir_pos;
}

void memory_file::set_progress_callback(progress_callback callback, void* data) noexcept
{
    f_progress_callback = callback;
    f_progress_data = data;
}

// A folder reading lists the folder with os_dir; the entries are read by read_next_entry().
void memory_file::rewind_entries(const zodu_filename::uri_filename& folder, bool recursive)
{
    // The previous walk is dropped whole before the new one is set up, whichever kind either is.
    f_read_ahead.reset();
    f_dir.reset();
    f_dir_stack.clear();
    f_dir_looked_at = 0;
    if (folder.input_text().empty()) {
        f_directory = false;
        f_recursive = false;
    } else {
        f_directory = true;
        f_format = format_directory;
        f_recursive = recursive;
        f_dir = std::make_shared<zodu_filename::os_dir>(folder);
        f_dir_count = 1;
    }
    // The first entry of an ar archive follows its 8-byte magic; other data starts at 0.
    f_dir_pos = f_format == format_ar ? 8 : 0;
    // With ar data shorter than the magic, the position stops at the end of the data instead of
    // beyond it.
    if (f_dir_pos > f_buffer.size()) {
        f_dir_pos = f_buffer.size();
    }
}

namespace {

// The offset of the first "\n" or "\r" from begin, or size. Package lists are read line by line,
// so sixteen bytes are compared at a time.
std::int64_t line_end(const std::uint8_t* data, std::int64_t begin, std::int64_t size)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::int64_t at = begin;
    // Runs only while sixteen bytes remain, so no load reaches past size; the last 0 to 15 bytes
    // are checked singly below.
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (mask != 0) {
            // Bit n of the mask stands for byte n, so the lowest set bit is the first line end:
            // mask 0x0120 gives at + 5. The count is undefined for 0, hence the test.
            return at + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
    while (at < size && data[at] != '\n' && data[at] != '\r') {
        ++at;
    }
    return at;
}

} // namespace

bool memory_file::read_text_line(std::int64_t& offset, std::string& line)
{
    std::string_view view;
    const bool found = read_text_line(offset, view);
    // The text is copied, so it stays valid when the data changes; with no line left, line becomes
    // empty.
    line.assign(view);
    return found;
}

bool memory_file::read_text_line(std::int64_t& offset, std::string_view& line)
{
    // Emptied first, so no old text remains in line when the call returns false or throws.
    line = std::string_view();
    if (!f_created && !f_loaded) {
        throw memfile_exception_undefined("you cannot read a line of data from an undefined file");
    }
    const std::int64_t size = f_buffer.size();
    if (offset < 0 || offset > size) {
        throw memfile_exception_parameter("offset is out of bounds");
    }
    // Data that ends with a line end has no further empty line: "a\n" gives "a", then false.
    if (offset == size) {
        return false;
    }
    const std::uint8_t* data = f_buffer.mapped_data();
    std::int64_t end = line_end(data, offset, size);
    line = std::string_view(reinterpret_cast<const char*>(data + offset), static_cast<std::size_t>(end - offset));
    // "\r\n" is one line end, a lone "\r" or "\n" also one: in "a\r\nb" the offset goes from 0 to
    // 3. A last line without an end stops at size.
    if (end < size) {
        if (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') {
            ++end;
        }
        ++end;
    }
    offset = end;
    return true;
}

std::int64_t memory_file::append_bytes(const void* bytes, std::int64_t count)
{
    // Format 0 is the only one refused, so bytes can also be added to a file that was read.
    if (f_format == format_undefined) {
        throw memfile_exception_undefined(
            "you cannot write data to an undefined file; use create() or read_file() first");
    }
    return f_buffer.append(bytes, count);
}

int memory_file::printf(const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // With a limit of 1023, at most 1,022 characters and the NUL are written. The result is the
    // length the full text needs, so 1023 or more means it was cut.
    const int length = std::vsnprintf(buffer, 1023, format, arguments);
    va_end(arguments);
    // Thrown before anything is appended, so the file never receives a shortened text.
    if (length < 0 || length >= 1023) {
        throw memfile_exception_parameter("buffer too small in memory_file::printf()");
    }
    append_bytes(buffer, length);
    return length;
}

} // namespace memfile
