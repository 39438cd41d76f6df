// What a configuration that fails leaves, and what the clean-up then may take: an upgrade goes back to
// the version it replaced, byte for byte, with the configuration files as the user left them; a fresh
// installation goes without touching what was there before it; the clean-up never deletes a
// configuration file the user changed. And a package file named exactly as its package.
#include "package_library/database/didize_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/database/didize_remove.h"
#include "package_library/database/interrupted_transactions.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/configure_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/logging_script.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::deb_contents;
using test_support::file_exists;
using test_support::read_file;
using test_support::unpack_one;
using test_support::write_file;
using zodu_filename::uri_filename;

class FailedConfiguration : public test_support::configure_test {
protected:
    bool exists(const std::string& name) const { return file_exists(root(name)); }

    // foo: two configuration files, a file of both versions, one of its version only; its postinst and
    // postrm log their calls, the postinst ends with postinst_code.
    std::string foo(const std::string& version, int postinst_code, const std::string& file_name = "")
    {
        deb_contents contents;
        contents.control = test_support::control_text("foo", version);
        contents.control_files = {
            {"conffiles", "/etc/foo/a.conf\n/etc/foo/b.conf\n"},
            {"postinst.bat", test_support::logging_script(log(), "postinst" + version, postinst_code)},
            {"postrm.bat", test_support::logging_script(log(), "postrm" + version, 0)}};
        contents.data_files = {{"etc/foo/a.conf", "a" + version + "\n"},
                               {"etc/foo/b.conf", "b" + version + "\n"},
                               {"usr/share/foo/kept.txt", "kept " + version},
                               {"usr/share/foo/only-" + version + ".txt", version}};
        return test_support::build_deb(f_debs.path(), file_name.empty() ? "foo_" + version + "_all.deb" : file_name,
                                       contents);
    }
    void clean_up()
    {
        test_support::entry_deleting_cleanup cleanup(f_db);
        clean_up_packages(f_db, cleanup);
    }
    // foo 1.0 as it was installed, its configuration files as given.
    void expect_version_one(const std::string& a_conf, const std::string& b_conf)
    {
        EXPECT_EQ(status(), "Installed");
        EXPECT_NE(read_file(admin() + "/foo/control").find("Version: 1.0\n"), std::string::npos);
        EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "kept 1.0");
        EXPECT_EQ(read_file(root("usr/share/foo/only-1.0.txt")), "1.0");
        EXPECT_FALSE(exists("usr/share/foo/only-2.0.txt"));
        for (const auto& [name, content] : {std::pair{"etc/foo/a.conf", a_conf}, std::pair{"etc/foo/b.conf", b_conf}}) {
            EXPECT_EQ(exists(name), !content.empty()) << name;
            if (!content.empty()) {
                EXPECT_EQ(read_file(root(name)), content) << name;
            }
            EXPECT_FALSE(exists(std::string(name) + ".zodu-new")) << name;
        }
        EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1")) << "no backup is left";
    }
};

// The user's hand on the configuration files before the update, and what they hold after it failed.
struct user_change {
    const char* title;
    const char* a_conf; // written over a.conf; "" deletes it, null leaves it as installed
    const char* a_old;  // an "a.conf.zodu-old" that was there before; null for none
};

