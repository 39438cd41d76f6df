/*
 * Checks the installer's package list: storing options, adding and finding items, drawing up the
 * summary and choosing the entry that receives a status. No installation runs; the tests add paths
 * with add_package() or push prepared items into packages(), which gives access to the installer's
 * own list. Types and upgrade marks that a case needs are set by hand. Items load their data late,
 * so order matters where a test checks that nothing was loaded or needs an entry loaded
 * beforehand.
 */
#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::database_item;
using test_support::installed_package;
using test_support::record_installed_package;
using test_support::repository_item;
using zodu_filename::uri_filename;

class DidizeInstall : public test_support::database_test {
protected:
    // Declared before the installer, so output is already captured while the installer is
    // constructed and still is when it is destroyed.
    test_support::capture_output f_output;
    // The installer keeps a pointer to the base class's database, which is constructed earlier and
    // destroyed later.
    didize_install f_install{&f_db};
};

TEST_F(DidizeInstall, StartsEmpty)
{
    EXPECT_TRUE(f_install.packages().empty());
    EXPECT_TRUE(f_install.install_summary().empty());
    EXPECT_EQ(f_install.get_manager(), &f_db);
}

TEST_F(DidizeInstall, OptionsReadTheDefaultUntilSet)
{
    EXPECT_EQ(f_install.get_option(8, 0), 0);
    EXPECT_EQ(f_install.get_option(8, 5), 5);
    f_install.set_option(8, 0);
    // A stored 0 counts as set: the default of 5 must no longer show through.
    EXPECT_EQ(f_install.get_option(8, 5), 0);
    f_install.set_option(8, 1);
    f_install.set_option(8, 3);
    // The later of two values wins; they are not combined.
    EXPECT_EQ(f_install.get_option(8, 0), 3);
    // Any number is stored, also those no operation reads.
    f_install.set_option(10, 1);
    f_install.set_option(-4, 7);
    EXPECT_EQ(f_install.get_option(10, 0), 1);
    EXPECT_EQ(f_install.get_option(-4, 0), 7);
    EXPECT_EQ(f_install.get_option(17, -1), -1);
}

TEST_F(DidizeInstall, AddingTheSamePathTwiceKeepsOneItem)
{
    f_install.add_package("C:/downloads/foo_1.0_all.deb");
    f_install.add_package("C:/downloads/foo_1.0_all.deb");
    f_install.add_package("bar");
    // Three calls give two items, because the repeated path is recognised and dropped without a
    // message.
    ASSERT_EQ(f_install.packages().size(), 2u);
    const install_item_t& item = f_install.packages()[0];
    EXPECT_EQ(item.get_type(), package_type_explicit);
    EXPECT_EQ(item.get_filename().to_text(false), "C:/downloads/foo_1.0_all.deb");
    // Adding a path does not read the package: nothing is loaded and there is no control data yet.
    EXPECT_EQ(item.get_loaded(), 0);
    EXPECT_EQ(item.get_upgrade(), -1);
    EXPECT_EQ(item.get_control_data(), nullptr);
    EXPECT_TRUE(f_output.messages().empty());
}

TEST_F(DidizeInstall, APathOfAnotherKindIsReportedAndNotAdded)
{
    f_install.add_package("C:/downloads");
    // Changing the type by hand sets up the clash without a real directory. The second call then
    // finds the same path on an item that is not explicit.
    f_install.packages()[0].set_type(package_type_directory);
    f_install.add_package("C:/downloads");
    ASSERT_EQ(f_install.packages().size(), 1u);
    ASSERT_EQ(f_output.messages().size(), 1u);
    const zodu_output::message_t& message = f_output.messages()[0];
    EXPECT_EQ(message.get_text(),
              "package \"C:/downloads\" defined twice on your command line using two different paths.");
    EXPECT_EQ(message.get_level(), zodu_output::level_error);
    EXPECT_EQ(message.get_module(), zodu_output::module_validate_installation);
    EXPECT_EQ(message.get_package_name(), "C:/downloads");
    EXPECT_EQ(message.get_action(), "install-validation");
    EXPECT_EQ(f_output.error_count(), 1u);
}

TEST_F(DidizeInstall, FindByFilenameComparesComposedTextsWithoutLoading)
{
    f_install.add_package("C:/a/foo_1.0_all.deb");
    f_install.add_package("bar");
    auto& list = f_install.packages();
    // The search returns an iterator, and subtracting begin() gives the position in the list.
    EXPECT_EQ(f_install.find_package_by_path(uri_filename("bar")) - list.begin(), 1);
    EXPECT_EQ(f_install.find_package_by_path(uri_filename("C:/a/foo_1.0_all.deb")) - list.begin(), 0);
    // Letter case counts, even though Windows itself would treat both paths as the same file.
    EXPECT_EQ(f_install.find_package_by_path(uri_filename("C:/a/FOO_1.0_all.deb")), list.end());
    EXPECT_EQ(f_install.find_package_by_path(uri_filename("baz")), list.end());
    // Finding by path must leave the items unloaded, in contrast to finding by name.
    EXPECT_EQ(list[0].get_loaded(), 0);
    EXPECT_EQ(list[1].get_loaded(), 0);
}

