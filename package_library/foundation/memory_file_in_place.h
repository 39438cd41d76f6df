// Saving a memory file straight into its target, for writers that keep their own copy of what they
// overwrite (the install's backups) and so need no temporary copy renamed into place; and the one save
// that replaces a small file whole, for the files a killed run must never leave half written.
#pragma once

#include <cstdint>

#include "package_library/foundation/memory_file.h"

namespace memfile {

// Writes the data into the direct name (created, or truncated and rewritten; one that cannot be opened
// is deleted and made again), creating missing folders when asked. Data held in a backing file of its
// own goes through memory_file::save_file(), whose rename costs no copy. A failed write leaves what was
// written (the caller's copy restores it); throws memfile_exception_io as save_file() does.
void save_in_place(memory_file& data, const zodu_filename::uri_filename& name, bool create_folders);

// save_in_place() for size bytes held by the caller (a view of an archive's data, say); a name that is
// not direct throws memfile_exception_undefined.
void write_in_place(const std::uint8_t* bytes, std::int64_t size, const zodu_filename::uri_filename& name,
                    bool create_folders);

// Writes size bytes held by the caller into a direct name where no file exists yet, in a folder that
// exists, and with standard_access gives it the standard access list as it is created
// (zodu_compatibility::standard_file_security()). False, with nothing written, when a file of that name
// exists (in any letter case), no list can be made or the file cannot be created: the caller then backs
// the target up and uses write_in_place(). A failed write deletes the new file and throws
// memfile_exception_io. Threads may write different names at once.
bool write_new_file(const std::uint8_t* bytes, std::int64_t size, const zodu_filename::uri_filename& name,
                    bool standard_access);

// Copies the bytes of the file source into the direct name destination (created, or truncated and
// rewritten; one that cannot be opened is deleted and made again) through a buffer, never holding the
// file in memory. Throws memfile_exception_io when source cannot be opened or read or destination
// cannot be made or written (what was written stays).
void copy_file(const zodu_filename::uri_filename& source, const zodu_filename::uri_filename& destination);

// Writes size bytes held by the caller into a new file beside the direct name (the name with ".new"
// appended, in a folder that exists), then moves it over the name in one step: a reader, or a run
// killed meanwhile, finds the old file or the new one whole, never a part of either (a run killed before
// the move leaves the new file beside it, for the next save to replace). Throws memfile_exception_io
// when either step fails, with the name as it was and the new file deleted.
void write_replacing(const std::uint8_t* bytes, std::int64_t size, const zodu_filename::uri_filename& name);

} // namespace memfile
