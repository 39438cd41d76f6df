// The queue and its error reports in the real test build of the program, in command-line mode, against a
// repository of packages built with dpkg-deb and served by nginx on loopback: an installation with its
// database entry, uninstall entry and removal; a download that fails with 404 or a wrong MD5; a maintainer
// script's failure reported with the package's own message, in English and in Spanish.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/database/package_database.h"
#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::kProgramPatience;
using test_support::program_result;
using test_support::run_program;

const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The packages' own files go below the installation root (the drive of the cache folder).
const char kPayloadFolder[] = "C:\\parcelry-queue-test";

std::wstring uninstall_key(const wchar_t *name)
{
    return std::wstring(kUninstallRoot) + name;
}

// The "UninstallString" of an uninstall entry; empty when the entry is missing.
std::wstring uninstall_string(const wchar_t *name)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    const LONG status = RegGetValueW(HKEY_LOCAL_MACHINE, uninstall_key(name).c_str(), L"UninstallString", RRF_RT_REG_SZ,
                                     nullptr, value, &size);
    return status == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

void remove_uninstall_entry(const wchar_t *name)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, uninstall_key(name).c_str());
}

// Runs the program under a locale: Wine takes a process's language from the Linux LANG and LC_ALL, which a
// Windows child does not get from its parent, so it starts through the Linux shell. Its report is read from
// the main log.
struct locale_run {
    int exit_code;
    std::string log;
};
locale_run run_program_in_locale(const std::string &arguments, const std::string &locale)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    EXPECT_NE(build, nullptr);
    test_support::main_log_tail log;
    const auto run =
        test_support::run_host_shell("cd / && LANG=" + locale + " LC_ALL=" + locale + " WINEDEBUG=-all WINEPREFIX='" +
                                         std::string(build != nullptr ? build : "") + "/wine' /usr/bin/wine '" +
                                         test_support::linux_path(test_support::program_path()) + "' " + arguments,
                                     180000);
    return {run.exit_code, log.text()};
}

using test_support::random_bytes;

// The size of a file, -1 when it is missing.
long long file_size(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The local path of the first record of a saved queue (the text after the record's name), or "".
std::string first_saved_path(const std::string &queue)
{
    if (queue.size() < 32) {
        return "";
    }
    const std::size_t name_end = queue.find('\0', 32);
    if (name_end == std::string::npos) {
        return "";
    }
    const std::size_t path_end = queue.find('\0', name_end + 1);
    return path_end == std::string::npos ? "" : queue.substr(name_end + 1, path_end - name_end - 1);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The package "qr-waiter", whose postinst writes the file started and then waits (with the pace helper:
// WScript.Sleep ends at once under Wine) until the file go exists, five minutes at most.
test_support::deb_contents waiter_package(const std::string &started, const std::string &go)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    EXPECT_NE(build, nullptr);
    test_support::deb_contents waiter;
    waiter.control = test_support::control_text("qr-waiter", "1.0");
    waiter.data_files = {
        {"parcelry-queue-test/pace.exe",
         test_support::read_file(std::string("Z:") + (build != nullptr ? build : "") + "/tests/pace_fixture.exe")}};
    waiter.control_files = {{"postinst.bat", "@echo waiting>" + started + "\r\n@set n=0\r\n:wait\r\n@if exist " + go +
                                                 " exit /b 0\r\n@" + kPayloadFolder +
                                                 "\\pace.exe 200\r\n@set /a n+=1\r\n@if %n% lss 1500 goto "
                                                 "wait\r\n@exit /b 0\r\n"}};
    return waiter;
}

class QueueProgram : public ::testing::Test
{
  protected:
    QueueProgram()
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
    }
    ~QueueProgram() override
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
        for (const wchar_t *name : {L"QR Alpha", L"QR Failing", L"qr-gone", L"qr-changed"}) {
            remove_uninstall_entry(name);
        }
    }

    // The vendor's list names one source whose "repo.list" names the repository of the test's packages.
    void publish_sources()
    {
        ASSERT_TRUE(f_vendor.serving());
        f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/repos/qr") + " stable\n");
    }
    std::string repository() const { return f_vendor.folder("repos/qr/stable"); }

    std::string deb(const std::string &name, const std::string &extra,
                    const std::vector<std::pair<std::string, std::string>> &data,
                    const std::vector<std::pair<std::string, std::string>> &scripts = {})
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, "1.0", extra);
        contents.data_files = data;
        contents.control_files = scripts;
        return test_support::build_deb(repository(), name + "_1.0_all.deb", contents);
    }

    // A repository of the package "qr-slow", whose file nginx sends at 96 KiB a second, and of the packages
    // given (named by their control texts): its payload.
    std::string publish_slow_package(const std::vector<test_support::deb_contents> &others = {})
    {
        EXPECT_TRUE(f_vendor.serving());
        f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/slow/qr") + " stable\n");
        const std::string folder = f_vendor.folder("slow/qr/stable");
        const std::string payload = random_bytes(1536 * 1024);
        test_support::deb_contents contents;
        contents.control = test_support::control_text("qr-slow", "1.0");
        contents.data_files = {{"parcelry-queue-test/slow.bin", payload}};
        test_support::build_deb(folder, "qr-slow_1.0_all.deb", contents);
        for (const test_support::deb_contents &other : others) {
            const std::string control = other.control;
            const std::string name = control.substr(9, control.find('\n') - 9); // after "Package: "
            test_support::build_deb(folder, name + "_1.0_all.deb", other);
        }
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, folder);
        return payload;
    }

    void index_repository()
    {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, repository());
    }

    test_support::vendor_tree f_vendor;
};

