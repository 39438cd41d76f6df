// VxTolvaAppController: the application controller. It decides between window mode and command-line
// mode, answers the switches that end a run before any window exists, starts the manager, has the main
// window made, runs the message loop and tears the engine down in order; it is also the process-wide
// services the engine asks for (app_services.h) and what the main window and the package-list controller ask
// of it (run_services.h). One object, on the user-interface thread.
//
// Its work is split over several files:
//   vx_tolva_app_controller.cpp           the object, Init, Run, Shutdown, the command line and exit trigger
//   vx_tolva_app_controller_services.cpp  temporary folders, program paths, registry path, boxes, watchdog
//   vx_tolva_app_controller_switches.cpp  the switches that answer a run before any window exists
//   vx_tolva_app_controller_relaunch.cpp  the relaunch after the program updated itself
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/app_services.h"
#include "app/core/dyna_array.h"
#include "app/core/vk_watchdog.h"
#include "app/ui/run_services.h"

class VxTolvaUI;

// The result of Init when an early switch has answered the run and no code was set.
constexpr int kVxTolvaAppController_Handled = 41;

// Exit codes of the process (the command line's own, such as 25 for a package not found, are declared
// with the package-list controller):
//   0     normal end; a second instance that handed over its command line or showed the "Another
//         instance running" box; an early switch that answered the run; the controller cannot be made
//   1     no module instance handle; "-switchSource" without a number
//   2     "-switchSource" while no source list can be had (nothing reachable, nothing local)
//   3     "-switchSource" with a number below 0 or above the number of sources
//   10    "-switchSource" with the number 0
//   11    the main window object or the main window cannot be made
//   12    a second instance found no window of the running instance to hand its command line to
//   13    start-up failure: no localisation environment, no database, or an exception that escaped the run
//   1460  "-checkForUpdates" did not finish within its time limit (the watchdog ended the run)
//   n     "-checkForUpdates": the number of available updates
constexpr int kVxTolvaExit_NoModule = 1;
constexpr int kVxTolvaExit_SwitchWithoutNumber = 1;
constexpr int kVxTolvaExit_NoSources = 2;
constexpr int kVxTolvaExit_SwitchOutOfBounds = 3;
constexpr int kVxTolvaExit_SwitchZero = 10;
constexpr int kVxTolvaExit_NoWindow = 11;
constexpr int kVxTolvaExit_NoInstanceWindow = 12;
constexpr int kVxTolvaExit_StartupFailed = 13;
constexpr int kVxTolvaExit_WatchdogTimeout = 1460;

// Results of RestartApp besides 0.
constexpr int kVxTolvaRestart_NoPath = 7;    // no program path, file name or temporary folder
constexpr int kVxTolvaRestart_NoScript = 39; // the script could not be written or started

constexpr const wchar_t *kVxTolvaInstanceMutexName = L"Global\\VorlexTolvaApplicationInstanceMutex";
constexpr const wchar_t *kVxTolvaWindowClass = L"VxTolva";
constexpr DWORD kVxTolvaWatchdogLimitMs = 120000;
// How long a second instance looks for the running instance's window, and how often.
constexpr DWORD kVxTolvaInstanceWindowWaitMs = 10000;
constexpr DWORD kVxTolvaInstanceWindowPollMs = 100;
// How long a second instance waits for the running instance to take its command line.
constexpr UINT kVxTolvaHandOverTimeoutMs = 60000;
// The pause before quitting once the relaunch script runs, in command-line mode.
constexpr DWORD kVxTolvaRestartPauseMs = 2000;
constexpr const char *kVxTolvaRelaunchScriptName = "tolvaRelaunchScript.vbs";

class VxTolvaAppController : public VxTolvaAppServices, public VxTolvaRunServices
{
  public:
    // The controller, made on first use (and registered as the app services); null when it cannot be.
    static VxTolvaAppController *GetInstance();
    // The controller when it exists; never makes it.
    static VxTolvaAppController *PeekInstance();
    // Deletes the controller (its empty per-run folder removed, its texts freed, its watchdog stopped)
    // and forgets it.
    static void DestroyInstance();

