/*
 * Runs didize_install::validate() over small install lists and compares its result code, its
 * messages and the role each item ends up with. A test describes the world first, building .deb
 * files, recording installed packages and setting options by number, and then validates once under
 * a database lock. Items keep their place: the listed files come first, in the order they were
 * added, and entries taken from the database follow. That is why expected roles, get_upgrade() and
 * sorted_packages() can be written as plain indexes. Messages are captured per level and compared
 * as whole lists, so an extra message fails a test as surely as a missing one.
 */
#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::control_text;

// One validation over a database of its own: .deb files built in its folder, installed packages recorded.
class validation_run {
public:
    // The body runs after the members below are constructed, so output is already being captured
    // while the database is made.
    validation_run() { test_support::make_database(f_db, f_dir.path()); }

    // Builds NAME_VERSION_all.deb (in folder, under the test folder, when given) and returns its path.
    std::string deb(const std::string& name, const std::string& version, const std::string& extra = "",
                    const std::string& folder = "")
    {
        test_support::deb_contents contents;
        contents.control = control_text(name, version, extra);
        // An empty folder means the test folder itself, not a subfolder with an empty name.
        const std::string where = folder.empty() ? f_dir.path() : f_dir.file(folder);
        // Creates one level at a time and its result is ignored: an existing folder is fine, but a
        // nested one needs its parent made by an earlier call, "pkgs" before "pkgs/sub".
        CreateDirectoryA(where.c_str(), nullptr);
        return test_support::build_deb(where, name + "_" + version + "_all.deb", contents);
    }
    // The order of these calls fixes the indexes: the first file added is item 0, the next item 1.
    // The returned path is what messages quote as the file.
    std::string add(const std::string& name, const std::string& version, const std::string& extra = "")
    {
        const std::string path = deb(name, version, extra);
        f_install.add_package(path);
        return path;
    }
    // Writes the entry straight into the admin folder instead of going through f_db, so it has to
    // come before validate(), which takes the installed packages from there.
    void installed(const std::string& name, const std::string& version, const std::string& state = "Installed",
                   const std::string& extra_status = "")
    {
        test_support::installed_package package(name, state);
        package.control = control_text(name, version);
        package.extra_status = extra_status;
        test_support::record_installed_package(f_dir.file("admin"), package);
    }
    std::uint32_t validate()
    {
        // The lock lasts for this call alone; roles, links and messages are read after it has been
        // released.
        database_lock_guard lock(f_db, "tests");
        return f_install.validate();
    }
    // "name KIND" of each item in list order; a directory shows its file name.
    std::vector<std::string> roles()
    {
        std::vector<std::string> result;
        for (install_item_t& item : f_install.packages()) {
            // A directory item is a path and not a loaded package, so its label comes from the
            // last part of that path: ".../pkgs" gives "pkgs DIRECTORY".
            const std::string name =
                item.get_type() == package_type_directory ? item.get_filename().basename_part() : item.get_name();
            result.push_back(name + " " + package_type_label(item.get_type()));
        }
        return result;
    }
    std::vector<std::string> errors() const { return f_output.texts_of_level(zodu_output::level_error); }
    std::vector<std::string> warnings() const { return f_output.texts_of_level(zodu_output::level_warning); }

    // Declaration order matters here: f_install is handed the address of f_db, so f_db is built
    // before it and destroyed after it, and the folder outlives them both.
    test_support::temp_dir f_dir;
    package_database f_db;
    didize_install f_install{&f_db};
    test_support::capture_output f_output;
};

// The tail of a warning that begins with the package's name. A package without the field triggers
// it, which is why tests that compare warnings exactly give their packages a Packager-Version.
const std::string kNoPackagerVersion = " does not define a Packager-Version field. It was not created using zodu and "
                                       "it may not install properly.";

TEST(InstallValidation, TheDatabaseMustBeLocked)
{
    validation_run run;
    // Calls the installer directly, because run.validate() would take the lock and the exception
    // would not come.
    EXPECT_THROW(run.f_install.validate(), std::logic_error);
}

