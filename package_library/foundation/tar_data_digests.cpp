/*
 * Computes an MD5 digest for each tar entry's data while the archive streams through in pieces of
 * any size. read() collects a header, start_entry() derives the data and padding lengths from it,
 * and end_data() stores the digest under the data's offset and size, where find() looks it up. An
 * unusable size stops all further reading, but digests already stored can still be found.
 */
#include "package_library/foundation/tar_data_digests.h"

#include <algorithm>
#include <cstring>

#include "package_library/foundation/tar_format.h"

namespace memfile {

namespace {

// Entries of these types carry no data, whatever their size field says.
bool carries_no_data(unsigned char type)
{
    return type >= '1' && type <= '6';
}

// The size field: octal digits after blanks, or base-256 when its first byte has the high bit set; -1
// when it holds neither.
std::int64_t size_field(const unsigned char* field)
{
    std::int64_t size = 0;
    if ((field[0] & 0x80) != 0) {
        for (int i = 1; i < 12; ++i) {
            // Checked before the shift: up to 2^54, another eight bits still fit in 63.
            if (size > (std::int64_t{1} << 54)) {
                return -1;
            }
            size = size << 8 | field[i];
        }
        return size;
    }
    int i = 0;
    while (i < 12 && (field[i] == ' ' || field[i] == '\0')) {
        ++i;
    }
    for (; i < 12 && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Octal "1750" becomes 1000.
        size = size * 8 + (field[i] - '0');
    }
    return size;
}

} // namespace

void tar_data_digests::read(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0 && !f_lost) {
        if (f_data_left > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(f_data_left, count));
            f_md5.add(bytes, piece);
            bytes += piece;
            count -= piece;
            f_position += piece;
            f_data_left -= piece;
            // The digest is stored with the last data byte, without waiting for the padding.
            if (f_data_left == 0) {
                end_data();
            }
            continue;
        }
        if (f_padding_left > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(f_padding_left, count));
            bytes += piece;
            count -= piece;
            f_position += piece;
            f_padding_left -= piece;
            continue;
        }
        // A header may be split over several calls, so f_header_fill carries over between them.
        const std::size_t piece = std::min(count, sizeof f_header - f_header_fill);
        std::memcpy(f_header + f_header_fill, bytes, piece);
        f_header_fill += piece;
        bytes += piece;
        count -= piece;
        f_position += piece;
        if (f_header_fill == sizeof f_header) {
            f_header_fill = 0;
            start_entry();
        }
    }
}

void tar_data_digests::start_entry()
{
    if (carries_no_data(f_header[156])) {
        return;
    }
    const std::int64_t size = size_field(f_header + 124);
    if (size < 0) {
        // Without the size, the place of the next header is unknown.
        f_lost = true;
        return;
    }
    if (size == 0) {
        return;
    }
    // The header is already counted in f_position, so this is the offset of the first data byte.
    f_data_offset = f_position;
    f_data_size = size;
    f_data_left = size;
    // With 512-byte blocks, 1000 bytes need 24 of padding; the outer remainder turns a full block
    // into 0 for sizes such as 1024.
    f_padding_left = (tar_block_size - size % tar_block_size) % tar_block_size;
    f_md5.start();
}

void tar_data_digests::end_data()
{
    digested_data data{f_data_offset, f_data_size, {}};
    f_md5.digest(data.digest);
    f_digests.push_back(data);
}

bool tar_data_digests::find(std::int64_t offset, std::int64_t size, unsigned char digest[16]) const
{
    // Binary search works because digests are appended in stream order, with rising offsets.
    const auto found = std::lower_bound(f_digests.begin(), f_digests.end(), offset,
                                        [](const digested_data& data, std::int64_t at) { return data.offset < at; });
    if (found == f_digests.end() || found->offset != offset || found->size != size) {
        return false;
    }
    std::memcpy(digest, found->digest, sizeof found->digest);
    return true;
}

} // namespace memfile
