// The package library end to end, driven as the application drives it: a database, a local repository
// folder and an HTTP repository served by nginx, their indexes fetched and listed against the installed
// packages, then installation with a dependency from a repository, upgrade and removal, the disk and the
// database checked after every step, with failures injected in the middle.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package_library/database/didize_install.h"
#include "package_library/database/didize_remove.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/http_servers.h"
#include "tests/support/install_runs.h"
#include "tests/support/logging_script.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::saved_field;
using test_support::temp_dir;
using test_support::write_file;
using zodu_filename::uri_filename;

using state_list_t = std::map<std::string, std::int32_t>;

// The repository lines of the database's sources list made its repository list, as the application
// does before an installation.
void register_sources(package_database& database)
{
    memfile::memory_file sources;
    sources.read_file(database.database_directory().joined_with("core/sources.list"));
    std::vector<source_entry_t> entries;
    repository_index::parse_sources_list(sources, entries);
    std::vector<uri_filename> locations;
    for (const source_entry_t& entry : entries) {
        locations.push_back(uri_filename(entry.uri()).joined_with(entry.distribution()));
    }
    database.replace_repository_list(locations);
}

class LibraryEndToEnd : public test_support::database_test {
protected:
    void SetUp() override
    {
        database_test::SetUp();
        f_nginx = std::make_unique<test_support::nginx_http_server>(f_remote.path());
        ASSERT_NE(f_nginx->port(), 0);
    }

    std::string root(const std::string& name) const { return f_dir.file(name); }
    std::string status(const std::string& name) const { return saved_field(admin(), name, "X-Status"); }
    // The "Version" of the package's "control" in the database.
    std::string version(const std::string& name) const
    {
        const std::string control = "\n" + read_file(admin() + "/" + name + "/control");
        const std::size_t at = control.find("\nVersion: ");
        return at == std::string::npos ? "" : control.substr(at + 10, control.find('\n', at + 1) - at - 10);
    }
    std::string log_path() const { return f_dir.file("calls.log"); }
    std::string log_text() const { return file_exists(log_path()) ? read_file(log_path()) : ""; }

    // Builds NAME_VERSION_all.deb into the repository folder.
    void publish(const temp_dir& repository, const std::string& name, const std::string& version,
                 const std::string& extra_control, const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::pair<std::string, std::string>>& scripts = {})
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, version, extra_control);
        contents.data_files = files;
        contents.control_files = scripts;
        test_support::build_deb(repository.path(), name + "_" + version + "_all.deb", contents);
    }
    // Both repositories indexed by their maintainer, listed in sources.list and fetched.
    void fetch_indexes()
    {
        test_support::save_index_of(f_db, f_local.path());
        test_support::save_index_of(f_db, f_remote.path());
        write_file(admin() + "/core/sources.list",
                   "zodu " + f_local.path() + "/ .\nzodu " + f_nginx->url("/") + " .\n");
        repository_index index(&f_db);
        index.fetch_all_indexes();
        ASSERT_EQ(index.update_records().size(), 2u);
        for (const update_index_record_t& record : index.update_records()) {
            EXPECT_EQ(record.status(), update_index_record_t::status_ok) << record.uri();
        }
        register_sources(f_db);
    }
    // "name version" of each available package and its state against the installed ones.
    state_list_t available()
    {
        repository_index index(&f_db);
        state_list_t states;
        for (const index_item_t& item : index.available_packages()) {
            states[item.package_name() + " " + item.version()] = item.state();
        }
        return states;
    }
    // The package file of an available package, as the application picks it from the list.
    std::string package_file(const std::string& name, const std::string& version)
    {
        repository_index index(&f_db);
        for (const index_item_t& item : index.available_packages()) {
            if (item.package_name() == name && item.version() == version) {
                return item.file_info().location().to_text(false);
            }
        }
        ADD_FAILURE() << name << " " << version << " is not available";
        return "";
    }
    // One install transaction over the package file: validated, pre-configured, then each package
    // unpacked and configured in the installation order; the names in that order, or "failed: ...".
    std::vector<std::string> install(const std::string& file)
    {
        std::vector<std::string> order;
        didize_install install(&f_db);
        install.add_package(file);
        const database_lock_guard lock(f_db, "end-to-end");
        const std::uint32_t validation = install.validate();
        if (validation != didize_install::validation_ok) {
            return {"failed: validation " + std::to_string(validation)};
        }
        if (!install.pre_configure()) {
            return {"failed: pre-configure"};
        }
        for (std::int32_t index; (index = install.unpack()) != -2;) {
            if (index < 0) {
                order.push_back("failed: unpack");
                return order;
            }
            order.push_back(install.packages()[index].get_name());
            if (!install.configure(index)) {
                order.push_back("failed: configure");
                return order;
            }
        }
        return order;
    }
    // One remove transaction over the name: its answer to validate(), then to each remove() call.
    std::vector<std::int32_t> remove(const std::string& name)
    {
        const database_lock_guard lock(f_db, "end-to-end");
        didize_remove remove(f_db);
        remove.add_package(name);
        std::vector<std::int32_t> answers{remove.validate()};
        if (answers[0] == 0) {
            while (answers.back() >= 0) {
                answers.push_back(remove.remove());
            }
        }
        return answers;
    }

    temp_dir f_local;
    temp_dir f_remote;
    std::unique_ptr<test_support::nginx_http_server> f_nginx;
    test_support::capture_output f_output;
};

