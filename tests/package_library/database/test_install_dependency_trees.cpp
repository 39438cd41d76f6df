/*
 * Runs the dependency step of a validation over lists built in memory and checks which candidate
 * packages it selects, rejects or leaves alone. The tests fill a transaction's packages(), collect
 * the installed packages, let the transaction work out its trees, and compare the kinds left on
 * the items with the captured errors and warnings. The fixture's helpers share f_transaction, and
 * some tests build a further transaction over the same database. The later tests bound the cost:
 * the number of trees, repeated visits and the depth of the walk.
 */
#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"

namespace {

using test_support::control_text;

// Lists built in memory as validation leaves them before its dependency step: the explicit packages
// (control data standing for their .deb files), the database entries, then the repository candidates.
class DependencyTrees : public test_support::database_test {
protected:
    // Explicit items are made by the same helper as candidates, which is why the messages below
    // name app as repo/app_1.0_all.deb.
    void add(const std::string& name, const std::string& version, package_type_t type, const std::string& extra = "")
    {
        f_transaction->packages().push_back(test_support::repository_item(&f_db, name, version, type, extra));
    }
    void add_installed(const std::string& name, const std::string& version, const std::string& state = "Installed",
                       const std::string& extra = "")
    {
        test_support::installed_package package(name, state);
        package.control = control_text(name, version, extra);
        test_support::record_installed_package(admin(), package);
        // Only the state "Unpacked" gives another kind; any other state is listed as installed, so
        // a test with a new state must extend this choice.
        const package_type_t type = state == "Unpacked" ? package_type_unpacked : package_type_installed;
        f_transaction->packages().push_back(test_support::database_item(&f_db, name, type));
    }
    // Step 7 of the validation over the list.
    void validate_dependencies()
    {
        // The installed packages are collected before the trees are worked out; tests that use
        // their own transaction keep the same order.
        f_transaction->collect_installed_packages();
        f_transaction->validate_dependencies();
    }
    // "name version KIND" of each item, in list order.
    std::vector<std::string> roles()
    {
        std::vector<std::string> result;
        for (install_item_t& item : f_transaction->packages()) {
            // A directory has no package name or version to ask for, so only its kind is listed.
            if (item.get_type() == package_type_directory) {
                result.push_back(package_type_label(item.get_type()));
                continue;
            }
            result.push_back(item.get_name() + " " + item.get_version() + " " + package_type_label(item.get_type()));
        }
        return result;
    }
    std::vector<std::string> errors() const { return f_output.texts_of_level(zodu_output::level_error); }
    std::vector<std::string> warnings() const { return f_output.texts_of_level(zodu_output::level_warning); }

    // A fresh transaction over the same database.
    void reset() { f_transaction = std::make_unique<didize_install>(&f_db); }

    // The base class is built first, so f_db exists when this initializer takes its address;
    // reset() replaces the transaction and with it the whole list.
    std::unique_ptr<didize_install> f_transaction = std::make_unique<didize_install>(&f_db);
    test_support::capture_output f_output;
};

TEST_F(DependencyTrees, AnInstalledPackageMeetsTheDependencyWithoutCandidates)
{
    add("app", "1.0", package_type_explicit, "Depends: lib (>= 1.0)\n");
    add_installed("lib", "1.0");
    validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 1.0 INSTALLED"}));
}

TEST_F(DependencyTrees, OneCandidateBecomesImplicitAndTheOthersStayAvailable)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "1.0", package_type_available);
    add("cli", "1.0", package_type_available);
    validate_dependencies();
    EXPECT_FALSE(f_transaction->tree_has_choices());
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 1.0 IMPLICIT", "cli 1.0 AVAILABLE"}));
}

TEST_F(DependencyTrees, TwoVersionsGiveTwoTreesAndTheNewerIsChosen)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "2.0", package_type_available);
    add("lib", "1.0", package_type_available);
    validate_dependencies();
    EXPECT_TRUE(f_transaction->tree_has_choices());
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // The rejected version of lib becomes INVALID, while a package that no dependency reaches
    // would stay AVAILABLE.
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 2.0 IMPLICIT", "lib 1.0 INVALID"}));
}