TEST_F(QueueProgram, InstallsRecordsAndRemovesAPackage)
{
    publish_sources();
    deb("qr-alpha", "X-Human-Readable-Name: QR Alpha\n", {{"parcelry-queue-test/alpha.txt", "alpha"}});
    index_repository();

    const program_result installed = run_program("-install qr-alpha");
    EXPECT_EQ(installed.exit_code, 0) << installed.output;
    EXPECT_TRUE(contains(installed.output, "Download started: qr-alpha")) << installed.output;
    EXPECT_TRUE(contains(installed.output, "CheckForQuit: command line processing complete.")) << installed.output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\alpha.txt"));
    const std::wstring uninstall = uninstall_string(L"QR Alpha");
    EXPECT_NE(uninstall.find(L"Parcelry.exe\" -remove qr-alpha"), std::wstring::npos);

    const program_result listed = run_program("-listInstalled");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_TRUE(contains(listed.output, "\"package\" : \"qr-alpha\",")) << listed.output;

    const program_result removed = run_program("-remove qr-alpha");
    EXPECT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\alpha.txt"));
    EXPECT_EQ(uninstall_string(L"QR Alpha"), L"");
    const program_result after = run_program("-listInstalled");
    EXPECT_FALSE(contains(after.output, "\"package\" : \"qr-alpha\",")) << after.output;
}

// A command line's commands run at once, one after the other; the work they queue is done after them. So
// a listing after an installation on the same line shows the packages as they were (the README says so).
TEST_F(QueueProgram, AListingAfterAnInstallationOnItsLineShowsThePackagesBeforeIt)
{
    publish_sources();
    deb("qr-alpha", "", {{"parcelry-queue-test/alpha.txt", "alpha"}});
    index_repository();
    const program_result same_line = run_program("-install qr-alpha -listInstalled");
    EXPECT_EQ(same_line.exit_code, 0) << same_line.output;
    EXPECT_FALSE(contains(same_line.output, "\"package\" : \"qr-alpha\",")) << same_line.output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\alpha.txt")) << same_line.output;
    const program_result after = run_program("-listInstalled");
    EXPECT_TRUE(contains(after.output, "\"package\" : \"qr-alpha\",")) << after.output;
    remove_uninstall_entry(L"qr-alpha");
}

