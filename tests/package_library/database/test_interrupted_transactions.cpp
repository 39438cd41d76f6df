// Runs that do not finish: a process killed while it installs, upgrades or removes a package of 3,000
// files, or before any one write of a small package's, then the recovery of the next run: every file is
// the old or the new version's and the database says which.
#include "package_library/database/interrupted_transactions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "package_library/database/didize_remove.h"
#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/os_dir.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/configure_fixture.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::entry_deleting_cleanup;
using test_support::file_exists;
using test_support::read_file;
using zodu_filename::uri_filename;

constexpr int kFolders = 30;
constexpr int kKept = 80;    // files f00..f79 of each folder are in both versions
constexpr int kDropped = 20; // f80..f99 only in 1.0
constexpr int kAdded = 20;   // n00..n19 only in 2.0

std::string file_name(int folder, const char* kind, int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "usr/share/big/d%02d/%s%02d.dat", folder, kind, i);
    return name;
}

std::string content(const std::string& version, const std::string& name)
{
    return version + " " + name + "\n";
}

// big 1.0: 30 folders of f00..f99; big 2.0: f00..f79 and n00..n19 in each. Built on the host.
std::string big_deb(const std::string& folder, const std::string& version)
{
    const std::string tree = folder + "/tree-" + version;
    test_support::make_file(tree, "DEBIAN/control", test_support::control_text("big", version));
    const std::string script =
        test_support::make_file(folder, "make-" + version + ".py",
                                "import hashlib, os, sys\n"
                                "root, version = sys.argv[1], sys.argv[2]\n"
                                "sums = []\n"
                                "for d in range(30):\n"
                                "    names = ['f%02d' % i for i in range(100 if version == '1.0' else 80)]\n"
                                "    if version == '2.0':\n"
                                "        names += ['n%02d' % i for i in range(20)]\n"
                                "    os.makedirs(os.path.join(root, 'usr/share/big/d%02d' % d), exist_ok=True)\n"
                                "    for n in names:\n"
                                "        name = 'usr/share/big/d%02d/%s.dat' % (d, n)\n"
                                "        data = ('%s %s\\n' % (version, name)).encode()\n"
                                "        with open(os.path.join(root, name), 'wb') as f:\n"
                                "            f.write(data)\n"
                                "        sums.append('%s  %s\\n' % (hashlib.md5(data).hexdigest(), name))\n"
                                "with open(os.path.join(root, 'DEBIAN/md5sums'), 'w') as f:\n"
                                "    f.write(''.join(sums))\n");
    const test_support::process_result made = test_support::run_host_shell(
        "python3 '" + test_support::linux_path(script) + "' '" + test_support::linux_path(tree) + "' " + version);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    // 2.0's postinst and 1.0's postrm (of a removal) wait, when the run is to be killed there, until
    // the test has killed it.
    const char* step = version == "2.0" ? "postinst" : "postrm";
    test_support::make_file(tree, std::string("DEBIAN/") + step + ".bat",
                            std::string("@echo off\r\n"
                                        "if not \"%PARCELRY_RECOVER_STALL%\"==\"") +
                                step +
                                "\" exit /b 0\r\n"
                                "if \"%1\"==\"upgrade\" exit /b 0\r\n"
                                "echo %1> \"%PARCELRY_RECOVER_MARKS%\\stalled.mark\"\r\n"
                                "set /a n=0\r\n"
                                ":wait\r\n"
                                "if exist \"%PARCELRY_RECOVER_MARKS%\\release.mark\" goto done\r\n"
                                "set /a n+=1\r\n"
                                "if %n% lss 300000 goto wait\r\n"
                                ":done\r\n"
                                "del \"%PARCELRY_RECOVER_MARKS%\\stalled.mark\"\r\n"
                                "exit /b 0\r\n");
    return test_support::build_deb_from_tree(tree, folder, "big_" + version + "_all.deb", "gzip");
}

void open_database(package_database& database, const std::string& root)
{
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(root + "/admin"));
}

