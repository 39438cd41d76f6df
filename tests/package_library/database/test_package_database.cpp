/*
 * Checks the parts of package_database that need no script run: creating the core package,
 * choosing the root and database directories, interrupts, progress reports and the repository
 * list. Creation takes a control file and leaves control, zodu-status and an index archive under
 * admin/core, and the presence of control decides whether a later call has work to do. The
 * directory settings depend on order, since the root can be fixed only once and the database path
 * no longer changes after a package is loaded. Tests that touch the disk work in a temp_dir of
 * their own.
 */
#include "package_library/database/package_database.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "package_library/database/program_location.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;
using zodu_filename::uri_filename;

// Gives the entry names in the order entries_of yields them; the comparison with a vector below
// therefore checks order as well as content.
std::vector<std::string> index_names(const std::string& path)
{
    memfile::memory_file index;
    index.read_file(uri_filename(path));
    std::vector<std::string> names;
    for (const auto& e : test_support::entries_of(index)) {
        names.push_back(e.info.entry_name());
    }
    return names;
}

TEST(PackageDatabase, CreateDatabaseWritesTheCoreFilesOnceOnly)
{
    temp_dir dir;
    write_file(dir.file("c"), "Maintainer: Test Maker <maker@example.com>\nArchitecture: all");
    package_database db;
    // The admin folder does not exist yet; create_database has to make it along with core.
    db.set_database_directory(uri_filename(dir.file("admin")));
    db.create_database(uri_filename(dir.file("c")));

    const std::string core = dir.file("admin/core");
    EXPECT_EQ(read_file(core + "/zodu-status"), "X-Status: ready\n");
    const std::string control = read_file(core + "/control");
    // Package, Version and Description are absent from the input and must be filled in. Its last
    // line has no line end, yet "Architecture: all" must come out with one. Each line is searched
    // for separately, so the order of fields stays open.
    for (const char* line : {"Package: core\n", "Version: 0.9.4\n", "Architecture: all\n",
                             "Description: Database description and status.\n"}) {
        EXPECT_NE(control.find(line), std::string::npos) << line << " in\n" << control;
    }
    // The index lists the other two files but not itself.
    EXPECT_EQ(index_names(core + "/index.didize"), (std::vector<std::string>{"control", "zodu-status"}));

    // A second call changes nothing and reports nothing, whatever the control file says.
    write_file(dir.file("c"), "Version: 2\n");
    // Capturing starts after the first creation, so messages from that one do not count. The new
    // control text has a Version field, which a first creation refuses; silence here means the
    // existing core was accepted as it is.
    test_support::capture_output output;
    db.create_database(uri_filename(dir.file("c")));
    EXPECT_EQ(read_file(core + "/control"), control);
    EXPECT_TRUE(output.messages().empty());
}

TEST(PackageDatabase, CreateDatabaseRefusesBadControlFiles)
{
    struct row {
        const char* control;
        const char* message;
    };
    // An empty file counts as one that could not be read. The Version check looks for the text
    // "version:" in any case and any place, so Standards-Version and even a description containing
    // it are refused. The package name, in contrast, must match "core" in exact case.
    const std::vector<row> rows = {
        {"", "create_database:read control file failed"},
        {"Standards-Version: 3.9\n", "the initial control file for the core database cannot include a Version field."},
        {"Description: see version: 2\n",
         "the initial control file for the core database cannot include a Version field."},
        {"Package: Core\nArchitecture: all\n", "when specified, the Package field must be set to \"core\"."},
    };
    for (const row& r : rows) {
        temp_dir dir;
        write_file(dir.file("c"), r.control);
        package_database db;
        db.set_database_directory(uri_filename(dir.file("admin")));
        try {
            db.create_database(uri_filename(dir.file("c")));
            ADD_FAILURE() << "accepted: " << r.control;
        } catch (const didize::didize_exception& e) {
            // The catch takes the base class, so the code is what tells the kind: 1004 is the
            // default of didize_exception_invalid.
            EXPECT_STREQ(e.what(), r.message);
            EXPECT_EQ(e.code(), 1004);
        }
        // No control file may remain, since its presence would make the next call take the core as
        // complete.
        EXPECT_FALSE(test_support::file_exists(dir.file("admin/core/control")));
    }
}

TEST(PackageDatabase, CoreThatIsAFileIsRefused)
{
    temp_dir dir;
    // The admin folder has to be there first, so that a plain file can take the place where the
    // core folder belongs.
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("admin")).c_str(), nullptr);
    write_file(dir.file("admin/core"), "x");
    write_file(dir.file("c"), test_support::kCoreControl);
    package_database db;
    db.set_database_directory(uri_filename(dir.file("admin")));
    EXPECT_THROW(db.create_database(uri_filename(dir.file("c"))), didize::didize_exception_locked);
}

