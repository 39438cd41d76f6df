#include "package_library/database/didize_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/byte_strings.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/http_servers.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::deb_contents;
using test_support::file_exists;
using test_support::install_and_configure;
using test_support::read_file;
using test_support::saved_field;
using test_support::unpack_one;
using test_support::write_file;
using zodu_filename::uri_filename;

// Version 1 and 2 of "foo" as dpkg-deb builds them ("./etc/foo/a.conf" in the archive): two
// configuration files, a file both versions hold, and one only the first holds in a folder of its own.
deb_contents foo_version(const std::string& version)
{
    const std::string v = version.substr(0, 1);
    deb_contents contents;
    contents.control = test_support::control_text("foo", version);
    contents.control_files = {{"conffiles", "/etc/foo/a.conf\n/etc/foo/b.conf\n"}};
    contents.data_files = {{"etc/foo/a.conf", "a" + v + "\n"},
                           {"etc/foo/b.conf", "b" + v + "\n"},
                           {"usr/share/foo/shared.txt", "s" + v + "\n"}};
    contents.data_files.push_back(v == "1"
                                      ? std::make_pair(std::string("usr/share/foo/gone/old.txt"), std::string("o1\n"))
                                      : std::make_pair(std::string("usr/share/foo/new.txt"), std::string("n2\n")));
    return contents;
}

// The members of the package file (extracted into a new folder of that name).
std::vector<test_support::ar_member> members_of(const std::string& package, const std::string& folder)
{
    CreateDirectoryW(libutf8::utf8_to_wide(folder).c_str(), nullptr);
    return test_support::split_deb(package, folder);
}

class InstallUnpack : public test_support::database_test {
protected:
    std::string root(const std::string& name) const { return f_dir.file(name); }
    std::string deb(const std::string& file, const deb_contents& contents) const
    {
        return test_support::build_deb(f_debs.path(), file, contents);
    }
    std::string status(const std::string& name = "foo") const { return saved_field(admin(), name, "X-Status"); }
    // Version 1 installed and configured.
    void install_v1()
    {
        ASSERT_TRUE(install_and_configure(f_db, deb("foo_1.0_all.deb", foo_version("1.0"))))
            << testing::PrintToString(f_output.texts());
        ASSERT_EQ(status(), "Installed");
    }
    void upgrade_and_check(bool archive_deleted);
    std::string many_files_package(bool ending_in_link);

    test_support::temp_dir f_debs;
    test_support::capture_output f_output;
};

// The upgrade keeps a changed configuration file and rotates an untouched one, deletes the files and
// emptied folders only the first version had, keeps what the root holds beside the package (also
// files named like the database's own files), and records the old md5sums.
void InstallUnpack::upgrade_and_check(bool archive_deleted)
{
    const database_lock_guard lock(f_db, "test");
    install_v1();
    write_file(root("etc/foo/a.conf"), "mine\n");
    write_file(root("md5sums"), "user data\n");
    write_file(root("control"), "user data\n");
    if (archive_deleted) {
        ASSERT_TRUE(uri_filename(admin() + "/foo/data.tar").os_delete_file());
    }
    ASSERT_TRUE(install_and_configure(f_db, deb("foo_2.0_all.deb", foo_version("2.0")), "foo"));

    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "mine\n");
    EXPECT_EQ(read_file(root("etc/foo/a.conf.zodu-new")), "a2\n");
    EXPECT_EQ(read_file(root("etc/foo/b.conf")), "b2\n");
    EXPECT_EQ(read_file(root("etc/foo/b.conf.zodu-old")), "b1\n");
    EXPECT_FALSE(file_exists(root("etc/foo/b.conf.zodu-new")));
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s2\n");
    EXPECT_EQ(read_file(root("usr/share/foo/new.txt")), "n2\n");
    EXPECT_FALSE(file_exists(root("usr/share/foo/gone/old.txt")));
    EXPECT_FALSE(file_exists(root("usr/share/foo/gone")));
    EXPECT_EQ(read_file(root("md5sums")), "user data\n");
    EXPECT_EQ(read_file(root("control")), "user data\n");
    EXPECT_TRUE(file_exists(admin() + "/foo/md5sums.zodu-old"));
    EXPECT_EQ(status(), "Installed");
    EXPECT_NE(saved_field(admin(), "foo", "X-Install-Date"), "");
    EXPECT_NE(saved_field(admin(), "foo", "X-Last-Upgrade-Date"), "");

    package_database reloaded;
    reloaded.set_root_directory(uri_filename(f_dir.path()));
    reloaded.set_database_directory(uri_filename(admin()));
    reloaded.load_package(uri_filename("foo"), false);
    EXPECT_EQ(reloaded.package_field_value(uri_filename("foo"), "Version"), "2.0");
    EXPECT_TRUE(reloaded.package_has_file(uri_filename("foo"), "md5sums.zodu-old"));
    EXPECT_EQ(reloaded.package_file_map(uri_filename("foo")).at("md5sums.zodu-old")->entry.permissions(), 0444);
}

