/*
 * Plays a loop of shared bitmaps in a STATIC child control. SetFrame makes or moves the control,
 * SetVisible starts and stops the animation, and Tick hands the control the next frame when enough
 * time has passed. The frames belong to process-wide sets, so a view destroys its control but must
 * leave the bitmaps alone.
 */
#include "app/ui/vx_tolva_activity_indicator.h"

#include <mmsystem.h>

#include <array>

#include "app/core/native_bitmaps.h"

namespace
{

using FrameSet = std::array<HBITMAP, kVxTolvaActivity_FrameCount>;

FrameSet load_frames(int base)
{
    FrameSet frames = {};
    for (int i = 0; i < kVxTolvaActivity_FrameCount; ++i) {
        frames[i] = VkNativeUtils::LoadBitmapResource(base + i);
    }
    return frames;
}

// The frames of one kind, loaded at the first spinner of that kind and kept for the process: every row of
// the package list has a spinner, and its own copies would cost twelve GDI objects per row.
const HBITMAP *shared_frames(bool small)
{
    if (small) {
        // A local static is filled on the first call only and lives until the process ends, so the
        // pointer kept in mFrames stays valid for every view.
        static const FrameSet frames = load_frames(kVxTolvaActivity_SmallFrames);
        return frames.data();
    }
    static const FrameSet frames = load_frames(kVxTolvaActivity_LargeFrames);
    return frames.data();
}

} // namespace

VxTolvaActivityIndicator::VxTolvaActivityIndicator(HWND window, bool small)
    : VxTolvaView(window), mFrames(shared_frames(small)), mSmall(small)
{
}

VxTolvaActivityIndicator::~VxTolvaActivityIndicator()
{
    if (mControl != nullptr) {
        DestroyWindow(mControl);
    }
}

HBITMAP VxTolvaActivityIndicator::GetFrameBitmap(int index) const
{
    return index >= 0 && index < mFrameCount ? mFrames[index] : nullptr;
}

void VxTolvaActivityIndicator::Tick()
{
    if (!mAnimating) {
        return;
    }
    const std::uint32_t now = timeGetTime();
    // The unsigned difference stays right when timeGetTime wraps to 0: from 0xFFFFFFF0 to 100 it
    // gives 116, which is over 83.
    if (static_cast<std::uint32_t>(now - mLastFrameTime) <= kVxTolvaActivity_FrameMs) {
        return;
    }
    // With a missing bitmap the control keeps its previous picture, while the index and the time
    // still move on.
    if (mControl != nullptr && mFrames[mFrameIndex] != nullptr) {
        SendMessageW(mControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(mFrames[mFrameIndex]));
    }
    mFrameIndex = mFrameIndex + 1 >= mFrameCount ? 0 : mFrameIndex + 1;
    mLastFrameTime = now;
}

void VxTolvaActivityIndicator::SetFrame(const RECT *rect, bool force)
{
    VxTolvaView::SetFrame(rect, force);
    if (mWindow == nullptr) {
        return;
    }
    if (!KeepControlInSight(mControl)) {
        return;
    }
    if (mControl != nullptr) {
        SetWindowPos(mControl, nullptr, mFrame.left, mFrame.top, mFrame.right - mFrame.left, mFrame.bottom - mFrame.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    mControl = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | SS_BITMAP, mFrame.left, mFrame.top,
                               mFrame.right - mFrame.left, mFrame.bottom - mFrame.top, mWindow, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    // The control is created hidden; this call shows it if the view is visible and sets mAnimating
    // to match.
    SetVisible(IsVisible());
}

void VxTolvaActivityIndicator::SetVisible(bool visible)
{
    VxTolvaView::SetVisible(visible);
    if (mControl != nullptr) {
        ShowWindow(mControl, visible ? SW_SHOW : SW_HIDE);
    }
    mAnimating = visible;
    if (!visible) {
        mFrameIndex = 0;
    }
}

void VxTolvaActivityIndicator::GetPreferredSize(RECT *rect)
{
    if (rect == nullptr) {
        return;
    }
    const int side = mSmall ? 16 : 24;
    *rect = RECT{0, 0, side, side};
}
