// The package table of a collection over a fixture repository served by nginx on loopback and packages
// recorded in the prefix's real database, dumped row by row and compared with the expected table.
#include "app/engine/vx_tolva_manager.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/core_memory.h"
#include "app/core/vx_environment.h"
#include "package_library/database/package_database.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/installed_package.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/smbios_value.h"
#include "tests/support/window_fixture.h"

namespace
{

// Runs whole package collections against a repository that the test builds on disk and serves over
// HTTP, and compares the resulting table with expected text. The tests write the source lists and
// packages first, then start the manager, then record installed packages, and then ask for a
// collection. The answer comes back as a window message whose lParam carries the table, which the
// test reads and must release. Null fields are written as "-", so a dump tells a missing value
// from an empty one.
std::string text(const char *value)
{
    return value != nullptr ? value : "-";
}

// Line ends of detail texts written as " / ".
std::string one_line(const char *value)
{
    std::string line = text(value);
    // Searching again from the start ends because the replacement holds no line end itself. A text
    // with an empty first line, "\r\nVersion 1.0", becomes " / Version 1.0", which is why several
    // expected rows have a bare slash after the ids.
    for (std::size_t at; (at = line.find("\r\n")) != std::string::npos;) {
        line.replace(at, 2, " / ");
    }
    return line;
}

class ManagerCollection : public test_support::manager_test
{
  protected:
    static void SetUpTestSuite()
    {
        // The third character of this serial, 7, is the machine's model. The "X-Machine-ID" lists
        // in publish() are judged against it, so another serial would change the hidden flags in
        // the expected table.
        test_support::write_smbios_value(test_support::smbios_table(
            test_support::smbios_bios() + test_support::smbios_system_information("ZX7SERIAL1")));
    }
    static void TearDownTestSuite() { test_support::delete_smbios_value(); }