// A failed download ends the run with the download failure's code (it exited 0 with the item paused).
TEST_F(QueueProgram, FailedDownloadsEndTheRunWithTheirCode)
{
    publish_sources();
    const std::string gone = deb("qr-gone", "", {{"parcelry-queue-test/gone.txt", "gone"}});
    deb("qr-changed", "", {{"parcelry-queue-test/changed.txt", "first"}});
    index_repository();
    DeleteFileA(gone.c_str());
    // The file served is not the one the index describes.
    deb("qr-changed", "", {{"parcelry-queue-test/changed.txt", "second, and longer"}});

    struct Case {
        const char *package;
        const char *report;
    };
    static const Case cases[] = {{"qr-gone", "Result code: 404"}, {"qr-changed", "Error code: 42"}};
    for (const Case &c : cases) {
        const program_result r = run_program(std::string("-install ") + c.package);
        EXPECT_EQ(r.exit_code, 30) << c.package << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, std::string("Problem with Download - A problem occurred downloading \"") +
                                           c.package + "\"."))
            << r.output;
        EXPECT_TRUE(contains(r.output, c.report)) << r.output;
    }
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\changed.txt"));
}

// A maintainer script that fails with 0x2A shows the package's own message for it, in the user's language.
TEST_F(QueueProgram, AFailedScriptShowsThePackagesOwnMessage)
{
    publish_sources();
    deb("qr-failing", "X-Human-Readable-Name: QR Failing\nX-ErrorMapFile: C:\\parcelry-queue-test\\failing.map\n",
        {{"parcelry-queue-test/failing.map", "1 other\n2A The package could not finish.\\nCall the desk.\n"},
         {"parcelry-queue-test/failing.map-es", "2A El paquete no pudo terminar.\n"}},
        {{"postinst.bat", "@exit /b 42\r\n"}});
    index_repository();
    struct Case {
        const char *locale;
        const char *report;
        const char *secondLine; // after the message's "\n"
    };
    static const Case cases[] = {
        {"C.UTF-8", "Installation Error - QR Failing - The package could not finish.\r", "\nCall the desk.\r"},
        {"es_ES.UTF-8", "Error de instalaci\xC3\xB3n - QR Failing - El paquete no pudo terminar.\r", ""}};
    for (const Case &c : cases) {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
        const locale_run r = run_program_in_locale("-install qr-failing", c.locale);
        EXPECT_EQ(r.exit_code, 31) << c.locale << "\n" << r.log;
        EXPECT_TRUE(contains(r.log, c.report)) << c.locale << "\n" << r.log;
        EXPECT_TRUE(contains(r.log, c.secondLine)) << c.locale << "\n" << r.log;
        EXPECT_FALSE(contains(r.log, "Please contact Support")) << r.log;
    }
}

// Every package of a long install line is fetched once: with four downloaders, a package is handed to one
// of them only, and a finished download is never asked for again.
TEST_F(QueueProgram, EachPackageOfALongLineIsFetchedOnce)
{
    publish_sources();
    constexpr int kPackages = 24;
    std::string line = "-install";
    for (int i = 0; i < kPackages; ++i) {
        const std::string name = "qr-many-" + std::to_string(10 + i);
        deb(name, "",
            {{"parcelry-queue-test/" + name + ".txt", std::string(4096 + 512 * i, static_cast<char>('a' + i))}});
        line += " " + name;
    }
    index_repository();

    const program_result r = run_program(line);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string log = f_vendor.access_log();
    int gets = 0;
    for (std::size_t at = log.find(".deb range="); at != std::string::npos; at = log.find(".deb range=", at + 1)) {
        ++gets;
    }
    EXPECT_EQ(gets, kPackages) << log << r.output;
    for (int i = 0; i < kPackages; ++i) {
        const std::string name = "qr-many-" + std::to_string(10 + i);
        EXPECT_TRUE(contains(log, "GET /repos/qr/stable/" + name + "_1.0_all.deb range=- 200\n")) << name << "\n"
                                                                                                  << log;
        EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\" + name + ".txt")) << name;
    }
    EXPECT_FALSE(contains(log, " 416\n")) << log;
    for (int i = 0; i < kPackages; ++i) {
        remove_uninstall_entry((L"qr-many-" + std::to_wstring(10 + i)).c_str());
    }
}

