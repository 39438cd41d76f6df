/*
 * Wraps a BUTTON child control whose title, enabled flag and menu live in the view, so they can be
 * set before the control exists and outlast its removal. SetFrame builds the control from that
 * state and afterwards only moves it; the setters update the stored state and, if there is one,
 * the control. A drop-down event opens the menu after the host has been told its target, because
 * the chosen command arrives as a separate message.
 */
#include "app/ui/vx_tolva_button_view.h"

#include <commctrl.h>

#include <string>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/ui/utf8_window_text.h"
#include "app/ui/view_fonts.h"
#include "app/ui/view_host.h"

namespace
{

constexpr std::int32_t kButtonStyle = 2;

// The width of the title in the button's font; 0 without a window, a title or a DC.
int title_width(HWND window, const char *title)
{
    if (window == nullptr || title == nullptr || title[0] == '\0') {
        return 0;
    }
    const VkWideText wide(title);
    if (wide.get() == nullptr || wide.get()[0] == L'\0') {
        return 0;
    }
    const std::wstring text(wide.get());
    HDC dc = GetMeasuringDC(kButtonStyle);
    if (dc == nullptr) {
        return 0;
    }
    RECT r = {};
    // DT_CALCRECT only fills the rectangle and draws nothing; DT_NOPREFIX counts an ampersand as a
    // character of its own.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return r.right - r.left;
}

// The split button's arrow part: the control's own size when it tells, at least a scroll bar's width.
int split_part_width(HWND control)
{
    int width = GetSystemMetrics(SM_CXVSCROLL);
    if (control != nullptr) {
        BUTTON_SPLITINFO info = {};
        info.mask = BCSIF_SIZE;
        if (SendMessageW(control, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info)) && info.size.cx > width) {
            width = info.size.cx;
        }
    }
    return width;
}

} // namespace

VxTolvaButtonView::VxTolvaButtonView(HWND window) : VxTolvaView(window)
{
    mCursor = SystemCursor(IDC_HAND);
}

VxTolvaButtonView::~VxTolvaButtonView()
{
    if (mControl != nullptr) {
        DestroyWindow(mControl);
    }
    vkFree(mTitle);
    // The pop-up menu is not attached to a window, so destroying the control does not free it.
    if (mMenu != nullptr) {
        DestroyMenu(mMenu);
    }
}

std::int32_t VxTolvaButtonView::HandleNotification(const ViewEvent *event)
{
    if (mControl == nullptr || mMenu == nullptr || event == nullptr || event->type != kVxTolvaView_DropDown ||
        event->value == 0) {
        return kVxTolvaView_Refused;
    }
    const auto *dropDown = reinterpret_cast<const NMBCDROPDOWN *>(static_cast<INT_PTR>(event->value));
    // The left bottom corner of the button part, in the control's client coordinates;
    // TrackPopupMenu needs it in screen coordinates.
    POINT point = {dropDown->rcButton.left, dropDown->rcButton.bottom};
    ClientToScreen(mControl, &point);
    VxTolvaViewHost *ui = vkGetViewHost();
    if (ui != nullptr) {
        // Has to come before TrackPopupMenu, which does not return until the menu closes: the host
        // must know the target by the time the command arrives.
        ui->SetMenuTarget(GetControlTarget());
    }
    // The choice arrives later as WM_COMMAND with the item's command id.
    TrackPopupMenu(mMenu, TPM_LEFTBUTTON, point.x, point.y, 0, mWindow, nullptr);
    return kVxTolvaView_Taken;
}