TEST_F(FailedConfiguration, AnUpgradeWhoseConfigurationFailsPutsTheOldVersionBack)
{
    const database_lock_guard lock(f_db, "test");
    for (const user_change& change :
         {user_change{"untouched", nullptr, nullptr}, user_change{"edited", "a1.0\nmine=yes\n", nullptr},
          user_change{"deleted", "", nullptr}, user_change{"with an old copy", nullptr, "older\n"}}) {
        SCOPED_TRACE(change.title);
        ASSERT_TRUE(test_support::install_and_configure(f_db, foo("1.0", 0)));
        if (change.a_conf != nullptr && *change.a_conf == '\0') {
            ASSERT_TRUE(uri_filename(root("etc/foo/a.conf")).os_delete_file());
        } else if (change.a_conf != nullptr) {
            write_file(root("etc/foo/a.conf"), change.a_conf);
        }
        if (change.a_old != nullptr) {
            write_file(root("etc/foo/a.conf.zodu-old"), change.a_old);
        }
        uri_filename(log()).os_delete_file();
        {
            didize_install install(&f_db);
            ASSERT_EQ(unpack_one(f_db, install, foo("2.0", 3), "foo"), 0);
            EXPECT_FALSE(install.configure(0));
            EXPECT_TRUE(install.give_up_configuration(0));
            EXPECT_EQ(f_db.take_script_exit_code(), 3u) << "the failure's code, not the roll-back's";
            EXPECT_FALSE(install.give_up_configuration(0)) << "once";
        }
        // Both versions hear of it: the new one's postrm, then the old one's postinst.
        EXPECT_EQ(log_text(), "postrm1.0 upgrade 2.0\r\npostinst2.0 configure 2.0\r\npostrm2.0 abort-upgrade 1.0\r\n"
                              "postinst1.0 abort-upgrade 2.0\r\n");
        expect_version_one(change.a_conf == nullptr ? "a1.0\n" : change.a_conf, "b1.0\n");
        EXPECT_EQ(exists("etc/foo/a.conf.zodu-old"), change.a_old != nullptr);
        if (change.a_old != nullptr) {
            EXPECT_EQ(read_file(root("etc/foo/a.conf.zodu-old")), change.a_old);
        }
        EXPECT_FALSE(exists("etc/foo/b.conf.zodu-old"));
        // The old version stays through the next clean-up, and goes whole by a removal.
        clean_up();
        expect_version_one(change.a_conf == nullptr ? "a1.0\n" : change.a_conf, "b1.0\n");
        didize_remove remove(f_db);
        remove.add_package("foo");
        ASSERT_EQ(remove.validate(), 0u);
        EXPECT_GE(remove.remove(), 0);
        clean_up();
        EXPECT_FALSE(exists("usr/share/foo/kept.txt"));
        uri_filename(root("etc")).os_unlink_rf(false);
    }
}

// An upgrade whose configuration failed and that nobody gave up (the run ended, or was killed, there):
// the next clean-up puts the old version back.
TEST_F(FailedConfiguration, AnUpgradeLeftUnconfiguredIsPutBackByTheNextCleanUp)
{
    const database_lock_guard lock(f_db, "test");
    ASSERT_TRUE(test_support::install_and_configure(f_db, foo("1.0", 0)));
    write_file(root("etc/foo/a.conf"), "mine\n");
    EXPECT_FALSE(test_support::install_and_configure(f_db, foo("2.0", 3), "foo"));
    EXPECT_EQ(status(), "Half-Configured");
    EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "kept 2.0");
    f_db.forget_package(uri_filename("foo"));
    clean_up();
    expect_version_one("mine\n", "b1.0\n");
}

// A file of the new version held open while the old one comes back: the package is left "Half-Installed",
// and the next clean-up puts back the rest and finds the old version whole.
TEST_F(FailedConfiguration, AnOldVersionThatCannotComeBackWholeIsCompletedByTheNextCleanUp)
{
    const database_lock_guard lock(f_db, "test");
    ASSERT_TRUE(test_support::install_and_configure(f_db, foo("1.0", 0)));
    write_file(root("etc/foo/a.conf"), "mine\n");
    {
        didize_install install(&f_db);
        ASSERT_EQ(unpack_one(f_db, install, foo("2.0", 3), "foo"), 0);
        EXPECT_FALSE(install.configure(0));
        const HANDLE held = CreateFileW(libutf8::utf8_to_wide(root("usr/share/foo/kept.txt")).c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(install.give_up_configuration(0));
        CloseHandle(held);
    }
    EXPECT_EQ(status(), "Half-Installed");
    EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "kept 2.0") << "it was held open";
    EXPECT_FALSE(exists("usr/share/foo/only-2.0.txt"));
    clean_up();
    expect_version_one("mine\n", "b1.0\n");
}

