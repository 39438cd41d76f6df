/*
 * Gives a view its default behaviour: a frame in a window that fills itself with white, sorts
 * mouse events and reports whether it can be seen. HandleMouse passes an event to a handler by
 * type, and the handler's bool becomes taken or not taken; the handlers here decline. Drawing
 * borrows the host's paint DC, so it paints nothing when there is none. Setting the frame or the
 * visibility only stores the value, so a caller that wants a repaint calls Invalidate itself.
 */
#include "app/ui/vx_tolva_view.h"

#include <mmsystem.h>

#include "app/ui/view_host.h"

// Every view shares the stock white brush: a list of thousands of rows makes ten views per row, and a
// brush of each would exhaust the process's GDI objects.
VxTolvaView::VxTolvaView(HWND window)
    : mWindow(window), mBackgroundBrush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
      mCursor(SystemCursor(IDC_ARROW))
{
}

// The host is told before the object goes, so that it need not keep a pointer to a dead view as
// its menu target.
VxTolvaView::~VxTolvaView()
{
    if (VxTolvaViewHost *ui = vkGetViewHost()) {
        ui->ForgetMenuTarget(this);
    }
}

HDC VxTolvaView::GetPaintDC()
{
    VxTolvaViewHost *ui = vkGetViewHost();
    return ui != nullptr ? ui->GetPaintDC() : nullptr;
}

// All four edges count as inside, unlike PtInRect: a rectangle from 0 to 10 contains x = 10, so
// two views sharing an edge both contain a point on it.
bool VxTolvaView::PointInside(const RECT &rect, float x, float y)
{
    return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

void VxTolvaView::Tick() {}

std::int32_t VxTolvaView::HandleKey(const ViewEvent *, std::uint8_t *)
{
    return kVxTolvaView_Taken;
}

std::int32_t VxTolvaView::HandleMouse(const ViewEvent *event)
{
    if (event == nullptr) {
        return kVxTolvaView_Refused;
    }
    const VxTolvaPoint point = {event->x, event->y};
    // The same field holds the button for presses and releases and the wheel amount for
    // MouseWheel.
    const auto button = static_cast<std::int32_t>(event->value);
    bool taken = false;
    switch (event->type) {
    case kVxTolvaView_MouseUp:
        mPressed = false;
        taken = MouseUp(point, event->modifiers);
        // A double click answers for the release, although MouseUp ran.
        if (IsDoubleClick(event)) {
            taken = MouseDoubleClick(point, button, event->modifiers);
        }
        break;
    case kVxTolvaView_MouseDown:
        // A second press before a release never reaches MouseDown. With the left button held, a
        // right press is dropped, but the right release still runs MouseUp and clears mPressed.
        if (mPressed) {
            return kVxTolvaView_NotTaken;
        }
        mPressed = true;
        taken = MouseDown(point, button, event->modifiers);
        break;
    case kVxTolvaView_MouseMove:
        taken = MouseMove(point, event->modifiers);
        break;
    case kVxTolvaView_MouseWheel:
        taken = MouseWheel(static_cast<std::int32_t>(event->value), event->modifiers);
        break;
    default:
        return kVxTolvaView_NotTaken;
    }
    return taken ? kVxTolvaView_Taken : kVxTolvaView_NotTaken;
}

std::int32_t VxTolvaView::HandleNotification(const ViewEvent *)
{
    return kVxTolvaView_Taken;
}

bool VxTolvaView::MouseDown(VxTolvaPoint, std::int32_t, std::int32_t)
{
    return false;
}

bool VxTolvaView::MouseUp(VxTolvaPoint, std::int32_t)
{
    return false;
}

bool VxTolvaView::MouseMove(VxTolvaPoint point, std::int32_t)
{
    if (PointInside(mFrame, point.x, point.y) && mCursor != nullptr && GetCursor() != mCursor) {
        SetCursor(mCursor);
    }
    // The move keeps travelling to the views below.
    return false;
}

bool VxTolvaView::MouseWheel(std::int32_t, std::int32_t)
{
    return false;
}

bool VxTolvaView::MouseDoubleClick(VxTolvaPoint, std::int32_t, std::int32_t)
{
    return false;
}

void VxTolvaView::Draw(bool)
{
    if (mBackgroundBrush == nullptr || !mVisible) {
        return;
    }
    HDC dc = GetPaintDC();
    if (dc != nullptr) {
        FillRect(dc, &mFrame, mBackgroundBrush);
    }
}

void VxTolvaView::Invalidate(const RECT *rect)
{
    if (mWindow == nullptr) {
        return;
    }
    RECT area = {};
    if (rect != nullptr) {
        area = *rect;
    } else {
        GetClientRect(mWindow, &area);
    }
    // An all-zero area, such as the client area of a minimised window, asks for no repaint.
    if (area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0) {
        return;
    }
    InvalidateRect(mWindow, &area, TRUE);
}

void VxTolvaView::Relayout()
{
    // SetFrame writes mFrame, so it is given a copy rather than a pointer to the member it
    // changes.
    const RECT frame = mFrame;
    SetFrame(&frame, true);
}

void VxTolvaView::SetState(bool state)
{
    mState = state;
}

bool VxTolvaView::GetState()
{
    return mState;
}

RECT *VxTolvaView::GetFrame(RECT *frame)
{
    if (frame != nullptr) {
        *frame = mFrame;
    }
    return frame;
}

void VxTolvaView::SetFrame(const RECT *frame, bool)
{
    if (frame != nullptr) {
        mFrame = *frame;
    }
}

bool VxTolvaView::IsVisible()
{
    return mVisible;
}

void VxTolvaView::SetVisible(bool visible)
{
    mVisible = visible;
}

bool VxTolvaView::IsOnScreen(HDC dc)
{
    return IsRectOnScreen(dc, &mFrame);
}

// A paint DC tests against the region being repainted, so a visible row outside it answers false.
// With a null DC the window's own is borrowed, and it must be released.
bool VxTolvaView::IsRectOnScreen(HDC dc, const RECT *rect)
{
    if (rect == nullptr || !mVisible || mWindow == nullptr) {
        return false;
    }
    if (dc != nullptr) {
        return RectVisible(dc, rect) == 1;
    }
    HDC own = GetDC(mWindow);
    if (own == nullptr) {
        return false;
    }
    const bool visible = RectVisible(own, rect) == 1;
    ReleaseDC(mWindow, own);
    return visible;
}

HCURSOR VxTolvaView::SystemCursor(LPCWSTR id)
{
    // LoadCursorW of a system cursor answers one shared handle, but finding it again costs Wine a search
    // and display queries: each kind is asked for once.
    static HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    static HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // The identifiers are small integers cast to pointers, so comparing them by value is enough.
    if (id == IDC_ARROW) {
        return arrow;
    }
    return id == IDC_HAND ? hand : LoadCursorW(nullptr, id);
}

bool VxTolvaView::FrameMeetsClientArea()
{
    RECT client = {};
    if (!GetClientArea(&client)) {
        return false;
    }
    RECT common = {};
    // Touching edges or an empty frame do not meet: a frame whose top is 400 misses a client area
    // 400 high.
    return IntersectRect(&common, &mFrame, &client) != FALSE;
}

bool VxTolvaView::GetClientArea(RECT *client)
{
    *client = RECT{};
    if (mWindow == nullptr) {
        return false;
    }
    // Without this case minimising would leave no area to meet, and KeepControlInSight would
    // destroy the controls. A normal position of (100, 50, 900, 650) gives (0, 0, 800, 600),
    // measured on the whole window with its borders.
    if (IsIconic(mWindow)) {
        // A minimised window has no client area: its restored size stands in.
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(mWindow, &placement)) {
            const RECT &normal = placement.rcNormalPosition;
            *client = RECT{0, 0, normal.right - normal.left, normal.bottom - normal.top};
        }
        return true;
    }
    return GetClientRect(mWindow, client) != FALSE;
}