    // 0 to run; kVxTolvaAppController_Handled; or an exit code. A second call answers 0.
    int Init(HINSTANCE instance, const char *arguments, int showCommand);
    // The message loop: the exit code.
    int Run();
    // Tears the run down after the main window object has been destroyed; forgets the controller.
    void Shutdown();

    // ---- Services ----
    bool IsCommandLineMode() override { return mCommandLineMode; }
    const char *GetCommandLineText() override { return mCommandLine; }
    // Replaces the kept command line with a copy and marks it pending; null is ignored.
    void SetCommandLine(const char *text);
    bool HasPendingCommandLine() override { return mPending; }
    void SetPendingCommandLine(bool pending) override { mPending = pending; }
    void SetExitCode(int code) override { mExitCode = code; }
    int GetExitCode() override { return mExitCode; }
    // Keeps the trigger ("User", "System") for the exit event; null keeps the previous one.
    void SetExitTrigger(const char *trigger) override;
    // The run's exit records at the session's end; Shutdown then writes no second exit event.
    void EndRunAtSessionEnd(const char *trigger) override;
    const char *GetExitTrigger() const { return mExitTrigger; }
    // The per-run temporary folder ending in '\', made on first use; empty when it cannot be made.
    const char *GetTempPath() override;
    // New text: the per-run folder followed by name (the folder made again when it vanished); null for
    // a null name or when there is no per-run folder.
    char *MakeTempPath(const char *name) override;
    // New text: the program's full path; null when it cannot be read.
    char *GetModulePath() override;
    // New text: the program's folder ending in '\'; null when unknown.
    char *GetModuleDirectory() override;
    // New text: the program's file name; null when unknown.
    char *GetProgramFileName();
    // New text: HKLM "SOFTWARE\Vorlex\Vorlex Parcelry" "Path"; null without the key, empty without the value.
    char *GetAppRegistryPath() override;
    // Logs "Tolva: caption - text", shows the box (in either mode): its result.
    int MessageBoxUTF8(HWND owner, const char *text, const char *caption, UINT flags) override;
    // Writes and starts the relaunch script; only then holds the queue and quits: 0, 7 or 39 (the run
    // goes on untouched after a failure, which is logged and shown).
    int RestartApp() override;
    // Starts the watchdog of a "-checkForUpdates" run (once).
    void StartupWatchdog();
    // Destroys the watchdog; nothing when there is none.
    void StopWatchdog() override;
    // Keeps the program's own path (Init does this before the early switches).
    void StoreModulePath();
    // The main window object of the run, null before Init made it.
    VxTolvaUI *GetMainWindowObject() const { return mMainWindow; }

    // ---- Early switches ----
    // True when a switch answered the run; *exitCode is its code then.
    bool ProcessEarlyCommandLine(int *exitCode);
    // "%d: %s" for each source line that has a display name.
    void ListSources();
    // New list of every selectable source line (remote, alternative, local); null when none is available.
    // *defaultIndex (when given) gets the index of the line a run uses when none is stored, -1 for none.
    VkDynaArray<char *> *CollectAllSources(int *defaultIndex = nullptr);
    // New text: the display name of a source line; null when it has none.
    char *GetSourceDisplayName(const char *line);

    // For tests: the watchdog's clock (null: the system's).
    static void SetWatchdogClockForTesting(VkWatchdogClock clock);

    ~VxTolvaAppController() override;

  private:
    VxTolvaAppController() = default;
    // The part after the last '\' of the stored module path (or a fresh one), or up to and with it.
    char *SplitModulePath(bool tail);
    static void WatchdogTimeout(VkWatchdog *watchdog, void *userData);
    // The folder "Vorlex\Parcelry\" of the user's temporary folder is deleted, when there is one.
    void RemoveStaleTempFolder();
    // Deletes the files of earlier runs' per-run folders that no item of the saved queue refers to.
    void SweepEarlierRunFolders();
    void PrintCurrentSource();
    int SwitchSource(const char *number);
    // Shows the failed relaunch (a box in window mode, a log line in command-line mode).
    void ReportRelaunchFailure();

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
    // Set once the exit event is written: one per run, even when the process outlives the session's end.
    bool mExitRecorded = false;
};