TEST_F(InstallUnpack, UpgradeFromTheKeptArchive)
{
    upgrade_and_check(false);
}

TEST_F(InstallUnpack, UpgradeFromTheFileIndexOnceTheArchiveIsGone)
{
    upgrade_and_check(true);
}

// A large data archive reaches the entry without a byte copied; the upgrade's archive replaces it there
// and leaves the first version's loaded package file as it was read.
TEST_F(InstallUnpack, UpgradeOfALargeArchiveLeavesTheLoadedFirstVersionIntact)
{
    const database_lock_guard lock(f_db, "test");
    const auto large = [](const std::string& version) {
        deb_contents contents = foo_version(version);
        std::string bulk;
        for (int line = 0; bulk.size() < (3 << 20); ++line) {
            bulk += version + " line " + std::to_string(line * 7919) + "\n";
        }
        contents.data_files.emplace_back("usr/share/foo/bulk.txt", std::move(bulk));
        return contents;
    };
    // Compared by their digests: a failure then shows two short texts.
    const auto digest = [](const std::string& path) { return test_support::md5_of(read_file(path)); };
    const std::string v1 = deb("foo_1.0_all.deb", large("1.0"));
    ASSERT_TRUE(install_and_configure(f_db, v1)) << testing::PrintToString(f_output.texts());
    const std::string v1_archive = f_db.package_folder(uri_filename(v1)).to_text(false) + "/data.tar";
    const std::string v1_digest = digest(v1_archive);
    EXPECT_EQ(digest(admin() + "/foo/data.tar"), v1_digest);

    const std::string v2 = deb("foo_2.0_all.deb", large("2.0"));
    ASSERT_TRUE(install_and_configure(f_db, v2, "foo")) << testing::PrintToString(f_output.texts());
    EXPECT_EQ(digest(v1_archive), v1_digest);
    const std::string v2_digest = digest(f_db.package_folder(uri_filename(v2)).to_text(false) + "/data.tar");
    EXPECT_NE(v2_digest, v1_digest);
    EXPECT_EQ(digest(admin() + "/foo/data.tar"), v2_digest);
    EXPECT_EQ(read_file(root("usr/share/foo/bulk.txt")).substr(0, 4), "2.0 ");
}

TEST_F(InstallUnpack, FreshInstallWritesFilesEntryAndCounters)
{
    const database_lock_guard lock(f_db, "test");
    didize_install install(&f_db);
    ASSERT_EQ(unpack_one(f_db, install, deb("foo_1.0_all.deb", foo_version("1.0"))), 0);
    EXPECT_EQ(status(), "Unpacked");
    // Configuration files wait beside their place until configuration.
    EXPECT_FALSE(file_exists(root("etc/foo/a.conf")));
    EXPECT_EQ(read_file(root("etc/foo/a.conf.zodu-new")), "a1\n");
    EXPECT_EQ(read_file(root("usr/share/foo/gone/old.txt")), "o1\n");
    EXPECT_EQ(saved_field(admin(), "foo", "X-Installed-Files"), "4");
    // "./", etc, etc/foo, usr, usr/share, usr/share/foo and usr/share/foo/gone: the root entry counts too.
    EXPECT_EQ(saved_field(admin(), "foo", "X-Created-Directories"), "7");
    EXPECT_EQ(saved_field(admin(), "foo", "X-Explicit"), "Yes");
    for (const char* file : {"control", "md5sums", "conffiles", "index.didize", "data.tar"}) {
        EXPECT_TRUE(file_exists(admin() + "/foo/" + file)) << file;
    }
    // Unpacked once per transaction: nothing is left.
    EXPECT_EQ(install.unpack(), -2);
}

// With option 2 an entry left "Unpacked" is configured first; the new version is then unpacked over
// it, not taken for done because the entry of its name was unpacked.
TEST_F(InstallUnpack, UpgradeOverAnUnpackedPackageUnpacksTheNewVersion)
{
    const database_lock_guard lock(f_db, "test");
    {
        didize_install first(&f_db);
        ASSERT_EQ(unpack_one(f_db, first, deb("foo_1.0_all.deb", foo_version("1.0"))), 0);
    }
    ASSERT_EQ(status(), "Unpacked");
    didize_install upgrade(&f_db);
    upgrade.set_option(2, 1);
    upgrade.add_package(deb("foo_2.0_all.deb", foo_version("2.0")));
    ASSERT_EQ(upgrade.validate(), didize_install::validation_ok) << testing::PrintToString(f_output.texts());
    ASSERT_TRUE(upgrade.pre_configure()) << testing::PrintToString(f_output.texts());
    const std::int32_t index = upgrade.unpack();
    ASSERT_GE(index, 0) << testing::PrintToString(f_output.texts());
    EXPECT_TRUE(upgrade.configure(index)) << testing::PrintToString(f_output.texts());
    EXPECT_EQ(f_db.package_field_value(uri_filename("foo"), "Version"), "2.0");
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s2\n");
    EXPECT_EQ(read_file(root("usr/share/foo/new.txt")), "n2\n");
    EXPECT_FALSE(file_exists(root("usr/share/foo/gone/old.txt")));
    EXPECT_EQ(upgrade.unpack(), -2);
}