    // The vendor's list names one source whose "repo.list" names three repositories, one of them down.
    void publish()
    {
        f_vendor.write("vendor/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        // Nothing is written under /repos/down, so its index cannot be fetched. It stands between
        // the two good repositories, so beta's rows in the table also show that the failure does
        // not end the walk through the list.
        f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/repos/alpha") + " stable\nzodu " +
                                                          f_vendor.url("/repos/down") + " stable\nzodu " +
                                                          f_vendor.url("/repos/beta") + " stable\n");
        const std::string alpha = f_vendor.folder("repos/alpha/stable");
        deb(alpha, "hidden-tool", "1.0", "X-Hidden: yes\n");
        // The list includes model 7, and the expected row is not hidden although the package says
        // "X-Hidden: yes": a matching list outweighs that field.
        deb(alpha, "model-seven", "1.0", "X-Hidden: yes\nX-Machine-ID: 6, 7\n");
        // The reverse case: no "X-Hidden" field, but the list lacks model 7, so the row is
        // expected to be hidden.
        deb(alpha, "model-six", "1.0", "X-Machine-ID: 6\n");
        // Beta offers the same package as 2.0. The expected row is this 1.0 from "First", so the
        // repository named earlier wins over the higher version.
        deb(alpha, "shared", "1.0", "X-Vendor-ID: First\n");
        deb(alpha, "tolva", "99.0", "X-Vendor-ID: Vorlex\n");
        // Newer than the installed 1.0, yet the expected row offers no update, because the
        // installed package has no install date to show.
        deb(alpha, "undated", "2.0", "");
        // The name joins package, base version and new version: "viewer", "1.0" and "2.0". As
        // viewer 1.0 is installed, its row names this package as the delta, while the delta's own
        // row is hidden.
        deb(alpha, "viewer-1.0.2.0-vxdelta", "2.0", "X-Delta-BaseVersion: 1.0\n");
        deb(alpha, "viewer", "2.0",
            "X-Vendor-ID: Vorlex\nX-ReleaseNotes-Url: http://127.0.0.1/notes\nX-ReleaseNotes-Url-es: "
            "http://127.0.0.1/notas\n");
        const std::string beta = f_vendor.folder("repos/beta/stable");
        deb(beta, "shared", "2.0", "X-Vendor-ID: Second\n");
        deb(beta, "zeta", "1.0",
            "X-Human-Readable-Name: Zeta\nX-Human-Readable-Name-es: Zeta ES\nDescription-es: un paquete zeta\n");
        // The indexes are made last, when both folders hold their complete set of packages.
        index_of(alpha);
        index_of(beta);
    }
    void deb(const std::string &folder, const std::string &name, const std::string &version, const std::string &extra)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, version, extra);
        test_support::build_deb(folder, name + "_" + version + "_all.deb", contents);
    }
    void index_of(const std::string &folder)
    {
        // The index is built through a throwaway database, apart from the one in the manager's
        // cache folder. The folder is declared first so that it outlives the database, as locals
        // are destroyed in reverse order.
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, folder);
    }
    // Two installed packages: "viewer" with its install date and Spanish texts, "undated" without dates.
    void install()
    {
        const std::string db = test_support::manager_cache_folder();
        test_support::installed_package viewer("viewer");
        viewer.control = test_support::control_text(
            "viewer", "1.0",
            "X-Vendor-ID: Vorlex\nX-Human-Readable-Name: Viewer\nX-Human-Readable-Name-es: Visor\n"
            "Description-es: un visor\n");
        // The date is part of the recorded status, not of the package's control text. It surfaces
        // as "Installed Oct 02, 2024" when no update is offered.
        viewer.extra_status = "X-Install-Date: Wed, 02 Oct 2024 13:14:15 +0000\n";
        test_support::record_installed_package(db, viewer);
        test_support::installed_package undated("undated");
        undated.control = test_support::control_text("undated", "1.0");
        test_support::record_installed_package(db, undated);
    }
    // The table of one collection (skipping icon downloads), dumped one row a line.
    std::string collect(VxTolvaManager *manager)
    {
        test_support::window_fixture client;
        EXPECT_NE(client.get(), nullptr);
        // The window has to be registered before the collection is asked for, since the reply is
        // sent to it. It is unregistered again below, before the local window fixture goes away.
        VxTolvaManager::SetClientWindow(client.get());
        EXPECT_TRUE(manager->CollectPackageInfo(true));
        MSG reply;
        // The limit is a point in time on the tick counter, not a duration: one minute from now.
        EXPECT_TRUE(client.next_message(kVxTolvaMessage_ManagerReply, GetTickCount64() + 60000, reply));
        VxTolvaManager::SetClientWindow(nullptr);
        EXPECT_EQ(reply.wParam, kVxTolvaManager_PackageInfoReady);
        // EXPECT_EQ records a failure but carries on, so this return keeps the lParam of another
        // kind of reply from being read as a table.
        if (reply.wParam != kVxTolvaManager_PackageInfoReady) {
            return std::string();
        }
        auto *table = reinterpret_cast<VxPackageTable *>(reply.lParam);
        std::string dump;
        const std::string db = test_support::manager_cache_folder();
        for (int i = 0; i < table->GetCount(); ++i) {
            const PackageInfoRecord row = (*table)[i];
            std::string path = text(row.packagePath);
            for (const std::string &prefix : {f_vendor.url(""), db}) {
                if (path.compare(0, prefix.size(), prefix) == 0) {
                    path = "~" + path.substr(prefix.size());
                }
            }
            dump += text(row.package) + " | " + text(row.packageName) + " | " + text(row.version) + " > " +
                    text(row.updateAvailable) + " | delta " + text(row.delta) + " | " + (row.installed ? "I" : "-") +
                    (row.hidden ? "H" : "-") + (row.restartApp ? "R" : "-") + " | ids " + text(row.machineIds) + " | " +
                    one_line(row.versionText) + " | " + text(row.description) + " | " + text(row.releaseNotesUrl) +
                    " | " + path + "\n";
        }
        VxTolvaManager::ReleasePackageTable(table);
        return dump;
    }
};