// A run killed in the middle of a download keeps its queue: "-resume" continues the partial file with a
// range request and installs the package byte for byte.
TEST_F(QueueProgram, AKilledDownloadResumesFromTheSavedQueue)
{
    const std::string payload = publish_slow_package();

    const std::string queue_file = test_support::program_cache_folder() + "\\core\\state.queue";
    std::string partial;
    {
        test_support::program_process first("-resume -install qr-slow");
        ASSERT_TRUE(first.wait_for_output("Download started: qr-slow", 120000)) << first.output();
        // The saved queue names the download and its partial file has grown.
        for (int i = 0; i < 600 && (partial.empty() || file_size(partial) <= 0); ++i) {
            if (test_support::file_exists(queue_file)) {
                partial = first_saved_path(test_support::read_file(queue_file));
            }
            if (partial.empty() || file_size(partial) <= 0) {
                Sleep(100);
            }
        }
        ASSERT_FALSE(partial.empty()) << first.output();
        ASSERT_GT(file_size(partial), 0) << partial;
        ASSERT_LT(file_size(partial), static_cast<long long>(payload.size())) << "not killed mid-download";
        first.kill();
    }
    ASSERT_TRUE(test_support::file_exists(queue_file));
    EXPECT_TRUE(contains(test_support::read_file(queue_file), "/slow/qr/stable/qr-slow_1.0_all.deb"));
    // A start cleans up after killed runs, but not the file that the saved queue refers to.
    const long long kept = file_size(partial);
    const program_result between = run_program("-version");
    EXPECT_EQ(between.exit_code, 0) << between.output;
    EXPECT_EQ(file_size(partial), kept);

    const program_result resumed = run_program("-resume", {}, 180000);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.output;
    EXPECT_TRUE(contains(resumed.output, "Download resumed: qr-slow")) << resumed.output;
    const std::string log = f_vendor.access_log();
    EXPECT_TRUE(contains(log, "GET /slow/qr/stable/qr-slow_1.0_all.deb range=bytes=")) << log;
    EXPECT_TRUE(contains(log, " 206\n")) << log;
    const std::string installed = std::string(kPayloadFolder) + "\\slow.bin";
    ASSERT_TRUE(test_support::file_exists(installed)) << resumed.output;
    EXPECT_TRUE(test_support::read_file(installed) == payload) << "the resumed file differs";
    remove_uninstall_entry(L"qr-slow");
}

// The entries of a folder (a Windows path ending in '\'), without "." and "..".
std::vector<std::string> folder_entries(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        text += name + " ";
    }
    return text;
}

// Waits until the file has some bytes but not all: false when it did not within a minute.
bool wait_for_partial_file(const std::string &path, std::size_t whole)
{
    for (int i = 0; i < 600; ++i) {
        const long long size = file_size(path);
        if (size > 0) {
            return size < static_cast<long long>(whole);
        }
        Sleep(100);
    }
    return false;
}

// No run leaves its partial download behind: a killed run's and a closed run's file (which may still be
// open as the run ends) are deleted by the next start, a failed download's at the end of its run. Before,
// each of these stayed in the numbered temporary folder for good.
TEST_F(QueueProgram, NoRunLeavesItsPartialDownloadBehind)
{
    const std::string payload = publish_slow_package();
    test_support::temp_dir tmp;
    std::string parent = tmp.path() + "\\";
    std::replace(parent.begin(), parent.end(), '/', '\\');
    const test_support::environment_list environment = {{"TMP", parent}, {"TEMP", parent}};
    const std::string partial = parent + "1\\qr-slow_1.0_all.deb";
    {
        SCOPED_TRACE("killed");
        test_support::program_process run("-install qr-slow", environment);
        ASSERT_TRUE(wait_for_partial_file(partial, payload.size())) << run.output();
        run.kill();
        EXPECT_GT(file_size(partial), 0);
        const program_result next = run_program("-version", environment);
        EXPECT_EQ(next.exit_code, 0) << next.output;
        EXPECT_TRUE(folder_entries(parent).empty()) << joined(folder_entries(parent));
    }
    {
        SCOPED_TRACE("closed");
        test_support::program_process run("-install qr-slow", environment);
        ASSERT_TRUE(wait_for_partial_file(partial, payload.size())) << run.output();
        const HWND window = run.wait_for_window(kProgramPatience);
        ASSERT_NE(window, nullptr) << run.output();
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.wait(kProgramPatience), 33) << run.output();
        const program_result next = run_program("-version", environment);
        EXPECT_EQ(next.exit_code, 0) << next.output;
        EXPECT_TRUE(folder_entries(parent).empty()) << joined(folder_entries(parent));
    }
    {
        SCOPED_TRACE("failed");
        test_support::program_process run("-install qr-slow", environment);
        ASSERT_TRUE(wait_for_partial_file(partial, payload.size())) << run.output();
        // The served file is moved away and cut short under nginx, which breaks the transfer; the retries
        // find no file (404).
        const std::string served = f_vendor.folder("slow/qr/stable") + "/qr-slow_1.0_all.deb";
        const std::string moved = f_vendor.folder("slow/qr") + "/moved.deb";
        ASSERT_TRUE(MoveFileA(served.c_str(), moved.c_str()));
        const HANDLE file = CreateFileA(moved.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at = {};
        at.QuadPart = 1024;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
        EXPECT_EQ(run.wait(kProgramPatience), 30) << run.output();
        EXPECT_TRUE(contains(run.output(), "qr-slow download failed")) << run.output();
        EXPECT_TRUE(folder_entries(parent).empty()) << joined(folder_entries(parent));
    }
}

