// The application controller: the object, Init, Run, Shutdown, the kept command line and the exit trigger.
#include "app/shell/vx_tolva_app_controller.h"

#include <new>

#include "app/core/analytics_log.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/shell/command_line_switches.h"
#include "app/shell/temp_folders.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// Set only by GetInstance and cleared only by DestroyInstance. There is no lock, so the calls
// belong on one thread.
VxTolvaAppController *controller_instance = nullptr;

} // namespace

VxTolvaAppController *VxTolvaAppController::GetInstance()
{
    if (controller_instance == nullptr) {
        // A failed allocation leaves the pointer null, so the next call tries again.
        controller_instance = new (std::nothrow) VxTolvaAppController();
        if (controller_instance != nullptr) {
            vkSetAppServices(controller_instance);
        }
    }
    return controller_instance;
}

VxTolvaAppController *VxTolvaAppController::PeekInstance()
{
    return controller_instance;
}

void VxTolvaAppController::DestroyInstance()
{
    VxTolvaAppController *controller = controller_instance;
    // Forgotten before the delete, so PeekInstance answers null while the destructor runs.
    controller_instance = nullptr;
    delete controller;
}

VxTolvaAppController::~VxTolvaAppController()
{
    if (vkGetAppServices() == this) {
        vkSetAppServices(nullptr);
    }
    // Only an empty folder goes (its mark aside): a download still there is kept, for the saved queue or
    // for the next start to delete.
    vkRemoveRunFolder(mTempFolder);
    vkFree(mCommandLine);
    vkFree(mModulePath);
    delete mWatchdog;
}

int VxTolvaAppController::Init(HINSTANCE instance, const char *arguments, int showCommand)
{
    // mInstance doubles as the mark that an earlier call got past the module handle.
    if (mInstance != nullptr) {
        return 0;
    }
    mInstance = instance != nullptr ? instance : GetModuleHandleW(nullptr);
    if (mInstance == nullptr) {
        return kVxTolvaExit_NoModule;
    }
    // Comes first because the mode test below and the early switches read the kept copy. Null
    // arguments become an empty text.
    SetCommandLine(arguments != nullptr ? arguments : "");
    mCommandLineMode = vkIsCommandLineRun(mCommandLine);
    VxTolvaPrefs::LoadPrefs();
    RemoveStaleTempFolder();
    SweepEarlierRunFolders();
    StoreModulePath();

    int code = 0;
    if (ProcessEarlyCommandLine(&code)) {
        // 0 would tell the caller to go on to Run, so an answered run with code 0 gives 41
        // instead: "-help" ends as 41, "-switchSource 0" as 10.
        return code != 0 ? code : kVxTolvaAppController_Handled;
    }

    VxTolvaManager::GetInstance();
    mMainWindow = VxTolvaUI::GetInstance();
    if (mMainWindow == nullptr) {
        return kVxTolvaExit_NoWindow;
    }
    return mMainWindow->Initialize(showCommand);
}

int VxTolvaAppController::Run()
{
    if (mMainWindow != nullptr) {
        mMainWindow->Start();
    }
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    VxTolvaPrefs::SavePrefs();
    VxEnvironment::cleanup();
    // The code kept by SetExitCode counts, not the value that WM_QUIT carries.
    return mExitCode;
}

void VxTolvaAppController::Shutdown()
{
    VxTolvaManager::DestroyInstance();
    // Both members are copied to locals because DestroyInstance deletes this object before the
    // exit event is written.
    const char *trigger = mExitTrigger != nullptr ? mExitTrigger : "Unknown";
    const bool recorded = mExitRecorded;
    DestroyInstance(); // this object is gone from here on
    if (!recorded) {
        LogAnalyticsEvent("Analytics.Application.Exited", "\"ExitTrigger\":\"%s\"", trigger);
    }
    vkCloseMainLog();
    vkCloseAnalyticsLog();
}

void VxTolvaAppController::SetCommandLine(const char *text)
{
    if (text == nullptr) {
        return;
    }
    // Copied before the old text is freed, so a failed copy keeps the old line, and text may even
    // point into it.
    char *copy = vkDuplicateString(text);
    if (copy == nullptr) {
        return;
    }
    vkFree(mCommandLine);
    mCommandLine = copy;
    mPending = true;
}

void VxTolvaAppController::EndRunAtSessionEnd(const char *trigger)
{
    if (mExitRecorded) {
        return;
    }
    mExitRecorded = true;
    LogAnalyticsEvent("Analytics.Application.Exited", "\"ExitTrigger\":\"%s\"",
                      trigger != nullptr ? trigger : "Unknown");
    // Closed here already, since the process may end with the session before Shutdown is reached.
    vkCloseMainLog();
    vkCloseAnalyticsLog();
}

void VxTolvaAppController::SetExitTrigger(const char *trigger)
{
    if (trigger != nullptr) {
        // Only the pointer is kept, so the text must outlive the controller, as a string literal
        // does; Shutdown reads it after the delete.
        mExitTrigger = trigger;
    }
}
