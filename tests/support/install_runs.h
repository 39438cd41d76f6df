// Install transactions in tests: one package unpacked in a transaction of its own, and the status
// fields as the database folder holds them on disk.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "tests/support/logging_script.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Adds the package file as the explicit item 0 (with the database entry upgraded, when given, as
// item 1 it replaces), makes it the installation order and answers unpack().
inline std::int32_t unpack_one(package_database& database, didize_install& install, const std::string& package_file,
                               const std::string& upgraded = "")
{
    install.add_package(package_file);
    if (!upgraded.empty()) {
        install.packages().emplace_back(&database, zodu_filename::uri_filename(upgraded), package_type_upgrade);
        install.packages()[0].set_upgrade(1);
    }
    install.sorted_packages() = {0};
    return install.unpack();
}

// A fresh installation (or an upgrade of the entry upgraded) of the package file in a transaction of its
// own, configured at once; true when both steps succeeded. The database must be locked.
inline bool install_and_configure(package_database& database, const std::string& package_file,
                                  const std::string& upgraded = "")
{
    didize_install install(&database);
    const std::int32_t index = unpack_one(database, install, package_file, upgraded);
    return index >= 0 && install.configure(index);
}

// The value of the field in admin/NAME/zodu-status as saved ("" when the field or the file is missing).
inline std::string saved_field(const std::string& admin, const std::string& name, const std::string& field)
{
    const std::string path = admin + "/" + name + "/zodu-status";
    if (!file_exists(path)) {
        return "";
    }
    const std::string text = "\n" + read_file(path);
    const std::size_t at = text.find("\n" + field + ": ");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + field.size() + 3;
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace test_support
