// The progress window: a small pop-up window of the class with a dialog frame and no title bar, owned by
// the main window, that shows the progress dialog centred over the main window while the main window is
// disabled.
#include <new>

#include "app/ui/utf8_window_text.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_ui.h"

bool VxTolvaUI::MakeProgressWindow()
{
    if (mProgressWindow != nullptr) {
        return true;
    }
    mProgressWindow =
        CreateWindowUTF8(0, "VxTolva", "", WS_POPUP | WS_DLGFRAME, CW_USEDEFAULT, 0, kVxTolvaUI_ProgressWidth,
                         kVxTolvaUI_ProgressHeight, mWindow, nullptr, mInstance, nullptr);
    if (mProgressWindow == nullptr) {
        return false;
    }
    mProgressDialog = new (std::nothrow) VxTolvaProgressDialog(mProgressWindow);
    if (mProgressDialog != nullptr) {
        RECT client = {};
        GetClientRect(mProgressWindow, &client);
        mProgressDialog->SetFrame(&client, false);
    }
    return true;
}

void VxTolvaUI::DestroyProgressWindow()
{
    delete mProgressDialog;
    mProgressDialog = nullptr;
    if (mProgressWindow != nullptr) {
        HWND window = mProgressWindow;
        mProgressWindow = nullptr;
        DestroyWindow(window);
    }
}

VxTolvaProgressDialog *VxTolvaUI::GetProgressDialog()
{
    MakeProgressWindow();
    return mProgressDialog;
}

void VxTolvaUI::ShowProgressDialog(bool show)
{
    if (mModal == show) {
        return;
    }
    mModal = show;
    if (show) {
        if (MakeProgressWindow()) {
            RECT main = {};
            RECT own = {};
            GetWindowRect(mWindow, &main);
            GetWindowRect(mProgressWindow, &own);
            const int x = main.left + ((main.right - main.left) - (own.right - own.left)) / 2;
            const int y = main.top + ((main.bottom - main.top) - (own.bottom - own.top)) / 2;
            SetWindowPos(mProgressWindow, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ShowWindow(mProgressWindow, SW_SHOW);
        }
        if (mWindow != nullptr) {
            EnableWindow(mWindow, FALSE);
        }
        return;
    }
    // Enabled before its owned window goes, the main window takes the activation and the focus back
    // (a disabled one cannot, and the program would drop behind other windows).
    // Only the program's own activation is handed back: a user who went to another program stays there.
    const bool active = mProgressWindow != nullptr && GetActiveWindow() == mProgressWindow;
    if (mWindow != nullptr) {
        EnableWindow(mWindow, TRUE);
    }
    DestroyProgressWindow();
    if (mWindow != nullptr && active) {
        SetActiveWindow(mWindow);
        SetFocus(mWindow);
    }
}
