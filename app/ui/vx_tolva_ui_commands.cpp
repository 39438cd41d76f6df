// The main window's commands: a click on a view's control, About, Exit, Help, the items of a button's
// pop-up menu and the "&Source" choices.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/product_version.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

constexpr int kAboutDialog = 101;
constexpr int kAboutVersionControl = 1001;
constexpr const char *kHelpFileName = "VorlexParcelryUserGuide.html";

// Copies the folder before freeing it; empty without app services or a folder. OpenHelp appends
// "Help" directly, so the folder has to end in a separator.
std::string ModuleDirectory()
{
    VxTolvaAppServices *app = vkGetAppServices();
    char *folder = app != nullptr ? app->GetModuleDirectory() : nullptr;
    std::string text = folder != nullptr ? folder : "";
    vkFree(folder);
    return text;
}

bool FileExists(const std::string &path)
{
    const VkWideText wide(path.c_str());
    const DWORD attributes = GetFileAttributesW(wide.get());
    // A failed lookup counts as absent, and so does a directory of that name.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Centred over the owner, or over the desktop without one; shown at its own size.
void CentreDialog(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT outer = {};
    GetWindowRect(owner != nullptr ? owner : GetDesktopWindow(), &outer);
    RECT own = {};
    GetWindowRect(dialog, &own);
    // Example: an owner from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350. A
    // dialog wider than its owner sticks out equally on both sides.
    const int x = outer.left + ((outer.right - outer.left) - (own.right - own.left)) / 2;
    const int y = outer.top + ((outer.bottom - outer.top) - (own.bottom - own.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

void VxTolvaUI::HandleCommand(int identifier, LPARAM lParam)
{
    if (identifier == kVxTolvaCommand_ViewClick) {
        VxTolvaView *view = GetControlView(reinterpret_cast<HWND>(lParam));
        if (view != nullptr) {
            VxTolvaTableViewController::GetInstance()->HandleViewEvent(view);
            // Takes the keyboard focus back from the clicked control, so that later keys reach the
            // main window.
            SetFocus(mWindow);
        }
    } else if (identifier == kVxTolvaCommand_About) {
        ShowAboutBox();
    } else if (identifier == kVxTolvaCommand_Exit) {
        if (AskUserToQuitIfBusyQueue()) {
            // Its WM_DESTROY quits.
            HWND window = mWindow;
            // DestroyWindow sends WM_DESTROY before it returns, so mWindow is still set while that
            // message is handled. Clearing it afterwards keeps the destructor from destroying the
            // window again.
            DestroyWindow(window);
            mWindow = nullptr;
        }
    } else if (identifier == kVxTolvaCommand_Help) {
        OpenHelp();
    } else if (identifier >= kVxTolvaCommand_CellFirst && identifier <= kVxTolvaCommand_CellLast) {
        // ForgetMenuTarget may have cleared the target while the menu was open; the command is
        // then dropped.
        if (mMenuTarget != nullptr) {
            VxTolvaTableViewController::GetInstance()->HandleCellCommand(mMenuTarget, identifier);
        }
    } else if (identifier >= kVxTolvaCommand_RemoteSources && identifier < kVxTolvaCommand_SourcesEnd) {
        // Covers the three source groups, 9000 to 9299; unlike the cell range above, the end value
        // is excluded.
        ChooseRepository(identifier);
    }
}

void VxTolvaUI::ShowAboutBox()
{
    // Set beforehand because DialogBoxParamW returns after the dialog has closed. AboutBoxProc
    // clears the flag on a normal close, which returns IDOK or IDCANCEL; -1 and 0 mean that no
    // dialog ran, so the flag is cleared here instead.
    SetModal(true);
    const INT_PTR result = DialogBoxParamW(mInstance, MAKEINTRESOURCEW(kAboutDialog), mWindow, AboutBoxProc, 0);
    if (result == -1 || result == 0) {
        DebugPrint("IDM_ABOUT: error: %d\n", static_cast<int>(GetLastError()));
        SetModal(false);
    }
}

INT_PTR CALLBACK VxTolvaUI::AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Looks the object up without creating one, since a dialog procedure has no this pointer.
    VxTolvaUI *ui = PeekInstance();
    if (ui == nullptr) {
        return FALSE;
    }
    if (message == WM_INITDIALOG) {
        CentreDialog(dialog);
        std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
        // If the version or its text cannot be had, the control keeps what the dialog template
        // gave it.
        if (vkGetProductVersion(&major, &minor, &build, &revision)) {
            wchar_t text[128] = {};
            if (VxEnvironment::GetStringW(kString_Version, text, sizeof(text), static_cast<int>(major),
                                          static_cast<int>(minor), static_cast<int>(build),
                                          static_cast<int>(revision)) > 0) {
                SetDlgItemTextW(dialog, kAboutVersionControl, text);
            }
        }
        return TRUE;
    }
    // IDCANCEL also arrives for the Escape key.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        ui->SetModal(false);
        return TRUE;
    }
    return FALSE;
}

// The user guide in the user's language, else the English one; what the shell does with it is its own.
void VxTolvaUI::OpenHelp()
{
    const std::string folder = ModuleDirectory();
    const char *locale = VxEnvironment::GetLocaleName();
    std::string path = folder + "Help\\" + (locale != nullptr ? locale : "en-US") + "\\" + kHelpFileName;
    // With the locale "de-DE", Help\de-DE is tried first and Help\en-US replaces it when the guide
    // is absent there. The English path is not tested, so a missing guide is left to the shell.
    if (!FileExists(path)) {
        path = folder + "Help\\en-US\\" + kHelpFileName;
    }
    const std::string address = "file://" + path;
    const VkWideText wide(address.c_str());
    ShellExecuteW(nullptr, L"open", wide.get(), nullptr, nullptr, SW_SHOWNORMAL);
}
