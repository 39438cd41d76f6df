// The main window object's window procedure, for every window of the class "VxTolva" (the main window and
// the progress window): input for the view tree, paint, the worker threads' replies, a second instance's
// command line and the end of the session.
#include <cstring>
#include <string>

#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/engine/package_downloader.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_log_watcher.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/run_services.h"
#include "app/ui/vx_tolva_main_view.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

LRESULT CALLBACK VxTolvaUI::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A message that comes after the object was destroyed makes no new one.
    VxTolvaUI *ui = PeekInstance();
    if (ui == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_CTLCOLORSTATIC) {
        // Static controls of every window of the class have a white background.
        if (ui->mStaticBrush == nullptr) {
            ui->mStaticBrush = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
        }
        return reinterpret_cast<LRESULT>(ui->mStaticBrush);
    }
    if (ui->AppWindowCallback(window, message, wParam, lParam)) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return static_cast<LRESULT>(ui->mAnswer);
}

// True: the default window procedure runs too; false: the window procedure answers mAnswer.
bool VxTolvaUI::AppWindowCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    mAnswer = 0;
    const bool main = window != nullptr && window == mWindow;
    const bool commandLineMode = vkIsCommandLineMode();
    switch (message) {
    case WM_DESTROY:
        if (main) {
            Quit();
        }
        return false;
    case WM_MOVE:
        if (main && !commandLineMode) {
            StorePlacement();
        }
        return false;
    case WM_SIZE:
        Resize(window, lParam);
        return false;
    case WM_PAINT:
        Paint(window);
        return false;
    case WM_CLOSE:
        if (!main) {
            return false;
        }
        if (VxTolvaRunServices *app = vkGetRunServices()) {
            app->SetExitTrigger("User");
        }
        return AskUserToQuitIfBusyQueue();
    case WM_QUERYENDSESSION:
        RespondToQueryEndSession();
        return false;
    case WM_ENDSESSION:
        EndSession(wParam, lParam);
        return false;
    case WM_GETMINMAXINFO:
        if (!main) {
            return false;
        }
        if (auto *info = reinterpret_cast<MINMAXINFO *>(lParam)) {
            info->ptMinTrackSize.x = kVxTolvaUI_MinimumWidth;
            info->ptMinTrackSize.y = kVxTolvaUI_MinimumHeight;
        }
        return true;
    case WM_COPYDATA:
        TakeCommandLine(reinterpret_cast<const COPYDATASTRUCT *>(lParam));
        return false;
    case WM_COMMAND:
        if (main) {
            HandleCommand(LOWORD(wParam), lParam);
        }
        return false;
    case WM_TIMER:
        OnTimer();
        return false;
    case WM_INITMENU:
        if (main) {
            UpdateRepoMenu();
        }
        return false;
    case kVxTolvaMessage_BringToFront:
        BringToFront(reinterpret_cast<HWND>(lParam), wParam == 1);
        return true;
    case kVxTolvaMessage_ConsoleQuestion:
        // Sent by the console control handler's thread; the answer travels back as the message result.
        RespondToQueryEndSession();
        return false;
    case kVxTolvaMessage_ManagerReply:
        VxTolvaTableViewController::GetInstance()->ManagerCallback(wParam, lParam);
        VxTolvaQueue::GetInstance()->SaveChanges();
        return false;
    case kVxTolvaMessage_InstallerReply:
        VxTolvaTableViewController::GetInstance()->InstallerCallback(wParam, lParam);
        VxTolvaQueue::GetInstance()->SaveChanges();
        return false;
    case kVxTolvaMessage_DownloaderReply:
        VxTolvaTableViewController::GetInstance()->DownloaderCallback(wParam,
                                                                      reinterpret_cast<DownloadRequest *>(lParam));
        VxTolvaQueue::GetInstance()->SaveChanges();
        return false;
    case kVxTolvaMessage_LogWatcherReply:
        VxTolvaTableViewController::GetInstance()->WatcherCallback(wParam, reinterpret_cast<WatcherProgress *>(lParam));
        return false;
    default:
        break;
    }
    // Keys, characters, the mouse and the wheel of the main window go to its view tree; any window's
    // owner-drawn items and split-button drop-downs, and the main window's scroll bars, to their views.
    bool runDefault = true;
    mInput.Deliver(main ? mMainView : nullptr, main, message, wParam, lParam, &runDefault);
    return runDefault;
}

