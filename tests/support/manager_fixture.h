// The manager under test: the prefix's cache folder set aside, the controller and main window stood in
// for, the vendor's server on loopback and a program folder of the test's own; the caller holds the
// CTest RESOURCE_LOCK vorlex_programdata.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_app_services.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

class VxTolvaManager;

namespace test_support {

// The cache folder "…\Vorlex\Cache\win32" (Windows path, no trailing '\').
std::string manager_cache_folder();
// Its "core" folder.
std::string manager_core_folder();
// A Windows path with backslashes.
std::string backslashed(std::string path);

class manager_test : public ::testing::Test {
protected:
    manager_test();
    ~manager_test() override;

    // The manager, initialised (which rebuilds the source lists); fails the test when it cannot be.
    VxTolvaManager* start();
    // The program folder (ends in '\').
    std::string program_folder() const { return backslashed(f_program.path()) + "\\"; }
    // A file of the core folder (made when missing).
    void write_core_file(const std::string& name, const std::string& bytes) const;
    std::string core_file(const std::string& name) const { return manager_core_folder() + "\\" + name; }

    folder_set_aside f_aside;
    fake_app_services f_services;
    fake_ui_services f_ui;
    vendor_tree f_vendor;
    temp_dir f_program;
};

} // namespace test_support