// A file with the read-only attribute (what a mode without 0200 gives) is replaced by the upgrade.
TEST_F(InstallUnpack, UpgradeReplacesAReadOnlyFile)
{
    const database_lock_guard lock(f_db, "test");
    install_v1();
    const std::wstring shared = libutf8::utf8_to_wide(root("usr/share/foo/shared.txt"));
    ASSERT_TRUE(SetFileAttributesW(shared.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(install_and_configure(f_db, deb("foo_2.0_all.deb", foo_version("2.0")), "foo"));
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s2\n");
}

// A folder that holds the package's files only goes aside whole for the new version's; one that also
// holds a file of the user's, or one the new version no longer has, keeps that file and the folder.
TEST_F(InstallUnpack, UpgradeOfFoldersOfFilesKeepsWhatTheNewVersionDoesNotReplace)
{
    const auto bar_version = [](const std::string& version, bool obsolete_file) {
        deb_contents contents;
        contents.control = test_support::control_text("bar", version);
        contents.data_files = {{"usr/share/bar/docs/a.txt", "a" + version},
                               {"usr/share/bar/docs/b.txt", "b" + version},
                               {"usr/share/bar/mixed/c.txt", "c" + version},
                               {"usr/share/bar/old/d.txt", "d" + version}};
        if (obsolete_file) {
            contents.data_files.push_back({"usr/share/bar/old/e.txt", "e" + version});
        }
        return contents;
    };
    const database_lock_guard lock(f_db, "test");
    ASSERT_TRUE(install_and_configure(f_db, deb("bar_1.0_all.deb", bar_version("1.0", true))));
    write_file(root("usr/share/bar/mixed/user.txt"), "user data\n");
    ASSERT_TRUE(install_and_configure(f_db, deb("bar_2.0_all.deb", bar_version("2.0", false)), "bar"))
        << testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("usr/share/bar/docs/a.txt")), "a2.0");
    EXPECT_EQ(read_file(root("usr/share/bar/docs/b.txt")), "b2.0");
    EXPECT_EQ(read_file(root("usr/share/bar/mixed/c.txt")), "c2.0");
    EXPECT_EQ(read_file(root("usr/share/bar/mixed/user.txt")), "user data\n");
    EXPECT_EQ(read_file(root("usr/share/bar/old/d.txt")), "d2.0");
    EXPECT_FALSE(file_exists(root("usr/share/bar/old/e.txt")));
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/bar-1"));
    EXPECT_EQ(status("bar"), "Installed");
}

