// Format detection of memory-file data by its leading bytes.
#include "package_library/foundation/memory_file.h"

#include <cstring>

namespace memfile {

namespace {

bool starts_with(const std::uint8_t* data, std::int64_t length, const char* magic, std::int64_t magic_length)
{
    return length >= magic_length && std::memcmp(data, magic, static_cast<std::size_t>(magic_length)) == 0;
}

std::uint64_t little_endian(const std::uint8_t* data, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | data[i];
    }
    return value;
}

bool is_tar_header(const std::uint8_t* data, std::int64_t length)
{
    return length >= 512 && std::memcmp(data + 257, "ustar", 5) == 0 && (data[262] == 0x00 || data[262] == 0x20);
}

// An lzma-alone header has no magic: a properties byte, a plausible dictionary size and an
// uncompressed size that is either small enough or "unknown" (all bits set).
bool is_lzma_header(const std::uint8_t* data, std::int64_t length)
{
    if (length < 13 || data[0] >= 0xE0) {
        return false;
    }
    const std::uint64_t dictionary = little_endian(data + 1, 4);
    if (dictionary < 0x8000 || dictionary > 0x2000000) {
        return false;
    }
    const std::uint64_t size = little_endian(data + 5, 8);
    return size < (std::uint64_t{1} << 38) || size == ~std::uint64_t{0};
}

} // namespace

std::int32_t detect_data_format(const std::uint8_t* data, std::int64_t length)
{
    if (data == nullptr || length <= 0) {
        return format_other;
    }
    if (starts_with(data, length, "\x1F\x8B\x08", 3)) {
        return format_gz;
    }
    if (starts_with(data, length, "BZh", 3)) {
        return format_bz2;
    }
    if (starts_with(data, length, "!<arch>\n", 8)) {
        return format_ar;
    }
    if (starts_with(data, length,
                    "\xFD"
                    "7zXZ\0",
                    6)) {
        return format_xz;
    }
    if (is_tar_header(data, length)) {
        return format_tar;
    }
    if (length >= didize_header_size &&
        starts_with(data, length, didize_index_magic.data(), static_cast<std::int64_t>(didize_index_magic.size()))) {
        return format_didize;
    }
    if (is_lzma_header(data, length)) {
        return format_lzma;
    }
    return format_other;
}

// Every test of detect_data_format() looks at most at the first didize_header_size bytes and asks only
// whether the data is at least that long, so the leading bytes decide as the whole data would.
std::int32_t block_manager::detect_format()
{
    std::uint8_t head[didize_header_size];
    const std::int64_t length = read_head(head, didize_header_size);
    if (length < 0) {
        return detect_data_format(mapped_data(), size());
    }
    return detect_data_format(head, length);
}

std::int32_t memory_file::detect_format()
{
    if (!f_created && !f_loaded) {
        return format_undefined;
    }
    return f_buffer.detect_format();
}

} // namespace memfile
