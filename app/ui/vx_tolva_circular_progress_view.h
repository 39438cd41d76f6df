// VxTolvaCircularProgressView: an owner-drawn button showing a ring for a fraction from 0 to 1, or a
// turning ring while progress cannot be measured, an overlay for its state and a text under it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaTextView;

// Frames of the ring: 34 for 0 to 100 % (bitmaps 1140 to 1173), 34 of the endless animation (1024 to
// 1057, after the small spinner's 1012 to 1023) and the overlays (1060 Control held, 1061 state 2,
// 1062 state 1 and state 3 without Control).
constexpr int kVxTolvaCircular_FrameCount = 34;
constexpr int kVxTolvaCircular_DeterminateFrames = 1140;
constexpr int kVxTolvaCircular_AnimationFrames = 1024;
constexpr int kVxTolvaCircular_ControlOverlay = 1060;
constexpr int kVxTolvaCircular_State2Overlay = 1061;
constexpr int kVxTolvaCircular_State1Overlay = 1062;

// The determinate frame of a fraction of 0 or more: the whole part of 33 × min(f, 1).
int vkCircularFrameForFraction(float f);

class VxTolvaCircularProgressView : public VxTolvaNestingView
{
  public:
    // Loads the shared frames on the first construction; the text child has style 4.
    explicit VxTolvaCircularProgressView(HWND window);
    // Destroys the control.
    ~VxTolvaCircularProgressView() override;

    // While animating and not measured: the next animation frame, at most one every 83 ms.
    void Tick() override;
    // Control down and up: the overlay (and the control's enabled state in state 3). Answers 0.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override;
    // Draws the item of a draw-item event: 0 drawn; 13 for a missing frame; 1 without control or record.
    std::int32_t HandleNotification(const ViewEvent *event) override;
    // Makes or moves the control and puts the text under it.
    void SetFrame(const RECT *rect, bool force) override;
    // Shows or hides the control; animating follows the flag.
    void SetVisible(bool visible) override;
    // {0, 0, 24, 24}.
    void GetPreferredSize(RECT *rect) override;

    // State 0 to 3: picks the overlay; the control is enabled when it is not 0.
    void SetState(int state);
    // A fraction of 0 or more picks the determinate frame (invalidating when it changed); below 0 the
    // animation runs from frame 0.
    void SetProgress(float f);
    // The text under the ring; lays the view out again.
    void SetText(const char *text);
    void EnableButton(bool enabled);

    int GetFrameIndex() const { return mFrameIndex; }
    bool IsDeterminate() const { return mDeterminate; }
    HWND GetControl() const { return mControl; }
    // Frees the shared frames (once, at teardown); a later construction loads them again.
    static void FreeBitmaps();

  private:
    HBITMAP CurrentPicture() const;

    VxTolvaTextView *mText = nullptr;
    HWND mControl = nullptr;
    int mFrameIndex = 0;
    std::uint32_t mLastFrameTime = 0;
    bool mAnimating = false;
    bool mDeterminate = false;
    int mState = 0;
    bool mControlHeld = false;
};