// A file in use (held open by another handle) cannot be replaced: the upgrade stops, the files it wrote
// or moved aside before are put back, and the installed version stays as it was.
TEST_F(InstallUnpack, UpgradeOverAFileInUseRollsBack)
{
    const database_lock_guard lock(f_db, "test");
    install_v1();
    const HANDLE held = CreateFileW(libutf8::utf8_to_wide(root("usr/share/foo/shared.txt")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    didize_install install(&f_db);
    EXPECT_THROW(unpack_one(f_db, install, deb("foo_2.0_all.deb", foo_version("2.0")), "foo"), std::runtime_error);
    CloseHandle(held);
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s1\n");
    EXPECT_EQ(read_file(root("usr/share/foo/gone/old.txt")), "o1\n");
    EXPECT_EQ(read_file(root("etc/foo/b.conf")), "b1\n");
    EXPECT_FALSE(file_exists(root("usr/share/foo/new.txt")));
    EXPECT_FALSE(file_exists(root("etc/foo/b.conf.zodu-new")));
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1"));
}

TEST_F(InstallUnpack, FailingPreinstLeavesFilesAndStatus)
{
    const database_lock_guard lock(f_db, "test");
    deb_contents fresh = foo_version("1.0");
    fresh.control_files.push_back({"preinst.bat", "@exit /b 1\r\n"});
    {
        didize_install install(&f_db);
        EXPECT_EQ(unpack_one(f_db, install, deb("foo_1.0-refused_all.deb", fresh)), -1);
        EXPECT_EQ(status(), "Not-Installed");
        EXPECT_FALSE(file_exists(root("etc")));
        EXPECT_FALSE(file_exists(root("usr")));
    }
    install_v1();
    deb_contents upgrade = foo_version("2.0");
    upgrade.control_files.push_back({"preinst.bat", "@exit /b 1\r\n"});
    didize_install install(&f_db);
    EXPECT_EQ(unpack_one(f_db, install, deb("foo_2.0-refused_all.deb", upgrade), "foo"), -1);
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s1\n");
    EXPECT_EQ(read_file(root("usr/share/foo/gone/old.txt")), "o1\n");
}

// A refusing global hook before the upgrade's files are touched leaves the installed package as it was.
TEST_F(InstallUnpack, RefusingGlobalHookKeepsTheInstalledStatus)
{
    const database_lock_guard lock(f_db, "test");
    install_v1();
    const std::string v2 = deb("foo_2.0_all.deb", foo_version("2.0"));
    for (const char* hook : {"zz_prerm.bat", "zz_preinst.bat"}) {
        const std::string path = admin() + "/core/hooks/" + hook;
        test_support::make_file(admin() + "/core/hooks", hook, "@exit /b 1\r\n");
        didize_install install(&f_db);
        EXPECT_EQ(unpack_one(f_db, install, v2, "foo"), -1) << hook;
        EXPECT_EQ(status(), "Installed") << hook;
        EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s1\n");
        ASSERT_TRUE(uri_filename(path).os_delete_file());
    }
}

// A failure while the upgraded package's database entry is written is rolled back like one while its
// files are written: abort scripts, files restored, the installed status back.
TEST_F(InstallUnpack, FailureInTheDatabaseEntryRollsBack)
{
    const database_lock_guard lock(f_db, "test");
    install_v1();
    // The installed index is read; a folder in its place makes the entry's copy of it fail.
    ASSERT_TRUE(uri_filename(admin() + "/foo/index.didize").os_delete_file());
    uri_filename(admin() + "/foo/index.didize").mkdir_p(0755);
    didize_install install(&f_db);
    EXPECT_ANY_THROW(unpack_one(f_db, install, deb("foo_2.0_all.deb", foo_version("2.0")), "foo"));
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s1\n");
    EXPECT_FALSE(file_exists(root("usr/share/foo/new.txt")));
    EXPECT_EQ(read_file(root("usr/share/foo/gone/old.txt")), "o1\n");
}

// A symbolic link cannot be made here: the files written before it are taken back, the package ends
// "Not-Installed", and the hooks it brings are not left to run in later transactions.
TEST_F(InstallUnpack, SymbolicLinkRollsBackWithoutHooks)
{
    const database_lock_guard lock(f_db, "test");
    deb_contents contents;
    contents.control = test_support::control_text("foo", "1.0");
    contents.control_files = {{"foo_postinst.bat", "@exit /b 0\r\n"}};
    contents.data_files = {{"usr/x.txt", "x"}};
    const std::vector<test_support::ar_member> members = members_of(deb("plain.deb", contents), f_debs.file("stage"));
    const std::string data =
        test_support::build_tar(f_debs.path(), "data.tar.gz",
                                {{"./usr/", "", true}, {"./usr/x.txt", "x"}, {"./usr/l", "", false, "x.txt"}}, "gzip");
    const std::string package =
        test_support::build_ar(f_debs.path(), "foo_1.0_all.deb", {members[0], members[1], {"data.tar.gz", data}});
    didize_install install(&f_db);
    test_support::expect_throw_text<std::runtime_error>([&] { unpack_one(f_db, install, package); },
                                                        "symlink is not yet implemented");
    EXPECT_FALSE(file_exists(root("usr/x.txt")));
    EXPECT_EQ(status(), "Not-Installed");
    EXPECT_FALSE(file_exists(admin() + "/core/hooks/foo_postinst.bat"));
}

// ---- Packages of many files: written by the unpacking's threads ----

constexpr int kThreadedFiles = 60;

std::string threaded_name(int i)
{
    return "usr/share/foo/d" + std::to_string(i / 20) + "/f" + std::to_string(i) + ".txt";
}

std::string threaded_content(int i)
{
    return "file " + std::to_string(i) + "\n";
}

// "foo" with many files in three folders, every seventh of mode 0444, and a symbolic link (which this
// system refuses) at the end when asked.
std::string InstallUnpack::many_files_package(bool ending_in_link)
{
    deb_contents contents;
    contents.control = test_support::control_text("foo", "1.0");
    contents.data_files = {{"usr/x.txt", "x"}};
    const std::vector<test_support::ar_member> members = members_of(deb("plain.deb", contents), f_debs.file("stage"));
    std::vector<test_support::tar_entry> entries;
    for (int i = 0; i < kThreadedFiles; ++i) {
        entries.push_back({"./" + threaded_name(i), threaded_content(i)});
        entries.back().read_only = i % 7 == 0;
    }
    if (ending_in_link) {
        entries.push_back({"./usr/l", "", false, "x.txt"});
    }
    const std::string data = test_support::build_tar(f_debs.path(), "data.tar.gz", entries, "gzip");
    return test_support::build_ar(f_debs.path(), "foo_1.0_all.deb", {members[0], members[1], {"data.tar.gz", data}});
}

// Each file with its content and attributes (read-only from its mode; one the root held already, in
// another letter case, replaced), the counters, and a report per file in the archive's order.
TEST_F(InstallUnpack, ManyFilesGetTheirContentAttributesAndReportsInArchiveOrder)
{
    const database_lock_guard lock(f_db, "test");
    uri_filename(root("usr/share/foo/d1")).mkdir_p(0755);
    write_file(root("usr/share/foo/d1/F25.TXT"), "the user's own\n");
    const std::string package = many_files_package(false);
    f_output.set_debug_mask(0x8);
    didize_install install(&f_db);
    ASSERT_EQ(unpack_one(f_db, install, package), 0) << testing::PrintToString(f_output.texts());

    for (int i = 0; i < kThreadedFiles; ++i) {
        EXPECT_EQ(read_file(root(threaded_name(i))), threaded_content(i)) << i;
        const DWORD attributes = GetFileAttributesW(libutf8::utf8_to_wide(root(threaded_name(i))).c_str());
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, i % 7 == 0) << i;
    }
    EXPECT_EQ(saved_field(admin(), "foo", "X-Installed-Files"), std::to_string(kThreadedFiles));
    std::vector<std::string> reported;
    for (const std::string& text : f_output.texts()) {
        if (text.find(" unpacked...") != std::string::npos) {
            reported.push_back(text);
        }
    }
    ASSERT_EQ(reported.size(), static_cast<std::size_t>(kThreadedFiles)) << testing::PrintToString(reported);
    for (int i = 0; i < kThreadedFiles; ++i) {
        EXPECT_NE(reported[i].find(threaded_name(i)), std::string::npos) << reported[i] << " should name " << i;
    }
}

// Among many new files, one that the root already holds (in another letter case) is backed up and
// replaced; a failure after them puts it back and takes every new file away.
TEST_F(InstallUnpack, ManyFilesAroundAnExistingOneAllRollBack)
{
    const database_lock_guard lock(f_db, "test");
    uri_filename(root("usr/share/foo/d1")).mkdir_p(0755);
    write_file(root("usr/share/foo/d1/F25.TXT"), "the user's own\n");
    const std::string package = many_files_package(true);
    {
        didize_install install(&f_db);
        test_support::expect_throw_text<std::runtime_error>([&] { unpack_one(f_db, install, package); },
                                                            "symlink is not yet implemented");
    }
    EXPECT_EQ(read_file(root("usr/share/foo/d1/F25.TXT")), "the user's own\n");
    for (int i = 0; i < kThreadedFiles; ++i) {
        EXPECT_TRUE(i == 25 || !file_exists(root(threaded_name(i)))) << i;
    }
    EXPECT_EQ(status(), "Not-Installed");
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1"));
}

// A package read over HTTP from nginx on the loopback installs like one from a local folder.
TEST_F(InstallUnpack, PackageOverHttp)
{
    const database_lock_guard lock(f_db, "test");
    deb("foo_1.0_all.deb", foo_version("1.0"));
    const test_support::nginx_http_server server(f_debs.path());
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(install_and_configure(f_db, server.url("/foo_1.0_all.deb")))
        << testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "a1\n");
    EXPECT_EQ(read_file(root("usr/share/foo/gone/old.txt")), "o1\n");
    EXPECT_EQ(status(), "Installed");
}