// Two candidates of b at the same version lead to different packages: nothing orders the two trees.
TEST_F(DependencyTrees, TreesThatShareNoPackageAtAnotherVersionAreSimilarAndTheFirstStays)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "1.0", package_type_available, "Depends: cli\n");
    add("lib", "1.0", package_type_available, "Depends: doc\n");
    add("cli", "1.0", package_type_available);
    add("doc", "1.0", package_type_available);
    validate_dependencies();
    // One tree holds the first lib with cli, the other the second lib with doc. Besides app, lib
    // is the only name they share and it is 1.0 in both, so no version decides. The error is
    // logged, yet the first tree's kinds are still applied and doc is left AVAILABLE.
    EXPECT_EQ(errors(), std::vector<std::string>{"found two trees that are considered similar. This means the "
                                                 "computer cannot choose between two implicit dependencies. You "
                                                 "will have to add dependencies to your command line to resolve "
                                                 "the issue."});
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 1.0 IMPLICIT", "lib 1.0 INVALID",
                                                 "cli 1.0 IMPLICIT", "doc 1.0 AVAILABLE"}));
}

// A directory the caller named is no package: neither the trees nor their graphs load it.
TEST_F(DependencyTrees, ADirectoryItemIsNeverLoadedByTheTreesOrTheirGraphs)
{
    test_support::capture_output graphs(0x4);
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The graphs are written to the current folder, so it is moved to f_dir, where the loop at the
    // end looks for them.
    ASSERT_TRUE(SetCurrentDirectoryA(f_dir.path().c_str()));
    f_transaction->packages().emplace_back(&f_db, zodu_filename::uri_filename(f_dir.path()), package_type_directory);
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "1.0", package_type_available);
    add("lib", "2.0", package_type_available);
    validate_dependencies();
    // The old folder is put back at once: Windows does not remove a folder that is a process's
    // current one, and later tests should not start in this one.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(graphs.texts_of_level(zodu_output::level_error), std::vector<std::string>{});
    EXPECT_EQ(roles(),
              (std::vector<std::string>{"DIRECTORY", "app 1.0 EXPLICIT", "lib 1.0 INVALID", "lib 2.0 IMPLICIT"}));
    // The two versions of lib make two trees, and three graphs are expected, numbered 0 to 2.
    // INVALID_FILE_ATTRIBUTES is the answer for a file that does not exist.
    for (const char* graph : {"install-graph-0.dot", "install-graph-1.dot", "install-graph-2.dot"}) {
        EXPECT_NE(GetFileAttributesA(f_dir.file(graph).c_str()), INVALID_FILE_ATTRIBUTES) << graph;
    }
}

TEST_F(DependencyTrees, ACircleOfExplicitPackagesIsReportedWhereItCloses)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "1.0", package_type_explicit, "Depends: app\n");
    // The walk goes from app to lib and back to app; the circle is logged once, under app, and not
    // a second time from lib.
    validate_dependencies();
    EXPECT_EQ(errors(),
              std::vector<std::string>{"package \"repo/app_1.0_all.deb\" depends on itself (circular dependency)."});
}