// An installation refused before anything is queued ends the run with 31, as a failed one does.
TEST_F(QueueProgram, RefusedInstallationsEndTheRunWith31)
{
    publish_sources();
    deb("qr-alpha", "", {{"parcelry-queue-test/alpha.txt", "alpha"}});
    deb("qr-needsmissing", "Depends: qr-absent\n", {{"parcelry-queue-test/missing.txt", "m"}});
    deb("qr-needsnew", "Depends: qr-alpha (>= 9.0)\n", {{"parcelry-queue-test/new.txt", "n"}});
    index_repository();
    struct Case {
        const char *package;
        const char *reason;
    };
    static const Case cases[] = {{"qr-needsmissing", "A dependency is missing from the repo: qr-absent"},
                                 {"qr-needsnew", "A dependency version can't be satisfied: qr-alpha"}};
    for (const Case &c : cases) {
        const program_result r = run_program(std::string("-install ") + c.package);
        EXPECT_EQ(r.exit_code, 31) << c.package << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.reason)) << r.output;
    }
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\missing.txt"));
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\new.txt"));
}

// Packages that cannot be installed together are refused before anything of them is installed, with the
// reason and 31: a loop (the library installs none), a loop of three whose last link wants a version that
// does not exist (met through a package that needs the loop), and a dependency whose X-Conflicts names the
// package that needs it, all known from the index and so refused before any download; a dependency whose "Conflicts"
// only its file tells is refused by the one validation of the whole set, before the dependency installs.
TEST_F(QueueProgram, SetsThatCannotBeInstalledTogetherAreRefusedWith31)
{
    publish_sources();
    deb("qr-loopa", "Depends: qr-loopb\n", {{"parcelry-queue-test/loopa.txt", "a"}});
    deb("qr-loopb", "Depends: qr-loopa\n", {{"parcelry-queue-test/loopb.txt", "b"}});
    deb("qr-ringtop", "Depends: qr-ring1\n", {{"parcelry-queue-test/ringtop.txt", "t"}});
    deb("qr-ring1", "Depends: qr-ring2\n", {{"parcelry-queue-test/ring1.txt", "1"}});
    deb("qr-ring2", "Depends: qr-ring3\n", {{"parcelry-queue-test/ring2.txt", "2"}});
    deb("qr-ring3", "Depends: qr-ring1 (>= 9.0)\n", {{"parcelry-queue-test/ring3.txt", "3"}});
    deb("qr-needy", "Depends: qr-hostile\n", {{"parcelry-queue-test/needy.txt", "n"}});
    deb("qr-hostile", "X-Conflicts: qr-needy\n", {{"parcelry-queue-test/hostile.txt", "h"}});
    deb("qr-wanting", "Depends: qr-refusing\n", {{"parcelry-queue-test/wanting.txt", "w"}});
    deb("qr-refusing", "Conflicts: qr-wanting\n", {{"parcelry-queue-test/refusing.txt", "r"}});
    index_repository();
    struct Case {
        const char *package;
        const char *reason;
        bool downloads; // the set is downloaded before it is refused
        std::vector<const char *> files;
    };
    const Case cases[] = {
        {"qr-loopa",
         "A dependency loop can't be installed: qr-loopa -> qr-loopb -> qr-loopa",
         false,
         {"loopa.txt", "loopb.txt"}},
        {"qr-ringtop",
         "A dependency loop can't be installed: qr-ring1 -> qr-ring2 -> qr-ring3 -> qr-ring1",
         false,
         {"ringtop.txt", "ring1.txt", "ring2.txt", "ring3.txt"}},
        {"qr-needy",
         "Packages of the installation conflict: qr-needy and qr-hostile",
         false,
         {"needy.txt", "hostile.txt"}},
        {"qr-wanting", "is in conflict with", true, {"wanting.txt", "refusing.txt"}},
    };
    for (const Case &c : cases) {
        const std::size_t served = f_vendor.access_log().size();
        const program_result r = run_program(std::string("-install ") + c.package);
        EXPECT_EQ(r.exit_code, 31) << c.package << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.reason)) << c.package << "\n" << r.output;
        const std::string log = f_vendor.access_log().substr(served);
        EXPECT_EQ(contains(log, ".deb range="), c.downloads) << c.package << "\n" << log;
        for (const char *file : c.files) {
            EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\" + file))
                << c.package << " " << file;
        }
        const program_result listed = run_program("-listInstalled");
        EXPECT_FALSE(contains(listed.output, "\"package\" : \"qr-")) << c.package << "\n" << listed.output;
    }
}

