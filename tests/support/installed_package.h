// Records an installed package in a database folder, as the install leaves it, in a chosen state.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
};

// Writes database_folder/NAME/{control, zodu-status, conffiles, index.didize}; returns the package folder.
std::string record_installed_package(const std::string& database_folder, const installed_package& package);

} // namespace test_support
