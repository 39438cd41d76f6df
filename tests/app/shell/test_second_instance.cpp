// A second start while an instance runs: this test plays the running instance (it holds the instance
// mutex and, when the case asks, owns a window of class "VxTolva"), then checks what the real program,
// started second, hands over, shows and answers.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::program_process;

// What the stand-in window received.
struct received {
    std::mutex lock;
    std::vector<ULONG_PTR> codes;
    std::vector<std::string> texts; // the bytes of each WM_COPYDATA, NUL included
    int restores = 0;
};

received *gReceived = nullptr;

LRESULT CALLBACK stand_in_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        std::lock_guard<std::mutex> guard(gReceived->lock);
        gReceived->codes.push_back(data->dwData);
        gReceived->texts.emplace_back(static_cast<const char *>(data->lpData), data->cbData);
        return TRUE;
    }
    if (message == WM_SYSCOMMAND && (wParam & 0xfff0) == SC_RESTORE) {
        std::lock_guard<std::mutex> guard(gReceived->lock);
        ++gReceived->restores;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The running instance's window on a thread of its own, made after a delay.
class stand_in_window
{
  public:
    explicit stand_in_window(DWORD delayMs)
    {
        f_thread = std::thread([this, delayMs] {
            Sleep(delayMs);
            WNDCLASSW type{};
            type.lpfnWndProc = stand_in_procedure;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"VxTolva";
            RegisterClassW(&type);
            f_window = CreateWindowExW(0, L"VxTolva", L"stand-in", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                       nullptr, type.hInstance, nullptr);
            f_thread_id = GetCurrentThreadId();
            f_ready = true;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
            DestroyWindow(f_window);
            UnregisterClassW(L"VxTolva", GetModuleHandleW(nullptr));
        });
    }
    ~stand_in_window()
    {
        while (!f_ready) {
            Sleep(10);
        }
        PostThreadMessageW(f_thread_id, WM_QUIT, 0, 0);
        f_thread.join();
    }
    HWND get() const { return f_window; }

  private:
    std::thread f_thread;
    HWND f_window = nullptr;
    DWORD f_thread_id = 0;
    volatile bool f_ready = false;
};

class SecondInstance : public ::testing::Test
{
  protected:
    SecondInstance()
    {
        gReceived = &f_received;
        f_mutex = CreateMutexW(nullptr, TRUE, L"Global\\VorlexTolvaApplicationInstanceMutex");
        EXPECT_NE(f_mutex, nullptr);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another instance runs already";
    }
    ~SecondInstance() override
    {
        ReleaseMutex(f_mutex);
        CloseHandle(f_mutex);
        gReceived = nullptr;
    }

    received f_received;
    HANDLE f_mutex = nullptr;
};

// Also when the running instance's window comes only after the second start (it is made late in the
// first instance's start-up): the command line is handed over, not lost.
TEST_F(SecondInstance, HandsItsCommandLineToTheRunningWindowAndEndsWithZero)
{
    for (const DWORD delay : {0u, 1500u}) {
        SCOPED_TRACE(delay);
        {
            stand_in_window window(delay);
            program_process program("-install x");
            EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
        }
        std::lock_guard<std::mutex> guard(f_received.lock);
        ASSERT_EQ(f_received.texts.size(), 1u);
        EXPECT_EQ(f_received.codes[0], 154u);
        EXPECT_EQ(f_received.texts[0], std::string("-install x", 11)); // the NUL is counted
        EXPECT_EQ(f_received.restores, 1);
        f_received.texts.clear();
        f_received.codes.clear();
        f_received.restores = 0;
    }
}

// Nothing can take the command line: the second instance says so and fails, rather than reporting success.
TEST_F(SecondInstance, ACommandLineWithoutARunningWindowEndsWithTwelve)
{
    test_support::main_log_tail log;
    program_process program("-install x");
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 12) << program.output();
    EXPECT_TRUE(
        log.contains("Tolva::_tWinMain: no window of the running instance took the command line \"-install x\""));
}

TEST_F(SecondInstance, WithoutArgumentsItShowsTheAnotherInstanceBoxAndBringsTheWindowForward)
{
    stand_in_window window(0);
    program_process program("");
    const HWND box = program.wait_for_window(test_support::kProgramPatience, "#32770", "Another instance running");
    ASSERT_NE(box, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    EXPECT_EQ(test_support::box_text(box), "Another instance of Vorlex Parcelry is already running.");
    EXPECT_TRUE(test_support::click_box_button(box, IDOK) || test_support::click_box_button(box, IDCANCEL));
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    std::lock_guard<std::mutex> guard(f_received.lock);
    EXPECT_TRUE(f_received.texts.empty());
    EXPECT_EQ(f_received.restores, 1);
}

// Both instances real: the program started in window mode beside the demo repository (its local source),
// then a second start with a command line, which the first one runs once its package table is there.
TEST(TwoInstances, TheRunningProgramRunsTheCommandLineOfTheSecondStart)
{
    test_support::reset_program_state();
    test_support::temp_dir folder;
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    const std::string demo = "Z:" + std::string(build != nullptr ? build : "build") + "/demo/demo-repository/";
    const std::string program = folder.file("Parcelry.exe");
    ASSERT_TRUE(CopyFileA(test_support::program_path().c_str(), program.c_str(), FALSE));
    CreateDirectoryA(folder.file("demo-repository").c_str(), nullptr);
    for (const char *name : {"index.tar.gz", "alpha_1.0_all.deb", "beta_1.0_all.deb", "gamma_1.0_all.deb"}) {
        ASSERT_TRUE(
            CopyFileA((demo + name).c_str(), folder.file(std::string("demo-repository/") + name).c_str(), FALSE))
            << demo << name;
    }
    test_support::main_log_tail log;
    test_support::running_process first("\"" + program + "\"");
    // The first one's window is waited for as long as it runs (within a generous bound): on a loaded
    // machine its start takes long, and a second start before it would find no window.
    const ULONGLONG deadline = GetTickCount64() + test_support::kProgramPatience;
    HWND window = nullptr;
    int firstCode = -1;
    while (window == nullptr && firstCode < 0 && GetTickCount64() < deadline) {
        window = FindWindowW(L"VxTolva", nullptr);
        firstCode = first.wait(50);
    }
    ASSERT_NE(window, nullptr) << "the first instance showed no window; its exit code " << firstCode
                               << " (-1: still running), its log:\n"
                               << log.text();
    program_process second("-listInstalled");
    const long long secondCode = second.wait(test_support::kProgramPatience);
    EXPECT_EQ(secondCode, 0) << second.output() << "\nthe first instance's log:\n" << log.text();
    bool ran = false;
    const ULONGLONG ranBy = GetTickCount64() + test_support::kProgramPatience;
    while (!ran && GetTickCount64() < ranBy && first.wait(0) < 0) {
        ran = log.contains("VxTolvaTableViewController::HandleCommandLine: -listInstalled");
        Sleep(100);
    }
    ran = ran || log.contains("VxTolvaTableViewController::HandleCommandLine: -listInstalled");
    EXPECT_TRUE(ran) << "the first instance's exit code " << first.wait(0) << " (-1: still running), its log:\n"
                     << log.text();
    first.kill();
    test_support::reset_program_state();
}

} // namespace