// The main path: list, install with a dependency from the HTTP repository, upgrade, remove.
TEST_F(LibraryEndToEnd, InstallUpgradeAndRemoveThroughBothRepositories)
{
    publish(f_local, "app", "1.0", "Depends: lib (>= 1.0)\n",
            {{"apps/app/app.exe", "app 1.0"}, {"apps/app/old.txt", "old"}, {"apps/app/app.conf", "setting=1\n"}},
            {{"conffiles", "/apps/app/app.conf\n"}});
    publish(f_remote, "lib", "1.0", "", {{"apps/lib/lib.dll", "lib 1.0"}});
    publish(f_remote, "app", "2.0", "Depends: lib (>= 1.0)\n",
            {{"apps/app/app.exe", "app 2.0"}, {"apps/app/new.txt", "new"}, {"apps/app/app.conf", "setting=2\n"}},
            {{"conffiles", "/apps/app/app.conf\n"}});
    ASSERT_NO_FATAL_FAILURE(fetch_indexes());
    EXPECT_EQ(available(), (state_list_t{{"app 1.0", index_item_t::state_not_installed},
                                         {"app 2.0", index_item_t::state_not_installed},
                                         {"lib 1.0", index_item_t::state_not_installed}}));

    // Installing app 1.0 from the local folder brings lib from the HTTP repository, installed first.
    EXPECT_EQ(install(package_file("app", "1.0")), (std::vector<std::string>{"lib", "app"}))
        << ::testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("apps/lib/lib.dll")), "lib 1.0");
    EXPECT_EQ(read_file(root("apps/app/app.exe")), "app 1.0");
    EXPECT_EQ(status("lib"), "Installed");
    EXPECT_EQ(status("app"), "Installed");
    EXPECT_EQ(version("app"), "1.0");
    EXPECT_EQ(available(), (state_list_t{{"app 1.0", index_item_t::state_same},
                                         {"app 2.0", index_item_t::state_newer},
                                         {"lib 1.0", index_item_t::state_same}}));

    // The user's setting survives the upgrade; the file 2.0 dropped goes.
    write_file(root("apps/app/app.conf"), "setting=mine\n");
    EXPECT_EQ(install(package_file("app", "2.0")), std::vector<std::string>{"app"})
        << ::testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("apps/app/app.exe")), "app 2.0");
    EXPECT_EQ(read_file(root("apps/app/new.txt")), "new");
    EXPECT_FALSE(file_exists(root("apps/app/old.txt")));
    EXPECT_EQ(read_file(root("apps/app/app.conf")), "setting=mine\n");
    EXPECT_EQ(status("app"), "Installed");
    EXPECT_EQ(version("app"), "2.0");
    EXPECT_EQ(available(), (state_list_t{{"app 1.0", index_item_t::state_invalid},
                                         {"app 2.0", index_item_t::state_same},
                                         {"lib 1.0", index_item_t::state_same}}));

    // lib cannot go while app needs it; app goes, its configuration file stays.
    EXPECT_EQ(remove("lib"), std::vector<std::int32_t>{1022});
    EXPECT_EQ(read_file(root("apps/lib/lib.dll")), "lib 1.0");
    EXPECT_EQ(remove("app"), (std::vector<std::int32_t>{0, 0, -2}));
    EXPECT_FALSE(file_exists(root("apps/app/app.exe")));
    EXPECT_FALSE(file_exists(root("apps/app/new.txt")));
    EXPECT_EQ(read_file(root("apps/app/app.conf")), "setting=mine\n");
    EXPECT_EQ(status("app"), "Config-Files");
    EXPECT_EQ(remove("lib"), (std::vector<std::int32_t>{0, 0, -2}));
    EXPECT_FALSE(file_exists(root("apps/lib")));
    EXPECT_EQ(status("lib"), "Config-Files");
    EXPECT_EQ(available(), (state_list_t{{"app 1.0", index_item_t::state_not_installed},
                                         {"app 2.0", index_item_t::state_not_installed},
                                         {"lib 1.0", index_item_t::state_not_installed}}));
    EXPECT_FALSE(file_exists(admin() + "/core/zodu.lck"));
    EXPECT_EQ(saved_field(admin(), "core", "X-Status"), "Ready");
}

