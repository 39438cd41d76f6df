/*
 * Runs detect_data_format() over a table of byte strings and compares the reported format of each,
 * then follows one memory_file through its undefined, empty and filled states with
 * detect_format(). The helpers build headers whose deciding bytes sit at fixed offsets, so a row
 * can change one byte or one length at a time. Accepted rows stand beside near misses, which pins
 * the limits of the rules as well as the magic bytes.
 */
#include "package_library/foundation/memory_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace memfile;

// The head is taken by value and resized, so a size below its length would cut it, while a larger
// one pads it with the fill. The fill matters: 'x' keeps the bytes after "VIZA" from reading as a
// plausible lzma header, which zeros do not.
std::string with_size(std::string head, std::size_t size, char fill = '\0')
{
    head.resize(size, fill);
    return head;
}

std::string tar_header(char after_ustar)
{
    std::string block(512, '\0');
    // The tar magic stands at offset 257 of the 512-byte header block, so the byte after it is at
    // 257 + 5 = 262. The other bytes stay zero, and no checksum is filled in: detection has to
    // work without one.
    block.replace(257, 5, "ustar");
    block[262] = after_ustar;
    return block;
}

// An lzma-alone header: properties, little-endian dictionary size, little-endian uncompressed size.
std::string lzma_header(unsigned char properties, std::uint32_t dictionary, std::uint64_t size)
{
    std::string header(1, static_cast<char>(properties));
    // The lowest byte goes first: dictionary 0x8000 becomes 00 80 00 00. With the properties byte
    // and the eight size bytes the header is 13 bytes long, so the row that keeps 12 is one byte
    // short.
    for (int i = 0; i < 4; ++i) {
        header += static_cast<char>((dictionary >> (8 * i)) & 0xFF);
    }
    for (int i = 0; i < 8; ++i) {
        header += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    return header;
}

struct detection_case {
    const char* what;
    std::string data;
    std::int32_t format;
};

TEST(MemoryFileFormat, DetectionTable)
{
    // Data with an embedded NUL needs an explicit length, since a std::string made from a plain
    // literal would stop at the first NUL and lose the last byte of the xz magic.
    const std::vector<detection_case> cases = {
        {"empty", "", format_other},
        {"two bytes", "\x1F\x8B", format_other},
        {"gzip", std::string("\x1F\x8B\x08", 3), format_gz},
        {"gzip method other than deflate", std::string("\x1F\x8B\x07rest", 7), format_other},
        {"bzip2", "BZh9", format_bz2},
        {"ar", "!<arch>\n", format_ar},
        {"ar without line feed", "!<arch>", format_other},
        {"xz",
         std::string("\xFD"
                     "7zXZ\0",
                     6),
         format_xz},
        {"xz cut",
         std::string("\xFD"
                     "7zXZ",
                     5),
         format_other},
        {"zeros", std::string(512, '\0'), format_other},
        {"tar ustar NUL", tar_header('\0'), format_tar},
        {"tar ustar space", tar_header(' '), format_tar},
        {"tar other byte after ustar", tar_header('x'), format_other},
        {"tar header cut", tar_header('\0').substr(0, 511), format_other},
        {"VIZA 1,023 bytes", with_size("VIZA", 1023, 'x'), format_other},
        {"VIZA 1,024 bytes", with_size("VIZA", 1024, 'x'), format_didize},
        // "VIZA" and zeros also read as an lzma header (dictionary 0x415A49, size 0): short of a
        // didize header the lzma rule decides.
        {"VIZA and zeros 1,023 bytes", with_size("VIZA", 1023), format_lzma},
        {"VIZA and zeros 1,024 bytes", with_size("VIZA", 1024), format_didize},
        {"lzma size unknown", lzma_header(0x5D, 0x800000, ~std::uint64_t{0}), format_lzma},
        {"lzma dictionary 16 KiB", lzma_header(0x5D, 0x4000, ~std::uint64_t{0}), format_other},
        {"lzma dictionary lowest", lzma_header(0x5D, 0x8000, 100), format_lzma},
        {"lzma dictionary highest", lzma_header(0x5D, 0x2000000, 100), format_lzma},
        {"lzma dictionary too large", lzma_header(0x5D, 0x2000001, 100), format_other},
        {"lzma properties E0", lzma_header(0xE0, 0x800000, 100), format_other},
        {"lzma size below 2^38", lzma_header(0x5D, 0x800000, (std::uint64_t{1} << 38) - 1), format_lzma},
        {"lzma size 2^38", lzma_header(0x5D, 0x800000, std::uint64_t{1} << 38), format_other},
        {"lzma header cut", lzma_header(0x5D, 0x800000, 100).substr(0, 12), format_other},
        {"text", "Package: x\n", format_other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_data_format(reinterpret_cast<const std::uint8_t*>(c.data.data()),
                                     static_cast<std::int64_t>(c.data.size())),
                  c.format)
            << c.what;
    }
}

TEST(MemoryFileFormat, DidizeMagicIsTheBytesVIZA)
{
    // The magic is spelled in hexadecimal here so that the constant is checked against byte
    // values.
    EXPECT_EQ(std::string(didize_index_magic), std::string("\x56\x49\x5A\x41", 4));
}

TEST(MemoryFileFormat, DetectFormatOfUndefinedAndCreatedFiles)
{
    // A file that was never created answers undefined, while a created one without data answers
    // other, just as the empty row of the table does.
    memory_file file;
    EXPECT_EQ(file.detect_format(), format_undefined);
    file.create(format_other);
    EXPECT_EQ(file.detect_format(), format_other);
    const std::string header = tar_header(' ');
    file.append_bytes(header.data(), static_cast<std::int64_t>(header.size()));
    EXPECT_EQ(file.detect_format(), format_tar);
    EXPECT_EQ(file.data_format(), format_other); // detection does not change the format
}

} // namespace