void VxTolvaButtonView::SetFrame(const RECT *frame, bool force)
{
    VxTolvaView::SetFrame(frame, force);
    if (mWindow == nullptr) {
        return;
    }
    // Out of sight the control goes; the title, flags and menu stay for the next one.
    if (!KeepControlInSight(mControl)) {
        return;
    }
    if (mControl != nullptr) {
        SetWindowPos(mControl, nullptr, mFrame.left, mFrame.top, mFrame.right - mFrame.left, mFrame.bottom - mFrame.top,
                     SWP_NOZORDER);
        return;
    }
    DWORD style = WS_CHILD | WS_TABSTOP;
    // Covers a menu filled before the control exists, or one that outlived an earlier control;
    // AddMenuItem changes the style of a control that is already there.
    if (mMenu != nullptr) {
        style |= BS_SPLITBUTTON;
    }
    mControl = CreateWindowUTF8(0, "BUTTON", mTitle, style, mFrame.left, mFrame.top, mFrame.right - mFrame.left,
                                mFrame.bottom - mFrame.top, mWindow, nullptr, nullptr, nullptr);
    if (mControl == nullptr) {
        return;
    }
    ShowWindow(mControl, mVisible ? SW_SHOW : SW_HIDE);
    // GetControlView reads this pointer to find the receiver of a notification; without it a
    // drop-down would reach no view.
    SetWindowLongPtrW(mControl, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(GetControlTarget()));
    SendMessageW(mControl, WM_SETFONT, reinterpret_cast<WPARAM>(GetViewFont(kButtonStyle)), FALSE);
    // The program's only buttons are the toolkit's: the class cursor is the hand over every one of them.
    SetClassLongPtrW(mControl, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(mCursor));
    // A new control starts enabled, so a flag stored earlier has to be applied to it now.
    SetEnabled(mEnabled);
}

void VxTolvaButtonView::SetVisible(bool visible)
{
    VxTolvaView::SetVisible(visible);
    if (mControl != nullptr) {
        ShowWindow(mControl, visible ? SW_SHOW : SW_HIDE);
    }
}

void VxTolvaButtonView::GetPreferredSize(RECT *size)
{
    if (size == nullptr) {
        return;
    }
    int width = VxEnvironment::GetLanguageIndex() == kVxEnvironment_Turkish ? kVxTolvaButtonView_TurkishWidth
                                                                            : kVxTolvaButtonView_Width;
    const int text = title_width(mWindow, mTitle);
    // A title 95 pixels wide needs 95 + 2 * 4 = 103, which replaces the usual 90 but not the
    // Turkish 110. With a menu and an arrow part of 17 it needs 120 and exceeds both.
    if (text > 0) {
        int needed = text + 2 * kVxTolvaButtonView_TextMargin;
        if (mMenu != nullptr) {
            needed += split_part_width(mControl);
        }
        width = needed > width ? needed : width;
    }
    *size = {0, 0, width, kVxTolvaButtonView_Height};
}

const char *VxTolvaButtonView::GetTitle()
{
    return mTitle;
}

void VxTolvaButtonView::SetTitle(const char *title)
{
    // The old title is freed before the new one is copied, so callers must not pass in the pointer
    // they got from GetTitle.
    vkFree(mTitle);
    mTitle = vkDuplicateString(title);
    if (mControl != nullptr) {
        SetWindowTextUTF8(mControl, mTitle);
    }
}

void VxTolvaButtonView::SetEnabled(bool enabled)
{
    if (mControl != nullptr) {
        EnableWindow(mControl, enabled ? TRUE : FALSE);
    }
    mEnabled = enabled;
}

bool VxTolvaButtonView::IsEnabled()
{
    return mEnabled;
}

BOOL VxTolvaButtonView::AddMenuItem(const char *text, UINT commandId)
{
    if (mMenu == nullptr) {
        mMenu = CreatePopupMenu();
        if (mControl != nullptr) {
            // Adding the bits is enough because SetFrame made the control with button type 0, a
            // plain push button.
            SetWindowLongPtrW(mControl, GWL_STYLE, GetWindowLongPtrW(mControl, GWL_STYLE) | BS_SPLITBUTTON);
            SetClassLongPtrW(mControl, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(mCursor));
        }
    }
    return AppendMenuUTF8(mMenu, MF_STRING, commandId, text);
}

std::int32_t VxTolvaButtonView::EnableMenuItem(bool enable, UINT commandId)
{
    if (mMenu == nullptr) {
        return static_cast<std::int32_t>(commandId);
    }
    // The leading :: picks the Win32 function, as the bare name would find this method. It returns
    // the item's previous state, or -1 when the menu has no such command.
    return ::EnableMenuItem(mMenu, commandId, MF_BYCOMMAND | (enable ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}