// The child: runs PARCELRY_RECOVER_ACTION ("install", "upgrade" or "remove") on the database of
// PARCELRY_RECOVER_ROOT with the package file PARCELRY_RECOVER_DEB, on the package
// PARCELRY_RECOVER_PACKAGE ("big" when unset); with PARCELRY_RECOVER_KILL_AT_WRITE, the trial kill ends
// it before that write of the library's.
TEST(InterruptedTransactionChild, Runs)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by InterruptedTransactions.*";
    }
    package_database database;
    open_database(database, std::getenv("PARCELRY_RECOVER_ROOT"));
    const database_lock_guard lock(database, "child");
    const std::string action = std::getenv("PARCELRY_RECOVER_ACTION");
    const char* package = std::getenv("PARCELRY_RECOVER_PACKAGE");
    const std::string name = package != nullptr ? package : "big";
    if (const char* kill_at = std::getenv("PARCELRY_RECOVER_KILL_AT_WRITE")) {
        memfile::end_process_before_write(std::atoll(kill_at));
    }
    if (action == "remove") {
        didize_remove remove(database);
        remove.add_package(name);
        ASSERT_EQ(remove.validate(), 0u);
        remove.remove();
    } else {
        test_support::install_and_configure(database, std::getenv("PARCELRY_RECOVER_DEB"),
                                            action == "upgrade" ? name : "");
    }
}

// Where a run is killed: once reached(root) holds, watched from outside while the child runs.
struct kill_point {
    const char* action;
    const char* where;
    std::function<bool(const std::string& root)> reached;
    // The scripts that wait to be killed: "postinst", "postrm" or none.
    const char* stall;
    // The outcomes the recovery may give: the version the database then holds, or "" for a package
    // removed with nothing of it left. Two where the kill may fall before or after a step.
    std::vector<std::string> outcomes;
};

bool exists_below(const std::string& root, const std::string& name)
{
    return file_exists(root + "/" + name);
}

// Another package beside the one killed: its file and its empty folder, which no recovery may touch.
const char kBystanderFile[] = "usr/share/bystander/own.txt";
const char kBystanderFolder[] = "usr/share/bystander/empty";

std::string bystander_deb(const std::string& folder)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text("bystander", "1.0");
    contents.data_files = {{kBystanderFile, "bystander\n"}, {std::string(kBystanderFolder) + "/", ""}};
    return test_support::build_deb(folder, "bystander_1.0_all.deb", contents);
}

void install_bystander(package_database& database, const std::string& deb)
{
    const database_lock_guard lock(database, "test");
    ASSERT_TRUE(test_support::install_and_configure(database, deb));
}

// Garbage lines the killed run did not write, appended to the names list its backup left (when it left
// one): files and a folder the run never made (the other package's, one of no package, one outside the
// installation) and a copy of the backup's own over the other package's file. True when a list was
// damaged.
bool damage_names_list(const std::string& root, const std::string& package, const std::string& outside)
{
    const std::string folder = root + "/admin/tmp/backup/" + package + "-1";
    const std::string list = folder + "/names.list";
    if (!file_exists(list)) {
        return false;
    }
    test_support::write_file(root + "/loose.txt", "loose\n");
    test_support::write_file(outside, "outside\n");
    test_support::write_file(folder + "/garbage.bak", "garbage\n");
    const std::string lines = "\t" + root + "/" + kBystanderFile + "\n" + "\t" + root + "/loose.txt\n" + "\t" +
                              outside + "\n" + "garbage.bak\t" + root + "/" + kBystanderFile + "\n" + "\t" + root +
                              "/" + kBystanderFolder + "/\n" + "\t" + root + "/usr/share/bystander/\n";
    test_support::write_file(list, read_file(list) + lines);
    return true;
}

// After the recovery of a damaged list: whatever its garbage lines named is as it was, and, when the list
// was read (true then), the messages name it for the lines passed over.
bool expect_garbage_left_alone(const std::string& root, const std::string& outside,
                               const std::vector<std::string>& texts, const std::string& package)
{
    EXPECT_EQ(read_file(root + "/" + kBystanderFile), "bystander\n");
    EXPECT_TRUE(file_exists(root + "/" + kBystanderFolder));
    EXPECT_EQ(read_file(root + "/loose.txt"), "loose\n");
    EXPECT_EQ(read_file(outside), "outside\n");
    const std::string list = "admin/tmp/backup/" + package + "-1/names.list";
    const auto naming = std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find("cannot be verified") != std::string::npos && text.find(list) != std::string::npos;
    });
    // A backup of a run that had finished is dropped unread.
    const bool walked = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("were put back from backup") != std::string::npos;
    });
    EXPECT_GE(naming, walked ? 3 : 0) << testing::PrintToString(texts);
    return walked;
}

class InterruptedTransactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        f_v1 = big_deb(f_debs.path(), "1.0");
        f_v2 = big_deb(f_debs.path(), "2.0");
        f_bystander = bystander_deb(f_debs.path());
    }
    void run_and_kill(const kill_point& point, const std::string& root);
    void expect_recovered(const kill_point& point, const std::string& root);

    test_support::temp_dir f_debs;
    std::string f_v1;
    std::string f_v2;
    std::string f_bystander;
    test_support::capture_output f_output;
};

void InterruptedTransactions::run_and_kill(const kill_point& point, const std::string& root)
{
    const std::string action = point.action;
    {
        package_database database;
        test_support::make_database(database, root);
        ASSERT_NO_FATAL_FAILURE(install_bystander(database, f_bystander));
        if (action != "install") {
            const database_lock_guard lock(database, "test");
            ASSERT_TRUE(test_support::install_and_configure(database, f_v1));
            // As the program leaves an installed entry: its copy of the data archive deleted.
            DeleteFileA((root + "/admin/big/data.tar").c_str());
        }
    }
    std::string marks = root;
    for (char& c : marks) {
        c = c == '/' ? '\\' : c;
    }
    test_support::running_process child("\"" + test_support::self_path() +
                                            "\" --gtest_filter=InterruptedTransactionChild.Runs",
                                        {{"PARCELRY_CHILD_TEST", "1"},
                                         {"PARCELRY_RECOVER_ROOT", root},
                                         {"PARCELRY_RECOVER_ACTION", action},
                                         {"PARCELRY_RECOVER_DEB", action == "remove" ? f_v1 : f_v2},
                                         {"PARCELRY_RECOVER_STALL", point.stall},
                                         {"PARCELRY_RECOVER_MARKS", marks}});
    ASSERT_TRUE(child.started());
    bool reached = false;
    for (int i = 0; i < 60000 && !(reached = point.reached(root)) && child.wait(0) == -1; ++i) {
        Sleep(2);
    }
    child.kill();
    if (*point.stall != '\0') {
        // The waiting script ends, and deletes its mark as it does.
        test_support::write_file(root + "/release.mark", "go");
        for (int i = 0; i < 600 && exists_below(root, "stalled.mark"); ++i) {
            Sleep(100);
        }
        EXPECT_FALSE(exists_below(root, "stalled.mark")) << "the script did not end";
    }
    ASSERT_TRUE(reached || point.reached(root)) << "the run ended before it got that far";
}

