/*
 * Checks where an install item gets its name, fields and status at each load level, and how a
 * package equal to it is found in a list. An item starts empty over the fixture's database and is
 * filled by the first accessor that needs data, so each test records the installed entries it
 * needs before it asks the item anything. A database item reads the installed entry; a repository
 * item first answers from control data held in memory and turns to the database once load() is
 * called.
 */
#include "package_library/database/install_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"

namespace {

using test_support::control_text;
using test_support::database_item;
using test_support::installed_package;
using test_support::record_installed_package;
using test_support::repository_item;
using zodu_filename::uri_filename;

TEST(PackageTypeLabels, GraphLabels)
{
    EXPECT_STREQ(package_type_label(package_type_explicit), "EXPLICIT");
    EXPECT_STREQ(package_type_label(package_type_not_installed), "NOT INSTALLED");
    EXPECT_STREQ(package_type_label(package_type_upgrade_implicit), "UPGRADE IMPLICIT");
    EXPECT_STREQ(package_type_label(package_type_directory), "DIRECTORY");
    // The casts give values without a label, one of them negative; the answer must still be text,
    // as a null pointer would fail EXPECT_STREQ.
    EXPECT_STREQ(package_type_label(static_cast<package_type_t>(14)), "UNKNOWN");
    EXPECT_STREQ(package_type_label(static_cast<package_type_t>(-1)), "UNKNOWN");
}

class InstallItem : public test_support::database_test {};

TEST_F(InstallItem, NewItemIsEmpty)
{
    // Building an item loads nothing: the level is 0 and both control pointers are null until an
    // accessor or load() fills them.
    const install_item_t item = database_item(&f_db, "foo", package_type_explicit);
    EXPECT_EQ(item.get_loaded(), 0);
    EXPECT_FALSE(item.is_unpacked());
    EXPECT_EQ(item.get_upgrade(), -1);
    EXPECT_EQ(item.get_control_data(), nullptr);
    EXPECT_EQ(item.get_control_file(), nullptr);
}

// A repository item keeps status unknown and stays packed until it is loaded through the database;
// then the state of the installed package of its name is its status, while the file itself is still
// to unpack (an upgrade over an unpacked entry must write it).
TEST_F(InstallItem, RepositoryItemSwitchesToItsDatabaseState)
{
    record_installed_package(admin(), {"foo", "Unpacked"});
    test_support::deb_contents contents;
    contents.control = control_text("foo", "2.0");
    const std::string deb = test_support::build_deb(f_dir.path(), "foo_2.0_all.deb", contents);
    auto data = std::make_shared<memfile::memory_file>();
    // Only this in-memory control has Depends; the one packed into the .deb lacks it. The field
    // therefore tells which source answered: present at level 1, gone at level 2.
    test_support::fill(*data, control_text("foo", "2.0", "Depends: bar\n"));
    install_item_t item(&f_db, uri_filename(deb), package_type_available, data);

    EXPECT_EQ(item.get_name(), "foo");
    EXPECT_EQ(item.get_version(), "2.0");
    EXPECT_EQ(item.get_architecture(), "all");
    EXPECT_EQ(item.get_loaded(), 1);
    EXPECT_EQ(item.get_status(), package_state_unknown);
    EXPECT_FALSE(item.is_unpacked());
    EXPECT_TRUE(item.has_field("Depends"));
    EXPECT_EQ(item.get_field("Depends"), "bar");

    item.load(false);
    EXPECT_EQ(item.get_loaded(), 2);
    EXPECT_EQ(item.get_status(), package_state_unpacked);
    EXPECT_FALSE(item.is_unpacked());
    // Level 2 answers through the database: the package file has no Depends.
    EXPECT_FALSE(item.has_field("Depends"));
    EXPECT_EQ(item.get_field("Version"), "2.0");
}

TEST_F(InstallItem, DatabaseItemReadsFieldsAndState)
{
    installed_package installed("foo", "Unpacked");
    installed.control = control_text("foo", "1.5", "Section: utils\n");
    installed.extra_status = "X-Selection: hold\n";
    record_installed_package(admin(), installed);
    install_item_t item = database_item(&f_db, "foo", package_type_unpacked);

    EXPECT_EQ(item.get_version(), "1.5");
    // The get_version() call above did the loading; a database item goes from level 0 to 2 with
    // its first accessor.
    EXPECT_EQ(item.get_loaded(), 2);
    EXPECT_EQ(item.get_status(), package_state_unpacked);
    EXPECT_TRUE(item.is_unpacked());
    EXPECT_EQ(item.get_field("Section"), "utils");
    // The status file answers for what the control file lacks.
    EXPECT_EQ(item.get_field("X-Selection"), "hold");
    // For a field that neither file has, has_field() answers false while get_field() throws, so an
    // optional field has to be asked for before it is read.
    EXPECT_FALSE(item.has_field("Depends"));
    EXPECT_THROW(item.get_field("Depends"), zodu_field::zodu_field_exception_undefined);
}

TEST_F(InstallItem, MissingPackageThrowsFromTheDatabase)
{
    // This line stands outside the assertion because construction must succeed even for an unknown
    // name; the lookup that fails belongs to get_name().
    install_item_t item = database_item(&f_db, "missing", package_type_explicit);
    EXPECT_ANY_THROW(item.get_name());
}

// Issue 17: the accessors after unpacking reset the flag to "database state is unpacked", so the item
// unpacked by this transaction read as not unpacked and a later configure refused it.
TEST_F(InstallItem, AccessorsKeepTheUnpackedFlagOfTheUnpacking)
{
    record_installed_package(admin(), {"foo", "Half-Installed"});
    install_item_t item = database_item(&f_db, "foo", package_type_explicit);
    // The first load has to happen before set_unpacked(): it takes the flag from the database
    // state, and "Half-Installed" gives false, the opposite of what is set next.
    ASSERT_EQ(item.get_name(), "foo");
    ASSERT_FALSE(item.is_unpacked());

    item.set_unpacked(true);
    // The results are dropped on purpose; these calls matter only for what they might do to the
    // flag.
    item.get_version();
    item.get_field("Version");
    item.has_field("Version");
    item.load(false);
    EXPECT_TRUE(item.is_unpacked());
}

TEST_F(InstallItem, CopiesShareTheControlFile)
{
    install_item_t item = repository_item(&f_db, "foo", "1.0");
    // Loads the item before it is copied. Without this both control file pointers could still be
    // null and would compare equal without anything being shared.
    item.get_name();
    const install_item_t copy = item;
    EXPECT_EQ(copy.get_control_file(), item.get_control_file());
    EXPECT_EQ(copy.get_control_data(), item.get_control_data());
}

TEST_F(InstallItem, FindSamePackageKeepsOnlyKeptKindsAndEqualVersions)
{
    install_list_t list;
    for (const package_type_t type : {package_type_available, package_type_installed, package_type_invalid,
                                      package_type_same, package_type_not_installed, package_type_directory}) {
        // Same name and version as the item searched for, so the kind alone keeps these six from
        // matching.
        list.push_back(repository_item(&f_db, "foo", "1.0", type));
    }
    // The next two have a kept kind but fail on one other point each: this one on the version, the
    // following one on the name.
    list.push_back(repository_item(&f_db, "foo", "2.0", package_type_explicit));
    list.push_back(repository_item(&f_db, "fooo", "1.0", package_type_explicit));
    // The item searched for is itself of a kind that is not kept; only the kinds of the list's
    // entries count.
    install_item_t item = repository_item(&f_db, "foo", "1.0", package_type_available);
    EXPECT_EQ(find_same_package(list.begin(), list.end(), item), list.end());

    for (const package_type_t type : {package_type_explicit, package_type_implicit, package_type_configure,
                                      package_type_upgrade, package_type_upgrade_implicit, package_type_downgrade}) {
        // Each round starts from the unmatched list again; otherwise the entries added in the
        // first round would be found in all later ones.
        install_list_t kept = list;
        // "1.0" and "0:1.00" differ as texts but compare equal as versions.
        kept.push_back(repository_item(&f_db, "foo", "0:1.00", type));
        kept.push_back(repository_item(&f_db, "foo", "1.0", type));
        // The list holds 6 + 2 = 8 entries that do not match, at 0 to 7, so the two matches sit at
        // 8 and 9. Getting 8 shows that the first match wins, although only the second has the
        // same version text.
        EXPECT_EQ(find_same_package(kept.begin(), kept.end(), item) - kept.begin(), 8) << package_type_label(type);
    }
}

} // namespace
