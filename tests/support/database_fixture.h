// A package database in a test folder: created with its core package, root and database in that folder.
#pragma once

#include <string>

#include <gtest/gtest.h>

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

// A test with a database made by make_database() in a temporary folder of its own.
class database_test : public ::testing::Test {
protected:
    void SetUp() override { make_database(f_db, f_dir.path()); }
    // The database folder.
    std::string admin() const { return f_dir.file("admin"); }

    temp_dir f_dir;
    package_database f_db;
};

} // namespace test_support
