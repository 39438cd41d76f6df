/*
 * Runs didize_remove against a temporary installation and checks its result codes, its messages,
 * the files on disk and the status stored per package. A test first puts a package in place, with
 * record() writing the database entry directly or install() building a real package file.
 * validate() then makes a fresh transaction in f_remove, and remove() carries it out one package
 * per call. It answers with the index of the package it removed, -1 for a refused or failed
 * removal and -2 when nothing is left to do. Both steps need the database lock, which the fixture
 * holds in f_lock, while f_output gathers the messages.
 */
#include "package_library/database/didize_remove.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/installed_package.h"
#include "tests/support/logging_script.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::capture_output;
using test_support::file_exists;
using test_support::installed_package;
using test_support::logging_script;
using test_support::read_file;
using test_support::write_file;
using zodu_filename::uri_filename;

// Compares whole messages, so a text that merely contains the wanted one does not count.
bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The value of a field in a package's "zodu-status" on disk; empty when it is missing.
std::string status_field(const std::string& admin, const std::string& package, const std::string& field)
{
    // The added line break lets the first field of the file be found in the same way as the later
    // ones, and keeps a field from matching in the middle of a longer name.
    const std::string text = "\n" + read_file(admin + "/" + package + "/zodu-status");
    const std::size_t at = text.find("\n" + field + ": ");
    if (at == std::string::npos) {
        return "";
    }
    // The 3 covers the line break, the colon and the space: for "X-Status" the value starts 8 + 3
    // = 11 characters after the match.
    const std::size_t start = at + field.size() + 3;
    // A last line without a line end gives npos here, and the length is then still large enough
    // for substr() to take the rest of the text.
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// Fixture with one database and its lock, plus helpers that place packages, hooks and logs under
// the same temporary folder. The tests read the results back from disk, not from the transaction.
class DidizeRemove : public test_support::database_test {
protected:
    void SetUp() override
    {
        // The base class goes first, because the lock is taken on its database.
        database_test::SetUp();
        f_lock = std::make_unique<database_lock_guard>(f_db, "test");
    }
    std::string root(const std::string& name) const { return f_dir.file(name); }
    std::string log_path() const { return f_dir.file("calls.log"); }
    // A log that was never written reads as empty, so a test can compare the calls without first
    // asking whether a script ran.
    std::string log_text() const { return file_exists(log_path()) ? read_file(log_path()) : ""; }
    std::string status(const std::string& package) const { return status_field(admin(), package, "X-Status"); }

    // Records an installed package and writes its data files under the root.
    void record(const installed_package& package)
    {
        test_support::record_installed_package(admin(), package);
        for (const std::string& name : package.data_files) {
            // Such names are recorded but get no file, since writing them could land outside the
            // root or name a drive. The leading slash is dropped for the rest: "/foo/file.txt"
            // becomes "foo/file.txt" under the root.
            if (name.find("..") == std::string::npos && name.find(':') == std::string::npos) {
                uri_filename(root(name.substr(1))).parent_directory().mkdir_p(0755);
                write_file(root(name.substr(1)), "file " + name);
            }
        }
    }
    // Builds a package file and installs it by hand.
    std::string install(const test_support::deb_contents& contents, const std::string& state = "Installed")
    {
        // A new file name each time: the database keeps a package file it loaded once.
        const std::string deb =
            test_support::build_deb(f_dir.path(), "fixture" + std::to_string(++f_debs) + ".deb", contents);
        // Gives back the package name, which is "foo" for the contents made by scripted_package().
        return test_support::install_deb_by_hand(f_db, deb, state);
    }
    // Places a global hook script that logs its call as "hook-" plus the file name and ends with
    // the given code. A code other than 0 stands for a hook that refuses.
    void hook(const std::string& file, int code)
    {
        uri_filename(admin() + "/core/hooks").mkdir_p(0755);
        write_file(admin() + "/core/hooks/" + file, logging_script(log_path(), "hook-" + file, code));
    }

    // A transaction over one name (and options), validated under the lock.
    std::int32_t validate(const std::string& name, std::vector<std::pair<std::int32_t, std::int32_t>> options = {})
    {
        // Each call replaces the former transaction, so a test can validate again after a refusal
        // or a failure without carrying over its items or options.
        f_remove = std::make_unique<didize_remove>(f_db);
        for (const auto& [option, value] : options) {
            f_remove->set_option(option, value);
        }
        f_remove->add_package(name);
        // 0 means the removal may go on, 1022 that an installed dependent blocks it, and 1023 that
        // a package is refused for its own name, state or marks.
        return f_remove->validate();
    }
    std::vector<std::string> texts(zodu_output::level_t level) const { return f_output.texts_of_level(level); }
    // The validated transaction run while file is held open without delete sharing: its result, or a
    // failure when the file cannot be opened.
    std::int32_t remove_while_held(const std::string& file)
    {
        // Sharing for reading alone lets others read the file, but deleting or renaming it fails
        // until the handle is closed.
        const HANDLE held = CreateFileW(libutf8::utf8_to_wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot hold " << file << " open";
            // 1 is neither the -1 the callers expect nor a success for their single package, so
            // their own check fails too.
            return 1;
        }
        // Needs a transaction from validate() in f_remove. The handle is closed before the result
        // is returned, so the caller can go on to read or remove the file.
        const std::int32_t result = f_remove->remove();
        CloseHandle(held);
        return result;
    }

    capture_output f_output;
    // Members are destroyed in reverse order: the transaction goes first, then the lock, and the
    // captured output last.
    std::unique_ptr<database_lock_guard> f_lock;
    std::unique_ptr<didize_remove> f_remove;
    // Counted up before use, so the first file is "fixture1.deb".
    int f_debs = 0;
};

// ---- Validation ----

struct named_case {
    // Used both as the package name given to the transaction and as the label of a failed check.
    const char* name;
    const char* state; // null: no database folder
    std::int32_t result;
    // The message must appear at exactly this level; the same text at another level fails the row.
    zodu_output::level_t level;
    const char* message;
};

// Walks through the states a named package can be in and the answer of validate() to each. It does
// not use the fixture, because every row needs a database that holds no package from the row
// before.
TEST(DidizeRemoveValidation, NamedPackageByItsState)
{
    const named_case cases[] = {
        // The state query throws for a name without a folder: reported, not thrown on.
        {"ghost", nullptr, 1023, zodu_output::level_error, "package \"ghost\" is not known on this target."},
        {"odd", "Weird", 1023, zodu_output::level_error,
         "package \"odd\" is in an unknown state and it will not be removed."},
        {"gone", "Not-Installed", 1023, zodu_output::level_error,
         "package \"gone\" cannot be removed because it is not even installed."},
        {"conf", "Config-Files", 0, zodu_output::level_warning,
         "package \"conf\" is not installed, --remove will have no effect (--purge or --deconfigure?)."},
        {"busy", "Installing", 1023, zodu_output::level_error,
         "package \"busy\" has an unexpected status for a --remove, --purge, or --deconfigure command."},
        {"going", "Removing", 1023, zodu_output::level_error,
         "package \"going\" has an unexpected status of \"removing\"."},
        {"half", "Half-Installed", 0, zodu_output::level_info, "trying to repair half-installed package \"half\"."},
        {"bad_name", nullptr, 1023, zodu_output::level_error, "package name \"bad_name\" cannot be used for removal."},
        {"no/such", nullptr, 1023, zodu_output::level_error, "package name \"no/such\" cannot be used for removal."},
    };
    for (const named_case& c : cases) {
        test_support::temp_dir dir;
        package_database db;
        test_support::make_database(db, dir.path());
        // "ghost" has a usable name but no folder, while "bad_name" and "no/such" are refused for
        // the name itself, so none of the three is recorded.
        if (c.state != nullptr) {
            test_support::record_installed_package(dir.file("admin"), installed_package(c.name, c.state));
        }
        database_lock_guard lock(db, "test");
        // Capturing starts before the name is added, so a message given by add_package() counts as
        // well as one from validate().
        capture_output output;
        didize_remove remove(db);
        remove.add_package(c.name);
        EXPECT_EQ(remove.validate(), c.result) << c.name;
        EXPECT_TRUE(contains(output.texts_of_level(c.level), c.message))
            << c.name << ": " << ::testing::PrintToString(output.texts());
        // Nothing to remove, or a refused list: nothing is touched.
        if (c.state != nullptr && std::string(c.state) == "Config-Files") {
            // A package with only its configuration files left passes validation but adds no work,
            // hence "nothing left" and not a failure.
            EXPECT_EQ(remove.remove(), -2);
        } else if (c.result != 0) {
            // "half" reaches neither branch: it validates with 0 and has real work to do, and that
            // removal is not run here.
            EXPECT_EQ(remove.remove(), -1);
        }
    }
}

// Checks the preconditions in turn: the lock, then the combination of options, then the interrupt
// check. None of the failures may change the package.
TEST_F(DidizeRemove, LockOptionsAndStopAreCheckedFirst)
{
    record(installed_package("foo"));
    didize_remove unlocked(f_db);
    // The transaction was made while the lock was held; dropping the lock now shows that
    // validate() and remove() each test it at the time of the call.
    f_lock.reset();
    test_support::expect_throw_text<std::logic_error>(
        [&] { unlocked.validate(); }, "the manager must be locked before calling didize_remove::validate()");
    test_support::expect_throw_text<std::logic_error>(
        [&] { unlocked.remove(); }, "the manager must be locked before calling didize_remove::remove()");
    f_lock = std::make_unique<database_lock_guard>(f_db, "test");

    // Clears what came before, so that the check for no output below covers the conflicting
    // options alone.
    f_output.clear();
    f_remove = std::make_unique<didize_remove>(f_db);
    f_remove->set_option(removal_option_force_depends, 1);
    // The value 2 counts as a set flag just as 1 does, so it conflicts with --force-depends.
    f_remove->set_option(removal_option_recursive, 2);
    f_remove->add_package("foo");
    // set_option() takes both flags without complaint; the conflict shows when validate() looks at
    // them together.
    test_support::expect_throw_text<std::runtime_error>(
        [&] { f_remove->validate(); },
        "the --force-depends and --recursive flags are mutually exclusive, you must use one or the other");
    EXPECT_TRUE(f_output.messages().empty()) << "no banner before the options are checked";

    // Asks for a stop at every query, so validate() ends with an exception at its first check.
    struct stop_now : didize::didize_interrupt {
        bool stop_requested() override { return true; }
    } stop;
    f_db.set_interrupt_check(&stop);
    EXPECT_THROW(validate("foo"), didize::didize_exception_stop);
    // The database keeps a pointer to the local object and outlives it, so the pointer has to be
    // taken back before the test ends.
    f_db.set_interrupt_check(nullptr);
    EXPECT_EQ(status("foo"), "Installed");
}

// A repeated name never makes a second item. Before validation the repeat is silent, afterwards it
// is reported as an error.
TEST_F(DidizeRemove, SameNameTwiceKeepsOneItem)
{
    record(installed_package("foo"));
    f_remove = std::make_unique<didize_remove>(f_db);
    f_remove->add_package("foo");
    f_remove->add_package("foo");
    EXPECT_EQ(f_remove->package_count(), 1);
    EXPECT_TRUE(f_output.messages().empty());
    EXPECT_EQ(f_remove->validate(), 0);
    f_remove->add_package("foo");
    EXPECT_TRUE(contains(texts(zodu_output::level_error),
                         "package \"foo\" defined twice on your command line using two different paths."));
    // The late name is dropped, not appended, so index 0 stays the one valid index.
    EXPECT_EQ(f_remove->package_count(), 1);
    EXPECT_EQ(f_remove->package_name_at(0), "foo");
}

// One row of the test below: extra lines that mark the package "foo", an option that may override
// the mark, and the expected outcome.
struct check_case {
    // Added to the control text as they stand, so each line brings its own line end.
    const char* control_lines;
    const char* status_lines;
    std::int32_t option; // -1: none
    std::int32_t result;
    zodu_output::level_t level;
    const char* message;
};

TEST_F(DidizeRemove, RequiredEssentialAndHeldPackages)
{
    // The first row shows two things: the priority is compared without regard to letter case, and
    // forcing essentials does not help for a required package. The other marks come in pairs,
    // refused without the option and let through with a warning when it is set.
    const check_case cases[] = {
        {"Priority: ReQuired\n", "", removal_option_force_essential, 1023, zodu_output::level_fatal,
         "package \"foo\" is a required package and it cannot be removed, purged, or deconfigured (and there are no "
         "options to circumvent this case.)."},
        {"Essential: yes\n", "", -1, 1023, zodu_output::level_error,
         "package \"foo\" is an essential package and it will not be removed, purged, or deconfigured (use "
         "--force-remove-essentials to circumvent the situation, also if the package was not specified on the command "
         "line, it is required there because implicit packages marked as essential cannot automatically be removed)."},
        {"Essential: yes\n", "", removal_option_force_essential, 0, zodu_output::level_warning,
         "package \"foo\" is an essential package and it is going to be removed, purged, or deconfigured."},
        {"", "X-Selection: hold\n", -1, 1023, zodu_output::level_error,
         "package \"foo\" is not getting removed because it is on hold. If you used --recursive and this is an "
         "implicit "
         "package, you will also have to specify its name on the command line."},
        {"", "X-Selection: hold\n", removal_option_force_hold, 0, zodu_output::level_warning,
         "package \"foo\" is being removed even though it is on hold."},
    };
    for (const check_case& c : cases) {
        installed_package foo("foo");
        foo.control = test_support::control_text("foo", "1.0", c.control_lines);
        foo.extra_status = c.status_lines;
        foo.data_files = {"/foo/file.txt"};
        record(foo);
        // The rows reuse the name "foo" with other control and status lines, so the package is
        // loaded again before it is validated.
        f_db.load_package(uri_filename("foo"), true);
        f_output.clear();
        std::vector<std::pair<std::int32_t, std::int32_t>> options;
        // Option numbers start at 0, which is why -1 can stand for none.
        if (c.option >= 0) {
            options.emplace_back(c.option, 1);
        }
        EXPECT_EQ(validate("foo", options), c.result) << c.message;
        EXPECT_TRUE(contains(texts(c.level), c.message)) << ::testing::PrintToString(f_output.texts());
        // A refused package stays untouched, also when remove() is called after the refusal (the installer does).
        EXPECT_EQ(f_remove->remove(), c.result == 0 ? 0 : -1) << c.message;
        // The file must be there exactly when the row was refused, so both outcomes are checked by
        // one line.
        EXPECT_EQ(file_exists(root("foo/file.txt")), c.result != 0) << c.message;
        EXPECT_EQ(status("foo"), c.result == 0 ? "Config-Files" : "Installed") << c.message;
        // Removes the whole entry, or the next row would start from the status this one left, such
        // as "Config-Files".
        test_support::remove_tree(admin() + "/foo");
    }
}

// Builds the chain tool, app, lib, where each needs the next, and asks for the removal of lib in
// three ways: plainly, ignoring dependents, and taking them along.
TEST_F(DidizeRemove, InstalledDependentBlocksOrFollows)
{
    installed_package lib("lib");
    lib.data_files = {"/lib/lib.dll"};
    installed_package app("app");
    // "other" is not installed, so the alternative rests on lib, and removing lib would break app.
    app.control = test_support::control_text("app", "2.0", "Depends: other | lib (>= 1.0)\n");
    app.data_files = {"/app/app.exe"};
    // An unpacked package counts as a dependent too, and a Pre-Depends field ties it to app just
    // as Depends does.
    installed_package tool("tool", "Unpacked");
    tool.control = test_support::control_text("tool", "1.0", "Pre-Depends: app\n");
    for (const installed_package& package : {lib, app, tool}) {
        record(package);
    }

    EXPECT_EQ(validate("lib"), 1022);
    // Names the direct dependent. tool is not reported, since it depends on app and not on lib
    // itself.
    EXPECT_EQ(f_remove->blocking_package(), "app");
    EXPECT_TRUE(contains(texts(zodu_output::level_error),
                         "package \"app\" depends on \"lib\" preventing its removal (try --recursive)."));
    EXPECT_EQ(f_remove->remove(), -1) << "a blocked removal is never carried out";
    EXPECT_TRUE(file_exists(root("lib/lib.dll")));
    EXPECT_EQ(status("lib"), "Installed");

    // Validated but not carried out, so lib and its file are still in place for the recursive run.
    EXPECT_EQ(validate("lib", {{removal_option_force_depends, 1}}), 0);
    EXPECT_EQ(f_remove->blocking_package(), "");

    f_output.clear();
    EXPECT_EQ(validate("lib", {{removal_option_recursive, 1}}), 0);
    EXPECT_TRUE(contains(texts(zodu_output::level_info),
                         "\"lib\" is a dependent of \"app\" which will automatically be "
                         "removed because you used --recursive."));
    EXPECT_TRUE(contains(texts(zodu_output::level_info),
                         "\"app\" is a dependent of \"tool\" which will automatically be "
                         "removed because you used --recursive."));
    std::vector<std::string> order;
    // Each call removes one package and gives its index; the loop ends at the first negative
    // result, and the next check but one tells that it was -2.
    for (std::int32_t index; (index = f_remove->remove()) >= 0;) {
        order.push_back(f_remove->package_name_at(index));
    }
    // The named package goes first and the implicit ones follow in the order they were found: lib
    // leads to app, app leads to tool.
    EXPECT_EQ(order, (std::vector<std::string>{"lib", "app", "tool"}));
    EXPECT_EQ(f_remove->remove(), -2);
    EXPECT_EQ(status("lib"), "Config-Files");
    EXPECT_EQ(status("app"), "Config-Files");
    EXPECT_EQ(status("tool"), "Not-Installed") << "a package that was only unpacked";
    EXPECT_FALSE(file_exists(root("app/app.exe")));
}

// Recursion finds base, whose essential mark then refuses the whole list, so lib stays as well
// although nothing is wrong with lib itself.
TEST_F(DidizeRemove, EssentialDependentIsNotRemovedRecursively)
{
    record(installed_package("lib"));
    installed_package base("base");
    base.control = test_support::control_text("base", "1.0", "Essential: yes\nDepends: lib\n");
    record(base);
    EXPECT_EQ(validate("lib", {{removal_option_recursive, 1}, {removal_option_force_essential, 1}}), 1023)
        << "option 2 covers named packages only";
    EXPECT_EQ(f_remove->remove(), -1);
    EXPECT_EQ(status("lib"), "Installed");
}

// ---- Removal ----

test_support::deb_contents scripted_package(const std::string& log)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text("foo", "1.5");
    // One configuration file, a plain file, an empty folder marked by its trailing slash, and a
    // file in a nested folder. Together they cover what removal must keep, delete and tidy up.
    contents.data_files = {{"etc/foo.conf", "user setting\n"},
                           {"usr/share/foo/a.txt", "a"},
                           {"usr/share/foo/empty/", ""},
                           {"usr/share/foo/sub/b.txt", "b"}};
    // prerm, postrm, postinst, then conffiles.
    for (const char* script : {"prerm", "postrm", "postinst"}) {
        contents.control_files.emplace_back(std::string(script) + ".bat", logging_script(log, script, 0));
    }
    // Stays last, because tests replace the scripts by position (0 prerm, 1 postrm, 2 postinst)
    // and drop this entry with pop_back().
    contents.control_files.emplace_back("conffiles", "/etc/foo.conf\n");
    return contents;
}