// A package file's own "X-Conflicts" counts as a repository package's does: a local file naming an
// installed package is refused and not installed beside it.
TEST_F(QueueProgram, ALocalPackageFilesOwnConflictsAreRefused)
{
    publish_sources();
    deb("qr-alpha", "", {{"parcelry-queue-test/alpha.txt", "alpha"}});
    index_repository();
    ASSERT_EQ(run_program("-install qr-alpha").exit_code, 0);
    test_support::temp_dir files;
    test_support::deb_contents contents;
    contents.control = test_support::control_text("qr-rival", "1.0", "X-Conflicts: qr-alpha\n");
    contents.data_files = {{"parcelry-queue-test/rival.txt", "rival"}};
    std::string path = test_support::build_deb(files.path(), "qr-rival_1.0_all.deb", contents);
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    const program_result r = run_program("-install \"" + path + "\"");
    EXPECT_EQ(r.exit_code, 31) << r.output;
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\rival.txt")) << r.output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\alpha.txt"));
    remove_uninstall_entry(L"qr-alpha");
}

// A second start's command line is run by the first instance, but its result is the second one's: a
// handed-over "-install" of an unknown package (25 at once), of a package whose file is gone (30 later)
// and of one whose maintainer script fails (31 later) leaves the first run's exit code alone.
TEST_F(QueueProgram, AHandedOverFailureLeavesTheRunningInstancesExitCode)
{
    test_support::deb_contents gone;
    gone.control = test_support::control_text("qr-gone", "1.0");
    gone.data_files = {{"parcelry-queue-test/gone.txt", "gone"}};
    test_support::deb_contents failing;
    failing.control = test_support::control_text("qr-failing", "1.0");
    failing.data_files = {{"parcelry-queue-test/failing.txt", "failing"}};
    failing.control_files = {{"postinst.bat", "@exit /b 42\r\n"}};
    publish_slow_package({gone, failing});
    DeleteFileA((f_vendor.folder("slow/qr/stable") + "\\qr-gone_1.0_all.deb").c_str());

    test_support::program_process first("-install qr-slow");
    ASSERT_TRUE(first.wait_for_output("Download started: qr-slow", 120000)) << first.output();
    const program_result second = run_program("-install qr-gone qr-failing qr-nosuch");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_EQ(first.wait(kProgramPatience), 0) << first.output();
    const std::string output = first.output();
    EXPECT_TRUE(contains(output, "qr-nosuch is not in the list")) << output;
    EXPECT_TRUE(contains(output, "qr-gone download failed: 35 (404)")) << output;
    EXPECT_TRUE(contains(output, "SetFailureExitCode: 30 of handed-over work")) << output;
    EXPECT_TRUE(contains(output, "SetFailureExitCode: 31 of handed-over work")) << output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\slow.bin")) << output;
    remove_uninstall_entry(L"qr-slow");
    remove_uninstall_entry(L"qr-failing");
}