// The next run's recovery: the stale lock goes, then the clean-up; every file is then the version's the
// database holds, with its bytes, or nothing of the package is left; no backup stays, and a package kept
// can be removed.
void InterruptedTransactions::expect_recovered(const kill_point& point, const std::string& root)
{
    package_database database;
    open_database(database, root);
    EXPECT_TRUE(database.remove_stale_lock());
    const database_lock_guard lock(database, "test");
    entry_deleting_cleanup cleanup(database);
    clean_up_packages(database, cleanup);
    const bool kept = file_exists(root + "/admin/big");
    std::string settled;
    if (kept) {
        EXPECT_EQ(database.package_state(uri_filename("big")), package_state_installed);
        EXPECT_EQ(test_support::saved_field(root + "/admin", "big", "X-Status"), "Installed");
        settled = database.package_field_value(uri_filename("big"), "Version");
    }
    EXPECT_NE(std::find(point.outcomes.begin(), point.outcomes.end(), settled), point.outcomes.end())
        << "recovered as \"" << settled << "\"";
    int wrong = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int i = 0; i < kKept + kDropped + kAdded; ++i) {
            const bool added = i >= kKept + kDropped;
            const std::string name = added ? file_name(folder, "n", i - kKept - kDropped) : file_name(folder, "f", i);
            const bool expected =
                (settled == "1.0" && !added) || (settled == "2.0" && i < kKept) || (settled == "2.0" && added);
            const std::string path = root + "/" + name;
            if (file_exists(path) != expected || (expected && read_file(path) != content(settled, name))) {
                if (++wrong <= 5) {
                    ADD_FAILURE() << name << (file_exists(path) ? " holds \"" + read_file(path) + "\"" : " is missing");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(file_exists(root + "/usr/share/big"), kept) << "the package's folders";
    std::vector<std::string> left;
    const uri_filename backups(root + "/admin/tmp/backup");
    if (backups.is_directory()) {
        zodu_filename::os_dir listing(backups);
        uri_filename entry;
        while (listing.read_next_name(entry)) {
            left.push_back(entry.basename_part());
        }
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    if (kept) {
        didize_remove remove(database);
        remove.add_package("big");
        ASSERT_EQ(remove.validate(), 0u);
        EXPECT_GE(remove.remove(), 0);
        EXPECT_FALSE(file_exists(root + "/usr/share/big"));
    }
}

// About ten points each of an install, an upgrade and a removal: while files are written or deleted,
// after the last one, while the old version's files go, while the entry is rewritten, once it is
// unpacked, and while its scripts run. The names list each run leaves gets garbage lines before the
// recovery, which passes them over.
TEST_F(InterruptedTransactions, KilledRunsAreRecoveredByTheNextOne)
{
    const auto made = [](const std::string& name) {
        return [name](const std::string& root) { return exists_below(root, name); };
    };
    const auto gone = [](const std::string& name) {
        return [name](const std::string& root) { return !exists_below(root, name); };
    };
    // Configured and committed: the last file is there and the backup has gone, as it goes only once the
    // package is configured (watched without opening anything, as a read of the status file would keep
    // the run from writing it).
    const auto unpacked = [](const std::string& root) {
        return exists_below(root, file_name(29, "n", 19)) && !exists_below(root, "admin/tmp/backup/big-1");
    };
    const auto stalled = [](const std::string& root) { return exists_below(root, "stalled.mark"); };
    const auto entry_archive = [](const std::string& root) { return exists_below(root, "admin/big/data.tar"); };
    const std::vector<std::string> removed = {""};
    const std::vector<std::string> old = {"1.0"};
    const std::vector<kill_point> points = {
        {"install", "the first file", made(file_name(0, "f", 0)), "", removed},
        {"install", "d04/f30", made(file_name(4, "f", 30)), "", removed},
        {"install", "d09/f00", made(file_name(9, "f", 0)), "", removed},
        {"install", "d15/n05", made(file_name(15, "n", 5)), "", removed},
        {"install", "d20/f79", made(file_name(20, "f", 79)), "", removed},
        {"install", "d24/f50", made(file_name(24, "f", 50)), "", removed},
        {"install", "the last file", made(file_name(29, "n", 19)), "", removed},
        {"install", "unpacked", unpacked, "", {"2.0"}},
        {"install", "the postinst", stalled, "postinst", removed},
        {"upgrade", "the first new file", made(file_name(0, "n", 0)), "", old},
        {"upgrade", "d02/n00", made(file_name(2, "n", 0)), "", old},
        {"upgrade", "d16/n10", made(file_name(16, "n", 10)), "", old},
        {"upgrade", "the last new file", made(file_name(29, "n", 19)), "", old},
        {"upgrade", "the first old file gone", gone(file_name(0, "f", 80)), "", old},
        {"upgrade", "old files gone up to d15", gone(file_name(15, "f", 90)), "", old},
        {"upgrade", "the entry rewritten", entry_archive, "", old},
        {"upgrade", "unpacked", unpacked, "", {"2.0"}},
        {"upgrade", "the postinst", stalled, "postinst", old},
        {"remove", "the first file gone", gone(file_name(0, "f", 0)), "", old},
        {"remove", "d03/f00 gone", gone(file_name(3, "f", 0)), "", old},
        {"remove", "d05/f20 gone", gone(file_name(5, "f", 20)), "", old},
        {"remove", "d10/f50 gone", gone(file_name(10, "f", 50)), "", old},
        {"remove", "d15/f70 gone", gone(file_name(15, "f", 70)), "", old},
        {"remove", "d20/f50 gone", gone(file_name(20, "f", 50)), "", old},
        {"remove", "d25/f10 gone", gone(file_name(25, "f", 10)), "", old},
        {"remove", "the last file gone", gone(file_name(29, "f", 99)), "", {"1.0", ""}},
        {"remove", "the postrm", stalled, "postrm", old},
    };
    int run = 0;
    for (const kill_point& point : points) {
        SCOPED_TRACE(std::string(point.action) + " killed at " + point.where);
        const test_support::temp_dir root;
        const test_support::temp_dir elsewhere;
        run_and_kill(point, root.path());
        if (HasFatalFailure()) {
            return;
        }
        // The list the run left is damaged too: its garbage lines are passed over, the rest recovered.
        const std::string outside = elsewhere.file("win.ini");
        f_output.clear();
        const bool damaged = damage_names_list(root.path(), "big", outside);
        expect_recovered(point, root.path());
        if (damaged) {
            expect_garbage_left_alone(root.path(), outside, f_output.texts(), "big");
        }
        ++run;
    }
    EXPECT_EQ(run, static_cast<int>(points.size()));
}

// A small package for runs killed before each of their writes: 1.0 and 2.0 share a/one.txt (with other
// bytes) and b/three.txt; a/two.txt is 1.0's only, c/four.txt 2.0's only.
const std::map<std::string, std::map<std::string, std::string>> kSmallVersions = {
    {"1.0",
     {{"usr/share/small/a/one.txt", "one 1.0\n"},
      {"usr/share/small/a/two.txt", "two 1.0\n"},
      {"usr/share/small/b/three.txt", "three\n"}}},
    {"2.0",
     {{"usr/share/small/a/one.txt", "one 2.0\n"},
      {"usr/share/small/b/three.txt", "three\n"},
      {"usr/share/small/c/four.txt", "four 2.0\n"}}},
};

std::string small_deb(const std::string& folder, const std::string& version)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text("small", version);
    for (const auto& [name, bytes] : kSmallVersions.at(version)) {
        contents.data_files.emplace_back(name, bytes);
    }
    return test_support::build_deb(folder, "small_" + version + "_all.deb", contents);
}

// The next run's recovery of the small package: its files are all those of the version the database
// then holds, with their bytes, or none is left; no backup stays behind.
void expect_small_recovered(const std::string& root, const std::vector<std::string>& outcomes)
{
    package_database database;
    open_database(database, root);
    const database_lock_guard lock(database, "test");
    entry_deleting_cleanup cleanup(database);
    clean_up_packages(database, cleanup);
    const bool kept = file_exists(root + "/admin/small");
    std::string settled;
    if (kept) {
        EXPECT_EQ(test_support::saved_field(root + "/admin", "small", "X-Status"), "Installed");
        settled = database.package_field_value(uri_filename("small"), "Version");
    }
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), settled), outcomes.end())
        << "recovered as \"" << settled << "\"";
    for (const auto& [version, files] : kSmallVersions) {
        for (const auto& [name, bytes] : files) {
            const auto wanted = settled.empty() ? nullptr : &kSmallVersions.at(settled);
            const bool expected = wanted != nullptr && wanted->count(name) != 0;
            const std::string path = root + "/" + name;
            EXPECT_EQ(file_exists(path), expected) << name << " (settled as \"" << settled << "\")";
            if (expected && file_exists(path)) {
                EXPECT_EQ(read_file(path), wanted->at(name)) << name;
            }
        }
    }
    EXPECT_EQ(file_exists(root + "/usr/share/small"), kept) << "the package's folders";
    EXPECT_FALSE(file_exists(root + "/admin/tmp/backup/small-1")) << "the backup";
    if (kept) {
        didize_remove remove(database);
        remove.add_package("small");
        ASSERT_EQ(remove.validate(), 0u);
        EXPECT_GE(remove.remove(), 0);
        EXPECT_FALSE(file_exists(root + "/usr/share/small"));
    }
}