// Progress callback that notes the status on disk at the moment of each call, as in "Removing
// 1/4". The vector behind data must start with the admin path.
bool record_status_progress(memfile::memory_file*, std::uint64_t done, std::uint64_t total, void* data)
{
    auto* seen = static_cast<std::vector<std::string>*>(data);
    // Taken as a copy, since adding to the vector may move its strings.
    const std::string admin = seen->front();
    seen->push_back(status_field(admin, "foo", "X-Status") + " " + std::to_string(done) + "/" + std::to_string(total));
    return false;
}

// Follows one full removal. The status on disk goes through "Half-Installed" for the prerm,
// "Removing" while the files go, "Half-Installed" again for the postrm, and ends as
// "Config-Files".
TEST_F(DidizeRemove, RemovesTheFilesKeepsConffilesAndRunsTheScriptsInOrder)
{
    test_support::deb_contents contents = scripted_package(log_path());
    // The prerm and postrm leave the status they saw.
    contents.control_files[0].second =
        logging_script(log_path(), "prerm", 0,
                       "copy /y \"" + test_support::windows_separators(admin()) + "\\foo\\zodu-status\" \"" +
                           test_support::windows_separators(f_dir.file("at-prerm")) + "\" >nul\r\n");
    contents.control_files[1].second =
        logging_script(log_path(), "postrm", 0,
                       "copy /y \"" + test_support::windows_separators(admin()) + "\\foo\\zodu-status\" \"" +
                           test_support::windows_separators(f_dir.file("at-postrm")) + "\" >nul\r\n");
    ASSERT_EQ(install(contents), "foo");
    hook("foo_prerm.bat", 0);
    hook("foo_postrm.bat", 0);
    // This hook belongs to another prefix and to another step: it must neither run during the
    // removal nor be deleted with the hooks of foo.
    hook("zed_postinst.bat", 0);
    // A file the package does not list, which keeps its folder from becoming empty.
    write_file(root("usr/share/foo/user.txt"), "not the package's");
    // The database entry's own files are no installed files, whatever lies under these names in the root.
    for (const char* own : {"control", "md5sums", "prerm.bat", "data.tar", "zodu-status"}) {
        write_file(root(own), "kept");
    }

    ASSERT_EQ(validate("foo"), 0) << ::testing::PrintToString(f_output.texts());
    // The first entry is the admin path that the callback reads.
    std::vector<std::string> progress{admin()};
    f_db.set_progress_callback(record_status_progress, &progress);
    EXPECT_EQ(f_remove->remove(), 0);
    // Taken back because the progress vector is local to this test.
    f_db.set_progress_callback(nullptr, nullptr);
    EXPECT_EQ(f_remove->remove(), -2);

    // The global hook runs before the package's own prerm and after its own postrm. Hooks get the
    // action, name and version, while the package's scripts get the action alone.
    EXPECT_EQ(log_text(), "hook-foo_prerm.bat remove foo 1.5\r\nprerm remove\r\npostrm remove\r\n"
                          "hook-foo_postrm.bat remove foo 1.5\r\n");
    EXPECT_NE(read_file(f_dir.file("at-prerm")).find("X-Status: Half-Installed"), std::string::npos);
    // Entry 0 is the admin path, so at least two entries mean that the callback ran, and
    // progress[1] below exists.
    ASSERT_GE(progress.size(), 2u);
    const std::size_t records = f_db.package_file_map(uri_filename("foo")).size();
    EXPECT_EQ(progress[1], "Removing 1/" + std::to_string(records));
    EXPECT_EQ(progress.back(), "Removing " + std::to_string(records) + "/" + std::to_string(records));
    EXPECT_NE(read_file(f_dir.file("at-postrm")).find("X-Status: Half-Installed"), std::string::npos);
    EXPECT_EQ(status("foo"), "Config-Files");
    // Both dates need a day name, day, month, year, time and a numeric time zone offset; the test
    // checks the form and not the moment.
    for (const char* date : {"X-Remove-Date", "X-Removed-Date"}) {
        EXPECT_TRUE(
            std::regex_match(status_field(admin(), "foo", date),
                             std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                        "[-+][0-9]{4}")))
            << date << ": " << status_field(admin(), "foo", date);
    }

    EXPECT_EQ(read_file(root("etc/foo.conf")), "user setting\n");
    EXPECT_FALSE(file_exists(root("usr/share/foo/a.txt")));
    // Folders that end up empty are removed, the nested one as well as the one that was empty from
    // the start.
    EXPECT_FALSE(file_exists(root("usr/share/foo/sub")));
    EXPECT_FALSE(file_exists(root("usr/share/foo/empty")));
    EXPECT_TRUE(file_exists(root("usr/share/foo/user.txt"))) << "a folder that is not empty stays";
    for (const char* own : {"control", "md5sums", "prerm.bat", "data.tar", "zodu-status"}) {
        EXPECT_EQ(read_file(root(own)), "kept") << own;
    }
    // The hooks are chosen by the "foo_" prefix of their names. They go after their last use,
    // since the log above still shows the postrm hook.
    EXPECT_FALSE(file_exists(admin() + "/core/hooks/foo_prerm.bat"));
    EXPECT_FALSE(file_exists(admin() + "/core/hooks/foo_postrm.bat"));
    EXPECT_TRUE(file_exists(admin() + "/core/hooks/zed_postinst.bat"));
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1")) << "the committed backup cleans up";
    EXPECT_EQ(f_output.error_count(), 0u) << ::testing::PrintToString(texts(zodu_output::level_error));
}

