// Quitting: the question while work is busy, the end-of-session answer, saving the state, the quit itself
// and the console control handler of command-line mode.
#include <atomic>

#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// The window the console control handler asks: the handler runs on a thread of the system's and never
// reads the object, which the user-interface thread may be deleting meanwhile.
std::atomic<HWND> console_window{nullptr};

constexpr int kDefaultPackagePicture = 500;

} // namespace

bool VxTolvaUI::AskUserToQuitIfBusyQueue()
{
    if (mQuitting) {
        return true;
    }
    VxTolvaTableViewController *controller = VxTolvaTableViewController::GetInstance();
    if (!controller->IsBusy()) {
        mQuitAsked = true;
        return true;
    }
    const int answer = VxEnvironment::LocalizedMessageBox(mWindow, kString_BusyCaption, kString_BusyQuestion,
                                                          MB_ICONWARNING | MB_OKCANCEL);
    if (answer == IDCANCEL) {
        return false;
    }
    mQuitAsked = true;
    controller->HoldQueue();
    if (!controller->IsProcessing()) {
        // Downloads still running are abandoned; their items load as queued at the next start.
        return true;
    }
    LogMessage("VxTolvaUI::AskUserToQuitIfBusyQueue: waiting for current processing to complete, then will quit.\n");
    controller->QuitWhenIdle();
    if (!vkIsCommandLineMode()) {
        if (VxTolvaProgressDialog *dialog = GetProgressDialog()) {
            dialog->SetTitle(VxEnvironment::GetString(kString_WaitTitle));
            dialog->SetMessage(VxEnvironment::GetString(kString_WaitMessage));
            dialog->SetProgress(-1.0f);
            dialog->SetIconResource(kDefaultPackagePicture);
        }
        ShowProgressDialog(true);
    }
    return false;
}

bool VxTolvaUI::RespondToQueryEndSession()
{
    const bool mayEnd = AskUserToQuitIfBusyQueue();
    mAnswer = mayEnd ? TRUE : FALSE;
    if (!mayEnd) {
        LogMessage("VxTolvaUI::RespondToQueryEndSession: Attempting to delay shutdown\n");
        wchar_t reason[256] = {};
        if (VxEnvironment::GetStringW(kString_WaitMessage, reason, sizeof(reason)) > 0 && mWindow != nullptr) {
            ShutdownBlockReasonCreate(mWindow, reason);
        }
    }
    return mayEnd;
}

void VxTolvaUI::SaveState()
{
    // The queue is saved at the first quit only: one made after it (by a late reply) holds nothing of the
    // run's, and destroying it in window mode would delete the saved queue.
    if (!mQueueSaved) {
        mQueueSaved = true;
        VxTolvaTableViewController::GetInstance()->DeleteUnsavedDownloads();
        VxTolvaQueue::DestroyInstance();
    }
    VxTolvaPrefs::SavePrefs();
}

void VxTolvaUI::Quit()
{
    // What the queue still holds was asked for and is not done (a deferred quit after the last
    // transaction leaves nothing).
    VxTolvaQueue *queue = VxTolvaQueue::PeekInstance();
    if (mQuitAsked && queue != nullptr && queue->GetCount() > 0) {
        VxTolvaTableViewController::GetInstance()->SetFailureExitCode(kVxTolvaExit_ClosedWithWorkLeft);
    }
    SaveState();
    if (mWindow != nullptr) {
        ShutdownBlockReasonDestroy(mWindow);
    }
    PostQuitMessage(0);
}

// Runs on a thread the system makes for the console event. The question belongs to the user-interface
// thread (the controller and the queue are not locked), so it is sent there and the answer waited for,
// for a bounded time: a user-interface thread that cannot answer leaves the event to the system's default
// handling, which ends the process.
BOOL WINAPI VxTolvaUI::ConsoleCtrlHandler(DWORD event)
{
    const HWND window = console_window.load();
    if (window == nullptr) {
        return FALSE;
    }
    DWORD_PTR answer = TRUE;
    if (!SendMessageTimeoutW(window, kVxTolvaMessage_ConsoleQuestion, event, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                             kVxTolvaUI_ConsoleAnswerTimeout, &answer)) {
        LogMessage("VxTolvaUI::ConsoleCtrlHandler: no answer from the user-interface thread: %u\n",
                   static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    // The quit must wait for the running transaction exactly when the session may not end now.
    return answer == FALSE ? TRUE : FALSE;
}

void VxTolvaUI::RegisterConsoleHandler(HWND window)
{
    if (window == nullptr) {
        return;
    }
    const bool registered = console_window.exchange(window) != nullptr;
    if (!registered) {
        SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    }
}

// A handler call already running holds only the window handle: its question then fails or times out.
void VxTolvaUI::UnregisterConsoleHandler()
{
    if (console_window.exchange(nullptr) != nullptr) {
        SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
    }
}
