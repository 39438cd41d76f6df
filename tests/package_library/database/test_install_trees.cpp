/*
 * Checks two decisions of the installer: whether an implicit target may join a list of packages,
 * and which of two lists has the higher versions. The first depends on the recorded state,
 * selection and version of the installed package, and on success may turn that package's entry in
 * the same list into an upgrade. It works on what collect_installed_packages() gathered, so the
 * tests call that after changing the records and before asking. The second compares only the two
 * lists given to it, and can be ended early by the database's interrupt check.
 */
#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/didize_interrupt.h"
#include "package_library/database/package_database.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"

namespace {

using test_support::control_text;
using test_support::database_item;
using test_support::installed_package;
using test_support::record_installed_package;
using test_support::repository_item;

class ImplicitTarget : public test_support::database_test {
protected:
    // Records the installed package foo in a state and version (with extra status lines).
    void install_foo(const std::string& state, const std::string& version, const std::string& extra_status = "")
    {
        installed_package foo("foo", state);
        foo.control = control_text("foo", version);
        foo.extra_status = extra_status;
        record_installed_package(admin(), foo);
        // A package recorded again is read again.
        f_db.load_package(zodu_filename::uri_filename("foo"), true);
        // Comes after the forced reload, so that the installer gathers the new record and not the
        // one of an earlier call in the same test.
        f_install.collect_installed_packages();
    }
    // The list: an unrelated installed item, foo's installed entry, the target foo 2.0.
    install_list_t tree_with_target()
    {
        // Only "other" is recorded here. The entry for foo is merely named, which works because
        // items load late; install_foo() must run before the list is used, and its collecting then
        // covers both packages. The target is at index 2, foo's installed entry at 1.
        record_installed_package(admin(), installed_package("other"));
        return {database_item(&f_db, "other", package_type_installed),
                database_item(&f_db, "foo", package_type_installed),
                repository_item(&f_db, "foo", "2.0", package_type_available)};
    }

    // Keeps a pointer to the base class's f_db, which is constructed before this member and
    // destroyed after it.
    didize_install f_install{&f_db};
};

TEST_F(ImplicitTarget, ANameWithoutPackageFolderIsAccepted)
{
    // Nothing records foo in this test, so its missing entry has to count as "not installed" and
    // not as an error.
    install_list_t tree = {repository_item(&f_db, "foo", "2.0")};
    f_install.collect_installed_packages();
    EXPECT_TRUE(f_install.accept_implicit_package(tree, 0));
}

TEST_F(ImplicitTarget, StatesDecideBeforeVersions)
{
    struct row {
        const char* state;
        bool accepted;
    };
    // The first two states leave no unpacked package to upgrade, so the target is accepted as new;
    // the other three are unfinished and refuse it.
    for (const row& r : std::vector<row>{{"Not-Installed", true},
                                         {"Config-Files", true},
                                         {"Unpacked", false},
                                         {"Half-Installed", false},
                                         {"Half-Configured", false}}) {
        // Installed and target version are both 2.0. For an installed package that equality raises
        // a logic_error, as a later test shows, so a plain true or false here means that the state
        // alone decided.
        install_foo(r.state, "2.0");
        // A version equal to the installed one matters only for an installed package.
        install_list_t tree = {repository_item(&f_db, "foo", "2.0")};
        EXPECT_EQ(f_install.accept_implicit_package(tree, 0), r.accepted) << r.state;
    }
}

TEST_F(ImplicitTarget, AnInstalledLowerVersionBecomesAnUpgrade)
{
    install_list_t tree = tree_with_target();
    // A selection other than hold does not stand in the way of the upgrade from 1.0 to 2.0.
    install_foo("Installed", "1.0", "X-Selection: install\n");
    EXPECT_TRUE(f_install.accept_implicit_package(tree, 2));
    EXPECT_EQ(tree[0].get_type(), package_type_installed);
    // Acceptance is written into the list: the installed entry of the same name changes its kind,
    // while the unrelated entry and the target itself keep theirs.
    EXPECT_EQ(tree[1].get_type(), package_type_upgrade);
    EXPECT_EQ(tree[2].get_type(), package_type_available);
}

TEST_F(ImplicitTarget, HeldOrHigherInstalledVersionsAreRefused)
{
    install_list_t tree = tree_with_target();
    // 1.0 is below 2.0, so without the hold this would be an upgrade. The capitals show that the
    // selection is compared without regard to case.
    install_foo("Installed", "1.0", "X-Selection: HOLD\n");
    EXPECT_FALSE(f_install.accept_implicit_package(tree, 2));
    EXPECT_EQ(tree[1].get_type(), package_type_installed);

    install_foo("Installed", "3.0");
    // A new list, since the items of the first one may already have loaded version 1.0. No hold is
    // recorded now, so the refusal comes from 3.0 being above 2.0.
    install_list_t higher = {database_item(&f_db, "foo", package_type_installed), repository_item(&f_db, "foo", "2.0")};
    EXPECT_FALSE(f_install.accept_implicit_package(higher, 1));
    EXPECT_EQ(higher[0].get_type(), package_type_installed);
}

TEST_F(ImplicitTarget, InternalInconsistenciesAreLogicErrors)
{
    // A missing epoch counts as 0, so "0:2.0" and "2.0" are the same version although the texts
    // differ.
    install_foo("Installed", "0:2.0");
    install_list_t same = {repository_item(&f_db, "foo", "2.0")};
    test_support::expect_throw_text<std::logic_error>(
        [&] { f_install.accept_implicit_package(same, 0); },
        "an implicit target with the same version as the installed target was going to be added to the list of "
        "packages to installed; this is an internal error and the code needs to be fixed if it ever happens");

    // 3.0 is above the installed 2.0, so an upgrade is due, but the list has no installed entry of
    // foo that could be turned into one.
    install_list_t without_entry = {repository_item(&f_db, "foo", "3.0")};
    test_support::expect_throw_text<std::logic_error>(
        [&] { f_install.accept_implicit_package(without_entry, 0); },
        "an implicit target cannot upgrade an existing package if that package does not exist in the f_packages "
        "vector; this is an internal error and the code needs to be fixed if it ever happens");
}

class CompareTrees : public test_support::database_test {
protected:
    // A tree of kept items "name=version" (explicit) and one invalid "other" item.
    install_list_t tree(const std::vector<std::pair<std::string, std::string>>& items)
    {
        // Stays at index 0, ahead of the kept items, where a test can replace it; being invalid,
        // it must never influence a result.
        install_list_t list = {repository_item(&f_db, "other", "9.0", package_type_invalid)};
        for (const auto& item : items) {
            list.push_back(repository_item(&f_db, item.first, item.second, package_type_implicit));
        }
        return list;
    }