// A refusal by the global hook comes before the prerm, so there is nothing to undo. A failing
// prerm is answered by calling the postinst with abort-remove. In both cases no file has been
// touched yet.
TEST_F(DidizeRemove, FailingPrermOrGlobalHookLeavesThePackageAsItWas)
{
    struct failure_case {
        int hook_code;
        int prerm_code;
        const char* calls;
        const char* message;
    };
    const failure_case cases[] = {
        {1, 0, "hook-foo_prerm.bat remove foo 1.5\r\n",
         "a prerm global validation hook failed for package \"foo\", the removal is canceled."},
        {0, 3, "hook-foo_prerm.bat remove foo 1.5\r\nprerm remove\r\npostinst abort-remove\r\n",
         "the prerm script failed for package \"foo\", the removal is canceled."},
    };
    for (const failure_case& c : cases) {
        test_support::deb_contents contents = scripted_package(log_path());
        // Position 0 is the prerm, replaced by one that ends with the code of the row.
        contents.control_files[0].second = logging_script(log_path(), "prerm", c.prerm_code);
        ASSERT_EQ(install(contents), "foo");
        hook("foo_prerm.bat", c.hook_code);
        // Empties the log, or the calls of the first row would stand in front of those of the
        // second.
        write_file(log_path(), "");
        f_output.clear();
        ASSERT_EQ(validate("foo"), 0);
        EXPECT_EQ(f_remove->remove(), -1);
        EXPECT_EQ(log_text(), c.calls);
        EXPECT_TRUE(contains(f_output.texts(), c.message)) << ::testing::PrintToString(f_output.texts());
        // The status is put back to what it was before the removal began, not left at the interim
        // one the prerm sees.
        EXPECT_EQ(status("foo"), "Installed") << c.message;
        EXPECT_EQ(read_file(root("usr/share/foo/a.txt")), "a");
        f_db.load_package(uri_filename("foo"), true);
    }
}