// A fresh installation whose configuration fails is removed by the next clean-up, and what was there
// before it comes back: a file of no package it wrote over, a configuration file someone had put there.
TEST_F(FailedConfiguration, AFreshInstallationWhoseConfigurationFailsLeavesWhatWasThereBefore)
{
    const database_lock_guard lock(f_db, "test");
    uri_filename(root("usr/share/foo")).mkdir_p(0755);
    uri_filename(root("etc/foo")).mkdir_p(0755);
    write_file(root("usr/share/foo/kept.txt"), "the user's own");
    write_file(root("etc/foo/a.conf"), "someone else's\n");
    EXPECT_FALSE(test_support::install_and_configure(f_db, foo("1.0", 3)));
    EXPECT_EQ(status(), "Half-Configured");
    EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "kept 1.0") << "removed only by the clean-up";
    clean_up();
    EXPECT_FALSE(file_exists(admin() + "/foo"));
    EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "the user's own");
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "someone else's\n");
    for (const char* gone : {"usr/share/foo/only-1.0.txt", "etc/foo/b.conf", "etc/foo/a.conf.zodu-new"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1"));
}

// The clean-up of a package that is not installed: one removed earlier keeps its configuration files
// when its entry goes; one left unpacked loses its files but the configuration file the user changed.
TEST_F(FailedConfiguration, TheCleanUpKeepsConfigurationFilesTheUserChanged)
{
    const database_lock_guard lock(f_db, "test");
    ASSERT_TRUE(test_support::install_and_configure(f_db, foo("1.0", 0)));
    write_file(root("etc/foo/a.conf"), "a1.0\nmine=yes\n");
    didize_remove remove(f_db);
    remove.add_package("foo");
    ASSERT_EQ(remove.validate(), 0u);
    ASSERT_GE(remove.remove(), 0);
    EXPECT_EQ(status(), "Config-Files");
    clean_up();
    EXPECT_FALSE(file_exists(admin() + "/foo"));
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "a1.0\nmine=yes\n");
    EXPECT_EQ(read_file(root("etc/foo/b.conf")), "b1.0\n") << "a removal keeps every configuration file";
    uri_filename(root("etc")).os_unlink_rf(false);

    ASSERT_TRUE(test_support::install_and_configure(f_db, foo("1.0", 0, "foo-again.deb")));
    write_file(root("etc/foo/a.conf"), "a1.0\nmine=yes\n");
    f_db.set_field(uri_filename("foo"), "X-Status", "Unpacked", true);
    clean_up();
    EXPECT_FALSE(file_exists(admin() + "/foo"));
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "a1.0\nmine=yes\n");
    for (const char* gone : {"etc/foo/b.conf", "usr/share/foo/kept.txt", "usr/share/foo/only-1.0.txt"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
}

// A package file named exactly as the package it holds installs, and upgrades (in a later run), like any
// other.
TEST_F(FailedConfiguration, APackageFileNamedAsItsPackage)
{
    for (const char* version : {"1.0", "2.0"}) {
        SCOPED_TRACE(version);
        // A run of its own each, as the program's.
        package_database run;
        run.set_root_directory(uri_filename(f_dir.path()));
        run.set_database_directory(uri_filename(admin()));
        const database_lock_guard lock(run, "test");
        ASSERT_TRUE(test_support::install_and_configure(run, foo(version, 0, "foo.deb"),
                                                        std::string(version) == "2.0" ? "foo" : ""))
            << testing::PrintToString(f_output.texts());
        EXPECT_EQ(status(), "Installed");
    }
    EXPECT_EQ(read_file(root("usr/share/foo/kept.txt")), "kept 2.0");
    EXPECT_NE(read_file(admin() + "/foo/control").find("Version: 2.0\n"), std::string::npos);
    EXPECT_EQ(status(), "Installed");
}

} // namespace
