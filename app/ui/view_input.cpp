/*
 * Sorts a window's messages into mouse, key and control-notification groups, builds a ViewEvent
 * for each and hands it to a view. Mouse and key events enter at the root view, while a
 * notification goes to the view whose pointer sits in the sending control's user data. Two pieces
 * of state outlast a message, the wheel remainder and the button-down mark, so one
 * VxTolvaViewInput has to see the messages in the order they come.
 */
#include "app/ui/view_input.h"

#include <commctrl.h>

#include "app/ui/vx_tolva_view.h"

namespace
{

ViewEvent MakeEvent(std::int32_t type, std::int64_t value, std::int32_t modifiers)
{
    ViewEvent event = {};
    event.type = type;
    event.value = value;
    event.modifiers = modifiers;
    return event;
}

// The casts to short keep the sign, which a point left of or above the origin needs: a low word of
// 0xFFF6 becomes -10, not 65526.
void SetMousePoint(ViewEvent &event, LPARAM lParam)
{
    event.x = static_cast<float>(static_cast<short>(LOWORD(lParam)));
    event.y = static_cast<float>(static_cast<short>(HIWORD(lParam)));
}

// Where the thumb of a bar control is dragged: the message carries only 16 bits of it, the bar all 32
// (taken when its low 16 bits are the message's).
std::int64_t ThumbPosition(HWND bar, WPARAM wParam)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    // At position 70000 the message carries 4464 (70000 - 65536); the bar's 70000 has the same low
    // 16 bits, so 70000 is returned. When they differ, the bar's value belongs to another moment
    // and the message's 16 bits are used.
    if (bar != nullptr && GetScrollInfo(bar, SB_CTL, &info) && LOWORD(info.nTrackPos) == HIWORD(wParam)) {
        return info.nTrackPos;
    }
    return HIWORD(wParam);
}

// A mouse move at the cursor's position, so that the views under it set their cursor.
void SetViewCursor(VxTolvaView *root)
{
    POINT cursor;
    // GetCursorPos answers in screen coordinates and views expect client ones; if either call
    // fails, no event is sent and the cursor stays as it is.
    if (!GetCursorPos(&cursor) || !ScreenToClient(root->GetWindowHandle(), &cursor)) {
        return;
    }
    ViewEvent event = MakeEvent(kVxTolvaView_MouseMove, 1, GetModifierKeys());
    event.x = static_cast<float>(cursor.x);
    event.y = static_cast<float>(cursor.y);
    root->HandleMouse(&event);
}

} // namespace

std::int32_t GetModifierKeys()
{
    std::int32_t modifiers = 0;
    // GetKeyState sets the high bit of its short result while a key is down, hence the test for a
    // negative value.
    if (GetKeyState(VK_SHIFT) < 0) {
        modifiers |= kVxTolvaView_ShiftKey;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        modifiers |= kVxTolvaView_ControlKey;
    }
    if (GetKeyState(VK_MENU) < 0) {
        modifiers |= kVxTolvaView_AltKey;
    }
    return modifiers;
}

VxTolvaView *GetControlView(HWND control)
{
    // The cast is unchecked: a control passed here must keep either 0 or a VxTolvaView pointer in
    // its user data.
    return control != nullptr ? reinterpret_cast<VxTolvaView *>(GetWindowLongPtrW(control, GWLP_USERDATA)) : nullptr;
}

std::int32_t VxTolvaWheelAccumulator::Add(int delta)
{
    if (delta == 0) {
        return 0;
    }
    // A turn of direction starts afresh. With a notch of 120, deltas 80 and 80 give one notch and
    // keep 40; a following -30 drops the 40 and keeps -30.
    if ((delta < 0) != (mRemainder < 0)) {
        mRemainder = 0;
    }
    mRemainder += delta;
    // Division rounds towards zero, so the remainder keeps the sign of the movement: -160 gives -1
    // notch and leaves -40.
    const int notches = mRemainder / kVxTolvaView_WheelNotch;
    mRemainder -= notches * kVxTolvaView_WheelNotch;
    return notches;
}

bool VxTolvaViewInput::Deliver(VxTolvaView *root, bool rootWindow, UINT message, WPARAM wParam, LPARAM lParam,
                               bool *runDefault)
{
    bool delivered = false;
    // Stays true for keys, mouse and activation, so the default procedure still does its part,
    // such as closing the window on Alt+F4.
    bool defaultToo = true;
    switch (message) {
    case WM_DRAWITEM:
    case WM_NOTIFY:
    case WM_VSCROLL:
        delivered = DeliverNotification(rootWindow, message, wParam, lParam);
        // A notification nobody here deals with, such as another WM_NOTIFY code, goes on to the
        // default procedure.
        defaultToo = !delivered;
        break;
    case WM_SETCURSOR:
        // Over the window's own client area the views choose the cursor (the hand over clickable ones),
        // so the class cursor does not replace it at every click.
        if (rootWindow && root != nullptr && reinterpret_cast<HWND>(wParam) == root->GetWindowHandle() &&
            LOWORD(lParam) == HTCLIENT) {
            SetViewCursor(root);
            delivered = true;
            defaultToo = false;
        }
        break;
    case WM_ACTIVATE:
        delivered = rootWindow;
        if (rootWindow && root != nullptr && LOWORD(wParam) == WA_INACTIVE) {
            ReleaseHeldKeys(root);
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
        delivered = rootWindow && DeliverKey(root, message, wParam, lParam);
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
        delivered = true;
        // The button-down mark is kept for every window, so a release after a press elsewhere is no event.
        if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
            mButtonDown = true;
        } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP) {
            if (!mButtonDown) {
                // The message still counts as delivered, but the views get no mouse-up without a
                // press before it.
                break;
            }
            mButtonDown = false;
        }
        if (rootWindow) {
            DeliverMouse(root, message, wParam, lParam);
        }
        break;
    default:
        break;
    }
    if (runDefault != nullptr) {
        *runDefault = defaultToo;
    }
    return delivered;
}