TEST_F(ManagerCollection, TheTableOfAFixtureRepository)
{
    ASSERT_TRUE(f_vendor.serving());
    publish();
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    install();
    test_support::main_log_tail log;
    // Installed packages come first, then the remaining repository packages. An installed package
    // gets no second row for its repository version: viewer's update is folded into its row, whose
    // path is then the new .deb instead of the installed folder.
    const std::string expected =
        "undated | undated | 1.0 > - | delta - | I-- | ids - |  / Version 1.0 | a test package | - | ~\\undated\n"
        "viewer | Viewer | 1.0 > 2.0 | delta viewer-1.0.2.0-vxdelta | I-- | ids - | Vorlex / Installed Version: "
        "1.0 / Update Version: 2.0 | a test package | http://127.0.0.1/notes | "
        "~/repos/alpha/stable/viewer_2.0_all.deb\n"
        "hidden-tool | hidden-tool | 1.0 > - | delta - | -H- | ids - |  / Version 1.0 | a test package | - | "
        "~/repos/alpha/stable/hidden-tool_1.0_all.deb\n"
        "model-seven | model-seven | 1.0 > - | delta - | --- | ids 6, 7 |  / Version 1.0 | a test package | - | "
        "~/repos/alpha/stable/model-seven_1.0_all.deb\n"
        "model-six | model-six | 1.0 > - | delta - | -H- | ids 6 |  / Version 1.0 | a test package | - | "
        "~/repos/alpha/stable/model-six_1.0_all.deb\n"
        "shared | shared | 1.0 > - | delta - | --- | ids - | First / Version 1.0 | a test package | - | "
        "~/repos/alpha/stable/shared_1.0_all.deb\n"
        "tolva | tolva | 99.0 > 99.0 | delta - | --R | ids - | Vorlex / Version 99.0 | a test package | - | "
        "~/repos/alpha/stable/tolva_99.0_all.deb\n"
        "viewer-1.0.2.0-vxdelta | viewer-1.0.2.0-vxdelta | 2.0 > - | delta - | -H- | ids - |  / Version 2.0 | "
        "a test package | - | ~/repos/alpha/stable/viewer-1.0.2.0-vxdelta_2.0_all.deb\n"
        "zeta | Zeta | 1.0 > - | delta - | --- | ids - |  / Version 1.0 | a test package | - | "
        "~/repos/beta/stable/zeta_1.0_all.deb\n";
    EXPECT_EQ(collect(manager), expected);
    // The update of the undated package cannot name its install date: that item alone is left out.
    EXPECT_TRUE(log.contains("VxTolvaManager::CollectPackageInfoInternal: Problem with undated occurred"));
    // The status is 1 although one repository was down; the tests that reach no repository at all
    // expect 2.
    EXPECT_EQ(VxTolvaManager::GetIndexUpdateStatus(), 1);
}

// Wine takes the user's language from LANG and LC_ALL of the Linux process: the Spanish table is made by
// this program run again through the Linux shell.
TEST(ManagerCollectionLanguages, TheTableInSpanish)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    const std::string prefix = build != nullptr ? std::string(build) + "/wine" : std::string();
    // The variable PARCELRY_SPANISH_CHILD lets SpanishChild run instead of skipping itself, and
    // the filter keeps the child process from running the other tests, this one included.
    const test_support::process_result child = test_support::run_host_shell(
        "cd / && LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 PARCELRY_SPANISH_CHILD=1 WINEDEBUG=-all WINEPREFIX='" + prefix +
        "' /usr/bin/wine '" + test_support::linux_path(test_support::self_path()) +
        "' --gtest_filter=ManagerCollection.SpanishChild");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    // The exit code alone is not enough: a run whose single test was skipped also ends with 0, but
    // does not report one test as passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST_F(ManagerCollection, SpanishChild)
{
    if (std::getenv("PARCELRY_SPANISH_CHILD") == nullptr) {
        GTEST_SKIP() << "run by ManagerCollectionLanguages.TheTableInSpanish";
    }
    // Stops here if the locale did not reach the program, as the text comparisons below would then
    // fail for a misleading reason.
    ASSERT_EQ(VxEnvironment::GetLanguageIndex(), kVxEnvironment_Spanish);
    ASSERT_TRUE(f_vendor.serving());
    publish();
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    install();
    const std::string dump = collect(manager);
    // The name and description come from the Spanish fields of the installed package, the notes
    // address from the Spanish field of the update in the repository.
    EXPECT_NE(dump.find("viewer | Visor | 1.0 > 2.0 | delta viewer-1.0.2.0-vxdelta | I-- | ids - | Vorlex / Versión "
                        "instalada: 1.0 / Versión de actualización: 2.0 | un visor | http://127.0.0.1/notas | "),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("zeta | Zeta ES | 1.0 > - | delta - | --- | ids - |  / Versión 1.0 | un paquete zeta | - |"),
              std::string::npos)
        << dump;
}

