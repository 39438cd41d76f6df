// One file record of a loaded package: where its entry sits in the index archive and its meta data.
#pragma once

#include <cstdint>

#include "package_library/foundation/file_info.h"

namespace didize {

struct didize_file {
    // Offset of the entry's 1024-byte header in the package's index archive.
    std::int64_t index_offset = 0;
    // Reading position of the entry in the data archive of a package file; 0 otherwise.
    std::int64_t data_position = 0;
    // The entry's meta data as it stood when the record was made.
    memfile::memory_file::file_info entry;
};

} // namespace didize