TEST_F(DidizeRemove, FailedFileRemovalRestoresFilesThenUndoesThenRestoresTheStatus)
{
    test_support::deb_contents contents = scripted_package(log_path());
    contents.data_files = {{"Mixed/ReadMe.TXT", "read me"}, {"Mixed/Sub/Deep.Txt", "deep"}, {"Mixed/held.bin", "held"}};
    // Drops the conffiles entry, because the data files set above no longer include
    // "etc/foo.conf".
    contents.control_files.pop_back();
    // The postinst tells whether the files are back when it runs.
    contents.control_files[2].second =
        logging_script(log_path(), "postinst", 0,
                       "if exist \"" + test_support::windows_separators(root("Mixed/Sub/Deep.Txt")) +
                           "\" echo files back>>\"" + test_support::windows_separators(log_path()) + "\"\r\n");
    ASSERT_EQ(install(contents), "foo");
    ASSERT_EQ(validate("foo"), 0);

    // Deleting a file held open without delete sharing fails; the files before it in name order are gone by then.
    EXPECT_EQ(remove_while_held(root("Mixed/held.bin")), -1);

    // No postrm line appears: the removal fails among the files, before that script would have its
    // turn.
    EXPECT_EQ(log_text(), "prerm remove\r\npostinst abort-remove\r\nfiles back\r\n");
    EXPECT_EQ(status("foo"), "Installed");
    EXPECT_EQ(read_file(root("Mixed/ReadMe.TXT")), "read me");
    EXPECT_EQ(read_file(root("Mixed/Sub/Deep.Txt")), "deep");
    EXPECT_EQ(read_file(root("Mixed/held.bin")), "held");
    WIN32_FIND_DATAW found;
    // Reading a file by name works in any letter case, so the stored name is taken from the folder
    // listing to see how it is really written.
    const HANDLE find = FindFirstFileW(libutf8::utf8_to_wide(root("Mixed/Sub/*.txt")).c_str(), &found);
    // Stops here when nothing is found, because the structure read next would not be filled in.
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(libutf8::wide_to_utf8(found.cFileName), "Deep.Txt") << "restored in its own letter case";
    FindClose(find);
    const std::vector<std::string> warnings = texts(zodu_output::level_warning);
    // Compares only the start of the warning, up to the file name, and leaves the rest of the text
    // open.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& text) {
        return text.rfind(
                   "remove_using_index: something went wrong removing: \"foo\" (file \"" + root("Mixed/held.bin"), 0) ==
               0;
    })) << ::testing::PrintToString(warnings);
    // The backup is cleared away after a restore just as it is after a finished removal.
    EXPECT_FALSE(file_exists(admin() + "/tmp/backup/foo-1"));

    // Once the file is free, the same package is removed.
    ASSERT_EQ(validate("foo"), 0);
    EXPECT_EQ(f_remove->remove(), 0);
    // The folder goes too, so nothing from the failed attempt was left in it.
    EXPECT_FALSE(file_exists(root("Mixed")));
    EXPECT_EQ(status("foo"), "Config-Files");
}

