// Repository folders in tests: the index archive a repository maintainer publishes beside the packages.
#pragma once

#include <string>
#include <vector>

class package_database;

namespace test_support {

// Builds the index of the package files of folder into folder/index.tar.gz (replacing it) through the
// database, whose repository list is left empty.
void save_index_of(package_database& database, const std::string& folder);

// The index of folder made anew (as save_index_of(), through a database of a scratch folder) after the package
// files named in dropped were deleted from it.
void index_repository(const std::string& folder, const std::vector<std::string>& dropped = {});

// folder/"<name>_<version>_all.deb": package name at version, holding one file, "<payload>/<name>.txt" with the
// version as its text; returns its path.
std::string build_plain_deb(const std::string& folder, const std::string& name, const std::string& version,
                            const std::string& payload);

} // namespace test_support
