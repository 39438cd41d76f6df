// Installs that do not finish: a process killed while it unpacks 20,000 files, and a disk that fills up
// part-way through an install or an upgrade.
#include "package_library/database/didize_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "package_library/database/didize_remove.h"
#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::file_exists;
using test_support::install_and_configure;
using test_support::read_file;
using zodu_filename::uri_filename;

constexpr int kManyFiles = 20000;
constexpr int kFilesPerFolder = 200;

// The name of the i-th file of the many-files package below the installation root.
std::string many_name(int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "usr/share/foo/d%02d/f%05d.dat", i / kFilesPerFolder, i);
    return name;
}

// Version 1.0 holds the first file of each folder ("v1 N"), version 2.0 all 20,000 files of 1 KiB.
std::string v1_content(int i)
{
    return "v1 " + std::to_string(i) + "\n";
}

// Builds foo_VERSION_all.deb of the many-files package in folder (on the host: 20,000 files through
// the Windows side would cost more than the test itself).
std::string many_files_deb(const std::string& folder, const std::string& version)
{
    const std::string tree = folder + "/tree-" + version;
    test_support::make_file(tree, "DEBIAN/control", test_support::control_text("foo", version));
    const std::string script = test_support::make_file(
        folder, "make-tree-" + version + ".py",
        "import hashlib, os, sys\n"
        "root, version = sys.argv[1], sys.argv[2]\n"
        "sums = []\n"
        "for i in range(20000):\n"
        "    if version == '1.0' and i % 200 != 0:\n"
        "        continue\n"
        "    folder = os.path.join(root, 'usr/share/foo/d%02d' % (i // 200))\n"
        "    os.makedirs(folder, exist_ok=True)\n"
        "    data = ('v1 %d\\n' % i).encode() if version == '1.0' else (b'%05d ' % i) * 170 + b'1234'\n"
        "    with open(os.path.join(folder, 'f%05d.dat' % i), 'wb') as f:\n"
        "        f.write(data)\n"
        "    sums.append('%s  usr/share/foo/d%02d/f%05d.dat\\n' % (hashlib.md5(data).hexdigest(), i // 200, i))\n"
        "with open(os.path.join(root, 'DEBIAN/md5sums'), 'w') as f:\n"
        "    f.write(''.join(sums))\n");
    const test_support::process_result made = test_support::run_host_shell(
        "python3 '" + test_support::linux_path(script) + "' '" + test_support::linux_path(tree) + "' " + version);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return test_support::build_deb_from_tree(tree, folder, "foo_" + version + "_all.deb", "gzip");
}

// The first regular file from the given share of the package's data archive on that the root does
// not hold yet (a path below the root).
std::string member_at_share(const std::string& deb, double share, const std::string& root)
{
    const test_support::process_result listed =
        test_support::run_host_shell("dpkg-deb -c '" + test_support::linux_path(deb) + "'");
    std::vector<std::string> files;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("./usr/");
        if (!line.empty() && line[0] == '-' && at != std::string::npos) {
            files.push_back(line.substr(at + 2));
        }
    }
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kManyFiles)) << listed.output;
    for (std::size_t i = static_cast<std::size_t>(files.size() * share); i < files.size(); ++i) {
        if (!file_exists(root + "/" + files[i])) {
            return files[i];
        }
    }
    return std::string();
}

// The backup copies of a backup folder's list: the original's path below "usr/share/foo/" by copy (the
// files listed as created have no copy).
std::map<std::string, std::string> listed_copies(const std::string& folder)
{
    std::map<std::string, std::string> copies;
    std::istringstream lines(file_exists(folder + "/names.list") ? read_file(folder + "/names.list") : "");
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::size_t at = line.find("/usr/share/foo/");
        if (tab != std::string::npos && tab != 0 && at != std::string::npos) {
            copies[line.substr(0, tab)] = line.substr(at + 1);
        }
    }
    return copies;
}

// Every file of a folder (not below it) by name, with its bytes.
std::map<std::string, std::string> folder_files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    zodu_filename::os_dir listing{uri_filename(folder)};
    uri_filename entry;
    zodu_filename::status_record status;
    while (listing.read_next_name(entry, status)) {
        if ((status.get_mode() & 0170000) == 0100000) {
            files[entry.basename_part()] = read_file(folder + "/" + entry.basename_part());
        }
    }
    return files;
}

