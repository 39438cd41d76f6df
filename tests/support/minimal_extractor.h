// The benchmarks' floor for unpacking under Wine: a minimal extractor of a .tar.gz (zlib inflate,
// ustar headers, CreateFileW/WriteFile per entry, no checks). Header only: included by bench_*.cpp.
#pragma once

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"

namespace test_support {

// Writes the entries of the inflated tar bytes it is fed under its root folder.
class minimal_extractor {
public:
    // The extractor is a state machine driven by feed(): file content first (f_left), then padding
    // or ignored content (f_skip), then the next 512-byte header. The root folder must exist
    // already, as nothing here creates it.
    explicit minimal_extractor(const std::wstring& root) : f_root(root) {}

    // Consumes inflated tar bytes.
    void feed(const unsigned char* data, std::size_t size)
    {
        while (size > 0) {
            if (f_left > 0) {
                // The comparison is made in 64 bits before the cast, so a large f_left is not
                // truncated.
                const std::size_t piece = size < f_left ? size : static_cast<std::size_t>(f_left);
                // When the file could not be created its bytes are still consumed, which keeps the
                // stream aligned on the next header.
                if (f_file != INVALID_HANDLE_VALUE) {
                    DWORD written = 0;
                    WriteFile(f_file, data, static_cast<DWORD>(piece), &written, nullptr);
                }
                data += piece;
                size -= piece;
                f_left -= piece;
                if (f_left == 0) {
                    close_file();
                }
                continue;
            }
            // Reached only once f_left is 0, so the padding is dropped after the content it
            // follows.
            if (f_skip > 0) {
                const std::size_t piece = size < f_skip ? size : static_cast<std::size_t>(f_skip);
                data += piece;
                size -= piece;
                f_skip -= piece;
                continue;
            }
            // A header may be split between two calls: if one ends after 300 of its bytes, the
            // next call takes the remaining 212.
            const std::size_t piece = size < 512 - f_header_fill ? size : 512 - f_header_fill;
            std::memcpy(f_header + f_header_fill, data, piece);
            f_header_fill += piece;
            data += piece;
            size -= piece;
            if (f_header_fill == 512) {
                f_header_fill = 0;
                start_entry();
            }
        }
    }
    std::int64_t entries() const { return f_entries; }

private:
    void start_entry()
    {
        // Returning with f_left and f_skip still 0 makes feed() read the next block as a header
        // again.
        if (f_header[0] == 0) {
            return; // end blocks
        }
        std::uint64_t size = 0;
        // The size is octal text ended by a character that is no octal digit: "00000000144" gives
        // 1*64 + 4*8 + 4 = 100.
        for (int i = 124; i < 136 && f_header[i] >= '0' && f_header[i] <= '7'; ++i) {
            size = size * 8 + static_cast<std::uint64_t>(f_header[i] - '0');
        }
        // A name that fills all 100 bytes has no terminating NUL, hence the bounded length.
        std::string name(reinterpret_cast<const char*>(f_header),
                         strnlen(reinterpret_cast<const char*>(f_header), 100));
        std::wstring path = f_root + L"\\" + libutf8::utf8_to_wide(name);
        for (wchar_t& c : path) {
            c = c == L'/' ? L'\\' : c;
        }
        ++f_entries;
        const char type = static_cast<char>(f_header[156]);
        if (type == '5') {
            CreateDirectoryW(path.c_str(), nullptr);
        } else if (type == '0' || type == 0) {
            // CreateFileW makes no parent folders, so the archive must list a folder before the
            // files in it.
            f_file =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            // feed() closes a file when f_left drops to 0, which never happens for an empty one.
            if (size == 0) {
                close_file();
            }
        }
        // Content occupies whole 512-byte blocks: a size of 700 pads to 1024, so f_left is 700 and
        // f_skip 324.
        const std::uint64_t padded = (size + 511) / 512 * 512;
        if (type == '0' || type == 0) {
            f_left = size;
            f_skip = padded - size;
        } else {
            // Entries of other types have their content skipped, though they were counted above.
            f_skip = padded;
        }
    }
    void close_file()
    {
        if (f_file != INVALID_HANDLE_VALUE) {
            CloseHandle(f_file);
            f_file = INVALID_HANDLE_VALUE;
        }
    }

    std::wstring f_root;
    unsigned char f_header[512] = {};
    std::size_t f_header_fill = 0;
    std::uint64_t f_left = 0;
    std::uint64_t f_skip = 0;
    HANDLE f_file = INVALID_HANDLE_VALUE;
    std::int64_t f_entries = 0;
};

// Extracts the .tar.gz archive under root; the number of entries, -1 when the archive cannot be opened.
inline std::int64_t extract_minimally(const std::wstring& archive, const std::wstring& root)
{
    HANDLE in = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return -1;
    }
    minimal_extractor extractor(root);
    z_stream stream{};
    // 31 is 15 window bits plus 16, which tells zlib to expect a gzip wrapper.
    inflateInit2(&stream, 31);
    std::vector<unsigned char> input(1 << 20);
    std::vector<unsigned char> output(1 << 20);
    DWORD got = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END && ReadFile(in, input.data(), static_cast<DWORD>(input.size()), &got, nullptr) &&
           got > 0) {
        stream.next_in = input.data();
        stream.avail_in = got;
        // One input chunk can inflate to several output buffers; the output buffer is reused each
        // round because feed() has consumed it by then.
        while (stream.avail_in > 0 && result != Z_STREAM_END) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                break;
            }
            extractor.feed(output.data(), output.size() - stream.avail_out);
        }
        if (result != Z_OK && result != Z_STREAM_END) {
            break;
        }
    }
    inflateEnd(&stream);
    CloseHandle(in);
    return extractor.entries();
}
} // namespace test_support