TEST_F(DependencyTrees, ConflictsAndBreaks)
{
    struct row {
        const char* relation;
        std::int32_t option;
        const char* installed_state;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const std::string conflict = "package \"repo/app_1.0_all.deb\" is in conflict with \"lib\".";
    const std::string breaks = "package \"repo/app_1.0_all.deb\" breaks \"lib\".";
    // The same text moves from the errors to the warnings once option 3 is set for Conflicts or
    // option 1 for Breaks. The relation's version counts too: lib 1.0 is outside (>= 2.0), so that
    // row logs nothing.
    const row rows[] = {
        {"Conflicts: lib\n", 0, "Installed", {conflict}, {}},
        {"Conflicts: lib\n", 3, "Installed", {}, {conflict}},
        {"Conflicts: lib (>= 2.0)\n", 0, "Installed", {}, {}},
        {"Breaks: lib\n", 0, "Installed", {breaks}, {}},
        {"Breaks: lib\n", 1, "Installed", {}, {breaks}},
        // An unpacked package is never broken.
        {"Breaks: lib\n", 0, "Unpacked", {}, {}},
    };
    for (const row& r : rows) {
        reset();
        f_output.clear();
        if (r.option != 0) {
            f_transaction->set_option(r.option, 1);
        }
        add("app", "1.0", package_type_explicit, r.relation);
        add_installed("lib", "1.0", r.installed_state);
        // The row before may have recorded lib in another state while f_db lives on, so the
        // package is loaded again before the validation uses it.
        f_db.load_package(zodu_filename::uri_filename("lib"), true);
        validate_dependencies();
        EXPECT_EQ(errors(), r.errors) << r.relation << " option " << r.option;
        EXPECT_EQ(warnings(), r.warnings) << r.relation << " option " << r.option;
    }
}

TEST_F(DependencyTrees, ACandidateInConflictIsDroppedWithoutAMessage)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\nConflicts: cli\n");
    add("lib", "1.0", package_type_available);
    add("cli", "1.0", package_type_available);
    // cli is only a candidate, so the conflict rules it out instead of raising the error that an
    // installed package gives.
    validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 1.0 IMPLICIT", "cli 1.0 INVALID"}));
}

TEST_F(DependencyTrees, ADependencyNothingMeetsIsAnErrorOrAWarningWithOption4)
{
    const std::string missing = "no explicit or implicit package satisfy dependency \"zed\" of package \"app\".";
    const std::string verification = "could not create a complete tree, some dependencies are missing, or in "
                                     "conflict, or have incompatible versions (see --debug 4)";
    add("app", "1.0", package_type_explicit, "Depends: zed\n");
    validate_dependencies();
    EXPECT_EQ(errors(), (std::vector<std::string>{missing, verification}));

    f_output.clear();
    didize_install forced(&f_db);
    forced.set_option(4, 1);
    forced.packages().push_back(
        test_support::repository_item(&f_db, "app", "1.0", package_type_explicit, "Depends: zed\n"));
    forced.collect_installed_packages();
    // trim_packages() is called directly in place of validate_dependencies(), so this part covers
    // the warning of the trimming alone and not the verification error seen above.
    forced.trim_packages();
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"no explicit or implicit package satisfy dependency \"zed\" of package "
                                       "\"app\"; it may still get installed using this tree."});
}

TEST_F(DependencyTrees, ANewerCandidateUpgradesTheInstalledPackage)
{
    add("app", "1.0", package_type_explicit, "Depends: lib (>= 2.0)\n");
    add_installed("lib", "1.0");
    add("lib", "2.0", package_type_available);
    validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // Both versions stay in the list: 1.0 fails (>= 2.0) and is marked as the one replaced, and
    // 2.0 comes in as the implicit package.
    EXPECT_EQ(roles(), (std::vector<std::string>{"app 1.0 EXPLICIT", "lib 1.0 UPGRADE", "lib 2.0 IMPLICIT"}));
}

// The chain x0 -> x1 -> ... of count items: x0 explicit, the others candidates (two versions each when
// versions is 2), each depending on the next.
void add_chain(didize_install& install, package_database& db, int count, int versions)
{
    for (int i = 0; i < count; ++i) {
        // The last item has no Depends field, which ends the chain. With count 12 and versions 2
        // the list gets x0 once and x1 to x11 twice, 23 items in all, and each of the eleven
        // choices doubles the trees: 2^11 = 2048.
        const std::string depends = i + 1 < count ? "Depends: x" + std::to_string(i + 1) + "\n" : "";
        for (int v = 1; v <= (i == 0 ? 1 : versions); ++v) {
            install.packages().push_back(
                test_support::repository_item(&db, "x" + std::to_string(i), std::to_string(v) + ".0",
                                              i == 0 ? package_type_explicit : package_type_available, depends));
        }
    }
}

