// Repository folders in tests: the index archive a repository maintainer publishes beside the packages.
#pragma once

#include <string>

class package_database;

namespace test_support {

// Builds the index of the package files of folder into folder/index.tar.gz (replacing it) through the
// database, whose repository list is left empty.
void save_index_of(package_database& database, const std::string& folder);

} // namespace test_support