class InstallInterrupted : public test_support::database_test {
protected:
    std::string root(const std::string& name) const { return f_dir.file(name); }
    // A database object of its own on the test's folders, as a process started later has.
    void open_again(package_database& database) const
    {
        database.set_root_directory(uri_filename(f_dir.path()));
        database.set_database_directory(uri_filename(admin()));
    }
    // Validation of the package file in a new transaction: its answer.
    std::uint32_t validate_again(package_database& database, const std::string& package) const
    {
        const database_lock_guard lock(database, "test");
        didize_install install(&database);
        install.add_package(package);
        return install.validate();
    }
    void kill_while_unpacking(bool upgrade);
    // What the unpacking of version 2.0 goes over: nothing, the installed version 1.0, or the
    // Config-Files entry that the removal of 1.0 left.
    enum class over { nothing, installed, config_files };
    void expect_full_disk_rolls_back(over base, int files, std::int64_t step);

    test_support::temp_dir f_debs;
    test_support::capture_output f_output;
};

// ---- A process killed while it unpacks ----

// The child: installs PARCELRY_KILL_DEB into the database of PARCELRY_KILL_ROOT (made by the parent),
// as an upgrade of the installed entry PARCELRY_KILL_UPGRADE when that is not empty.
TEST(InstallInterruptedChild, Installs)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by InstallInterrupted.KilledWhileUnpacking*";
    }
    const std::string root = std::getenv("PARCELRY_KILL_ROOT");
    package_database database;
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(root + "/admin"));
    const database_lock_guard lock(database, "child");
    const char* upgraded = std::getenv("PARCELRY_KILL_UPGRADE");
    install_and_configure(database, std::getenv("PARCELRY_KILL_DEB"), upgraded != nullptr ? upgraded : "");
}

// Killed once about 40% of the 20,000 files are written: the stale lock goes, the database loads with
// the package "Installing" (fresh) or "Upgrading" (its entry still that of version 1.0), validation
// refuses to go on with 1024, and every file of version 1.0 is either untouched or has its copy,
// listed in the backup folder's list and holding the old bytes.
void InstallInterrupted::kill_while_unpacking(bool upgrade)
{
    const std::string v2 = many_files_deb(f_debs.path(), "2.0");
    if (upgrade) {
        const database_lock_guard lock(f_db, "test");
        ASSERT_TRUE(install_and_configure(f_db, many_files_deb(f_debs.path(), "1.0")));
    }
    const std::string watched = root(member_at_share(v2, 0.4, f_dir.path()));
    {
        test_support::running_process child("\"" + test_support::self_path() +
                                                "\" --gtest_filter=InstallInterruptedChild.Installs",
                                            {{"PARCELRY_CHILD_TEST", "1"},
                                             {"PARCELRY_KILL_ROOT", f_dir.path()},
                                             {"PARCELRY_KILL_DEB", v2},
                                             {"PARCELRY_KILL_UPGRADE", upgrade ? "foo" : ""}});
        ASSERT_TRUE(child.started());
        for (int i = 0; i < 60000 && !file_exists(watched) && child.wait(0) == -1; ++i) {
            Sleep(5);
        }
        ASSERT_TRUE(file_exists(watched)) << "the unpacking did not get that far";
        child.kill();
    }
    EXPECT_FALSE(file_exists(root(many_name(kManyFiles - 1)))) << "the unpacking finished before the kill";

    package_database reloaded;
    open_again(reloaded);
    EXPECT_TRUE(reloaded.remove_stale_lock());
    EXPECT_EQ(reloaded.package_state(uri_filename("foo")),
              upgrade ? package_state_upgrading : package_state_installing);
    EXPECT_EQ(reloaded.package_field_value(uri_filename("foo"), "Version"), upgrade ? "1.0" : "2.0");
    f_output.clear();
    EXPECT_EQ(validate_again(reloaded, v2), didize_install::validation_database_state);
    const std::vector<std::string> errors = f_output.texts_of_level(zodu_output::level_error);
    ASSERT_EQ(errors.size(), 1U) << testing::PrintToString(f_output.texts());
    EXPECT_NE(errors[0].find(upgrade ? "has an unexpected status of \"upgrading\""
                                     : "has an unexpected status of \"installing\""),
              std::string::npos)
        << errors[0];

    const std::string backups = admin() + "/tmp/backup/foo-1";
    const std::map<std::string, std::string> copies = listed_copies(backups);
    if (!upgrade) {
        EXPECT_TRUE(copies.empty()); // a fresh install has nothing to copy
        return;
    }
    // A copy is listed before its file moves: one the kill kept from moving is not there, and its file
    // is untouched (the recovery leaves it so).
    std::map<std::string, std::string> copied;
    for (const auto& [copy, name] : copies) {
        if (file_exists(backups + "/" + copy)) {
            copied[name] = read_file(backups + "/" + copy);
        }
    }
    int untouched = 0;
    for (int i = 0; i < kManyFiles; i += kFilesPerFolder) {
        const auto found = copied.find(many_name(i));
        if (found != copied.end()) {
            EXPECT_EQ(found->second, v1_content(i)) << many_name(i);
        } else {
            EXPECT_EQ(read_file(root(many_name(i))), v1_content(i)) << many_name(i);
            ++untouched;
        }
    }
    EXPECT_GT(copied.size(), 0U);
    EXPECT_GT(untouched, 0);
}