// A command-line run whose window is closed while it downloads quits at once, with 33: work it was asked
// for is not done (it ended with 0). Its queue is kept only by a resumed run, as the queue is only then.
TEST_F(QueueProgram, ClosingDuringADownloadEndsWith33AndAResumedRunKeepsItsQueue)
{
    publish_slow_package();
    const std::string queue_file = test_support::program_cache_folder() + "\\core\\state.queue";
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "-resume" : "plain");
        test_support::reset_program_state();
        test_support::program_process run(std::string(resumed ? "-resume " : "") + "-install qr-slow");
        ASSERT_TRUE(run.wait_for_output("Download started: qr-slow", 120000)) << run.output();
        const HWND window = run.wait_for_window(kProgramPatience);
        ASSERT_NE(window, nullptr) << run.output();
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.wait(kProgramPatience), 33) << run.output();
        EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\slow.bin"));
        ASSERT_EQ(test_support::file_exists(queue_file), resumed) << run.output();
        if (resumed) {
            EXPECT_TRUE(contains(test_support::read_file(queue_file), "/slow/qr/stable/qr-slow_1.0_all.deb"));
        }
    }
}

// Closing while a transaction runs waits for it: the installation completes, the run quits and starts
// nothing more, and ends with 33 for the package still queued. The package's postinst waits (with the
// pace helper: WScript.Sleep ends at once under Wine) until the test has seen the close taken.
TEST_F(QueueProgram, ClosingDuringATransactionLetsItFinishAndStartsNothingMore)
{
    const std::string go = std::string(kPayloadFolder) + "\\go.txt";
    const std::string started = std::string(kPayloadFolder) + "\\waiting.txt";
    const test_support::deb_contents waiter = waiter_package(started, go);
    // Larger than the waiter, so that on the slowed location its download ends after the waiter's and the
    // waiter's transaction comes first.
    test_support::deb_contents after;
    after.control = test_support::control_text("qr-after", "1.0");
    after.data_files = {{"parcelry-queue-test/after.txt", "after"},
                        {"parcelry-queue-test/after.bin", random_bytes(320 * 1024)}};
    publish_slow_package({waiter, after});

    test_support::program_process run("-install qr-waiter qr-after");
    for (int i = 0; i < 3000 && run.running() && !test_support::file_exists(started); ++i) {
        Sleep(100);
    }
    ASSERT_TRUE(test_support::file_exists(started)) << run.output();
    const HWND window = run.wait_for_window(kProgramPatience);
    ASSERT_NE(window, nullptr) << run.output();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.wait_for_output("waiting for current processing to complete, then will quit", 60000))
        << run.output();
    EXPECT_TRUE(run.running()) << "quit in the middle of the transaction\n" << run.output();
    test_support::write_file(go, "go");
    EXPECT_EQ(run.wait(kProgramPatience), 33) << run.output();
    const program_result listed = run_program("-listInstalled");
    EXPECT_TRUE(contains(listed.output, "\"package\" : \"qr-waiter\",")) << listed.output;
    EXPECT_FALSE(contains(listed.output, "\"package\" : \"qr-after\",")) << listed.output;
    EXPECT_FALSE(test_support::file_exists(std::string(kPayloadFolder) + "\\after.txt")) << run.output();
    remove_uninstall_entry(L"qr-waiter");
}

