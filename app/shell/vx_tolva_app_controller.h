// VxTolvaAppController: the application controller. It decides between window mode and command-line
// mode, answers the switches that end a run before any window exists, starts the manager, has the main
// window made, runs the message loop and tears the engine down in order; it is also the process-wide
// services the engine asks for (app_services.h). One object, on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/app_services.h"

class VkWatchdog;
class VxTolvaUI;

// The result of Init when an early switch has answered the run and no code was set.
constexpr int kVxTolvaAppController_Handled = 41;
// Exit codes of the process besides those of the command line.
constexpr int kVxTolvaExit_NoModule = 1;
constexpr int kVxTolvaExit_SwitchOutOfBounds = 3;
constexpr int kVxTolvaExit_SwitchZero = 10;
constexpr int kVxTolvaExit_NoWindow = 11;
constexpr int kVxTolvaExit_StartupFailed = 13;

constexpr const wchar_t *kVxTolvaInstanceMutexName = L"Global\\VorlexTolvaApplicationInstanceMutex";
constexpr DWORD kVxTolvaWatchdogLimitMs = 120000;

class VxTolvaAppController : public VxTolvaAppServices
{
  public:
    // The controller, made on first use (and registered as the app services); null when it cannot be.
    static VxTolvaAppController *GetInstance();
    // The controller when it exists; never makes it.
    static VxTolvaAppController *PeekInstance();

    // 0 to run; kVxTolvaAppController_Handled; or an exit code. A second call answers 0.
    int Init(HINSTANCE instance, const char *arguments, int showCommand);
    // The message loop: the exit code.
    int Run();
    // Tears the run down after the main window object has been destroyed; forgets the controller.
    void Shutdown();

    // ---- Services ----
    bool IsCommandLineMode() override { return mCommandLineMode; }
    const char *GetCommandLineText() override { return mCommandLine; }
    void SetCommandLine(const char *text);
    bool HasPendingCommandLine() override { return mPending; }
    void SetPendingCommandLine(bool pending) override { mPending = pending; }
    void SetExitCode(int code) override { mExitCode = code; }
    int GetExitCode() override { return mExitCode; }
    void SetExitTrigger(const char *trigger);
    const char *GetTempPath() override;
    char *MakeTempPath(const char *name) override;
    char *GetModulePath() override;
    char *GetModuleDirectory() override;
    char *GetProgramFileName();
    char *GetAppRegistryPath() override;
    int MessageBoxUTF8(HWND owner, const char *text, const char *caption, UINT flags) override;
    int RestartApp() override;
    void StartupWatchdog();
    void StopWatchdog() override;

    // ---- Early switches ----
    // True when a switch answered the run; *exitCode is its code.
    bool ProcessEarlyCommandLine(int *exitCode);
    void ListSources();

    ~VxTolvaAppController() override;

  private:
    VxTolvaAppController() = default;
    static void WatchdogTimeout(void *userData);

    HINSTANCE mInstance = nullptr;
    VxTolvaUI *mMainWindow = nullptr;
    char mTempFolder[4096] = {};
    char *mCommandLine = nullptr;
    char *mModulePath = nullptr;
    bool mPending = false;
    bool mCommandLineMode = false;
    int mExitCode = 0;
    VkWatchdog *mWatchdog = nullptr;
    const char *mExitTrigger = nullptr;
};
