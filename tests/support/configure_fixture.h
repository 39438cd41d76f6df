// The configuration tests' fixtures: a database test of package "foo" whose scripts log their calls into one
// file, and the clean-up as the program runs it.
#pragma once

#include <exception>
#include <string>

#include <gtest/gtest.h>

#include "package_library/database/interrupted_transactions.h"
#include "package_library/database/package_database.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// The package files in a folder of their own, the scripts' log beside them, the output captured.
class configure_test : public database_test {
protected:
    // A path below the installation root.
    std::string root(const std::string& name) const { return f_dir.file(name); }
    std::string log() const { return f_debs.file("calls.log"); }
    std::string log_text() const { return file_exists(log()) ? read_file(log()) : ""; }
    // foo's "X-Status" as saved.
    std::string status() const { return saved_field(admin(), "foo", "X-Status"); }

    temp_dir f_debs;
    capture_output f_output;
};

// The clean-up as the program runs it before a transaction (clean_up_packages()), with the entry folder
// deleted as it does; a failure to delete one fails the test.
class entry_deleting_cleanup : public package_cleanup {
public:
    explicit entry_deleting_cleanup(package_database& database) : f_database(database) {}
    void removing(const std::string&, package_state_t) override {}
    void unreadable(const std::string&, const std::exception&) override {}
    void delete_entry(const std::string& package) override
    {
        try {
            f_database.database_directory().joined_with(package).os_unlink_rf(false);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }

private:
    package_database& f_database;
};

} // namespace test_support