TEST_F(InstallInterrupted, KilledWhileUnpackingAFreshInstall)
{
    kill_while_unpacking(false);
}

TEST_F(InstallInterrupted, KilledWhileUnpackingAnUpgrade)
{
    kill_while_unpacking(true);
}

// ---- A disk that fills up ----

std::string small_name(int i)
{
    return "usr/share/foo/f" + std::to_string(i) + ".dat";
}

std::string small_content(int i, const std::string& version)
{
    return std::string(4096, 'a' + i % 26) + version;
}

// Version 1 and 2 of "foo": files of 4 KiB (eight, or as many as given) with a configuration file among
// them; version 2 holds a file of its own. With hook, the package carries two global hooks of 8 KiB, so
// that some budgets fail after the first is in place.
test_support::deb_contents small_version(const std::string& version, int files = 8, bool hook = false)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text("foo", version);
    contents.control_files = {{"conffiles", "/etc/foo/a.conf\n"}};
    if (hook) {
        std::string script;
        while (script.size() < 8192) {
            script += "rem a global hook of the package, long enough to take part of the disk\r\n";
        }
        script += "@exit /b 0\r\n";
        contents.control_files.push_back({"foo_postinst.bat", script});
        contents.control_files.push_back({"foo_prerm.bat", script});
    }
    contents.data_files = {{"etc/foo/a.conf", "conf " + version + "\n"}};
    for (int i = 0; i < files; ++i) {
        contents.data_files.push_back({small_name(i), small_content(i, version)});
    }
    if (version == "2.0") {
        contents.data_files.push_back({"usr/share/foo/new.dat", "new"});
    }
    return contents;
}