// A package shipping a file another installed package lists is refused by name before anything is
// written; one that Replaces that package may take the file, and its upgrade that drops the file leaves
// it to the package that still lists it.
TEST_F(LibraryEndToEnd, APackageNeverTakesOrDeletesAnotherPackagesFile)
{
    publish(f_local, "owner", "1.0", "", {{"a/good.txt", "owner"}});
    publish(f_local, "intruder", "1.0", "", {{"b/own.txt", "intruder"}, {"A/Good.txt", "intruder"}});
    publish(f_local, "taker", "1.0", "Replaces: other, owner (<< 2.0)\n", {{"a/good.txt", "taker"}});
    publish(f_local, "taker", "2.0", "Replaces: other, owner (<< 2.0)\n", {{"t/new.txt", "taker"}});
    ASSERT_EQ(install(f_local.file("owner_1.0_all.deb")), std::vector<std::string>{"owner"})
        << ::testing::PrintToString(f_output.texts());

    EXPECT_EQ(install(f_local.file("intruder_1.0_all.deb")).front().rfind("failed: validation", 0), 0u);
    const std::vector<std::string> texts = f_output.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("\"intruder\"") != std::string::npos && text.find("/A/Good.txt") != std::string::npos &&
               text.find("\"owner\"") != std::string::npos;
    })) << ::testing::PrintToString(texts);
    EXPECT_EQ(read_file(root("a/good.txt")), "owner");
    EXPECT_FALSE(file_exists(root("b/own.txt")));
    EXPECT_NE(status("intruder"), "Installed");
    f_output.clear();

    ASSERT_EQ(install(f_local.file("taker_1.0_all.deb")), std::vector<std::string>{"taker"})
        << ::testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("a/good.txt")), "taker");
    ASSERT_EQ(install(f_local.file("taker_2.0_all.deb")), std::vector<std::string>{"taker"})
        << ::testing::PrintToString(f_output.texts());
    EXPECT_EQ(version("taker"), "2.0");
    EXPECT_EQ(read_file(root("t/new.txt")), "taker");
    EXPECT_TRUE(file_exists(root("a/good.txt")));
    EXPECT_EQ(status("owner"), "Installed");
}

// A postinst that exits 1: the dependency installed before it stays installed, the failing package is
// left "Half-Configured" with its files in place.
TEST_F(LibraryEndToEnd, FailingPostinstLeavesThePackageHalfConfigured)
{
    publish(f_remote, "lib", "1.0", "", {{"apps/lib/lib.dll", "lib 1.0"}});
    publish(f_local, "bad", "1.0", "Depends: lib\n", {{"apps/bad/bad.exe", "bad"}},
            {{"postinst.bat", test_support::logging_script(log_path(), "postinst", 1)}});
    ASSERT_NO_FATAL_FAILURE(fetch_indexes());
    EXPECT_EQ(install(package_file("bad", "1.0")), (std::vector<std::string>{"lib", "bad", "failed: configure"}));
    EXPECT_EQ(log_text(), "postinst configure 1.0\r\n");
    EXPECT_EQ(status("lib"), "Installed");
    EXPECT_EQ(status("bad"), "Half-Configured");
    EXPECT_EQ(read_file(root("apps/bad/bad.exe")), "bad");
    EXPECT_EQ(read_file(root("apps/lib/lib.dll")), "lib 1.0");
    EXPECT_FALSE(file_exists(admin() + "/core/zodu.lck"));
}