// Without "core/control" written last, a creation cut short left a core that never loads and was never redone.
TEST(PackageDatabase, InterruptedCreationIsCompletedByTheNextCall)
{
    temp_dir dir;
    write_file(dir.file("c"), test_support::kCoreControl);
    // A folder where the index archive goes makes the creation fail after its first files.
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("admin")).c_str(), nullptr);
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("admin/core")).c_str(), nullptr);
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("admin/core/index.didize")).c_str(), nullptr);
    {
        // The failed object is gone before the next one opens the same folder, so the retry can
        // rely only on what is on disk.
        package_database db;
        db.set_database_directory(uri_filename(dir.file("admin")));
        // Any exception will do; what matters is the state left behind.
        EXPECT_ANY_THROW(db.create_database(uri_filename(dir.file("c"))));
    }
    EXPECT_FALSE(test_support::file_exists(dir.file("admin/core/control")));
    // RemoveDirectoryW deletes only an empty folder; this one must be out of the way for the index
    // file to be written.
    RemoveDirectoryW(libutf8::utf8_to_wide(dir.file("admin/core/index.didize")).c_str());

    package_database db;
    db.set_database_directory(uri_filename(dir.file("admin")));
    db.create_database(uri_filename(dir.file("c")));
    // The state can be read and the lock taken and released, which shows that the completed core
    // loads like one made in a single call.
    EXPECT_EQ(db.package_state(uri_filename("core")), package_state_ready);
    db.lock("tester");
    db.unlock();
}

TEST(PackageDatabase, DirectoriesAreSetOnce)
{
    temp_dir dir;
    package_database db;
    // The database directory has no default and throws while unset, whereas the install directory
    // just reads as empty.
    EXPECT_THROW(db.database_directory(), didize::didize_exception_undefined);
    EXPECT_TRUE(db.install_directory().input_text().empty());
    db.set_root_directory(uri_filename(dir.path()));
    // A second call is refused even with the same path.
    EXPECT_THROW(db.set_root_directory(uri_filename(dir.path())), didize::didize_exception_invalid);
    db.set_database_directory(uri_filename("var/lib/zodu"));
    // A relative database path is placed under the resolved root, here the temp folder followed by
    // /var/lib/zodu.
    EXPECT_EQ(db.database_directory().to_text(false),
              uri_filename(dir.path()).resolved_path().to_text(false) + "/var/lib/zodu");
    // Unlike the root, this setting may be replaced as long as no package is loaded. An absolute
    // path is taken as it stands, not joined to the root.
    db.set_database_directory(uri_filename(dir.file("admin")));
    EXPECT_EQ(db.database_directory().to_text(false), dir.file("admin"));
    // With no install directory set, the root stands in for it.
    EXPECT_EQ(db.install_directory().to_text(false), db.root_directory().to_text(false));
}

TEST(PackageDatabase, DatabasePathIsFixedOncePackagesAreLoaded)
{
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    // Loading core is enough to fix the path: other packages would then come from a different
    // folder than those already read.
    db.load_package(uri_filename("core"), false);
    test_support::expect_throw_text<didize::didize_exception_parameter>(
        [&] { db.set_database_directory(uri_filename(dir.file("other"))); },
        "cannot change the database path once packages were read");
}

TEST(PackageDatabase, RootDefaultFromTheProgramPath)
{
    struct row {
        const char* program;
        const char* root; // null: refused
    };
    // The program name is dropped, then the folder before it must be "bin" in any case and is
    // dropped too: C:\Program\BIN\p.exe gives C:\Program. For C:\bin\p.exe the backslash stays, as
    // "C:" alone means the current folder of that drive. The whole folder name counts, so "binary"
    // is refused.
    const std::vector<row> rows = {
        {"C:\\bin\\p.exe", "C:\\"},
        {"C:\\Program\\bin\\p.exe", "C:\\Program"},
        {"C:\\Program\\BIN\\p.exe", "C:\\Program"},
        {"D:\\a\\b\\bin\\zodu.exe", "D:\\a\\b"},
        {"C:\\tools\\p.exe", nullptr},
        {"C:\\binary\\p.exe", nullptr},
        {"p.exe", nullptr},
        {"\\p.exe", nullptr},
    };
    for (const row& r : rows) {
        if (r.root == nullptr) {
            // Names the row in a failure message, since the helper is given only the call and the
            // expected text.
            SCOPED_TRACE(r.program);
            test_support::expect_throw_text<didize::didize_exception_invalid>(
                [&] { didize::root_from_program_path(r.program); }, "zodu does not seem to be installed under /bin");
        } else {
            EXPECT_EQ(didize::root_from_program_path(r.program).to_text(true), r.root) << r.program;
        }
    }
}