// A folder of many files is examined on several threads before it moves whole: one file held open among
// them still refuses the removal, and every file stays.
TEST_F(DidizeRemove, OneFileHeldOpenAmongManyRefusesTheRemoval)
{
    test_support::deb_contents contents = scripted_package(log_path());
    for (int i = 0; i < 200; ++i) {
        char name[32];
        // Gives "Many/f000.txt" to "Many/f199.txt", 13 characters each, well within the buffer.
        std::snprintf(name, sizeof(name), "Many/f%03d.txt", i);
        // The name doubles as the content, so a file restored with the content of another would be
        // noticed.
        contents.data_files.push_back({name, name});
    }
    ASSERT_EQ(install(contents), "foo");
    ASSERT_EQ(validate("foo"), 0);
    // Number 170 has many files on both sides of it, so neither the first nor the last file
    // decides the result.
    EXPECT_EQ(remove_while_held(root("Many/f170.txt")), -1);
    EXPECT_EQ(status("foo"), "Installed");
    for (const auto& file : contents.data_files) {
        // Skips the other files of scripted_package(). The assert ends the test at the first
        // difference instead of reporting up to 200 of them.
        if (file.first.rfind("Many/", 0) == 0) {
            ASSERT_EQ(read_file(root(file.first)), file.second);
        }
    }

    ASSERT_EQ(validate("foo"), 0);
    EXPECT_EQ(f_remove->remove(), 0);
    EXPECT_FALSE(file_exists(root("Many")));
}

