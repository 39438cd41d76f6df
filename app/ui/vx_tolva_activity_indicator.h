// VxTolvaActivityIndicator: a spinner of 12 bitmaps in a static control, advanced by the 100-ms tick.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/vx_tolva_view.h"

// First bitmap resource of the large (24 x 24) and of the small (16 x 16) spinner.
constexpr int kVxTolvaActivity_LargeFrames = 1000;
constexpr int kVxTolvaActivity_SmallFrames = 1012;
constexpr int kVxTolvaActivity_FrameCount = 12;
// Shortest time between two frames, in milliseconds.
constexpr std::uint32_t kVxTolvaActivity_FrameMs = 83;

class VxTolvaActivityIndicator : public VxTolvaView
{
  public:
    // Shows the 12 frames of the kind, loaded once per process and shared (missing ones stay null).
    VxTolvaActivityIndicator(HWND window, bool small);
    // Destroys the control.
    ~VxTolvaActivityIndicator() override;

    // While animating and 83 ms after the last change: shows the next frame (skipping a missing one).
    void Tick() override;
    // Makes the static control for a frame in the window's client area, else moves it; a frame outside
    // the client area destroys it.
    void SetFrame(const RECT *rect, bool force) override;
    // Shows or hides the control; animating follows the flag; hiding goes back to frame 0.
    void SetVisible(bool visible) override;
    // {0, 0, 16, 16} small, {0, 0, 24, 24} large.
    void GetPreferredSize(RECT *rect) override;

    // Next frame to show, the control (null until made) and the frame bitmap of an index.
    int GetFrameIndex() const { return mFrameIndex; }
    HWND GetControl() const { return mControl; }
    HBITMAP GetFrameBitmap(int index) const;

  private:
    HWND mControl = nullptr;
    const HBITMAP *mFrames;
    int mFrameCount = kVxTolvaActivity_FrameCount;
    int mFrameIndex = 0;
    std::uint32_t mLastFrameTime = 0;
    bool mAnimating = false;
    bool mSmall;
};
