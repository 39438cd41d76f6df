// The end of the Windows session while the test build idles: Wine's "wineboot --end-session" asks every
// window of the prefix, and the program quits with the exit trigger "System" in its analytics log.
#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/program_fixture.h"

namespace
{

const std::string kLogFolder = "C:\\ProgramData\\Vorlex\\Logs\\Parcelry\\";

// The analytics logs by name, with their sizes.
std::map<std::string, std::uint64_t> analytics_logs()
{
    std::map<std::string, std::uint64_t> logs;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW(libutf8::utf8_to_wide(kLogFolder + "VorlexParcelryAnalytics*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return logs;
    }
    do {
        logs[libutf8::wide_to_utf8(found.cFileName)] =
            (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return logs;
}

// What the analytics logs gained since before.
std::string analytics_since(const std::map<std::string, std::uint64_t> &before)
{
    std::string gained;
    for (const auto &[name, size] : analytics_logs()) {
        const auto old = before.find(name);
        const std::uint64_t from = old != before.end() ? old->second : 0;
        std::ifstream in(kLogFolder + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        if (text.size() > from) {
            gained += text.substr(from);
        }
        (void)size;
    }
    return gained;
}

// Runs "wineboot --end-session" to its end: its exit code, or -1 when it could not run in time.
long end_session()
{
    wchar_t command[] = L"wineboot.exe --end-session";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, test_support::kProgramPatience) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

class MainWindowSession : public ::testing::Test
{
  protected:
    // A run started in the same second as the one before would write into that run's log (the name is
    // stamped to the second), and the log of this run would not be a new one: the second changes first.
    MainWindowSession()
    {
        test_support::reset_program_state();
        Sleep(1100);
    }
    ~MainWindowSession() override { test_support::reset_program_state(); }
};

TEST_F(MainWindowSession, TheEndOfTheSessionWhileIdleQuitsWithTheSystemTrigger)
{
    const auto before = analytics_logs();
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << program.output();
    const ULONGLONG shown = GetTickCount64() + test_support::kProgramPatience;
    while (!IsWindowVisible(window) && GetTickCount64() < shown) {
        Sleep(50);
    }
    ASSERT_TRUE(IsWindowVisible(window)) << program.output();

    EXPECT_EQ(end_session(), 0) << program.output();
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    const std::string analytics = analytics_since(before);
    EXPECT_NE(analytics.find("Analytics.Application.Exited"), std::string::npos) << analytics;
    EXPECT_NE(analytics.find("\"ExitTrigger\":\"System\""), std::string::npos) << analytics;
}

// A WM_ENDSESSION(TRUE) whose sender does not end the process (here the test's own message): the program
// quits, and its run writes one exit event, in the run's one analytics log.
TEST_F(MainWindowSession, TheEndOfTheSessionFromASenderThatLetsTheProcessLiveWritesOneExitEvent)
{
    // An analytics log is named after the second its run started in: this run starts in a second of its
    // own, after the earlier runs' seconds.
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    Sleep(1000 - now.wMilliseconds + 10);
    const auto before = analytics_logs();
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << program.output();
    DWORD_PTR answer = 0;
    EXPECT_NE(
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, test_support::kProgramPatience, &answer),
        0);
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();

    const std::string analytics = analytics_since(before);
    std::size_t exits = 0;
    for (std::size_t at = analytics.find("Analytics.Application.Exited"); at != std::string::npos;
         at = analytics.find("Analytics.Application.Exited", at + 1)) {
        ++exits;
    }
    EXPECT_EQ(exits, 1u) << analytics;
    EXPECT_NE(analytics.find("\"ExitTrigger\":\"System\""), std::string::npos) << analytics;
    std::size_t added = 0;
    for (const auto &log : analytics_logs()) {
        added += before.count(log.first) == 0 ? 1 : 0;
    }
    EXPECT_EQ(added, 1u) << "one analytics log for the run\n" << analytics;
}

} // namespace
