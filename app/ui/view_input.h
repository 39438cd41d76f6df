// VxTolvaViewInput: turns a window's input messages into ViewEvent records for its root view, and the
// notifications of the toolkit's controls into events for the control's view; used by every window that
// hosts a view tree.
#pragma once

#include <windows.h>

#include <cstdint>

class VxTolvaView;

// One notch of the mouse wheel.
constexpr int kVxTolvaView_WheelNotch = WHEEL_DELTA;

// The modifier bits (Shift 1, Control 2, Alt 4) of the current key state.
std::int32_t GetModifierKeys();
// The view named in a control's window user data, or null.
VxTolvaView *GetControlView(HWND control);

// The wheel's deltas summed into whole notches: a touchpad's small deltas step the list by their sign once
// they make a notch, never against it.
class VxTolvaWheelAccumulator
{
  public:
    // Adds a wheel delta: the whole notches (signed) now complete, 0 while none is; a delta against the
    // direction of what was kept drops what was kept.
    std::int32_t Add(int delta);
    // What is kept towards the next notch.
    int GetRemainder() const { return mRemainder; }

  private:
    int mRemainder = 0;
};

class VxTolvaViewInput
{
  public:
    // Delivers a message of a window of the program: the root window's keys, characters, mouse and wheel
    // go to root (null: nothing), its deactivation releases the held keys, WM_SETCURSOR over its client
    // area lets the views set the cursor; any window's WM_DRAWITEM and BCN_DROPDOWN, and the root window's
    // WM_VSCROLL, go to the control's view. Answers whether it was such a message; runDefault (may be
    // null) tells whether the default window procedure should run too.
    bool Deliver(VxTolvaView *root, bool rootWindow, UINT message, WPARAM wParam, LPARAM lParam, bool *runDefault);
    // Hands root a key-up with value 0 and no modifiers, so that views reacting to held keys (Control
    // turning buttons into "Cancel") see them released: for a window that loses activation, whose key
    // releases then go elsewhere.
    static void ReleaseHeldKeys(VxTolvaView *root);
    // Hands root a key-up with value 0 and the current modifiers.
    static void RefreshModifierKeys(VxTolvaView *root);

  private:
    bool DeliverMouse(VxTolvaView *root, UINT message, WPARAM wParam, LPARAM lParam);
    static bool DeliverKey(VxTolvaView *root, UINT message, WPARAM wParam, LPARAM lParam);
    static bool DeliverNotification(bool rootWindow, UINT message, WPARAM wParam, LPARAM lParam);

    VxTolvaWheelAccumulator mWheel;
    // A button went down in a window of the program and its release has not been seen.
    bool mButtonDown = false;
};