// ---- A process killed while its postinst runs ----

std::string windows_text(std::string path)
{
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

// The child: installs the package named by PARCELRY_KILL_DEB into the database of PARCELRY_KILL_ROOT
// (made by the parent); its postinst writes a marker, then waits while the parent's "hold" file exists.
TEST(InstallKilled, ChildConfigures)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by InstallKilled.WhileConfiguring";
    }
    const std::string root = std::getenv("PARCELRY_KILL_ROOT");
    package_database database;
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(root + "/admin"));
    const database_lock_guard lock(database, "child");
    install_and_configure(database, std::getenv("PARCELRY_KILL_DEB"));
}

// Killed while configuring: the database loads again (the lock left behind is stale), the package is
// "Half-Configured" with its files in place, and the unpacking's backup is kept, as it is until the package
// is configured, for the next clean-up.
TEST_F(InstallUnpack, KilledWhileConfiguring)
{
    const std::string hold = f_debs.file("hold");
    const std::string marker = f_debs.file("started");
    write_file(hold, "");
    deb_contents contents = foo_version("1.0");
    contents.control_files.push_back({"postinst.bat", "@echo off\r\necho started> \"" + windows_text(marker) +
                                                          "\"\r\n:again\r\nif exist \"" + windows_text(hold) +
                                                          "\" goto again\r\nexit /b 0\r\n"});
    const std::string package = deb("foo_1.0_all.deb", contents);
    {
        test_support::running_process child(
            "\"" + test_support::self_path() + "\" --gtest_filter=InstallKilled.ChildConfigures",
            {{"PARCELRY_CHILD_TEST", "1"}, {"PARCELRY_KILL_ROOT", f_dir.path()}, {"PARCELRY_KILL_DEB", package}});
        ASSERT_TRUE(child.started());
        for (int i = 0; i < 1200 && !file_exists(marker); ++i) {
            Sleep(100);
        }
        ASSERT_TRUE(file_exists(marker)) << "the postinst did not start";
        child.kill();
    }
    ASSERT_TRUE(uri_filename(hold).os_delete_file()); // the orphaned script ends
    package_database reloaded;
    reloaded.set_root_directory(uri_filename(f_dir.path()));
    reloaded.set_database_directory(uri_filename(admin()));
    EXPECT_TRUE(reloaded.remove_stale_lock());
    EXPECT_EQ(reloaded.package_state(uri_filename("foo")), package_state_half_configured);
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "a1\n");
    EXPECT_EQ(read_file(root("usr/share/foo/shared.txt")), "s1\n");
    EXPECT_TRUE(file_exists(admin() + "/tmp/backup/foo-1/names.list"));
    {
        // Validation stops at the half-configured package with a warning and 1024.
        const database_lock_guard lock(reloaded, "test");
        f_output.clear();
        didize_install again(&reloaded);
        again.add_package(package);
        EXPECT_EQ(again.validate(), didize_install::validation_database_state);
        const std::vector<std::string> warnings = f_output.texts_of_level(zodu_output::level_warning);
        EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                               [](const std::string& text) {
                                   return text.find("has an unexpected status of \"half-configured\"") !=
                                          std::string::npos;
                               }),
                  warnings.end())
            << testing::PrintToString(f_output.texts());
        EXPECT_TRUE(f_output.texts_of_level(zodu_output::level_error).empty());
    }
    // The next transaction configures it again.
    write_file(admin() + "/foo/postinst.bat", "@exit /b 0\r\n");
    const database_lock_guard lock(reloaded, "test");
    didize_install later(&reloaded);
    later.packages().emplace_back(&reloaded, uri_filename("foo"), package_type_configure);
    EXPECT_TRUE(later.pre_configure());
    EXPECT_EQ(reloaded.package_state(uri_filename("foo")), package_state_installed);
}