    didize_install f_install{&f_db};
};

TEST_F(CompareTrees, TheSignOfTheCommonVersions)
{
    struct row {
        std::vector<std::pair<std::string, std::string>> candidate;
        std::vector<std::pair<std::string, std::string>> best;
        // 1 when a shared package is higher in the candidate and none is lower, -1 for the
        // reverse, 0 when they disagree, are equal or no name is shared.
        int result;
    };
    const std::vector<row> rows = {
        {{}, {{"a", "1.0"}}, 0},
        {{{"a", "2.0"}}, {{"a", "1.0"}}, 1},
        {{{"a", "1.0"}}, {{"a", "2.0"}}, -1},
        {{{"a", "1.0"}, {"b", "3"}}, {{"a", "1.0"}, {"c", "1"}}, 0},     // only absent packages differ
        {{{"a", "2.0"}, {"b", "1.0"}}, {{"a", "1.0"}, {"b", "2.0"}}, 0}, // one higher, one lower
        {{{"a", "2.0"}, {"b", "2.0"}}, {{"a", "1.0"}, {"b", "1.0"}}, 1},
        {{{"a", "1.0"}, {"b", "2.0"}}, {{"a", "1.0"}, {"b", "1.0"}}, 1}, // an equal pair changes nothing
        {{{"a", "1.0"}}, {{"a", "1.0"}}, 0},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An empty row becomes a list without any item; tree() would still have put "other" into
        // it.
        install_list_t candidate = rows[i].candidate.empty() ? install_list_t() : tree(rows[i].candidate);
        install_list_t best = tree(rows[i].best);
        EXPECT_EQ(f_install.compare_trees(candidate, best), rows[i].result) << "row " << i;
    }
}

TEST_F(CompareTrees, ItemsOfOtherKindsDoNotCount)
{
    install_list_t candidate = tree({{"a", "1.0"}});
    install_list_t best = tree({{"a", "1.0"}});
    // A higher "other" (invalid on both sides) and an available a 5.0 in the candidate are ignored.
    candidate[0] = repository_item(&f_db, "other", "10.0", package_type_invalid);
    candidate.push_back(repository_item(&f_db, "a", "5.0", package_type_available));
    // If this installed 0.5 counted, the candidate's 1.0 would be higher and the result 1 instead
    // of 0.
    best.push_back(repository_item(&f_db, "a", "0.5", package_type_installed));
    EXPECT_EQ(f_install.compare_trees(candidate, best), 0);
    // Every kept kind takes part.
    for (const package_type_t type : {package_type_explicit, package_type_configure, package_type_upgrade,
                                      package_type_upgrade_implicit, package_type_downgrade}) {
        // The last candidate item is a 5.0. Once its kind is a kept one it is compared with the
        // 1.0 in best and gives 1, although the candidate also holds an equal a 1.0. The implicit
        // kind is missing from the loop because tree() already uses it.
        candidate.back().set_type(type);
        EXPECT_EQ(f_install.compare_trees(candidate, best), 1) << package_type_label(type);
    }
}

struct stop_now : didize::didize_interrupt {
    // Asks for a stop at the very first check, so no amount of comparing is needed to reach it.
    bool stop_requested() override { return true; }
};

TEST_F(CompareTrees, AskTheStopCheckAndPassOnBadVersions)
{
    install_list_t candidate = tree({{"a", "1.0"}});
    install_list_t best = tree({{"a", "1.0"}});
    stop_now stop;
    f_db.set_interrupt_check(&stop);
    // The lists are equal and would give 0, so the exception can only come from the stop check.
    EXPECT_THROW(f_install.compare_trees(candidate, best), didize::didize_exception_stop);
    // The check is a local object while the database belongs to the fixture, so the pointer must
    // be taken back before it dangles; the comparison below would otherwise stop too.
    f_db.set_interrupt_check(nullptr);

    // The list can be built with this malformed version; it is rejected only when compare_trees()
    // has to compare it, and the exception reaches the caller instead of counting as equal.
    install_list_t bad = tree({{"a", "1.0:x:"}});
    EXPECT_THROW(f_install.compare_trees(bad, best), zodu_util::zodu_util_exception_invalid);
}

} // namespace