// Launch targets are written with '/' and resolve against the installed files, which answer the same form.
TEST_F(ManagerCollection, LaunchTargetsResolveToInstalledFiles)
{
    ASSERT_TRUE(f_vendor.serving());
    publish();
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    const struct {
        const char *package;
        const char *item;
        const char *expected; // the end of the resolved path; null: none
    } cases[] = {
        {"launcher", "bin/tool.exe", "/bin/tool.exe"},
        {"nested", "app/bin/run.exe", "/opt/app/bin/run.exe"},
        {"missing", "bin/absent.exe", nullptr},
    };
    const std::string db = test_support::manager_cache_folder();
    for (const auto &c : cases) {
        // The three packages list the same files and differ only in their target, so "missing"
        // fails because "bin/absent.exe" is not among them.
        test_support::installed_package package(c.package);
        package.control =
            test_support::control_text(c.package, "1.0", std::string("X-LaunchTarget-Item: ") + c.item + "\n");
        package.data_files = {"/doc/readme.txt", "/bin/tool.exe", "/opt/app/bin/run.exe"};
        test_support::record_installed_package(db, package);
    }
    test_support::window_fixture client;
    ASSERT_NE(client.get(), nullptr);
    VxTolvaManager::SetClientWindow(client.get());
    ASSERT_TRUE(manager->CollectPackageInfo(true));
    MSG reply;
    ASSERT_TRUE(client.next_message(kVxTolvaMessage_ManagerReply, GetTickCount64() + 60000, reply));
    VxTolvaManager::SetClientWindow(nullptr);
    ASSERT_EQ(reply.wParam, kVxTolvaManager_PackageInfoReady);
    auto *table = reinterpret_cast<VxPackageTable *>(reply.lParam);
    for (const auto &c : cases) {
        int found = -1;
        for (int i = 0; i < table->GetCount(); ++i) {
            if (text((*table)[i].package) == c.package) {
                found = i;
            }
        }
        ASSERT_GE(found, 0) << c.package;
        const PackageInfoRecord row = (*table)[found];
        if (c.expected == nullptr) {
            EXPECT_EQ(row.launchTarget, nullptr) << c.package;
            continue;
        }
        const std::string target = text(row.launchTarget);
        const std::string end = c.expected;
        // The path must be longer than the expected end, so something has to stand in front of it,
        // not just the package's own relative path.
        EXPECT_GT(target.size(), end.size()) << c.package;
        // Taking the smaller size keeps the start from wrapping below zero. If the target were
        // null, text() would give "-", and the comparison would fail cleanly with 1 - 1 = 0 as the
        // start.
        EXPECT_EQ(target.substr(target.size() - std::min(target.size(), end.size())), end) << c.package;
        EXPECT_EQ(target.find('\\'), std::string::npos) << target;
    }
    VxTolvaManager::ReleasePackageTable(table);
}

TEST_F(ManagerCollection, NoRepositoryReachedAndNothingInstalledIsACollectionError)
{
    ASSERT_TRUE(f_vendor.serving());
    f_vendor.write("vendor/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
    // The only repository named has no files behind it, and install() is not called, so neither
    // source can supply a row.
    f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/repos/down") + " stable\n");
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    test_support::window_fixture client;
    VxTolvaManager::SetClientWindow(client.get());
    ASSERT_TRUE(manager->CollectPackageInfo(true));
    MSG reply;
    ASSERT_TRUE(client.next_message(kVxTolvaMessage_ManagerReply, GetTickCount64() + 60000, reply));
    VxTolvaManager::SetClientWindow(nullptr);
    EXPECT_EQ(reply.wParam, kVxTolvaManager_CollectionError);
    EXPECT_EQ(VxTolvaManager::GetIndexUpdateStatus(), 2);
}

// A source chosen earlier (here the alternative list) whose server cannot be reached leaves no new list:
// the installed packages are listed all the same, with the index marked as not reached.
TEST_F(ManagerCollection, OfflineWithAChosenSourceTheInstalledPackagesStayListed)
{
    // The list is written before start(), and publish() is not called. The address points to port
    // 1 on loopback, where no server is expected to answer.
    write_core_file("alt-sources.list", "zodu http://127.0.0.1:1/repos/gone stable\n");
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    install();
    // Without an index there is no update to offer: viewer shows its install date instead of the
    // two version lines, and both paths lead to the installed folders. The undated package is
    // listed normally here.
    EXPECT_EQ(collect(manager),
              "undated | undated | 1.0 > - | delta - | I-- | ids - |  / Version 1.0 | a test package "
              "| - | ~\\undated\n"
              "viewer | Viewer | 1.0 > - | delta - | I-- | ids - | Vorlex / Version 1.0 / Installed Oct "
              "02, 2024 | a test package | - | ~\\viewer\n");
    EXPECT_EQ(VxTolvaManager::GetIndexUpdateStatus(), 2);
}

} // namespace
