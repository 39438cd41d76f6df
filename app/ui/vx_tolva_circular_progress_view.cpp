/*
 * Shows a ring from shared bitmaps in an owner-drawn BUTTON control, with a text view below it.
 * SetProgress switches between a frame chosen by the fraction and a timed animation that Tick
 * advances. Changes of the picture invalidate the frame, and the control's draw request comes back
 * through HandleNotification, which paints the ring and an overlay chosen by the state and the
 * Control key. The bitmaps are shared by the process: the constructor loads them when needed and
 * FreeBitmaps drops them for all views at once.
 */
#include "app/ui/vx_tolva_circular_progress_view.h"

#include <mmsystem.h>

#include "app/core/native_bitmaps.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

// Shared by every circular view of the process.
struct ring_bitmaps {
    bool loaded = false;
    // The loading loop and CurrentPicture go by kVxTolvaCircular_FrameCount, so that constant must
    // not exceed the 42 entries here.
    HBITMAP determinate[42] = {};
    HBITMAP animation[42] = {};
    HBITMAP overlays[3] = {};
};

ring_bitmaps &bitmaps()
{
    static ring_bitmaps shared;
    return shared;
}

void load_bitmaps()
{
    ring_bitmaps &b = bitmaps();
    if (b.loaded) {
        return;
    }
    for (int i = 0; i < kVxTolvaCircular_FrameCount; ++i) {
        b.determinate[i] = VkNativeUtils::LoadBitmapResource(kVxTolvaCircular_DeterminateFrames + i);
        b.animation[i] = VkNativeUtils::LoadBitmapResource(kVxTolvaCircular_AnimationFrames + i);
    }
    for (int i = 0; i < 3; ++i) {
        b.overlays[i] = VkNativeUtils::LoadBitmapResource(kVxTolvaCircular_ControlOverlay + i);
    }
    // Set even if some bitmaps came back null, so those are not tried again until FreeBitmaps
    // clears the flag.
    b.loaded = true;
}

// The size of a bitmap, false when it is null, unreadable or empty.
bool bitmap_size(HBITMAP bitmap, int *width, int *height)
{
    BITMAP info = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return false;
    }
    *width = info.bmWidth;
    *height = info.bmHeight;
    return info.bmWidth != 0 || info.bmHeight != 0;
}

constexpr std::uint32_t kFrameMs = 83;

} // namespace

int vkCircularFrameForFraction(float f)
{
    const float clipped = f > 1.0f ? 1.0f : (f < 0.0f ? 0.0f : f);
    // The fraction is cut, not rounded: 0.5 gives 16.5 and so frame 16, 0.99 gives frame 32, and
    // 1.0 or more gives frame 33.
    return static_cast<int>(33.0f * clipped);
}

VxTolvaCircularProgressView::VxTolvaCircularProgressView(HWND window) : VxTolvaNestingView(window)
{
    load_bitmaps();
    mText = new VxTolvaTextView(window);
    mText->SetStyle(4);
    AddSubview(mText);
}

VxTolvaCircularProgressView::~VxTolvaCircularProgressView()
{
    if (mControl != nullptr) {
        DestroyWindow(mControl);
    }
}

// Views that are still alive have no picture afterwards: HandleNotification answers 13 without
// painting until the constructor of a new view loads the sets again.
void VxTolvaCircularProgressView::FreeBitmaps()
{
    ring_bitmaps &b = bitmaps();
    for (HBITMAP &bitmap : b.determinate) {
        VkNativeUtils::DeleteBitmap(bitmap);
        // The loop variable is a reference, so this clears the shared entry and no view can draw
        // with a deleted handle.
        bitmap = nullptr;
    }
    for (HBITMAP &bitmap : b.animation) {
        VkNativeUtils::DeleteBitmap(bitmap);
        bitmap = nullptr;
    }
    for (HBITMAP &bitmap : b.overlays) {
        VkNativeUtils::DeleteBitmap(bitmap);
        bitmap = nullptr;
    }
    b.loaded = false;
}

void VxTolvaCircularProgressView::Tick()
{
    VxTolvaNestingView::Tick();
    // In determinate mode the frame index stands for the progress and only SetProgress may move
    // it.
    if (!mAnimating || mDeterminate) {
        return;
    }
    const std::uint32_t now = timeGetTime();
    // The unsigned subtraction keeps the elapsed time right across the wrap of timeGetTime.
    if (static_cast<std::uint32_t>(now - mLastFrameTime) <= kFrameMs) {
        return;
    }
    Invalidate(&mFrame);
    mFrameIndex = mFrameIndex + 1 >= kVxTolvaCircular_FrameCount ? 0 : mFrameIndex + 1;
    mLastFrameTime = now;
}

std::int32_t VxTolvaCircularProgressView::HandleKey(const ViewEvent *event, std::uint8_t * /*handled*/)
{
    if (event == nullptr) {
        return 0;
    }
    const bool before = mControlHeld;
    if (event->type == kVxTolvaView_KeyDown && (event->modifiers & kVxTolvaView_ControlKey) != 0) {
        // In state 3 the button can be clicked only while Control is held: the key-down enables it
        // and the key-up disables it again.
        if (mState == 3) {
            EnableButton(true);
        }
        mControlHeld = true;
    } else if (event->type == kVxTolvaView_KeyUp) {
        if (mState == 3) {
            EnableButton(false);
        }
        mControlHeld = false;
    }
    // Key repeat sends many key-downs while Control is held; only a real change causes a repaint.
    if (before != mControlHeld) {
        Invalidate(&mFrame);
    }
    return 0;
}

