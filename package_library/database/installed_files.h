// The installed files each package of the database lists, for the checks that keep one package off
// another's files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "package_library/foundation/uri_filename.h"

class package_database;

namespace installed_files {

// A file record's (or a configuration file's) name in the form two names are compared by: without
// leading "./" and "/" and trailing "/", blanks and carriage returns, in the letter case the file system
// ignores (zodu_filename::windows_name_key(): all of Unicode's, not only A to Z).
std::string comparable_name(const std::string& name);

// True for the record types the unpack writes and so the package owns: regular and contiguous files
// and symbolic links. A hard link, a device or a pipe is ignored by the unpack and owns nothing.
bool is_owned_file_type(std::int32_t type);

// comparable_name() of a name below root (relative, as records and members give it) as the file system
// finds it: a segment that may be a short (8.3) alias ("LONG~YXR.TXT") of an existing file or folder
// is taken in the long form it stands for, so that two spellings of one file compare equal. A name that
// cannot be read on disk keeps its form.
std::string name_on_disk(const zodu_filename::uri_filename& root, const std::string& name);

// The installed files (records whose names begin with "/", of the owned types) of every package the
// database has installed or unpacked, each with the names of the packages that list it, by
// name_on_disk(). Packages in except are left out. Throws what loading a package's file index throws.
std::map<std::string, std::set<std::string>> files_by_owner(package_database& manager,
                                                            const std::set<std::string>& except = {});

// The base that a delta package's name and fields ("Version", "X-Delta-BaseVersion"; a missing one counts
// as empty) name, see didize::delta_base_name(); empty for a name that does not end in "-vxdelta". Throws
// the database's errors for a package that is not loaded.
std::string delta_base(package_database& manager, const zodu_filename::uri_filename& package,
                       const std::string& package_name);

// The installed files (of the owned types) and folders of every package but package whose files may be
// on disk (installed, unpacked or in a transaction), by name_on_disk(). A package whose index cannot be
// read is passed over.
std::set<std::string> entries_of_others(package_database& manager, const std::string& package);

// True when the package may take over files of owner: owner is named in its "Replaces" field, or the
// package is a delta of owner (it has "X-Delta-BaseVersion" and delta_base() names owner).
bool may_take_over(package_database& manager, const zodu_filename::uri_filename& package,
                   const std::string& package_name, const std::string& owner);

} // namespace installed_files
