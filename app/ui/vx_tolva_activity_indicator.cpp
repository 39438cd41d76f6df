#include "app/ui/vx_tolva_activity_indicator.h"

#include <mmsystem.h>

#include "app/core/native_bitmaps.h"

namespace
{

// The frames of one kind, loaded at the first spinner of that kind and kept for the process: every row of
// the package list has a spinner, and its own copies would cost twelve GDI objects per row.
const HBITMAP *shared_frames(bool small)
{
    static HBITMAP frames[2][kVxTolvaActivity_FrameCount] = {};
    static bool loaded[2] = {};
    const int kind = small ? 1 : 0;
    if (!loaded[kind]) {
        const int base = small ? kVxTolvaActivity_SmallFrames : kVxTolvaActivity_LargeFrames;
        for (int i = 0; i < kVxTolvaActivity_FrameCount; ++i) {
            frames[kind][i] = VkNativeUtils::LoadBitmapResource(base + i);
        }
        loaded[kind] = true;
    }
    return frames[kind];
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
    if (static_cast<std::uint32_t>(now - mLastFrameTime) <= kVxTolvaActivity_FrameMs) {
        return;
    }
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
    if (!FrameMeetsClientArea()) {
        if (mControl != nullptr) {
            DestroyWindow(mControl);
            mControl = nullptr;
        }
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