TEST(InstallValidation, AnEmptyListFails)
{
    validation_run run;
    EXPECT_EQ(run.validate(), didize_install::validation_errors);
    EXPECT_EQ(run.errors(), std::vector<std::string>{"the directories you specified do not include any valid *.deb "
                                                     "files, did you forget --recursive?"});
}

// A directory item is expanded into its .deb files and never loaded as a package (loading the folder
// itself would fail).
TEST(InstallValidation, DirectoriesAreExpandedIntoTheirPackageFiles)
{
    for (const bool recursive : {false, true}) {
        validation_run run;
        // This call also creates "pkgs", which the next one needs as the parent of "pkgs/sub".
        run.deb("good", "1.0", "", "pkgs");
        run.deb("deep", "1.0", "", "pkgs/sub");
        test_support::write_file(run.f_dir.file("pkgs/notes.txt"), "notes");
        // The upper-case extension keeps this file out of the listing. Its name has no "_" either,
        // so if it were picked up the validation would report an error instead of passing.
        test_support::write_file(run.f_dir.file("pkgs/odd.DEB"), "not a package");
        // Option 16 decides whether subfolders are searched: with 0 "deep" stays out, with 1 it is
        // found in pkgs/sub.
        run.f_install.set_option(16, recursive ? 1 : 0);
        run.f_install.add_package(run.f_dir.file("pkgs"));
        EXPECT_EQ(run.validate(), didize_install::validation_ok) << recursive;
        EXPECT_EQ(run.errors(), std::vector<std::string>{});
        // The listing's order is the folder's.
        std::vector<std::string> roles = run.roles();
        // Sorting starts at the second element because the directory item has to stay first; only
        // the files found in it come in an unspecified order.
        std::sort(roles.begin() + 1, roles.end());
        if (recursive) {
            EXPECT_EQ(roles, (std::vector<std::string>{"pkgs DIRECTORY", "deep EXPLICIT", "good EXPLICIT"}));
        } else {
            EXPECT_EQ(roles, (std::vector<std::string>{"pkgs DIRECTORY", "good EXPLICIT"}));
        }
    }
}

// The listing names files by their full paths: a name is refused when the file's own name has no "_".
TEST(InstallValidation, AListedPackageFileWithoutAnUnderscoreIsRefused)
{
    validation_run run;
    run.deb("good", "1.0", "", "pkgs");
    test_support::write_file(run.f_dir.file("pkgs/bad.deb"), "not a package");
    run.f_install.add_package(run.f_dir.file("pkgs"));
    EXPECT_EQ(run.validate(), didize_install::validation_errors);
    EXPECT_EQ(run.errors(), std::vector<std::string>{"file \"" + run.f_dir.file("pkgs/bad.deb") +
                                                     "\" does not have a valid package name."});
    EXPECT_EQ(run.roles(), (std::vector<std::string>{"pkgs DIRECTORY", "good EXPLICIT"}));
}

// A name that is not a file is refused early. "other" is recorded so that reading the database
// would show: it would add a second item to the list.
TEST(InstallValidation, ABarePackageNameEndsTheValidationAfterTheNames)
{
    validation_run run;
    run.installed("other", "1.0");
    run.f_install.add_package("lib");
    EXPECT_EQ(run.validate(), didize_install::validation_errors);
    EXPECT_EQ(run.errors(),
              std::vector<std::string>{"package \"lib\" cannot be used with --install, --unpack, or --check-install."});
    // The database's packages were not read.
    EXPECT_EQ(run.f_install.packages().size(), 1u);
}