// A local package file handed over by a second start while the first runs a transaction is installed once
// that transaction is done: the package table that the transaction's end brings keeps the file's row (it
// was dropped with "can't find cell", and both runs ended with 0).
TEST_F(QueueProgram, ALocalPackageFileHandedOverDuringATransactionIsInstalled)
{
    const std::string go = std::string(kPayloadFolder) + "\\go.txt";
    const std::string started = std::string(kPayloadFolder) + "\\waiting.txt";
    const test_support::deb_contents waiter = waiter_package(started, go);
    publish_slow_package({waiter});
    test_support::temp_dir files;
    test_support::deb_contents local;
    local.control = test_support::control_text("qr-local", "1.0");
    local.data_files = {{"parcelry-queue-test/local.txt", "local"}};
    std::string path = test_support::build_deb(files.path(), "qr-local_1.0_all.deb", local);
    std::replace(path.begin(), path.end(), '/', '\\');

    test_support::program_process first("-install qr-waiter");
    for (int i = 0; i < 3000 && first.running() && !test_support::file_exists(started); ++i) {
        Sleep(100);
    }
    ASSERT_TRUE(test_support::file_exists(started)) << first.output();
    const program_result second = run_program("-install \"" + path + "\"");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(first.wait_for_output(path, 60000)) << first.output();
    test_support::write_file(go, "go");
    EXPECT_EQ(first.wait(kProgramPatience), 0) << first.output();
    EXPECT_FALSE(contains(first.output(), "removing item from queue")) << first.output();
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\local.txt")) << first.output();
    const program_result listed = run_program("-listInstalled");
    EXPECT_TRUE(contains(listed.output, "\"package\" : \"qr-local\",")) << listed.output;
    remove_uninstall_entry(L"qr-waiter");
    remove_uninstall_entry(L"qr-local");
}

// A repository on https cannot be read (the index is fetched over http only): the run says so, where it
// failed with only "failed updating index file". A first start prints no debugging lines (no preferences
// yet, no source names document) on the console.
TEST_F(QueueProgram, AnHttpsRepositoryIsNamedAsTheCauseAndAFirstStartPrintsNoDebugLines)
{
    ASSERT_TRUE(f_vendor.serving());
    f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
    f_vendor.write("repos/main/stable/repo.list", "zodu https://localhost:1/repos/qr stable\n");
    const program_result r = run_program("-install qr-alpha");
    EXPECT_EQ(r.exit_code, 32) << r.output;
    EXPECT_TRUE(contains(r.output, "https://localhost:1/repos/qr: repositories are read over http only, not https"))
        << r.output;
    // "-listSources" looks each source's name up, in a document a first start does not have yet.
    test_support::reset_program_state();
    const program_result sources = run_program("-listSources");
    EXPECT_EQ(sources.exit_code, 0) << sources.output;
    EXPECT_TRUE(contains(sources.output, "1: ")) << sources.output;
    for (const char *line : {"failed to open preferences: 2", "LookupNameForURL: Unable to open"}) {
        EXPECT_FALSE(contains(r.output, line)) << line << "\n" << r.output;
        EXPECT_FALSE(contains(sources.output, line)) << line << "\n" << sources.output;
    }
}

// "-installAll" installs every package that is not installed yet, and only those.
TEST_F(QueueProgram, InstallAllInstallsEveryAvailablePackage)
{
    publish_sources();
    deb("qr-alpha", "", {{"parcelry-queue-test/alpha.txt", "alpha"}});
    deb("qr-beta", "", {{"parcelry-queue-test/beta.txt", "beta"}});
    index_repository();
    const program_result first = run_program("-install qr-alpha");
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const std::string before = f_vendor.access_log();

    const program_result all = run_program("-installAll");
    EXPECT_EQ(all.exit_code, 0) << all.output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\beta.txt")) << all.output;
    const std::string log = f_vendor.access_log().substr(before.size());
    EXPECT_TRUE(contains(log, "GET /repos/qr/stable/qr-beta_1.0_all.deb")) << log;
    EXPECT_FALSE(contains(log, "qr-alpha_1.0_all.deb")) << log;
    const program_result listed = run_program("-listAvailable");
    EXPECT_FALSE(contains(listed.output, "\"package\" : \"qr-")) << listed.output;
    remove_uninstall_entry(L"qr-alpha");
    remove_uninstall_entry(L"qr-beta");
}

} // namespace
