// Saving a memory file straight into its target, for writers that keep their own copy of what they
// overwrite (the install's backups) and so need no temporary copy renamed into place.
#pragma once

#include "package_library/foundation/memory_file.h"

namespace memfile {

// Writes the data into the direct name (created, or truncated and rewritten; one that cannot be opened
// is deleted and made again), creating missing folders when asked. Data held in a backing file of its
// own goes through memory_file::save_file(), whose rename costs no copy. A failed write leaves what was
// written (the caller's copy restores it); throws memfile_exception_io as save_file() does.
// With standard_access, a file that did not exist is created with the standard access list
// (zodu_compatibility::standard_file_security()) in the same call: true then, false when the caller
// must still set it (an existing file, data saved through save_file(), no list).
bool save_in_place(memory_file& data, const zodu_filename::uri_filename& name, bool create_folders,
                   bool standard_access = false);

} // namespace memfile
