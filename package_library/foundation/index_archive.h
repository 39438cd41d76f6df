// The library's own index archive ("index.didize"): 1024-byte headers, one per file of a package.
#pragma once

#include <cstdint>

#include "package_library/foundation/file_info.h"

namespace memfile {

// Reads the index entry at pos of the archive's data (size bytes) into info and moves pos past it;
// with content given, a control file's data is loaded from the archive's package path.
// Throws memfile_exception_io, _compatibility or _parameter for bad data or a missing package path.
void read_index_entry(const memory_file& archive, const std::uint8_t* data, std::int64_t size, std::int64_t& pos,
                      memory_file::file_info& info, memory_file* content);

// Appends the entry's header (and long name and link blocks); a control file's data (content_defined)
// is saved beside the index in the package path, its MD5 taken from known_md5 when not null (else
// computed). Throws before appending for values it cannot store.
void append_index_entry(memory_file& archive, const memory_file::file_info& info, memory_file& content,
                        bool content_defined, const unsigned char* known_md5 = nullptr);

} // namespace memfile