TEST_F(DidizeRemove, FileListedByAnotherInstalledPackageIsKept)
{
    installed_package one("one");
    one.data_files = {"/shared/common.dll", "/shared/one.txt"};
    installed_package two("two", "Half-Configured");
    // The same file as in "one" but in other letter case, so the comparison between packages has
    // to ignore case. The half-configured state still counts as installed.
    two.data_files = {"/Shared/Common.DLL", "/shared/two.txt"};
    installed_package old("old", "Config-Files");
    old.data_files = {"/shared/one.txt"};
    record(one);
    record(two);
    record(old);

    ASSERT_EQ(validate("one"), 0);
    // Keeping a shared file is no failure: the removal succeeds and a warning tells of it.
    EXPECT_EQ(f_remove->remove(), 0);
    EXPECT_TRUE(file_exists(root("shared/common.dll")));
    EXPECT_FALSE(file_exists(root("shared/one.txt"))) << "a package with only its conffiles left keeps nothing";
    EXPECT_TRUE(
        contains(texts(zodu_output::level_warning),
                 "file \"" + root("shared/common.dll") + "\" is also installed by another package, it is kept."));

    // With "one" down to its configuration files, nobody else claims the shared file, so this
    // removal deletes it.
    ASSERT_EQ(validate("two"), 0);
    EXPECT_EQ(f_remove->remove(), 0);
    EXPECT_FALSE(file_exists(root("shared/common.dll")));
    EXPECT_FALSE(file_exists(root("shared/two.txt")));
}