void VxTolvaUI::Resize(HWND window, LPARAM lParam)
{
    const RECT frame = {0, 0, static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
    if (window != nullptr && window == mWindow) {
        if (mMainView == nullptr) {
            return;
        }
        mMainViewFrame = frame;
        mMainView->SetFrame(&mMainViewFrame, false);
        if (!vkIsCommandLineMode()) {
            StorePlacement();
        }
    } else if (window != nullptr && window == mProgressWindow && mProgressDialog != nullptr) {
        mProgressDialog->SetFrame(&frame, false);
    }
}

// A minimised window keeps the placement it had before: the next run comes up as the user last saw the
// window open, normal or maximised, not as a button on the task bar.
void VxTolvaUI::StorePlacement()
{
    if (mWindow != nullptr && !IsIconic(mWindow)) {
        VxTolvaPrefs::StoreMainWindowPosition(mWindow);
    }
}

void VxTolvaUI::Paint(HWND window)
{
    PAINTSTRUCT paint = {};
    mPaintDC = BeginPaint(window, &paint);
    const RECT &update = paint.rcPaint;
    if (update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0) {
        EndPaint(window, &paint);
        mPaintDC = nullptr;
        return;
    }
    if (window == mWindow && mMainView != nullptr) {
        mMainView->Draw(true);
    } else if (window == mProgressWindow && mProgressDialog != nullptr) {
        mProgressDialog->Draw(true);
    } else {
        DebugPrint("VxTolvaUI::AppWindowCallback: WM_PAINT[%p]: erase: %d, (%d, %d, %d, %d)\n",
                   static_cast<void *>(window), paint.fErase ? 1 : 0, static_cast<int>(update.left),
                   static_cast<int>(update.top), static_cast<int>(update.right - update.left),
                   static_cast<int>(update.bottom - update.top));
    }
    EndPaint(window, &paint);
    mPaintDC = nullptr;
}

void VxTolvaUI::EndSession(WPARAM wParam, LPARAM lParam)
{
    const unsigned reasons = static_cast<unsigned>(lParam);
    const int ending = static_cast<int>(wParam);
    if (reasons == 0) {
        LogMessage("VxTolvaUI::AppWindowCallback: shutdown or restart, wParam: %d\n", ending);
    }
    if ((reasons & ENDSESSION_CLOSEAPP) != 0) {
        LogMessage("VxTolvaUI::AppWindowCallback: system needs to replace one of our files and wants us to close "
                   "down: %d\n",
                   ending);
    }
    if ((reasons & ENDSESSION_CRITICAL) != 0) {
        LogMessage("VxTolvaUI::AppWindowCallback: we are being forced to close down: %d\n", ending);
    }
    if ((reasons & ENDSESSION_LOGOFF) != 0) {
        LogMessage("VxTolvaUI::AppWindowCallback: user is logging off system: %d\n", ending);
    }
    if (wParam != 0) {
        VxTolvaRunServices *app = vkGetRunServices();
        if (app != nullptr) {
            app->SetExitTrigger("System");
        }
        mQuitAsked = true;
        Quit();
        // The process may end as soon as this message returns (the queue and the preferences were saved
        // by Quit): the run's last records are written now, not after the message loop.
        if (app != nullptr) {
            app->EndRunAtSessionEnd("System");
        }
    }
}

// A second instance's command line: at most the block's byte count, up to its first NUL.
void VxTolvaUI::TakeCommandLine(const COPYDATASTRUCT *data)
{
    if (data == nullptr || data->dwData != kVxTolvaCopyData_CommandLine) {
        return;
    }
    const char *bytes = static_cast<const char *>(data->lpData);
    const std::size_t size = bytes != nullptr ? data->cbData : 0;
    const std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? strnlen(bytes, size) : 0);
    // Kept apart from this run's own command line, which may not have run yet; its result is the second
    // instance's.
    VxTolvaTableViewController::GetInstance()->TakeHandedOverCommandLine(text.c_str());
}
