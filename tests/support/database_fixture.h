// A package database in a test folder: created with its core package, root and database in that folder.
#pragma once

#include <string>

#include "package_library/database/package_database.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// The core control file the tests create databases with.
inline const char* const kCoreControl = "Architecture: all\nMaintainer: Test Maker <maker@example.com>\n";

// Points the database at folder/admin (root: folder) and creates it.
inline void make_database(package_database& database, const std::string& folder)
{
    write_file(folder + "/core-control", kCoreControl);
    database.set_root_directory(zodu_filename::uri_filename(folder));
    database.set_database_directory(zodu_filename::uri_filename(folder + "/admin"));
    database.create_database(zodu_filename::uri_filename(folder + "/core-control"));
}

} // namespace test_support