// Only the names the walk took vary (40 unrelated names of two versions would be 2^40 trees); a choice
// beyond the bound of trees is a clear error.
TEST_F(DependencyTrees, OnlyTheNamesTheWalkTookFormTreesAndTheirNumberIsBounded)
{
    add("app", "1.0", package_type_explicit, "Depends: lib\n");
    add("lib", "1.0", package_type_available);
    add("lib", "2.0", package_type_available);
    for (int i = 0; i < 40; ++i) {
        add("u" + std::to_string(i), "1.0", package_type_available);
        add("u" + std::to_string(i), "2.0", package_type_available);
    }
    validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // app and lib 1.0 fill positions 0 and 1, so lib 2.0 is at 2 and the unrelated u0 starts at 3,
    // untouched.
    EXPECT_EQ(roles().at(2), "lib 2.0 IMPLICIT");
    EXPECT_EQ(roles().at(3), "u0 1.0 AVAILABLE");

    // Eleven candidate levels of two versions each: 2^11 trees.
    f_output.clear();
    didize_install bounded(&f_db);
    add_chain(bounded, f_db, 12, 2);
    bounded.collect_installed_packages();
    bounded.validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{"the dependencies leave 2048 combinations of candidate packages to "
                                                 "examine, more than the limit of 1024; add the packages you want to "
                                                 "your command line to narrow the choice."});
}

// Thirty layers of two packages, each depending on both of the next layer: without the walk's memory
// of finished items this is 2^30 walks.
TEST_F(DependencyTrees, TheWalkVisitsADiamondLatticeOnce)
{
    add("app", "1.0", package_type_explicit, "Depends: l0p0, l0p1\n");
    for (int layer = 0; layer < 30; ++layer) {
        const std::string next = "l" + std::to_string(layer + 1);
        const std::string depends = layer + 1 < 30 ? "Depends: " + next + "p0, " + next + "p1\n" : "";
        for (int p = 0; p < 2; ++p) {
            add("l" + std::to_string(layer) + "p" + std::to_string(p), "1.0", package_type_available, depends);
        }
    }
    validate_dependencies();
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // app is at depth 0 and layer 0 at depth 1, so the last layer, 29, is at depth 30.
    EXPECT_EQ(f_transaction->tree_max_depth(), 30u);
    const std::vector<std::string> all = roles();
    for (auto role = all.begin() + 1; role != all.end(); ++role) {
        EXPECT_NE(role->find("IMPLICIT"), std::string::npos) << *role;
    }
}

// Shared with the thread: install stays owned by the test, and implicit is read only after the
// thread has ended.
struct chain_run {
    didize_install* install;
    std::size_t implicit = 0;
};

// The count is left in the chain_run for the test to check, so that the test's own thread makes
// the assertions.
DWORD WINAPI run_chain(void* parameter)
{
    auto* run = static_cast<chain_run*>(parameter);
    run->install->collect_installed_packages();
    run->install->validate_dependencies();
    for (install_item_t& item : run->install->packages()) {
        run->implicit += item.get_type() == package_type_implicit ? 1 : 0;
    }
    return 0;
}

// The installer thread has the default stack; the walk and the verification must reach any depth.
TEST_F(DependencyTrees, AChainOfThousandsOfPackagesWarnsAtDepth1000AndFitsTheInstallerStack)
{
    add_chain(*f_transaction, f_db, 3000, 1);
    chain_run run{f_transaction.get()};
    // A stack size of 0 asks Windows for the executable's default. run lives on this test's stack,
    // so the endless wait below also keeps it valid while the thread uses it.
    HANDLE thread = CreateThread(nullptr, 0, run_chain, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Starting at 1 makes the check fail if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u);
    // x0 is explicit, so 3000 items leave 2999 implicit ones, and the last, x2999, is at depth
    // 2999.
    EXPECT_EQ(run.implicit, 2999u);
    EXPECT_EQ(f_transaction->tree_max_depth(), 2999u);
    // The warning comes once, although the depth goes on far beyond 1,000.
    EXPECT_EQ(warnings(), std::vector<std::string>{"tree depth is now 1,000, since we use the processor stack for "
                                                   "validation purposes, it may end up crashing."});
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

} // namespace