// An install, an upgrade and a removal killed before each write they make (the package's files, the
// backup's list, every save of the status, the entry's files), one run for each, until a run gets to
// its end: every step's state is one the next run recovers, whatever the timing, also with garbage in
// the names list the run left.
TEST(InterruptedAtEachWrite, InstallUpgradeAndRemovalAreRecovered)
{
    const test_support::temp_dir debs;
    const std::string v1 = small_deb(debs.path(), "1.0");
    const std::string v2 = small_deb(debs.path(), "2.0");
    const std::string bystander = bystander_deb(debs.path());
    test_support::capture_output output;
    struct action_case {
        const char* action;
        std::vector<std::string> outcomes;
    };
    const std::vector<action_case> actions = {
        {"install", {"", "2.0"}},
        {"upgrade", {"1.0", "2.0", ""}},
        {"remove", {"1.0", ""}},
    };
    for (const action_case& tried : actions) {
        const std::string action = tried.action;
        bool finished = false;
        int killed = 0;
        int damaged_lists = 0;
        for (int write = 0; !finished && write < 400; ++write) {
            SCOPED_TRACE(action + " killed before write " + std::to_string(write));
            const test_support::temp_dir root;
            const test_support::temp_dir elsewhere;
            {
                package_database database;
                test_support::make_database(database, root.path());
                ASSERT_NO_FATAL_FAILURE(install_bystander(database, bystander));
                if (action != "install") {
                    const database_lock_guard lock(database, "test");
                    ASSERT_TRUE(test_support::install_and_configure(database, v1));
                }
            }
            const test_support::process_result run = test_support::run_process(
                "\"" + test_support::self_path() + "\" --gtest_filter=InterruptedTransactionChild.Runs",
                {{"PARCELRY_CHILD_TEST", "1"},
                 {"PARCELRY_RECOVER_ROOT", root.path()},
                 {"PARCELRY_RECOVER_ACTION", action},
                 {"PARCELRY_RECOVER_PACKAGE", "small"},
                 {"PARCELRY_RECOVER_DEB", action == "remove" ? v1 : v2},
                 {"PARCELRY_RECOVER_STALL", ""},
                 {"PARCELRY_RECOVER_KILL_AT_WRITE", std::to_string(write)}});
            finished = run.exit_code != static_cast<int>(memfile::trial_kill_exit_code);
            if (finished) {
                ASSERT_EQ(run.exit_code, 0) << run.output;
            } else {
                ++killed;
            }
            {
                package_database database;
                open_database(database, root.path());
                EXPECT_EQ(database.remove_stale_lock(), !finished);
            }
            const std::string outside = elsewhere.file("win.ini");
            output.clear();
            const bool damaged = damage_names_list(root.path(), "small", outside);
            expect_small_recovered(root.path(), finished ? std::vector<std::string>{action == "remove" ? "" : "2.0"}
                                                         : tried.outcomes);
            if (damaged && expect_garbage_left_alone(root.path(), outside, output.texts(), "small")) {
                ++damaged_lists;
            }
            if (HasFatalFailure()) {
                return;
            }
        }
        EXPECT_TRUE(finished) << action;
        EXPECT_GE(killed, 5) << action;
        EXPECT_GE(damaged_lists, 3) << action;
    }
}