TEST(InstallValidation, DatabaseStatesNoInstallationStartsFrom)
{
    struct row {
        const char* state;
        // The level on which the message is expected. Both levels end in the same result code, so
        // a half-finished state stops the installation even though it is reported as a warning.
        zodu_output::level_t level;
        const char* word;
    };
    // The reported word is the lower-case state, except that an unrecognised one is given as
    // "unknown" and its text is not repeated.
    const row rows[] = {
        {"Half-Installed", zodu_output::level_warning, "half-installed"},
        {"Half-Configured", zodu_output::level_warning, "half-configured"},
        {"Installing", zodu_output::level_error, "installing"},
        {"Removing", zodu_output::level_error, "removing"},
        {"Something-Else", zodu_output::level_error, "unknown"},
    };
    for (const row& r : rows) {
        validation_run run;
        // The list needs a valid file to get past the name checks. The package in the bad state is
        // a different one, so a state outside the list is enough to stop the run. "app" has no
        // Packager-Version, and the exact match in the warning rows shows that validation ends
        // before that warning.
        run.add("app", "1.0");
        run.installed("lib", "1.0", r.state);
        EXPECT_EQ(run.validate(), didize_install::validation_database_state) << r.state;
        EXPECT_EQ(
            run.f_output.texts_of_level(r.level),
            std::vector<std::string>{std::string("package \"lib\" has an unexpected status of \"") + r.word + "\"."})
            << r.state;
    }
}