TEST_F(DidizeInstall, FindByNameLoadsInListOrder)
{
    auto& list = f_install.packages();
    list.push_back(repository_item(&f_db, "foo", "1.0"));
    list.push_back(repository_item(&f_db, "bar", "1.0"));
    list.push_back(repository_item(&f_db, "bar", "2.0"));
    // Two items are called "bar", at positions 1 and 2; the first in list order is returned
    // whatever its version.
    EXPECT_EQ(f_install.find_by_name("bar") - list.begin(), 1);
    EXPECT_EQ(f_install.find_by_name("Bar"), list.end());
    EXPECT_EQ(f_install.package_name_at(2), "bar");
    // The list has three items, so 3 is the first position past the end.
    EXPECT_THROW(f_install.package_name_at(3), std::out_of_range);
}

// An explicit package upgrading an installed one gives one row; the installed entry gives none.
TEST_F(DidizeInstall, SummaryRowsOfExplicitAndImplicitItems)
{
    // The installed "foo" must be on record, since the database item below reads its data from
    // there.
    record_installed_package(admin(), installed_package("foo"));
    auto& list = f_install.packages();
    list.push_back(repository_item(&f_db, "foo", "2.0", package_type_explicit));
    list.push_back(database_item(&f_db, "foo", package_type_upgrade));
    list.push_back(repository_item(&f_db, "bar", "1.1", package_type_implicit));
    list.push_back(repository_item(&f_db, "bar", "1.2", package_type_available));
    list.push_back(repository_item(&f_db, "baz", "1.0", package_type_invalid));
    list.push_back(repository_item(&f_db, "qux", "1.0", package_type_same));
    // The marks are set by hand because no validation runs here: 1 for the new "foo", 0 for the
    // installed one.
    list[0].set_upgrade(1);
    list[1].set_upgrade(0);

    const std::vector<install_summary_t> summary = f_install.install_summary();
    // Six items give two rows. The explicit and the implicit item appear; the upgrade, available,
    // invalid and same ones are left out.
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].f_package_name, "foo");
    EXPECT_EQ(summary[0].f_version, "2.0");
    EXPECT_EQ(summary[0].f_package_type, 1);
    EXPECT_TRUE(summary[0].f_upgrade);
    EXPECT_EQ(summary[1].f_package_name, "bar");
    EXPECT_EQ(summary[1].f_version, "1.1");
    EXPECT_EQ(summary[1].f_package_type, 2);
    // No mark was set on "bar", and an unset mark must not read as an upgrade.
    EXPECT_FALSE(summary[1].f_upgrade);
}

// The entry written is the config-files item's, else the replaced item's, else the new item's name.
TEST_F(DidizeInstall, PackageStatusGoesToTheFirstGivenEntry)
{
    // All three entries start in the same state, so any change shows which entry was written.
    for (const char* name : {"new", "old", "conf"}) {
        record_installed_package(admin(), installed_package(name, "Not-Installed"));
    }
    install_item_t fresh = repository_item(&f_db, "new", "1.0", package_type_explicit);
    install_item_t old = database_item(&f_db, "old", package_type_upgrade);
    install_item_t conf = database_item(&f_db, "conf", package_type_not_installed);
    // The unpack steps work on loaded entries.
    old.get_name();
    conf.get_name();
    // The new item comes from a repository file, so the database entry of the same name is loaded
    // separately.
    f_db.load_package(uri_filename("new"), false);
    const auto state_of = [this](const char* name) {
        // A new database object has nothing cached, so the state it returns was really written to
        // disk.
        package_database reread;
        reread.set_database_directory(uri_filename(admin()));
        return reread.package_state(uri_filename(name));
    };

    // Both other items are given, and the config-files one wins: "conf" changes while "old" stays
    // as it was.
    f_install.set_package_status(fresh, &old, &conf, "Half-Installed");
    EXPECT_EQ(state_of("conf"), package_state_half_installed);
    EXPECT_EQ(state_of("old"), package_state_not_installed);

    f_install.set_package_status(fresh, &old, nullptr, "Unpacked");
    EXPECT_EQ(state_of("old"), package_state_unpacked);
    EXPECT_EQ(state_of("new"), package_state_not_installed);

    // With both pointers null the new item's own name decides. The final check shows that "conf"
    // still has its state from the first call.
    f_install.set_package_status(fresh, nullptr, nullptr, "Half-Configured");
    EXPECT_EQ(state_of("new"), package_state_half_configured);
    EXPECT_EQ(state_of("conf"), package_state_half_installed);
}

} // namespace