// A removal on a disk that fills up at any point: the list of the backup is written before a file moves
// and the roll-back moves the copies back, so every file keeps its bytes; a status the full disk kept
// from being written is settled by the next run's clean-up (installed again, or its entry removed).
TEST(InterruptedRemoval, FullDiskLosesNoFile)
{
    const test_support::temp_dir debs;
    test_support::deb_contents contents;
    contents.control = test_support::control_text("small", "1.0");
    for (int i = 0; i < 6; ++i) {
        contents.data_files.push_back({"usr/share/small/f" + std::to_string(i) + ".dat", std::string(3000, 'a' + i)});
    }
    const std::string deb = test_support::build_deb(debs.path(), "small_1.0_all.deb", contents);
    const test_support::temp_dir root;
    package_database database;
    test_support::make_database(database, root.path());
    {
        const database_lock_guard lock(database, "test");
        ASSERT_TRUE(test_support::install_and_configure(database, deb));
    }
    test_support::capture_output output;
    bool removed = false;
    int failures = 0;
    for (std::int64_t budget = 0; !removed && budget < 20000; budget += 40) {
        {
            const database_lock_guard lock(database, "test");
            didize_remove remove(database);
            remove.add_package("small");
            ASSERT_EQ(remove.validate(), 0u);
            memfile::fill_disk_after(budget);
            std::int32_t result = -1;
            try {
                result = remove.remove();
            } catch (const std::exception&) {
                // The status could not be written back: the next run settles it.
            }
            memfile::fill_disk_after(-1);
            removed = result >= 0;
        }
        if (removed) {
            break;
        }
        ++failures;
        SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes");
        // Either every file is back with its bytes, or (the final status could not be written) all are gone.
        int present = 0;
        for (int i = 0; i < 6; ++i) {
            const std::string path = root.path() + "/usr/share/small/f" + std::to_string(i) + ".dat";
            if (file_exists(path)) {
                ++present;
                ASSERT_EQ(read_file(path), std::string(3000, 'a' + i)) << path;
            }
        }
        ASSERT_TRUE(present == 6 || present == 0) << present;
        package_database next;
        open_database(next, root.path());
        const database_lock_guard lock(next, "test");
        entry_deleting_cleanup cleanup(next);
        clean_up_packages(next, cleanup);
        if (present == 0) {
            EXPECT_FALSE(file_exists(root.path() + "/admin/small"));
            removed = true;
            break;
        }
        EXPECT_EQ(next.package_state(uri_filename("small")), package_state_installed);
        database.forget_package(uri_filename("small"));
    }
    EXPECT_TRUE(removed);
    EXPECT_GT(failures, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(file_exists(root.path() + "/usr/share/small/f" + std::to_string(i) + ".dat"));
    }
}

} // namespace
