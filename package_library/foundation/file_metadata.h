// The file meta data text ("filesmetadata"): one line per file with its type, mode, owner, date and devices.
#pragma once

#include <cstdint>

#include "package_library/foundation/file_info.h"

namespace memfile {

// Reads the next meta data line at pos of file into info (no content), moving pos past it; false at
// the end. Throws memfile_exception_invalid for a malformed line (number errors keep their kinds).
bool read_meta_entry(memory_file& file, std::int64_t& pos, memory_file::file_info& info);

} // namespace memfile