// A file held open without delete sharing makes the removal fail: every file comes back (a read-only
// one too) and the status is as before; once the file is free, the removal goes through.
TEST_F(LibraryEndToEnd, FileHeldOpenDuringRemovalRestoresThePackage)
{
    publish(f_remote, "other", "1.0", "", {{"apps/other/o.txt", "o"}});
    publish(f_local, "tool", "1.0", "",
            {{"apps/tool/a.txt", "a"}, {"apps/tool/held.bin", "held"}, {"apps/tool/read-only.txt", "ro"}});
    ASSERT_NO_FATAL_FAILURE(fetch_indexes());
    EXPECT_EQ(install(package_file("tool", "1.0")), std::vector<std::string>{"tool"});
    const std::wstring read_only = libutf8::utf8_to_wide(root("apps/tool/read-only.txt"));
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE held = CreateFileW(libutf8::utf8_to_wide(root("apps/tool/held.bin")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(remove("tool"), (std::vector<std::int32_t>{0, -1}));
    CloseHandle(held);
    EXPECT_EQ(status("tool"), "Installed");
    EXPECT_EQ(read_file(root("apps/tool/a.txt")), "a");
    EXPECT_EQ(read_file(root("apps/tool/held.bin")), "held");
    EXPECT_EQ(read_file(root("apps/tool/read-only.txt")), "ro");
    EXPECT_EQ(available(),
              (state_list_t{{"other 1.0", index_item_t::state_not_installed}, {"tool 1.0", index_item_t::state_same}}));

    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(remove("tool"), (std::vector<std::int32_t>{0, 0, -2})) << ::testing::PrintToString(f_output.texts());
    EXPECT_FALSE(file_exists(root("apps/tool")));
    EXPECT_EQ(status("tool"), "Config-Files");
    EXPECT_EQ(available(), (state_list_t{{"other 1.0", index_item_t::state_not_installed},
                                         {"tool 1.0", index_item_t::state_not_installed}}));
}

// ---- A process killed in the middle of a removal ----

// The child: removes "tool" from the database of PARCELRY_KILL_ROOT (made by the parent); its postrm
// writes a marker, then waits while the parent's "hold" file exists.
TEST(LibraryEndToEndKilled, ChildRemoves)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by LibraryEndToEnd.KilledMidRemovalAndStartedAgain";
    }
    const std::string root = std::getenv("PARCELRY_KILL_ROOT");
    package_database database;
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(root + "/admin"));
    const database_lock_guard lock(database, "child");
    didize_remove remove(database);
    remove.add_package("tool");
    ASSERT_EQ(remove.validate(), 0);
    remove.remove();
}

// Killed while the postrm runs (the files are gone by then): started again, the stale lock is removed,
// the database loads, "tool" is "Half-Installed" and its dependency untouched; the next removal repairs it.
TEST_F(LibraryEndToEnd, KilledMidRemovalAndStartedAgain)
{
    const std::string hold = f_dir.file("hold");
    const std::string marker = f_dir.file("started");
    publish(f_remote, "lib", "1.0", "", {{"apps/lib/lib.dll", "lib 1.0"}});
    publish(f_local, "tool", "1.0", "Depends: lib\n", {{"apps/tool/a.txt", "a"}},
            {{"postrm.bat", "@echo off\r\necho started> \"" + test_support::windows_separators(marker) +
                                "\"\r\n:again\r\nif exist \"" + test_support::windows_separators(hold) +
                                "\" goto again\r\nexit /b 0\r\n"}});
    ASSERT_NO_FATAL_FAILURE(fetch_indexes());
    ASSERT_EQ(install(package_file("tool", "1.0")), (std::vector<std::string>{"lib", "tool"}));
    write_file(hold, "");
    {
        test_support::running_process child("\"" + test_support::self_path() +
                                                "\" --gtest_filter=LibraryEndToEndKilled.ChildRemoves",
                                            {{"PARCELRY_CHILD_TEST", "1"}, {"PARCELRY_KILL_ROOT", f_dir.path()}});
        ASSERT_TRUE(child.started());
        for (int i = 0; i < 1200 && !file_exists(marker); ++i) {
            Sleep(100);
        }
        ASSERT_TRUE(file_exists(marker)) << "the postrm did not start";
        child.kill();
    }
    ASSERT_TRUE(uri_filename(hold).os_delete_file()); // the orphaned script ends
    EXPECT_TRUE(file_exists(admin() + "/core/zodu.lck"));

    package_database started_again;
    started_again.set_root_directory(uri_filename(f_dir.path()));
    started_again.set_database_directory(uri_filename(admin()));
    EXPECT_TRUE(started_again.remove_stale_lock());
    EXPECT_EQ(saved_field(admin(), "core", "X-Status"), "Ready");
    EXPECT_EQ(started_again.package_state(uri_filename("tool")), package_state_half_installed);
    EXPECT_EQ(started_again.package_state(uri_filename("lib")), package_state_installed);
    EXPECT_FALSE(file_exists(root("apps/tool/a.txt")));
    EXPECT_EQ(read_file(root("apps/lib/lib.dll")), "lib 1.0");

    const database_lock_guard lock(started_again, "end-to-end");
    didize_remove repair(started_again);
    repair.add_package("tool");
    ASSERT_EQ(repair.validate(), 0) << ::testing::PrintToString(f_output.texts());
    EXPECT_EQ(repair.remove(), 0);
    EXPECT_EQ(repair.remove(), -2);
    EXPECT_EQ(saved_field(admin(), "tool", "X-Status"), "Config-Files");
    EXPECT_EQ(read_file(root("apps/lib/lib.dll")), "lib 1.0");
    EXPECT_EQ(saved_field(admin(), "lib", "X-Status"), "Installed");
}

} // namespace
