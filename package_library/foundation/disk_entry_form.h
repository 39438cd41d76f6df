// What a name is on disk: missing, a plain file or folder, or a reparse point (a link or junction);
// and the long form of a name MS-Windows may also know by its short (8.3) alias.
#pragma once

#include <string>

#include "package_library/foundation/uri_filename.h"

namespace zodu_filename {

enum class disk_entry_kind { missing, plain, reparse_point };

// The kind of the entry the "file" name names. A query that fails for another reason than a missing
// file or folder throws zodu_filename_exception_io (the name cannot be vouched for).
disk_entry_kind disk_entry_of(const uri_filename& name);

// The long path of an existing "file" name, each short alias replaced by the name it stands for
// (GetLongPathNameW), as UTF-8 text with "/" separators; throws zodu_filename_exception_io when the
// system cannot give it.
std::string long_path_of(const uri_filename& name);

// The stored (long) name of the last segment of an existing "file" name, as the folder lists it; throws
// zodu_filename_exception_io when it cannot be read.
std::string stored_name_of(const uri_filename& name);

} // namespace zodu_filename
