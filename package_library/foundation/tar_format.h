// The tar archive format: ustar headers with the GNU long names and links, pax headers read.
#pragma once

#include <cstdint>

#include "package_library/foundation/file_info.h"

namespace memfile {

inline constexpr std::int64_t tar_block_size = 512;
// Sizes and times must stay below this: 11 octal digits.
inline constexpr std::int64_t tar_number_limit = std::int64_t{1} << 33;

// Reads the entry at pos (its GNU long link, long name and pax blocks first) into info, leaving pos at
// its content; false at the end blocks. Throws memfile_exception_io or _compatibility for bad data.
bool read_tar_entry(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, memory_file::file_info& info);

// Appends the entry (after a long-link and a long-name entry when its names need them) with the whole
// content of data for the types that carry data. A value that cannot be stored throws and leaves the
// archive unchanged.
void append_tar_entry(memory_file& archive, const memory_file::file_info& info, memory_file& data);

// The header checksum: the sum of the 512 bytes, taken signed or unsigned, with the checksum field as blanks.
std::int64_t tar_checksum(const std::uint8_t* block, bool signed_bytes);

} // namespace memfile