HBITMAP VxTolvaCircularProgressView::CurrentPicture() const
{
    const ring_bitmaps &b = bitmaps();
    if (mFrameIndex < 0 || mFrameIndex >= kVxTolvaCircular_FrameCount) {
        return nullptr;
    }
    return mDeterminate ? b.determinate[mFrameIndex] : b.animation[mFrameIndex];
}

std::int32_t VxTolvaCircularProgressView::HandleNotification(const ViewEvent *event)
{
    if (mControl == nullptr || event == nullptr) {
        return 1;
    }
    if (event->type != kVxTolvaView_DrawItem) {
        return 0;
    }
    const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(event->value);
    if (item == nullptr) {
        return 1;
    }
    const int iw = item->rcItem.right - item->rcItem.left;
    const int ih = item->rcItem.bottom - item->rcItem.top;
    int bw = 0;
    int bh = 0;
    const HBITMAP picture = CurrentPicture();
    // Checked before the ground is filled, so without a picture the item is left as it was.
    if (!bitmap_size(picture, &bw, &bh)) {
        return 13;
    }
    // The ring's own white ground covers what the last frame left.
    FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The offsets centre the picture: a bitmap 24 wide in an item 30 wide starts at 3.
    DrawStateW(item->hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(picture), 0, (iw - bw) / 2, (ih - bh) / 2, iw, ih,
               DST_BITMAP);
    // State 0 shows the bare ring, and state 3 gets an overlay only while Control is held.
    if (mState == 0 || (mState == 3 && !mControlHeld)) {
        return 0;
    }
    const ring_bitmaps &b = bitmaps();
    // Control takes precedence over the state: state 2 normally shows overlay 1, but overlay 0
    // while the key is down. The remaining states, such as 1, show overlay 2.
    const HBITMAP overlay = mControlHeld ? b.overlays[0] : (mState == 2 ? b.overlays[1] : b.overlays[2]);
    int ow = 0;
    int oh = 0;
    if (bitmap_size(overlay, &ow, &oh) && ow != 0 && oh != 0) {
        DrawStateW(item->hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(overlay), 0, (iw - ow) / 2, (ih - oh) / 2 + 1,
                   iw, ih, DST_BITMAP);
    }
    return 0;
}

void VxTolvaCircularProgressView::SetFrame(const RECT *rect, bool force)
{
    // Calls the version of VxTolvaView directly; the text view gets its place by hand at the end
    // of this method.
    VxTolvaView::SetFrame(rect, force);
    if (mWindow == nullptr) {
        return;
    }
    const RECT r = mFrame;
    if (mControl != nullptr) {
        SetWindowPos(mControl, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        mControl =
            CreateWindowExW(0, L"BUTTON", nullptr, WS_CHILD | WS_VISIBLE | BS_BITMAP | BS_OWNERDRAW, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, mWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (mControl != nullptr) {
            ShowWindow(mControl, IsVisible() ? SW_SHOW : SW_HIDE);
            // With an owner set, GetControlView finds the owner, so the draw events go there and
            // it has to pass them on to this view.
            SetWindowLongPtrW(
                mControl, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(mOwner != nullptr ? mOwner : static_cast<VxTolvaView *>(this)));
            EnableWindow(mControl, mState != 0);
        }
    }
    if (mText != nullptr) {
        const int w = mText->GetTextWidth();
        // Centres the text under the ring, overhanging evenly when it is wider: for a ring from
        // 100 to 124 and a text of 60, the left edge is 100 + (24 - 60) / 2 = 82 and the right
        // edge 142.
        RECT text = {r.left + (r.right - r.left - w) / 2, r.bottom + 2, 0, r.bottom + 26};
        text.right = text.left + w;
        mText->SetFrame(&text, false);
    }
}

void VxTolvaCircularProgressView::SetVisible(bool visible)
{
    VxTolvaNestingView::SetVisible(visible);
    if (mControl != nullptr) {
        ShowWindow(mControl, visible ? SW_SHOW : SW_HIDE);
    }
    mAnimating = visible;
    // A determinate ring keeps its index while hidden, so it shows the same progress when it comes
    // back; the animation restarts at frame 0.
    if (!visible && !mDeterminate) {
        mFrameIndex = 0;
    }
}

void VxTolvaCircularProgressView::GetPreferredSize(RECT *rect)
{
    if (rect != nullptr) {
        *rect = RECT{0, 0, 24, 24};
    }
}

void VxTolvaCircularProgressView::SetState(int state)
{
    mState = state;
    if (state != 0) {
        EnableButton(true);
    }
}

void VxTolvaCircularProgressView::SetProgress(float f)
{
    // A negative fraction means that the progress is unknown: the animation starts from frame 0,
    // and its repaints come from Tick.
    if (f < 0.0f) {
        mFrameIndex = 0;
        mDeterminate = false;
        return;
    }
    const bool wasDeterminate = mDeterminate;
    mDeterminate = true;
    const int index = vkCircularFrameForFraction(f);
    // Going from 0.50 to 0.51 stays on frame 16 and needs no repaint. Coming from the animation
    // always does, since the same index then names a bitmap of the other set.
    if (index != mFrameIndex || !wasDeterminate) {
        mFrameIndex = index;
        Invalidate(&mFrame);
    }
}

void VxTolvaCircularProgressView::SetText(const char *text)
{
    if (mText != nullptr) {
        mText->SetText(text);
    }
    // SetFrame centres the text by its width, so a new text needs a new layout.
    Relayout();
}

void VxTolvaCircularProgressView::EnableButton(bool enabled)
{
    // Before the control exists the request is not kept; SetFrame derives the enabled state from
    // mState when it makes the control.
    if (mControl != nullptr) {
        EnableWindow(mControl, enabled);
    }
}