TEST_F(DidizeRemove, RecordsOutsideTheInstallationAreLeftAlone)
{
    // The file lies beside the temporary folder, and its name is made from the name of that folder
    // so that it does not meet one from another run.
    const std::string outside_name = uri_filename(f_dir.path()).basename_part() + "-outside.txt";
    const std::string outside = f_dir.file("../" + outside_name);
    write_file(outside, "not ours");
    installed_package foo("foo");
    // Seven names that must be left alone and one plain file: two climb out of the root, two point
    // into the admin folder in different letter case, one holds a drive, one is a Windows device
    // name, and one has a folder ending in a dot, which Windows drops.
    foo.data_files = {"/../" + outside_name,
                      "/sub/../../" + outside_name,
                      "/admin/core/control",
                      "/ADMIN/core/zodu-status",
                      "/c:/x.txt",
                      "/con",
                      "/dir./x",
                      "/ok.txt"};
    // Recorded without record(), which would also write the files and so overwrite the database's
    // own control file.
    test_support::record_installed_package(admin(), foo);
    write_file(root("ok.txt"), "ok");
    const std::string core_control = read_file(admin() + "/core/control");

    ASSERT_EQ(validate("foo"), 0);
    // The refused names do not stop the removal; the remaining file is still deleted and the
    // package counts as removed.
    EXPECT_EQ(f_remove->remove(), 0);
    EXPECT_FALSE(file_exists(root("ok.txt")));
    EXPECT_EQ(read_file(outside), "not ours");
    EXPECT_EQ(read_file(admin() + "/core/control"), core_control);
    EXPECT_TRUE(file_exists(admin() + "/core/zodu-status"));
    // One error for each record except "/ok.txt": 8 - 1 = 7.
    EXPECT_EQ(f_output.error_count(), 7u) << ::testing::PrintToString(texts(zodu_output::level_error));
    EXPECT_TRUE(
        contains(texts(zodu_output::level_error), "file \"/../" + outside_name +
                                                      "\" of package \"foo\" does not name a file of the installation, "
                                                      "it is left alone."));
    // Lies outside the fixture's folder, so it is deleted by hand.
    DeleteFileW(libutf8::utf8_to_wide(outside).c_str());
}

} // namespace
