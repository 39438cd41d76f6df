// The installed files each package of the database lists, for the checks that keep one package off
// another's files.
#pragma once

#include <map>
#include <set>
#include <string>

#include "package_library/foundation/uri_filename.h"

class package_database;

namespace installed_files {

// A file record's (or a configuration file's) name in the form two names are compared by: without
// leading "./" and "/" and trailing "/", blanks and carriage returns, ASCII letters lower-cased (the file
// system ignores case).
std::string comparable_name(const std::string& name);

// The installed files (records whose names begin with "/"; folders excluded) of every package the
// database has installed or unpacked, each with the names of the packages that list it. Packages in
// except are left out. Throws what loading a package's file index throws.
std::map<std::string, std::set<std::string>> files_by_owner(package_database& manager,
                                                            const std::set<std::string>& except = {});

// The base that a delta package's name and fields ("Version", "X-Delta-BaseVersion"; a missing one counts
// as empty) name, see didize::delta_base_name(); empty for a name that does not end in "-vxdelta". Throws
// the database's errors for a package that is not loaded.
std::string delta_base(package_database& manager, const zodu_filename::uri_filename& package,
                       const std::string& package_name);

// True when the package may take over files of owner: owner is named in its "Replaces" field, or the
// package is a delta of owner (it has "X-Delta-BaseVersion" and delta_base() names owner).
bool may_take_over(package_database& manager, const zodu_filename::uri_filename& package,
                   const std::string& package_name, const std::string& owner);

} // namespace installed_files
