// VxTolvaView: the base of every view of the toolkit, a rectangle inside one window with geometry,
// visibility, a background, a cursor, the mouse dispatch, the double-click test and invalidation.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/view_event.h"

// Rectangles are Win32 RECTs: left, top, right, bottom as signed 32-bit client coordinates of the view's
// window; right and bottom lie one past the last pixel.

class VxTolvaNestingView;

// A point of a mouse event, in client coordinates.
struct VxTolvaPoint {
    float x;
    float y;
};

class VxTolvaView
{
  public:
    // A visible view on window (null: a view that never draws nor makes controls), frame all zero, with a
    // white background brush and the arrow cursor.
    explicit VxTolvaView(HWND window);
    virtual ~VxTolvaView();
    VxTolvaView(const VxTolvaView &) = delete;
    VxTolvaView &operator=(const VxTolvaView &) = delete;

    // The 100-ms tick: nothing in the base.
    virtual void Tick();
    // A key event; handled (may be null) is set by a view that wants no other view to see it: 0 here.
    virtual std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled);
    // The mouse dispatch: 0 when a mouse operation answered true, 14 when not, 1 for a null event.
    virtual std::int32_t HandleMouse(const ViewEvent *event);
    // A notification of the view's control (scroll, draw item, drop-down): 0 in the base.
    virtual std::int32_t HandleNotification(const ViewEvent *event);
    // The mouse operations: true when the view took the event; false in the base.
    virtual bool MouseDown(VxTolvaPoint point, std::int32_t button, std::int32_t modifiers);
    virtual bool MouseUp(VxTolvaPoint point, std::int32_t modifiers);
    // Sets the view's cursor when the point is inside the frame (edges included); always false.
    virtual bool MouseMove(VxTolvaPoint point, std::int32_t modifiers);
    virtual bool MouseWheel(std::int32_t lines, std::int32_t modifiers);
    virtual bool MouseDoubleClick(VxTolvaPoint point, std::int32_t button, std::int32_t modifiers);
    // Paints the view while its window handles WM_PAINT: the base fills the frame with the background.
    virtual void Draw(bool force);
    // Invalidates the rectangle (null: the whole client area) of the view's window; all-zero is ignored.
    virtual void Invalidate(const RECT *rect);
    // Lays the view out again in its own frame (SetFrame with the force flag).
    virtual void Relayout();
    // The state flag (true at construction; no reader in the program).
    virtual void SetState(bool state);
    virtual bool GetState();
    // Copies the frame into frame and answers frame.
    virtual RECT *GetFrame(RECT *frame);
    // The layout operation: stores the frame (null is ignored); force asks for layout even when unchanged.
    virtual void SetFrame(const RECT *frame, bool force);
    virtual bool IsVisible();
    virtual void SetVisible(bool visible);
    // Whether the visible view's frame meets the clipping region of dc (null: a DC of its window).
    virtual bool IsOnScreen(HDC dc);
    // The same test for rect; false for a null rectangle.
    virtual bool IsRectOnScreen(HDC dc, const RECT *rect);
    // Whether the frame meets the client area of the view's window (of its restored size while
    // minimised); false without a window. Views with a native control hold it only while this holds, so a
    // list of thousands of rows has controls for the rows in sight only (a process has at most 10,000).
    bool FrameMeetsClientArea();
    // The window's client area (its restored size while minimised) into client; false without a window.
    bool GetClientArea(RECT *client);
    // For a view's native control: destroys it (null allowed, nulled) when the frame does not meet the
    // client area; whether the control may be kept or made.
    bool KeepControlInSight(HWND &control);
    // The measuring operation: size holds the room offered (left, top, right); the view writes the size it
    // wants (callers use right - left and bottom - top). The base copies its frame; null is ignored.
    virtual void GetPreferredSize(RECT *size);
    virtual void SetParent(VxTolvaNestingView *parent);
    virtual VxTolvaNestingView *GetParent();
    // The view that receives the notifications and clicks of this view's control (null: this view).
    virtual void SetOwner(VxTolvaView *owner);
    virtual void DebugDump();
    // The double-click test, asked for every release: true for a release of the same button as the last
    // one within the system's double-click time of it.
    virtual bool IsDoubleClick(const ViewEvent *event);

    // The window the view belongs to; null for a view that never draws.
    HWND GetWindowHandle() const { return mWindow; }
    // The owner, or null.
    VxTolvaView *GetOwner() const { return mOwner; }
    // The view named in the user data of this view's controls: the owner, or this view without one.
    VxTolvaView *GetControlTarget() { return mOwner != nullptr ? mOwner : this; }
    // Whether a button went down on this view and has not been released.
    bool IsPressed() const { return mPressed; }
    // Whether (x, y) lies inside rect, both edges included.
    static bool PointInside(const RECT &rect, float x, float y);
    // The device context of the window being painted (the main window's paint DC); null outside painting.
    static HDC GetPaintDC();
    // The shared system cursor of the id (IDC_ARROW, IDC_HAND, ...), loaded once for the arrow and hand.
    static HCURSOR SystemCursor(LPCWSTR id);

  protected:
    VxTolvaNestingView *mParent = nullptr;
    VxTolvaView *mOwner = nullptr;
    RECT mFrame = {};
    HWND mWindow;
    bool mVisible = true;
    bool mState = true;
    bool mPressed = false;
    std::uint32_t mLastReleaseTime = 0;
    std::int32_t mLastReleaseButton = 0;
    HBRUSH mBackgroundBrush;
    HCURSOR mCursor;
};