// An installation root on another volume than the temporary folder (Z:/dev/shm is a tmpfs under Wine,
// the temporary folder lies on drive C:): a file too large for memory is spilled to a temporary file
// first, and its move into place across the volumes must copy it.
TEST(InstallUnpackVolumes, InstallationRootOnAnotherVolume)
{
    const std::string root = "Z:/dev/shm/parcelry-unpack-" + std::to_string(GetCurrentProcessId());
    test_support::remove_tree(root);
    ASSERT_TRUE(CreateDirectoryW(libutf8::utf8_to_wide(root).c_str(), nullptr));
    test_support::temp_dir debs;
    {
        test_support::capture_output output;
        package_database database;
        test_support::make_database(database, root);
        deb_contents contents;
        contents.control = test_support::control_text("foo", "1.0");
        const std::string large(5 << 20, 'x');
        contents.data_files = {{"usr/share/foo/large.dat", large}, {"usr/share/foo/small.txt", "s"}};
        const database_lock_guard lock(database, "test");
        EXPECT_TRUE(install_and_configure(database, test_support::build_deb(debs.path(), "foo_1.0_all.deb", contents)))
            << testing::PrintToString(output.texts());
        EXPECT_EQ(read_file(root + "/usr/share/foo/large.dat"), large);
        EXPECT_EQ(saved_field(root + "/admin", "foo", "X-Status"), "Installed");
    }
    test_support::remove_tree(root);
}

