#include "package_library/database/install_target.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/database_fixture.h"

namespace {

using zodu_filename::uri_filename;

class InstallTarget : public test_support::database_test {};

// The message of checked_path()'s refusal, or "" with the path it gives in path.
std::string refusal(package_database& database, const std::string& name, std::string& path)
{
    try {
        path = install_target::checked_path(database, name).to_text(false);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// The root is the test folder and the database its "admin" folder: names that leave the root, and
// names that reach the database in any case, are refused; the others land below the root.
TEST_F(InstallTarget, CheckedPathKeepsNamesInsideTheRootAndOutOfTheDatabase)
{
    const std::string outside = "\" has a name that would place it outside the installation directory; this is not "
                                "allowed and the unpack process must be canceled.";
    const std::string database = "\" has a path that would place it in your administration directory; this is not "
                                 "allowed and the unpack process must be canceled.";
    const std::string root = uri_filename(f_dir.path()).to_text(false);
    struct row {
        std::string name;
        std::string message; // empty: accepted
        std::string path;    // below the root, when accepted
    };
    const std::vector<row> rows = {
        {"../x", "file \"../x" + outside, ""},
        {"/../x", "file \"/../x" + outside, ""},
        {"./../x", "file \"./../x" + outside, ""},
        {"a/../../x", "file \"a/../../x" + outside, ""},
        {"a/..", "file \"a/.." + outside, ""},
        {"a:stream", "file \"a:stream" + outside, ""},
        {"dir./x", "file \"dir./x" + outside, ""},
        {"dir /x", "file \"dir /x" + outside, ""},
        {"a\\..\\..\\x", "file \"a\\..\\..\\x" + outside, ""},
        {"C:x", "file \"C:x" + outside, ""},
        {"//host/share/x", "file \"//host/share/x" + outside, ""},
        {"~/x", "file \"~/x" + outside, ""},
        {"/nul.txt", "file \"/nul.txt" + outside, ""},
        {"/admin/core/x", "file \"" + root + "/admin/core/x" + database, ""},
        {"./ADMIN/core/x", "file \"" + root + "/ADMIN/core/x" + database, ""},
        {"admin", "file \"" + root + "/admin" + database, ""},
        {"/etc/x.conf", "", "/etc/x.conf"},
        {"./a/b", "", "/a/b"},
        {"administrator/x", "", "/administrator/x"},
    };
    for (const row& r : rows) {
        std::string path;
        EXPECT_EQ(refusal(f_db, r.name, path), r.message) << r.name;
        if (r.message.empty()) {
            EXPECT_EQ(path, root + r.path) << r.name;
        }
    }
}

} // namespace
