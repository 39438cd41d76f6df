// Runs that do not finish: a process killed while it installs, upgrades or removes a package of 3,000
// files, then the recovery of the next run: every file is the old or the new version's and the database
// says which.
#include "package_library/database/interrupted_transactions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "package_library/database/didize_remove.h"
#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/os_dir.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::file_exists;
using test_support::read_file;
using zodu_filename::uri_filename;

constexpr int kFolders = 30;
constexpr int kKept = 80;    // files f00..f79 of each folder are in both versions
constexpr int kDropped = 20; // f80..f99 only in 1.0
constexpr int kAdded = 20;   // n00..n19 only in 2.0

std::string file_name(int folder, const char *kind, int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "usr/share/big/d%02d/%s%02d.dat", folder, kind, i);
    return name;
}

std::string content(const std::string &version, const std::string &name) { return version + " " + name + "\n"; }

// big 1.0: 30 folders of f00..f99; big 2.0: f00..f79 and n00..n19 in each. Built on the host.
std::string big_deb(const std::string &folder, const std::string &version)
{
    const std::string tree = folder + "/tree-" + version;
    test_support::make_file(tree, "DEBIAN/control", test_support::control_text("big", version));
    const std::string script = test_support::make_file(
        folder, "make-" + version + ".py",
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
    return test_support::build_deb_from_tree(tree, folder, "big_" + version + "_all.deb", "gzip");
}

void open_database(package_database &database, const std::string &root)
{
    database.set_root_directory(uri_filename(root));
    database.set_database_directory(uri_filename(root + "/admin"));
}

// The child: runs PARCELRY_RECOVER_ACTION ("install", "upgrade" or "remove") on the database of
// PARCELRY_RECOVER_ROOT with the package file PARCELRY_RECOVER_DEB.
TEST(InterruptedTransactionChild, Runs)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by InterruptedTransactions.*";
    }
    package_database database;
    open_database(database, std::getenv("PARCELRY_RECOVER_ROOT"));
    const database_lock_guard lock(database, "child");
    const std::string action = std::getenv("PARCELRY_RECOVER_ACTION");
    if (action == "remove") {
        didize_remove remove(database);
        remove.add_package("big");
        ASSERT_EQ(remove.validate(), 0u);
        remove.remove();
    } else {
        test_support::install_and_configure(database, std::getenv("PARCELRY_RECOVER_DEB"),
                                            action == "upgrade" ? "big" : "");
    }
}

struct kill_point {
    const char *action;
    // The run is killed once this file (below the root) exists, or, for a removal, is gone.
    std::string watched;
    // The version the database holds after the recovery; empty: the package is forgotten, nothing of it left.
    const char *settled;
};

class InterruptedTransactions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        f_v1 = big_deb(f_debs.path(), "1.0");
        f_v2 = big_deb(f_debs.path(), "2.0");
    }
    void run_and_kill(const kill_point &point, const std::string &root);
    void expect_recovered(const kill_point &point, const std::string &root);

    test_support::temp_dir f_debs;
    std::string f_v1;
    std::string f_v2;
    test_support::capture_output f_output;
};

void InterruptedTransactions::run_and_kill(const kill_point &point, const std::string &root)
{
    const std::string action = point.action;
    {
        package_database database;
        test_support::make_database(database, root);
        if (action != "install") {
            const database_lock_guard lock(database, "test");
            ASSERT_TRUE(test_support::install_and_configure(database, f_v1));
        }
    }
    const std::string watched = root + "/" + point.watched;
    const bool removal = action == "remove";
    test_support::running_process child(
        "\"" + test_support::self_path() + "\" --gtest_filter=InterruptedTransactionChild.Runs",
        {{"PARCELRY_CHILD_TEST", "1"},
         {"PARCELRY_RECOVER_ROOT", root},
         {"PARCELRY_RECOVER_ACTION", action},
         {"PARCELRY_RECOVER_DEB", action == "install" ? f_v2 : action == "upgrade" ? f_v2 : f_v1}});
    ASSERT_TRUE(child.started());
    for (int i = 0; i < 60000 && file_exists(watched) == removal && child.wait(0) == -1; ++i) {
        Sleep(2);
    }
    child.kill();
    ASSERT_NE(file_exists(watched), removal) << "the run ended before it got that far";
}

// The next run's recovery: the stale lock goes, the backups are put back, the package settled.
void InterruptedTransactions::expect_recovered(const kill_point &point, const std::string &root)
{
    package_database database;
    open_database(database, root);
    EXPECT_TRUE(database.remove_stale_lock());
    const database_lock_guard lock(database, "test");
    restore_interrupted_backups(database);
    const std::vector<std::string> gone = settle_interrupted_packages(database);
    const std::string settled = point.settled;
    if (settled.empty()) {
        EXPECT_EQ(gone, std::vector<std::string>{"big"});
    } else {
        EXPECT_TRUE(gone.empty());
        EXPECT_EQ(database.package_state(uri_filename("big")), package_state_installed);
        EXPECT_EQ(database.package_field_value(uri_filename("big"), "Version"), settled);
        EXPECT_EQ(test_support::saved_field(root + "/admin", "big", "X-Status"), "Installed");
    }
    // Every file is the settled version's, with its bytes; nothing of the other version is left.
    int wrong = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int i = 0; i < kKept + kDropped + kAdded; ++i) {
            const bool added = i >= kKept + kDropped;
            const std::string name =
                added ? file_name(folder, "n", i - kKept - kDropped) : file_name(folder, "f", i);
            const bool expected = (settled == "1.0" && !added) || (settled == "2.0" && i < kKept) ||
                                  (settled == "2.0" && added);
            const std::string path = root + "/" + name;
            if (file_exists(path) != expected || (expected && read_file(path) != content(settled, name))) {
                if (++wrong <= 5) {
                    ADD_FAILURE() << name << (file_exists(path) ? " holds \"" + read_file(path) + "\"" : " is missing");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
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
}

TEST_F(InterruptedTransactions, KilledRunsAreRecoveredByTheNextOne)
{
    const std::vector<kill_point> points = {
        {"install", file_name(9, "f", 0), ""},
        {"install", file_name(24, "f", 50), ""},
        {"upgrade", file_name(2, "n", 0), "1.0"},
        {"upgrade", file_name(16, "n", 10), "1.0"},
        {"remove", file_name(3, "f", 0), "1.0"},
        {"remove", file_name(20, "f", 50), "1.0"},
    };
    int run = 0;
    for (const kill_point &point : points) {
        SCOPED_TRACE(std::string(point.action) + " killed at " + point.watched);
        const test_support::temp_dir root;
        run_and_kill(point, root.path());
        if (HasFatalFailure()) {
            return;
        }
        expect_recovered(point, root.path());
        ++run;
    }
    EXPECT_EQ(run, static_cast<int>(points.size()));
}

// A removal on a disk that fills up at any point: the list of the backup is written before a file moves
// and the roll-back moves the copies back, so every file keeps its bytes; a status the full disk kept
// from being written back is settled by the next run.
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
            } catch (const std::exception &) {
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
        restore_interrupted_backups(next);
        if (present == 0) {
            EXPECT_EQ(settle_interrupted_packages(next), std::vector<std::string>{"small"});
            removed = true;
            break;
        }
        EXPECT_TRUE(settle_interrupted_packages(next).empty());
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