// The handle is taken by reference so that the caller's copy becomes null with the window. True
// says only that the frame is in sight, not that a control exists.
bool VxTolvaView::KeepControlInSight(HWND &control)
{
    if (FrameMeetsClientArea()) {
        return true;
    }
    if (control != nullptr) {
        DestroyWindow(control);
        control = nullptr;
    }
    return false;
}

void VxTolvaView::GetPreferredSize(RECT *size)
{
    if (size != nullptr) {
        *size = mFrame;
    }
}

// Parent and owner are stored as plain pointers; the destructor deletes neither.
void VxTolvaView::SetParent(VxTolvaNestingView *parent)
{
    mParent = parent;
}

VxTolvaNestingView *VxTolvaView::GetParent()
{
    return mParent;
}

void VxTolvaView::SetOwner(VxTolvaView *owner)
{
    mOwner = owner;
}

void VxTolvaView::DebugDump() {}

// Measures from release to release and updates the stored button or time, so it must be called
// once per release.
bool VxTolvaView::IsDoubleClick(const ViewEvent *event)
{
    const auto button = static_cast<std::int32_t>(event->value);
    if (button != mLastReleaseButton) {
        // A new button only records itself: its next release starts the timing.
        mLastReleaseButton = button;
        return false;
    }
    // Unsigned subtraction survives the timer's wrap: from 0xFFFFFFF0 to 0x20 is 48 ms.
    const std::uint32_t since = timeGetTime() - mLastReleaseTime;
    mLastReleaseTime = timeGetTime();
    return since < GetDoubleClickTime();
}
