/*
 * Tests how run_process() and run_host_shell() behave at a time-out, with a lingering grandchild
 * and in the plain case. The test program serves as its own child: self_command() starts it again
 * with a filter for one Role test, and environment variables tell that role what to do. A
 * release_event, opened by name in the other process, decides how long the waiting role lives.
 * Expected time-out failures are caught by failures_of(), so they can be checked without failing
 * the test.
 */
#include "tests/support/child_process.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::in_child_test;

// The messages of the test failures that call reports, kept from the running test.
template <class Call> std::string failures_of(Call call)
{
    testing::TestPartResultArray results;
    {
        // The reporter takes over failure reports until it is destroyed, so the inner block ends
        // before the results are read. Only failures raised on this thread are caught.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        call();
    }
    std::string text;
    for (int i = 0; i < results.size(); ++i) {
        text += results.GetTestPartResult(i).message();
        text += "\n";
    }
    return text;
}

// An unset variable and an empty one both give an empty string.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Child role: waits (at most 30 s) for the event named in PARCELRY_RELEASE_EVENT, then creates the file
// named in PARCELRY_ENDED_FILE. Does nothing in the test program itself.
TEST(ChildProcess, RoleWaitForRelease)
{
    if (!in_child_test() || env("PARCELRY_RELEASE_EVENT").empty()) {
        return;
    }
    const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, libutf8::utf8_to_wide(env("PARCELRY_RELEASE_EVENT")).c_str());
    WaitForSingleObject(release, 30000);
    if (!env("PARCELRY_ENDED_FILE").empty()) {
        // Written only after the wait, so the file shows that this process has got past it.
        test_support::write_file(env("PARCELRY_ENDED_FILE"), "ended");
    }
}

// Child role: starts RoleWaitForRelease as a grandchild that inherits this process's output, and ends.
TEST(ChildProcess, RoleStartGrandchild)
{
    if (!in_child_test() || env("PARCELRY_RELEASE_EVENT").empty()) {
        return;
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // The standard handles are passed on explicitly, which together with the TRUE for inheritance
    // below keeps the output pipe open in the grandchild.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // A writable string, since CreateProcessW may change the command line in place. The
    // environment is inherited, so the grandchild sees the same event and file names.
    std::wstring cmd =
        libutf8::utf8_to_wide("\"" + test_support::self_path() + "\" --gtest_filter=ChildProcess.RoleWaitForRelease");
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    // Closing the handles does not end the grandchild; it runs on by itself.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::printf("grandchild started\n");
}

// A named event that another process can wait for. It is manual-reset, so once set it stays set
// for any number of waiters. The destructor sets it, which lets a child still waiting go at once
// instead of after its 30 s.
struct release_event {
    release_event()
        : name("Local\\parcelry-release-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64())),
          handle(CreateEventW(nullptr, TRUE, FALSE, libutf8::utf8_to_wide(name).c_str()))
    {
    }
    ~release_event()
    {
        SetEvent(handle);
        CloseHandle(handle);
    }
    // Has to stay before handle: members are initialised in this order, and the event is created
    // from the name.
    std::string name;
    HANDLE handle;
};

std::string self_command(const std::string& test_name)
{
    return "\"" + test_support::self_path() + "\" --gtest_filter=" + test_name;
}

// A child that hangs with its output pipe open is ended at the time-out, not waited for.
TEST(ChildProcess, HungChildEndsAtTheTimeOut)
{
    // Not set until the test ends, so the child's 30 s wait far outlasts the 1000 ms allowed.
    const release_event never;
    test_support::process_result r;
    const std::string failures = failures_of([&] {
        r = test_support::run_process(self_command("ChildProcess.RoleWaitForRelease"),
                                      {{"PARCELRY_CHILD_TEST", "1"}, {"PARCELRY_RELEASE_EVENT", never.name}}, 1000);
    });
    EXPECT_NE(failures.find("timed out after 1000 ms: "), std::string::npos) << failures;
    EXPECT_EQ(r.exit_code, 259);
}

// The child's end ends the wait, while a grandchild that inherited the pipe still holds it open.
TEST(ChildProcess, EndedChildWithAGrandchildHoldingThePipe)
{
    test_support::temp_dir dir;
    const release_event release;
    const auto r = test_support::run_process(self_command("ChildProcess.RoleStartGrandchild"),
                                             {{"PARCELRY_CHILD_TEST", "1"},
                                              {"PARCELRY_RELEASE_EVENT", release.name},
                                              {"PARCELRY_ENDED_FILE", dir.file("ended")}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("grandchild started"), std::string::npos) << r.output;
    // The event is still unset here, so the grandchild could have written the file only if its own
    // 30 s had run out.
    EXPECT_FALSE(test_support::file_exists(dir.file("ended"))) << "run_process waited for the grandchild";
    SetEvent(release.handle);
    // Waits up to about 20 s for the grandchild's last write, so that dir is not normally removed
    // under it.
    for (int i = 0; i < 2000 && !test_support::file_exists(dir.file("ended")); ++i) {
        Sleep(10);
    }
}

// Names of the files in TEMP that start with "parcelry-sh-" and this process's id. The id keeps
// test programs running at the same time out of the result; an empty list means that nothing is
// left.
std::vector<std::string> host_shell_files()
{
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    const std::wstring pattern = std::wstring(base) + L"parcelry-sh-" + std::to_wstring(GetCurrentProcessId()) + L"-*";
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(libutf8::wide_to_utf8(data.cFileName));
        } while (FindNextFileW(h, &data));
        FindClose(h);
    }
    return names;
}

// At its time-out the script and what it runs are ended, and its files are removed.
TEST(HostShell, TimeOutEndsTheScriptAndRemovesItsFiles)
{
    test_support::temp_dir dir;
    const std::string pid_file = test_support::linux_path(dir.file("pid"));
    test_support::process_result r;
    const std::string failures = failures_of(
        [&] { r = test_support::run_host_shell("echo $$ >'" + pid_file + "'; sleep 60; echo finished", 1000); });
    EXPECT_NE(failures.find("the host shell timed out after 1000 ms"), std::string::npos) << failures;
    EXPECT_EQ(r.output.find("finished"), std::string::npos) << r.output;
    EXPECT_EQ(host_shell_files(), std::vector<std::string>{});
    const auto check =
        test_support::run_host_shell("kill -0 $(cat '" + pid_file + "') 2>/dev/null && echo alive || echo gone");
    EXPECT_EQ(check.output, "gone\n");
}

TEST(HostShell, OutputAndStatusOfTheScript)
{
    const auto r = test_support::run_host_shell("echo out; echo err >&2; exit 3");
    EXPECT_EQ(r.exit_code, 3);
    // Both streams arrive in one text, in the order they were written.
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_EQ(host_shell_files(), std::vector<std::string>{});
}

} // namespace
