// The main window object: its life cycle and the services it offers the engine and the controller.
#include "app/ui/vx_tolva_ui.h"

namespace
{

VxTolvaUI *ui_instance = nullptr;

} // namespace

VxTolvaUI *VxTolvaUI::GetInstance()
{
    if (ui_instance == nullptr) {
        ui_instance = new VxTolvaUI();
    }
    return ui_instance;
}

VxTolvaUI *VxTolvaUI::PeekInstance()
{
    return ui_instance;
}

void VxTolvaUI::DestroyInstance()
{
    delete ui_instance;
    ui_instance = nullptr;
}

LRESULT CALLBACK VxTolvaUI::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

BOOL WINAPI VxTolvaUI::ConsoleCtrlHandler(DWORD)
{
    return FALSE;
}

char *VxTolvaUI::SourceLineToURLText(const char *)
{
    return nullptr;
}

VxTolvaUI::~VxTolvaUI() = default;
int VxTolvaUI::Initialize(int) { return 13; }
void VxTolvaUI::Start() {}
void VxTolvaUI::SaveState() {}
void VxTolvaUI::Quit() { PostQuitMessage(0); }
void VxTolvaUI::Invalidate(const RECT *) {}
void VxTolvaUI::SetModal(bool modal) { mModal = modal; }
bool VxTolvaUI::IsModal() { return mModal; }
void VxTolvaUI::ShowProgressDialog(bool) {}
VxTolvaProgressDialog *VxTolvaUI::GetProgressDialog() { return mProgressDialog; }
bool VxTolvaUI::AskUserToQuitIfBusyQueue() { return true; }
void VxTolvaUI::SetQuitting() { mQuitting = true; }
HWND VxTolvaUI::GetWindow() { return mWindow; }
HDC VxTolvaUI::GetPaintDC() { return mPaintDC; }
void VxTolvaUI::SetMenuTarget(VxTolvaView *view) { mMenuTarget = view; }
void VxTolvaUI::RefreshModifierKeys() {}
void VxTolvaUI::LoadRepoMenu() {}
bool VxTolvaUI::AppWindowCallback(HWND, UINT, WPARAM, LPARAM) { return true; }
void VxTolvaUI::HandleCommand(int, LPARAM) {}
void VxTolvaUI::OnTimer() {}
void VxTolvaUI::BringToFront(HWND, bool topmost) { mModal = topmost; }
bool VxTolvaUI::RespondToQueryEndSession() { return true; }
void VxTolvaUI::UpdateRepoMenu() {}
char *VxTolvaUI::MenuIdToSourceLine(int) { return nullptr; }

std::uint32_t GetModifierKeys()
{
    std::uint32_t keys = 0;
    if (GetKeyState(VK_SHIFT) < 0) {
        keys |= 1;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        keys |= 2;
    }
    if (GetKeyState(VK_MENU) < 0) {
        keys |= 4;
    }
    return keys;
}