bool VxTolvaViewInput::DeliverMouse(VxTolvaView *root, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (root == nullptr) {
        return false;
    }
    const std::int32_t modifiers = GetModifierKeys();
    ViewEvent event = {};
    switch (message) {
    case WM_MOUSEMOVE:
        event = MakeEvent(kVxTolvaView_MouseMove, 1, modifiers);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        event = MakeEvent(kVxTolvaView_MouseDown, message == WM_LBUTTONDOWN ? 1 : 2, modifiers);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        event = MakeEvent(kVxTolvaView_MouseUp, message == WM_LBUTTONUP ? 1 : 2, modifiers);
        break;
    default: {
        // The wheel: small deltas wait until they make a notch; no event without a whole one.
        const std::int32_t notches = mWheel.Add(GET_WHEEL_DELTA_WPARAM(wParam));
        if (notches == 0) {
            return true;
        }
        event = MakeEvent(kVxTolvaView_MouseWheel, notches, modifiers);
        break;
    }
    }
    // The wheel's coordinates are screen coordinates, passed as they come.
    SetMousePoint(event, lParam);
    root->HandleMouse(&event);
    return true;
}

bool VxTolvaViewInput::DeliverKey(VxTolvaView *root, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (root == nullptr) {
        return false;
    }
    ViewEvent event = {};
    if (message == WM_CHAR) {
        // Bits 16 to 23 of lParam are the scan code, and bit 29 is set while Alt is down. The
        // value packs the scan code above the character's low byte: 'a' (0x61) with scan code 0x1E
        // gives 0x1E61.
        const std::int64_t scanCode = (lParam >> 16) & 0xFF;
        event = MakeEvent(kVxTolvaView_Char, static_cast<std::int64_t>(wParam & 0xFF) | (scanCode << 8),
                          (lParam & (1 << 29)) != 0 ? kVxTolvaView_AltKey : 0);
    } else {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        event = MakeEvent(down ? kVxTolvaView_KeyDown : kVxTolvaView_KeyUp, static_cast<std::int64_t>(wParam),
                          GetModifierKeys());
    }
    std::uint8_t handled = 0;
    // The handled flag does not change the answer: with a root view the key counts as delivered.
    root->HandleKey(&event, &handled);
    return true;
}

bool VxTolvaViewInput::DeliverNotification(bool rootWindow, UINT message, WPARAM wParam, LPARAM lParam)
{
    ViewEvent event = {};
    VxTolvaView *view = nullptr;
    if (message == WM_DRAWITEM) {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        view = item != nullptr ? GetControlView(item->hwndItem) : nullptr;
        // The event carries the message's structure as a pointer in its value, so a view may read
        // it only while it handles the event.
        event = MakeEvent(kVxTolvaView_DrawItem, static_cast<std::int64_t>(lParam), 0);
    } else if (message == WM_NOTIFY) {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (header == nullptr || header->code != static_cast<UINT>(BCN_DROPDOWN)) {
            return false;
        }
        view = GetControlView(header->hwndFrom);
        event = MakeEvent(kVxTolvaView_DropDown, static_cast<std::int64_t>(lParam), 0);
    } else {
        if (!rootWindow) {
            return false;
        }
        const std::int64_t code = LOWORD(wParam);
        const auto bar = reinterpret_cast<HWND>(lParam);
        view = GetControlView(bar);
        event = MakeEvent(kVxTolvaView_Scroll, code, 0);
        // Only these two codes carry a position in the high word of wParam; for the others
        // secondValue stays 0.
        if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
            event.secondValue = ThumbPosition(bar, wParam);
        }
    }
    // A control without a view gets no event, yet the answer is true, so Deliver tells the window
    // not to run the default procedure.
    if (view != nullptr) {
        view->HandleNotification(&event);
    }
    return true;
}

void VxTolvaViewInput::ReleaseHeldKeys(VxTolvaView *root)
{
    if (root != nullptr) {
        const ViewEvent event = MakeEvent(kVxTolvaView_KeyUp, 0, 0);
        // No handled flag is passed, so every HandleKey reached from here must accept null for it.
        root->HandleKey(&event, nullptr);
    }
}

void VxTolvaViewInput::RefreshModifierKeys(VxTolvaView *root)
{
    if (root != nullptr) {
        const ViewEvent event = MakeEvent(kVxTolvaView_KeyUp, 0, GetModifierKeys());
        root->HandleKey(&event, nullptr);
    }
}