// One installed version against one offered. extra_status goes into the installed entry and
// extra_control into the offered package; option 0 means that none is set, and an empty errors
// list means the validation must succeed.
struct version_row {
    const char* installed;
    const char* extra_status;
    const char* offered;
    const char* extra_control;
    std::int32_t option;
    std::vector<std::string> roles;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

TEST(InstallValidation, TheInstalledVersionDecidesUpgradeDowngradeOrSame)
{
    // The rows keep pointers into these two strings, so they must be named objects that outlive
    // the table, not temporaries.
    const std::string held = "X-Selection: hold\n";
    const std::string minimum = "Minimum-Upgradable-Version: 1.5\n";
    // The pairs of rows differ by one option that turns a refusal into a warning: 7 for a
    // downgrade, 9 for a hold, 13 for the minimum version. With 3.0 installed and 2.0 offered, the
    // entry stays INSTALLED with an error, or becomes DOWNGRADE under option 7. A refused upgrade
    // still has the role UPGRADE, so the role alone does not tell whether it may go ahead. Equal
    // versions count as an upgrade unless option 17 marks the listed file SAME.
    const version_row rows[] = {
        {"1.0", "", "2.0", "", 0, {"lib EXPLICIT", "lib UPGRADE"}, {}, {}},
        {"3.0", "", "2.0", "", 0, {"lib EXPLICIT", "lib INSTALLED"}, {"package \"lib\" cannot be downgraded."}, {}},
        {"3.0",
         "",
         "2.0",
         "",
         7,
         {"lib EXPLICIT", "lib DOWNGRADE"},
         {},
         {"package \"lib\" is being downgraded which may cause some dependency issues."}},
        {"2.0", "", "2.0", "", 0, {"lib EXPLICIT", "lib UPGRADE"}, {}, {}},
        {"2.0", "", "2.0", "", 17, {"lib SAME", "lib INSTALLED"}, {}, {}},
        {"1.0",
         held.c_str(),
         "2.0",
         "",
         0,
         {"lib EXPLICIT", "lib UPGRADE"},
         {"package \"lib\" is not getting upgraded because it is on hold."},
         {}},
        {"1.0",
         held.c_str(),
         "2.0",
         "",
         9,
         {"lib EXPLICIT", "lib UPGRADE"},
         {},
         {"package \"lib\" is being upgraded even though it is on hold."}},
        {"1.0",
         "",
         "2.0",
         minimum.c_str(),
         0,
         {"lib EXPLICIT", "lib UPGRADE"},
         {"package \"lib\" version 1.0 is not getting upgraded because the Minimum-Upgradable-Version says it won't "
          "work right without first upgrading it to at least version 1.5."},
         {}},
        {"1.0",
         "",
         "2.0",
         minimum.c_str(),
         13,
         {"lib EXPLICIT", "lib UPGRADE"},
         {},
         {"package \"lib\" version 1.0 is being upgraded even though the Minimum-Upgradable-Version says it won't work "
          "right since it was not upgraded to at least version 1.5 first."}},
    };
    for (const version_row& r : rows) {
        validation_run run;
        run.installed("lib", r.installed, "Installed", r.extra_status);
        // 0.9.4 is this packager's own version, so the field adds no message and the row's
        // warnings can be compared exactly.
        run.add("lib", r.offered, std::string(r.extra_control) + "Packager-Version: 0.9.4\n");
        if (r.option != 0) {
            run.f_install.set_option(r.option, 1);
        }
        const std::uint32_t result = run.validate();
        const std::string label =
            std::string(r.installed) + " " + r.extra_status + r.extra_control + " option " + std::to_string(r.option);
        EXPECT_EQ(result, r.errors.empty() ? didize_install::validation_ok : didize_install::validation_errors)
            << label;
        EXPECT_EQ(run.roles(), r.roles) << label;
        EXPECT_EQ(run.errors(), r.errors) << label;
        EXPECT_EQ(run.warnings(), r.warnings) << label;
        // Covers equal versions too, since 2.0 over 2.0 also ends as UPGRADE. The links are
        // indexes into packages(): item 0 points to 1 and item 1 back to 0. The replaced entry is
        // not in the sorted order, which holds just the new package.
        if (r.roles.back() == "lib UPGRADE" && r.errors.empty()) {
            // Step 11 links the new package and the entry it replaces both ways.
            EXPECT_EQ(run.f_install.packages()[0].get_upgrade(), 1) << label;
            EXPECT_EQ(run.f_install.packages()[1].get_upgrade(), 0) << label;
            EXPECT_EQ(run.f_install.sorted_packages(), std::vector<std::int32_t>{0}) << label;
        }
    }
}

// The unpacked entry is configured first and the new package, still to unpack, replaces it.
TEST(InstallValidation, AnUnpackedPackageIsConfiguredBeforeItsUpgradeWithOption2)
{
    // Without the option an unpacked package blocks its own upgrade; with it, the same database
    // and file pass with a warning and the entry's role becomes CONFIGURE.
    for (const bool configure_first : {false, true}) {
        validation_run run;
        run.installed("lib", "1.0", "Unpacked");
        run.add("lib", "2.0", "Packager-Version: 0.9.4\n");
        run.f_install.set_option(2, configure_first ? 1 : 0);
        if (!configure_first) {
            EXPECT_EQ(run.validate(), didize_install::validation_errors);
            EXPECT_EQ(run.errors(), std::vector<std::string>{"package \"lib\" is unpacked, it cannot be updated with "
                                                             "--install. Try --configure first, or use --unpack."});
            continue;
        }
        EXPECT_EQ(run.validate(), didize_install::validation_ok);
        EXPECT_EQ(run.warnings(), std::vector<std::string>{
                                      "package \"lib\" is unpacked, it will be configured before getting upgraded."});
        EXPECT_EQ(run.roles(), (std::vector<std::string>{"lib EXPLICIT", "lib CONFIGURE"}));
        EXPECT_EQ(run.f_install.packages()[0].get_upgrade(), 1);
        // The entry to configure is marked by its role and is not part of the sorted order.
        EXPECT_EQ(run.f_install.sorted_packages(), std::vector<std::int32_t>{0});
    }
}

// The unpacking looks for the entry of a package left in "Config-Files" among the not-installed items.
TEST(InstallValidation, APackageLeftInConfigFilesIsAppendedAsNotInstalled)
{
    validation_run run;
    run.installed("lib", "1.0", "Config-Files");
    run.installed("old", "1.0", "Not-Installed");
    run.add("lib", "1.0", "Packager-Version: 0.9.4\n");
    EXPECT_EQ(run.validate(), didize_install::validation_ok);
    EXPECT_EQ(run.roles(), (std::vector<std::string>{"lib EXPLICIT", "lib NOT INSTALLED"}));
}

TEST(InstallValidation, PreDependenciesMustBeInstalledAndConfigured)
{
    struct row {
        const char* state; // of lib in the database; null: lib is only in the install list
        std::int32_t option;
        // "APP" stands for the path of app's file, which is not known until the test folder
        // exists.
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        // The role of item 1. app is added first, so lib comes second whether it is listed or
        // taken from the database.
        const char* lib_role;
    };
    // In the first row lib is in the same install list and still does not satisfy the
    // pre-dependency, as it has to be in place before the run begins. An unpacked lib is an error
    // by default, stays UNPACKED with a warning under option 4, and becomes CONFIGURE under option
    // 2.
    const row rows[] = {
        {nullptr,
         0,
         {"file \"APP\" has a pre-dependency (\"lib\") which is not in a valid state to continue our "
          "installation (it was removed or purged?)"},
         {},
         "lib EXPLICIT"},
        {"Installed", 0, {}, {}, "lib INSTALLED"},
        {"Unpacked",
         0,
         {"file \"APP\" has pre-dependency \"lib\" which still needs to be configured."},
         {},
         "lib UNPACKED"},
        {"Unpacked",
         4,
         {},
         {"file \"APP\" has pre-dependency \"lib\" but it is not yet configured and still accepted "
          "because you used --force-depends."},
         "lib UNPACKED"},
        {"Unpacked",
         2,
         {},
         {"file \"APP\" has pre-dependency \"lib\" which is not yet configured, zodu will "
          "auto-configure it before the rest of the installation proceeds."},
         "lib CONFIGURE"},
    };
    for (const row& r : rows) {
        validation_run run;
        const std::string app = run.add("app", "1.0", "Pre-Depends: lib\nPackager-Version: 0.9.4\n");
        if (r.state == nullptr) {
            run.add("lib", "1.0", "Packager-Version: 0.9.4\n");
        } else {
            run.installed("lib", "1.0", r.state);
        }
        if (r.option != 0) {
            run.f_install.set_option(r.option, 1);
        }
        run.validate();
        // Takes the texts by value, so the table is left unchanged. Each expected text must
        // contain "APP", as replace() throws when find() comes back empty-handed.
        const auto with_app = [&](std::vector<std::string> texts) {
            for (std::string& text : texts) {
                text.replace(text.find("APP"), 3, app);
            }
            return texts;
        };
        const std::string label = std::string(r.state == nullptr ? "listed" : r.state) + " " + std::to_string(r.option);
        EXPECT_EQ(run.errors(), with_app(r.errors)) << label;
        EXPECT_EQ(run.warnings(), with_app(r.warnings)) << label;
        EXPECT_EQ(run.roles().at(1), r.lib_role) << label;
    }
}

// The files are added in the reverse of the order they need: app is 0, lib 1 and cli 2. app waits
// for lib and lib for cli, so the result is 2, 1, 0. The three also cover the Packager-Version
// cases: equal is silent, absent warns, and a different one gives an information message.
TEST(InstallValidation, PackagesAreSortedAfterTheirDependencies)
{
    validation_run run;
    run.add("app", "1.0", "Depends: lib\nPackager-Version: 0.9.4\n");
    run.add("lib", "1.0", "Depends: cli\n");
    run.add("cli", "1.0", "Packager-Version: 1.2\n");
    EXPECT_EQ(run.validate(), didize_install::validation_ok);
    EXPECT_EQ(run.f_install.sorted_packages(), (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(run.warnings(), std::vector<std::string>{"package \"lib\"" + kNoPackagerVersion});
    EXPECT_EQ(run.f_output.texts_of_level(zodu_output::level_info),
              std::vector<std::string>{"package \"cli\" was build with packager v1.2 which may not be 100% compatible "
                                       "with this packager v0.9.4."});
}

// A name is in progress before its dependencies are placed: a cycle ends.
TEST(InstallValidation, SortingEndsOnACycle)
{
    validation_run run;
    // Items are put straight into the list and sorted without validate(), so the sorting is tested
    // alone. app (0) is started first and leads to lib (1); lib's dependency on app is already in
    // progress and is passed over, so lib is placed before app, giving 1, 0. The implicit item is
    // sorted like the explicit one.
    run.f_install.packages().push_back(
        test_support::repository_item(&run.f_db, "app", "1.0", package_type_explicit, "Depends: lib\n"));
    run.f_install.packages().push_back(
        test_support::repository_item(&run.f_db, "lib", "1.0", package_type_implicit, "Depends: app\n"));
    run.f_install.sort_packages();
    EXPECT_EQ(run.f_install.sorted_packages(), (std::vector<std::int32_t>{1, 0}));
}

} // namespace
