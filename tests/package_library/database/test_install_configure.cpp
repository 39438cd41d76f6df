#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/configure_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::deb_contents;
using test_support::expect_throw_text;
using test_support::file_exists;
using test_support::read_file;
using test_support::saved_field;
using test_support::unpack_one;
using test_support::write_file;
using zodu_filename::uri_filename;

// "foo" with two configuration files and a postinst that logs its call (exit code postinst_code).
deb_contents foo_package(const std::string& log, int postinst_code)
{
    deb_contents contents;
    contents.control = test_support::control_text("foo", "1.0");
    contents.control_files = {{"conffiles", "/etc/foo/a.conf\n/etc/foo/b.conf\n"},
                              {"postinst.bat", test_support::logging_script(log, "postinst", postinst_code)}};
    contents.data_files = {{"etc/foo/a.conf", "a1\n"}, {"etc/foo/b.conf", "b1\n"}};
    return contents;
}

class InstallConfigure : public test_support::configure_test {
protected:
    std::string foo(int postinst_code) const
    {
        return test_support::build_deb(f_debs.path(), "foo_1.0_all.deb", foo_package(log(), postinst_code));
    }
};

TEST_F(InstallConfigure, CallsOutOfOrderThrow)
{
    didize_install install(&f_db);
    expect_throw_text<std::logic_error>([&] { install.configure(0); },
                                        "the manager must be locked before calling didize_install::configure()");
    expect_throw_text<std::logic_error>([&] { install.unpack(); },
                                        "the manager must be locked before calling didize_install::unpack()");
    expect_throw_text<std::logic_error>([&] { install.pre_configure(); },
                                        "the manager must be locked before calling didize_install::pre_configure()");
    const database_lock_guard lock(f_db, "test");
    install.add_package(foo(0));
    for (const std::int32_t index : {-1, 1}) {
        expect_throw_text<std::out_of_range>([&] { install.configure(index); },
                                             "index out of range in didize_install::configure()");
    }
    expect_throw_text<std::logic_error>(
        [&] { install.configure(0); },
        "somehow the didize_install::configure() function was called on a package that is not yet unpacked.");
    install.packages()[0].set_type(package_type_available);
    expect_throw_text<std::logic_error>([&] { install.configure(0); },
                                        "the didize_install::configure() function cannot be called with an index "
                                        "representing a package other than explicit or implicit.");
    // A package of the same version as installed needs nothing, and leaves nothing to unpack.
    install.packages()[0].set_type(package_type_same);
    EXPECT_TRUE(install.configure(0));
    install.sorted_packages() = {0};
    EXPECT_EQ(install.unpack(), -2);
    EXPECT_FALSE(file_exists(admin() + "/foo"));
}

// A fresh installation: each configuration file is put in place from its ".zodu-new" copy, or from the
// copy the user prepared; then the postinst runs and the package is installed.
TEST_F(InstallConfigure, FreshInstallPutsConfigurationInPlaceAndRunsPostinst)
{
    const database_lock_guard lock(f_db, "test");
    didize_install install(&f_db);
    ASSERT_EQ(unpack_one(f_db, install, foo(0)), 0);
    write_file(root("etc/foo/b.conf.zodu-user"), "prepared\n");
    EXPECT_TRUE(install.configure(0));
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "a1\n");
    EXPECT_FALSE(file_exists(root("etc/foo/a.conf.zodu-new")));
    EXPECT_EQ(read_file(root("etc/foo/b.conf")), "prepared\n");
    EXPECT_EQ(log_text(), "postinst configure 1.0\r\n");
    EXPECT_EQ(status(), "Installed");
    EXPECT_NE(saved_field(admin(), "foo", "X-Configure-Date"), "");
    EXPECT_EQ(f_output.error_count(), 0u);
}

