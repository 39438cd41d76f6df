// The MD5 of every entry's data in a tar archive, computed as the archive's bytes come by in order (as a
// reader of its decompression) and looked up later by the data's place in the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package_library/foundation/decompressed_pieces.h"
#include "package_library/foundation/md5.h"

namespace memfile {

// Follows the headers by their size and type fields only (no checks): a place it got wrong is never
// asked for, as the digest of a place is the digest of its bytes whatever led there.
class tar_data_digests : public decompressed_reader {
public:
    void read(const std::uint8_t* bytes, std::size_t count) override;
    // The digest of the size bytes at offset into digest (16 bytes), when a header's data lay exactly
    // there; false otherwise.
    bool find(std::int64_t offset, std::int64_t size, unsigned char digest[16]) const;

private:
    struct digested_data {
        std::int64_t offset;
        std::int64_t size;
        unsigned char digest[16];
    };

    void start_entry();
    void end_data();

    std::int64_t f_position = 0;
    unsigned char f_header[512] = {};
    std::size_t f_header_fill = 0;
    // Data of the current header left to digest, then its padding to skip.
    std::int64_t f_data_left = 0;
    std::int64_t f_padding_left = 0;
    std::int64_t f_data_offset = 0;
    std::int64_t f_data_size = 0;
    md5_context f_md5;
    // In the order of the archive, so by offset.
    std::vector<digested_data> f_digests;
    // A size that cannot be followed ends the walk.
    bool f_lost = false;
};

} // namespace memfile
