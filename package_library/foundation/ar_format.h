// The ar archive format: the 60-byte member headers that follow the "!<arch>\n" magic.
#pragma once

#include <cstdint>

#include "package_library/foundation/file_info.h"

namespace memfile {

inline constexpr std::int64_t ar_header_size = 60;

// Reads the member header at pos of size bytes of data into info and moves pos past it; throws
// memfile_exception_compatibility for an odd pos and memfile_exception_io for a bad header.
void read_ar_header(const std::uint8_t* data, std::int64_t size, std::int64_t& pos, memory_file::file_info& info);

// Appends a member header and the whole content of data (padded to an even size) to archive; a name
// over 15 characters throws memfile_exception_parameter and leaves the archive unchanged.
void append_ar_entry(memory_file& archive, const memory_file::file_info& info, memory_file& data);

} // namespace memfile