// A configuration file named outside the root refuses the package when it is read: no file is
// written, no entry made, nothing runs.
TEST_F(InstallConfigure, ConfigurationFileOutsideTheRootIsRefusedBeforeAnyWrite)
{
    const database_lock_guard lock(f_db, "test");
    // dpkg-deb refuses such a list: the control archive is made by hand.
    const std::string valid = test_support::build_deb(f_debs.path(), "valid.deb", foo_package(log(), 0));
    const std::string split = f_debs.file("split");
    uri_filename(split).mkdir_p(0755);
    const auto members = test_support::split_deb(valid, split);
    int row = 0;
    for (const std::string name : {"/../x", "../x", "/etc/../../x", "/etc/x:stream", "~/x"}) {
        const std::string n = std::to_string(row++);
        const test_support::ar_member control{
            "control.tar.gz", test_support::build_tar(f_debs.path(), "control" + n + ".tar.gz",
                                                      {{"./control", test_support::control_text("foo", "1.0")},
                                                       {"./md5sums", ""},
                                                       {"./conffiles", "/etc/foo/a.conf\n" + name + "\n"}},
                                                      "gzip")};
        const std::string deb =
            test_support::build_ar(f_debs.path(), "foo" + n + ".deb", {members[0], control, members[2]});
        didize_install install(&f_db);
        expect_throw_text<didize::didize_exception_invalid>(
            [&] { unpack_one(f_db, install, deb); },
            "the conffiles file names \"" + name +
                "\" which leaves the installation folder (.., \\, :, device names and a leading ~ are not allowed)");
        EXPECT_FALSE(file_exists(root("etc/foo/a.conf.zodu-new"))) << name;
        EXPECT_FALSE(file_exists(root("etc"))) << name;
        EXPECT_FALSE(file_exists(admin() + "/foo")) << name;
        EXPECT_FALSE(file_exists(f_dir.path() + "/../x")) << name;
        EXPECT_EQ(log_text(), "") << name;
    }
}

// A configuration file already there that the previous version did not list is left alone with a
// warning, and the package is still installed.
TEST_F(InstallConfigure, ForeignConfigurationFileIsLeftAlone)
{
    const database_lock_guard lock(f_db, "test");
    test_support::make_file(f_dir.path(), "etc/foo/a.conf", "someone else's\n");
    ASSERT_TRUE(test_support::install_and_configure(f_db, foo(0)));
    EXPECT_EQ(read_file(root("etc/foo/a.conf")), "someone else's\n");
    EXPECT_EQ(read_file(root("etc/foo/a.conf.zodu-new")), "a1\n");
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(f_output.texts_of_level(zodu_output::level_warning),
              std::vector<std::string>{"configuration file \"/etc/foo/a.conf\" already exists but it does not appear "
                                       "to be part of the old package."});
}

// A failing postinst leaves the package "Half-Configured"; the global hooks do not run; a later
// transaction configures it again as a package left unpacked.
TEST_F(InstallConfigure, FailingPostinstIsConfiguredAgainLater)
{
    const database_lock_guard lock(f_db, "test");
    test_support::make_file(admin() + "/core/hooks", "zz_postinst.bat", test_support::logging_script(log(), "hook", 0));
    didize_install install(&f_db);
    ASSERT_EQ(unpack_one(f_db, install, foo(1)), 0);
    EXPECT_FALSE(install.configure(0));
    EXPECT_EQ(status(), "Half-Configured");
    EXPECT_EQ(log_text(), "postinst configure 1.0\r\n");

    write_file(admin() + "/foo/postinst.bat", test_support::logging_script(log(), "again", 0));
    didize_install later(&f_db);
    later.packages().emplace_back(&f_db, uri_filename("foo"), package_type_configure);
    EXPECT_TRUE(later.pre_configure());
    EXPECT_EQ(status(), "Installed");
    EXPECT_EQ(log_text(), "postinst configure 1.0\r\nagain configure 1.0\r\nhook configure foo 1.0\r\n");
}

} // namespace
