// Items of an install list for tests: repository candidates made from control text, and database entries.
#pragma once

#include <memory>
#include <string>

#include "package_library/database/install_item.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/memory_file_bytes.h"

namespace test_support {

// A repository item of name and version (control_text() plus extra lines) read from control data in
// memory; its file name is "repo/NAME_VERSION_all.deb".
inline install_item_t repository_item(package_database* database, const std::string& name, const std::string& version,
                                      package_type_t type = package_type_available, const std::string& extra_lines = "")
{
    auto data = std::make_shared<memfile::memory_file>();
    fill(*data, control_text(name, version, extra_lines));
    return install_item_t(database, zodu_filename::uri_filename("repo/" + name + "_" + version + "_all.deb"), type,
                          data);
}

// A control file text with the required fields of that architecture, then extra lines.
inline std::string control_text_of(const std::string& package, const std::string& version,
                                   const std::string& architecture, const std::string& extra_lines = "")
{
    return "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + architecture +
           "\nMaintainer: Test Maker <maker@example.com>\nDescription: a test package\n" + extra_lines;
}

// A database entry: the item of an installed package folder's bare name.
inline install_item_t database_item(package_database* database, const std::string& name, package_type_t type)
{
    return install_item_t(database, zodu_filename::uri_filename(name), type);
}

} // namespace test_support