// The unpacking (upgrade: of the installed version 1.0) of version 2.0 of a package of files, with the
// disk full after budget more bytes, for budgets growing by step until it succeeds (enough files are
// written by the unpacking's threads, where the write that fails is not the last one started). Every failing run must
// leave everything as it was before: the files, the status, the package's database entry byte for byte, no backup
// folder, no hook of a fresh install, and a validation by a new database object that lets the next try go on. Once it
// succeeds, the entry's copy of the data archive is the package's whole.
void InstallInterrupted::expect_full_disk_rolls_back(over base, int files, std::int64_t step)
{
    const bool upgrade = base == over::installed;
    const bool config_files = base == over::config_files;
    const std::string v2 =
        test_support::build_deb(f_debs.path(), "foo_2.0_all.deb", small_version("2.0", files, !upgrade));
    // Validated by a database object of its own: one not loaded by this process yet (two objects that
    // load the same package file share its temporary folder).
    const std::string next = test_support::build_deb(f_debs.path(), "foo_3.0_all.deb", small_version("3.0", files));
    package_database& database = f_db;
    const std::string admin = this->admin();
    const std::string root = f_dir.path();
    const std::map<std::string, std::string> entry = folder_files(admin + "/foo");
    int failures = 0;
    bool installed = false;
    for (std::int64_t budget = 0; !installed && budget < 400 * step; budget += step) {
        std::string failure;
        {
            const database_lock_guard lock(database, "test");
            memfile::fail_saves_after(budget);
            f_output.clear();
            didize_install install(&database);
            std::int32_t index = -1;
            try {
                if (config_files) {
                    // As validation appends it: the entry the new package is installed over.
                    install.add_package(v2);
                    install.packages().emplace_back(&database, uri_filename("foo"), package_type_not_installed);
                    install.sorted_packages() = {0};
                    index = install.unpack();
                } else {
                    index = test_support::unpack_one(database, install, v2, upgrade ? "foo" : "");
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
            memfile::fail_saves_after(-1);
            installed = index >= 0 && install.configure(index);
        }
        if (installed) {
            break;
        }
        ++failures;
        SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes: " + failure + "\n" +
                     testing::PrintToString(f_output.texts()));
        if (upgrade) {
            EXPECT_EQ(read_file(root + "/etc/foo/a.conf"), "conf 1.0\n");
            for (int i = 0; i < files; ++i) {
                EXPECT_EQ(read_file(root + "/" + small_name(i)), small_content(i, "1.0"));
            }
            EXPECT_EQ(test_support::saved_field(admin, "foo", "X-Status"), "Installed");
        } else {
            // Over a Config-Files entry its configuration file stays as the removal left it.
            EXPECT_EQ(file_exists(root + "/etc/foo/a.conf"), config_files);
            EXPECT_FALSE(file_exists(root + "/etc/foo/a.conf.zodu-new"));
            for (int i = 0; i < files; ++i) {
                EXPECT_FALSE(file_exists(root + "/" + small_name(i)));
            }
            EXPECT_NE(test_support::saved_field(admin, "foo", "X-Status"), "Installing");
            if (config_files) {
                EXPECT_EQ(test_support::saved_field(admin, "foo", "X-Status"), "Config-Files");
            }
            EXPECT_FALSE(file_exists(admin + "/core/hooks/foo_postinst.bat"));
            EXPECT_FALSE(file_exists(admin + "/core/hooks/foo_prerm.bat"));
        }
        EXPECT_FALSE(file_exists(root + "/usr/share/foo/new.dat"));
        EXPECT_FALSE(file_exists(admin + "/tmp/backup/foo-1"));
        if (upgrade || config_files) {
            EXPECT_EQ(folder_files(admin + "/foo"), entry);
        }
        package_database again;
        again.set_root_directory(uri_filename(root));
        again.set_database_directory(uri_filename(admin));
        const database_lock_guard lock(again, "test");
        didize_install install(&again);
        install.add_package(next);
        f_output.clear();
        EXPECT_EQ(install.validate(), didize_install::validation_ok) << testing::PrintToString(f_output.texts());
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(failures, 10);
    EXPECT_TRUE(installed);
    EXPECT_EQ(read_file(root + "/usr/share/foo/new.dat"), "new");
    if (!upgrade) {
        EXPECT_TRUE(file_exists(admin + "/core/hooks/foo_postinst.bat"));
        EXPECT_TRUE(file_exists(admin + "/core/hooks/foo_prerm.bat"));
        const std::string data = f_debs.file("data-member.tar");
        const test_support::process_result member =
            test_support::run_host_shell("ar p '" + test_support::linux_path(v2) + "' data.tar.gz | gzip -dc > '" +
                                         test_support::linux_path(data) + "'");
        ASSERT_EQ(member.exit_code, 0) << member.output;
        const std::string copy = read_file(admin + "/foo/data.tar");
        EXPECT_EQ(copy.size(), read_file(data).size());
        EXPECT_TRUE(copy == read_file(data)) << "admin/foo/data.tar differs from the package's data member";
    }
}

TEST_F(InstallInterrupted, FullDiskWhileUnpackingAFreshInstallRollsItBackCompletely)
{
    expect_full_disk_rolls_back(over::nothing, 8, 1500);
}

TEST_F(InstallInterrupted, FullDiskWhileUnpackingAnUpgradeRestoresEverything)
{
    {
        const database_lock_guard lock(f_db, "test");
        ASSERT_TRUE(install_and_configure(
            f_db, test_support::build_deb(f_debs.path(), "foo_1.0_all.deb", small_version("1.0"))));
    }
    expect_full_disk_rolls_back(over::installed, 8, 1500);
}

TEST_F(InstallInterrupted, FullDiskWhileThreadsWriteAFreshInstallRollsItBackCompletely)
{
    expect_full_disk_rolls_back(over::nothing, 48, 9000);
}

TEST_F(InstallInterrupted, FullDiskWhileThreadsWriteAnUpgradeRestoresEverything)
{
    {
        const database_lock_guard lock(f_db, "test");
        ASSERT_TRUE(install_and_configure(
            f_db, test_support::build_deb(f_debs.path(), "foo_1.0_all.deb", small_version("1.0", 48))));
    }
    expect_full_disk_rolls_back(over::installed, 48, 20000);
}

// A reinstallation over the Config-Files entry of a removed version, whose database entry is made anew
// with the hooks after the files are written: a failure after that leaves no hook.
TEST_F(InstallInterrupted, FullDiskWhileReinstallingOverConfigFilesLeavesNoHook)
{
    {
        const database_lock_guard lock(f_db, "test");
        ASSERT_TRUE(install_and_configure(
            f_db, test_support::build_deb(f_debs.path(), "foo_1.0_all.deb", small_version("1.0"))));
        didize_remove remove(f_db);
        remove.add_package("foo");
        ASSERT_EQ(remove.validate(), 0u);
        ASSERT_GE(remove.remove(), 0);
        ASSERT_EQ(test_support::saved_field(admin(), "foo", "X-Status"), "Config-Files");
    }
    expect_full_disk_rolls_back(over::config_files, 8, 1500);
}

} // namespace
