// Records an installed package in a database folder, as the install leaves it, in a chosen state.
#pragma once

#include <string>
#include <utility>
#include <vector>

class package_database;

namespace test_support {

struct installed_package {
    installed_package(std::string package_name, std::string package_state = "Installed")
        : name(std::move(package_name)), state(std::move(package_state))
    {
    }

    std::string name;
    // The "X-Status" text.
    std::string state = "Installed";
    // The "control" file; empty: control_text(name).
    std::string control;
    // Further status lines after "X-Status".
    std::string extra_status;
    // The "conffiles" file; none when empty.
    std::string conffiles;
    // Names of installed files ("/usr/x"), recorded in "index.didize" only.
    std::vector<std::string> data_files;
    // Names of installed folders ("/usr/"), recorded after the files as directory entries.
    std::vector<std::string> data_folders;
};

// Writes database_folder/NAME/{control, zodu-status, conffiles, index.didize}; returns the package folder.
std::string record_installed_package(const std::string& database_folder, const installed_package& package);

// Installs a package file without the install transaction: its database entry as the package loader
// makes it (control-archive files, "index.didize", "data.tar"), "zodu-status" with the state, and its
// data tree extracted by dpkg-deb under the database's root. Returns the package's name; fails the test
// when a step fails.
std::string install_deb_by_hand(package_database& database, const std::string& deb,
                                const std::string& state = "Installed");

} // namespace test_support