// The default root comes from the running program: a copy of this test program in a "bin" folder.
TEST(PackageDatabase, RootDefaultOfTheRunningProgram)
{
    // This test runs twice: the parent has no such variable and goes on to start the copy, the
    // child finds it and checks its own root. The return below keeps the child from starting yet
    // another copy.
    if (const char* expected = getenv("PARCELRY_EXPECTED_ROOT")) {
        package_database db;
        EXPECT_EQ(db.root_directory().to_text(false), uri_filename(expected).to_text(false));
        // Reading the default root fixes it just as setting it does, so a later set is refused.
        EXPECT_THROW(db.set_root_directory(uri_filename(expected)), didize::didize_exception_invalid);
        return;
    }
    package_database here;
    // This holds only while the test program itself is not started from a folder named bin.
    EXPECT_THROW(here.root_directory(), didize::didize_exception_invalid);

    temp_dir dir;
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("bin")).c_str(), nullptr);
    const std::string copy = dir.file("bin/t.exe");
    ASSERT_TRUE(CopyFileW(libutf8::utf8_to_wide(test_support::self_path()).c_str(), libutf8::utf8_to_wide(copy).c_str(),
                          FALSE));
    // The filter must keep the exact name of this test: with a name that matches nothing, gtest by
    // default runs no test and still exits with 0. The quotes allow for a blank in the temp path.
    const auto r =
        test_support::run_process("\"" + copy + "\" --gtest_filter=PackageDatabase.RootDefaultOfTheRunningProgram",
                                  {{"PARCELRY_EXPECTED_ROOT", dir.path()}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

// Lets the given number of checks pass and asks to stop at every later one. With 1, the first call
// counts down to 0 and goes on, the second reaches -1 and stops.
class stop_after : public didize::didize_interrupt {
public:
    explicit stop_after(int calls) : f_left(calls) {}
    bool stop_requested() override { return --f_left < 0; }

private:
    int f_left;
};

TEST(PackageDatabase, InterruptAndProgress)
{
    package_database db;
    // Without an interrupt object the check simply returns.
    db.check_interrupt();
    stop_after stop(1);
    db.set_interrupt_check(&stop);
    db.check_interrupt();
    try {
        db.check_interrupt();
        ADD_FAILURE() << "no stop";
    } catch (const didize::didize_exception_stop& e) {
        EXPECT_STREQ(e.what(), "external interrupt point triggered");
        EXPECT_EQ(e.code(), 1006);
    }
    // The counter is already below zero, so the next check would throw again if the object were
    // still asked.
    db.set_interrupt_check(nullptr);
    db.check_interrupt();

    // With no callback set, a report has no effect and must not fail.
    db.report_progress(1, 2);
    struct seen {
        // Starts as a non-null marker that is never dereferenced, so finding nullptr later proves
        // that the callback stored the value it received.
        memfile::memory_file* file = reinterpret_cast<memfile::memory_file*>(1);
        std::uint64_t done = 0, total = 0;
    } s;
    db.set_progress_callback(
        [](memfile::memory_file* file, std::uint64_t done, std::uint64_t total, void* data) {
            // The pointer given at registration comes back as data; this is how the lambda reaches
            // s without capturing it.
            auto* out = static_cast<seen*>(data);
            out->file = file;
            out->done = done;
            out->total = total;
            return true;
        },
        &s);
    db.report_progress(3, 7);
    EXPECT_EQ(s.file, nullptr);
    EXPECT_EQ(s.done, 3u);
    EXPECT_EQ(s.total, 7u);
}

TEST(PackageDatabase, RepositoryList)
{
    temp_dir dir;
    write_file(dir.file("plain"), "x");
    test_support::capture_output output;
    package_database db;
    // The folder and the http address are kept in their order. The missing path and the plain file
    // are dropped with one error each, and the call goes on with the rest instead of throwing. No
    // error is reported for the address.
    db.replace_repository_list({uri_filename(dir.path()), uri_filename(dir.file("missing")),
                                uri_filename(dir.file("plain")), uri_filename("http://127.0.0.1:9/repo")});
    ASSERT_EQ(db.repository_list().size(), 2u);
    EXPECT_EQ(db.repository_list()[0].to_text(false), dir.path());
    EXPECT_EQ(db.repository_list()[1].to_text(false), "http://127.0.0.1:9/repo");
    EXPECT_EQ(
        output.texts_of_level(zodu_output::level_error),
        (std::vector<std::string>{"repository \"" + dir.file("missing") + "\" does not exist or is not accessible.",
                                  "repository \"" + dir.file("plain") + "\" is not a directory as expected."}));
    EXPECT_EQ(output.messages()[0].get_module(), zodu_output::module_validate_removal);
    EXPECT_EQ(output.messages()[0].get_action(), "validation");
    // The new list replaces the old one instead of adding to it, so an empty list clears it.
    db.replace_repository_list({});
    EXPECT_TRUE(db.repository_list().empty());
}

TEST(PackageDatabase, TrackAndSelfPackages)
{
    package_database db;
    // Tracking must be accepted on a database that was given no tracker and no directory.
    db.track("line", "foo");
    EXPECT_FALSE(db.is_self_package("foo"));
    EXPECT_FALSE(db.self_package_touched());
}

TEST(PackageDatabase, ExceptionKinds)
{
    // Code 0 stands for the default of the kind, here 1004, while another code such as 1023 is
    // kept as given.
    EXPECT_EQ(didize::didize_exception_invalid("x", 0).code(), 1004);
    EXPECT_EQ(didize::didize_exception_invalid("x", 1023).code(), 1023);
    EXPECT_EQ(didize::didize_exception_locked("x").code(), 1009);
}

} // namespace