// Names from the archive that could write elsewhere than inside the installation directory: each
// package is refused with nothing written, inside the root or beside it.
TEST_F(InstallUnpack, HostileNamesWriteNothing)
{
    const database_lock_guard lock(f_db, "test");
    deb_contents contents;
    contents.control = test_support::control_text("foo", "1.0");
    contents.data_files = {{"x.txt", "x"}};
    const std::vector<test_support::tar_entry> hostile = {{"../x", "x"},
                                                          {"./../x", "x"},
                                                          {"./a/../../x", "x"},
                                                          {"/x", "x"},
                                                          {"C:\\x", "x"},
                                                          {"\\\\host\\share\\x", "x"},
                                                          {"./con", "x"},
                                                          {"./CONIN$", "x"},
                                                          {"./COM\xC2\xB9", "x"},
                                                          {"./a:stream", "x"},
                                                          {"./dir./x", "x"},
                                                          {"./dir /x", "x"},
                                                          {"~/x", "x"},
                                                          {"./ADMIN/core/x", "x"},
                                                          {"./l", "", false, "../../etc"},
                                                          {"./l", "", false, "/etc"}};
    int row = 0;
    for (const test_support::tar_entry& entry : hostile) {
        const std::string name = "bad" + std::to_string(row++);
        contents.control = test_support::control_text(name, "1.0");
        const std::vector<test_support::ar_member> named =
            members_of(deb(name + "-plain.deb", contents), f_debs.file(name));
        const std::string data =
            test_support::build_tar(f_debs.path(), name + "-data.tar.gz", {{"./first.txt", "first"}, entry}, "gzip");
        const std::string package =
            test_support::build_ar(f_debs.path(), name + "_1.0_all.deb", {named[0], named[1], {"data.tar.gz", data}});
        didize_install install(&f_db);
        std::string refusal;
        try {
            unpack_one(f_db, install, package);
            ADD_FAILURE() << "no refusal of " << entry.name;
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        // Links are refused by their own check, not by a later failure to make them.
        if (!entry.link_target.empty()) {
            EXPECT_EQ(refusal, "link \"" + entry.name + "\" points to \"" + entry.link_target +
                                   "\", outside the installation directory; this is not allowed and the unpack "
                                   "process must be canceled.");
        }
        EXPECT_FALSE(file_exists(root("first.txt"))) << entry.name;
        EXPECT_FALSE(file_exists(f_dir.path() + "/../x")) << entry.name;
        EXPECT_FALSE(file_exists(admin() + "/core/x")) << entry.name;
        EXPECT_FALSE(file_exists(root("x"))) << entry.name;
    }
}

// A member that is a file where another member, or the disk, has a folder of that name (and the
// reverse) is refused with a message naming both; nothing is left, not even the folders made before.
TEST_F(InstallUnpack, FileAndFolderClashesAreNamedAndLeaveNothing)
{
    const database_lock_guard lock(f_db, "test");
    deb_contents contents;
    contents.control = test_support::control_text("foo", "1.0");
    contents.data_files = {{"x.txt", "x"}};
    struct clash {
        std::vector<test_support::tar_entry> entries;
        const char* on_disk_folder; // made before the install
        const char* on_disk_file;
        // The refusal's text begins and ends so (the path between them as the installation spells it).
        std::string begins;
        std::string ends;
    };
    const std::vector<clash> clashes = {
        {{{"./made/", "", true}, {"./made/a.txt", "a"}, {"./a", "file"}, {"./a/b.txt", "b"}},
         nullptr,
         nullptr,
         "member \"./a\" is a file, but member \"./a/b.txt\" needs a folder of that name.",
         ""},
        {{{"./made/", "", true}, {"./made/a.txt", "a"}, {"./there/sub/c.txt", "c"}},
         "there/sub/c.txt",
         nullptr,
         "member \"./there/sub/c.txt\" is a file, but \"",
         "/there/sub/c.txt\" is a folder."},
        {{{"./made/", "", true}, {"./made/a.txt", "a"}, {"./new/deep/plain/d.txt", "d"}},
         nullptr,
         "new/deep",
         "member \"./new/deep/plain/d.txt\" needs the folder \"",
         "/new/deep\", but a file of that name exists."},
    };
    int row = 0;
    for (const clash& c : clashes) {
        SCOPED_TRACE(c.begins);
        const std::string name = "clash" + std::to_string(row++);
        if (c.on_disk_folder != nullptr) {
            uri_filename(root(c.on_disk_folder)).mkdir_p(0755);
        }
        if (c.on_disk_file != nullptr) {
            uri_filename(root(c.on_disk_file)).parent_directory().mkdir_p(0755);
            write_file(root(c.on_disk_file), "theirs");
        }
        contents.control = test_support::control_text(name, "1.0");
        const std::vector<test_support::ar_member> named =
            members_of(deb(name + "-plain.deb", contents), f_debs.file(name));
        const std::string data = test_support::build_tar(f_debs.path(), name + "-data.tar.gz", c.entries, "gzip");
        const std::string package =
            test_support::build_ar(f_debs.path(), name + "_1.0_all.deb", {named[0], named[1], {"data.tar.gz", data}});
        didize_install install(&f_db);
        std::string refusal;
        try {
            unpack_one(f_db, install, package);
        } catch (const std::runtime_error& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal.rfind(c.begins, 0), 0u) << refusal;
        EXPECT_TRUE(refusal.size() >= c.ends.size() &&
                    refusal.compare(refusal.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << refusal;
        EXPECT_FALSE(file_exists(root("made"))) << "a folder the unpack made";
        EXPECT_FALSE(file_exists(root("a")));
        EXPECT_FALSE(file_exists(root("new/deep/plain")));
        if (c.on_disk_file != nullptr) {
            EXPECT_EQ(read_file(root(c.on_disk_file)), "theirs");
        }
        if (c.on_disk_folder != nullptr) {
            EXPECT_TRUE(uri_filename(root(c.on_disk_folder)).is_directory());
        }
        EXPECT_FALSE(file_exists(admin() + "/tmp/backup/" + name + "-1"));
    }
}

// The last segment of the short (8.3) form of an existing path, as MS-Windows names it.
std::string short_alias(const std::string& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(libutf8::utf8_to_wide(path).c_str(), buffer, MAX_PATH);
    EXPECT_GT(length, 0u) << path;
    const std::string text = libutf8::wide_to_utf8(std::wstring(buffer, length));
    return text.substr(text.find_last_of("\\/") + 1);
}

// A database in a folder of long names below the root: members naming it (or a folder above it) by a
// short alias, or reaching it or anything else through a folder link inside the root, are refused with
// nothing written; a "~" that is no alias of anything, and the alias of an ordinary folder, install.
TEST(InstallUnpackOnDisk, ShortAliasesAndFolderLinksNeverReachTheDatabase)
{
    test_support::temp_dir dir;
    test_support::temp_dir debs;
    test_support::temp_dir outside;
    const std::string root = dir.file("root");
    const std::string admin = root + "/programdatafolder/administration";
    for (const std::string& folder : {root, root + "/programdatafolder", root + "/shared folder data"}) {
        ASSERT_TRUE(CreateDirectoryW(libutf8::utf8_to_wide(folder).c_str(), nullptr)) << folder;
    }
    write_file(root + "/core-control", test_support::kCoreControl);
    write_file(root + "/shared folder data/keep.txt", "theirs");
    package_database database;
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(admin));
    database.create_database(uri_filename(root + "/core-control"));
    const std::string admin_alias = short_alias(admin);
    const std::string parent_alias = short_alias(root + "/programdatafolder");
    ASSERT_NE(admin_alias, "administration");
    ASSERT_NE(parent_alias, "programdatafolder");
    // Wine cannot make Windows links; a Unix symbolic link shows as a reparse point, as a junction does.
    const std::vector<std::pair<std::string, std::string>> links = {{"linked", admin}, {"outlink", outside.path()}};
    for (const auto& [name, target] : links) {
        const auto made = test_support::run_host_shell("ln -s '" + test_support::linux_path(target) + "' '" +
                                                       test_support::linux_path(root + "/" + name) + "'");
        ASSERT_EQ(made.exit_code, 0) << made.output;
        ASSERT_NE(GetFileAttributesW(libutf8::utf8_to_wide(root + "/" + name).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
                  0u);
    }
    const std::vector<std::string> hostile = {
        "./programdatafolder/" + admin_alias + "/core/x.txt",
        "./programdatafolder/" + admin_alias + "/core/hooks/bad_postinst.bat",
        "./" + parent_alias + "/administration/core/x.txt",
        "./" + parent_alias + "/" + admin_alias + "/x.txt",
        "./" + parent_alias + "/" + admin_alias,
        "./linked/core/x.txt",
        "./outlink/x.txt",
    };
    test_support::capture_output output;
    const database_lock_guard lock(database, "test");
    int row = 0;
    for (const std::string& name : hostile) {
        const std::string package = "bad" + std::to_string(row++);
        deb_contents contents;
        contents.control = test_support::control_text(package, "1.0");
        contents.data_files = {{"x.txt", "x"}};
        const std::vector<test_support::ar_member> named =
            members_of(test_support::build_deb(debs.path(), package + "-plain.deb", contents), debs.file(package));
        const std::string data = test_support::build_tar(debs.path(), package + "-data.tar.gz",
                                                         {{"./first.txt", "first"}, {name, "x"}}, "gzip");
        const std::string file =
            test_support::build_ar(debs.path(), package + "_1.0_all.deb", {named[0], named[1], {"data.tar.gz", data}});
        didize_install install(&database);
        EXPECT_ANY_THROW(unpack_one(database, install, file)) << name;
        EXPECT_FALSE(file_exists(root + "/first.txt")) << name;
        EXPECT_FALSE(file_exists(admin + "/core/x.txt")) << name;
        EXPECT_FALSE(file_exists(admin + "/core/hooks/bad_postinst.bat")) << name;
        EXPECT_FALSE(file_exists(admin + "/x.txt")) << name;
        EXPECT_FALSE(file_exists(outside.file("x.txt"))) << name;
        EXPECT_TRUE(file_exists(admin + "/core/control")) << name;
    }
    deb_contents good;
    good.control = test_support::control_text("tilde", "1.0");
    good.data_files = {{"notes~1/a~1.txt", "a"}, {short_alias(root + "/shared folder data") + "/new.txt", "n"}};
    EXPECT_TRUE(install_and_configure(database, test_support::build_deb(debs.path(), "tilde_1.0_all.deb", good)))
        << testing::PrintToString(output.texts());
    EXPECT_EQ(read_file(root + "/notes~1/a~1.txt"), "a");
    EXPECT_EQ(read_file(root + "/shared folder data/new.txt"), "n");
    EXPECT_EQ(read_file(root + "/shared folder data/keep.txt"), "theirs");
    for (const auto& link : links) {
        test_support::run_host_shell("rm -f '" + test_support::linux_path(root + "/" + link.first) + "'");
    }
}

} // namespace
