/*
 * Builds an icon, a title, a message and a circular progress view and lays them out in one frame.
 * The constructor hands the parts to the child list, which owns them; the member pointers only
 * refer to them, and one stays null if its allocation failed, so the code here tests them before
 * use. SetFrame places the parts from their sizes, while the setters change a part's content
 * without laying out again.
 */
#include "app/ui/vx_tolva_progress_dialog.h"

#include <algorithm>
#include <new>

#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

constexpr int kTitleStyle = 2;
constexpr int kMessageStyle = 4;
constexpr LONG kMargin = 20;
constexpr LONG kTop = 5;
constexpr LONG kMeasureWidth = 200;
constexpr LONG kMessageWidth = 260;
constexpr LONG kMessageGap = 14;
// Counted, like kMessageWidth, from the left edge of the text column and not from the frame: with
// that edge at 88 the message ends at 348 and the progress view at 368.
constexpr LONG kProgressRight = 280;
constexpr LONG kInvalidInset = 6;

struct PartSize {
    LONG width = 0;
    LONG height = 0;
};

// The part's size from its current frame, or measured in {0, 0, width, 0} when measuring.
PartSize SizeOf(VxTolvaView *part, bool measure, LONG width)
{
    PartSize result;
    if (part == nullptr) {
        // A missing part counts as 0 by 0; the fixed margins around it stay.
        return result;
    }
    RECT r = {0, 0, width, 0};
    if (measure) {
        part->GetPreferredSize(&r);
    } else {
        part->GetFrame(&r);
    }
    result.width = r.right - r.left;
    result.height = r.bottom - r.top;
    return result;
}

void Place(VxTolvaView *part, LONG left, LONG top, LONG right, LONG bottom)
{
    if (part != nullptr) {
        const RECT frame = {left, top, right, bottom};
        part->SetFrame(&frame, false);
    }
}

} // namespace

VxTolvaProgressDialog::VxTolvaProgressDialog(HWND window) : VxTolvaNestingView(window)
{
    mTitle = new (std::nothrow) VxTolvaTextView(window);
    if (mTitle != nullptr) {
        mTitle->SetStyle(kTitleStyle);
    }
    mMessage = new (std::nothrow) VxTolvaTextView(window);
    if (mMessage != nullptr) {
        mMessage->SetStyle(kMessageStyle);
    }
    mIcon = new (std::nothrow) VxTolvaImageView(window);
    mProgress = new (std::nothrow) VxTolvaCircularProgressView(window);
    if (mProgress != nullptr) {
        mProgress->SetVisible(false);
    }
    // Children are drawn in the order they are added, so the progress view is painted last.
    // AddSubview ignores a null part.
    AddSubview(mIcon);
    AddSubview(mTitle);
    AddSubview(mMessage);
    AddSubview(mProgress);
}

VxTolvaProgressDialog::~VxTolvaProgressDialog() = default;

// The second argument is unused: an equal frame returns early even when the caller forces it.
void VxTolvaProgressDialog::SetFrame(const RECT *frame, bool)
{
    if (frame == nullptr || EqualRect(frame, &mFrame)) {
        return;
    }
    const RECT r = *frame;
    // Compares with the old mFrame, so it must stay ahead of the assignment below; after it the
    // sizes would be equal and nothing would be measured. A pure move reuses the sizes of the
    // current part frames.
    const bool measure =
        (r.right - r.left) != (mFrame.right - mFrame.left) || (r.bottom - r.top) != (mFrame.bottom - mFrame.top);
    mFrame = r;

    const PartSize icon = SizeOf(mIcon, measure, 0);
    const PartSize title = SizeOf(mTitle, measure, kMeasureWidth);
    const PartSize message = SizeOf(mMessage, measure, kMeasureWidth);
    const PartSize progress = SizeOf(mProgress, measure, 0);

    // With the frame at 0, 0, an icon 48 wide and a title 20 high, x = 20 + 48 + 20 = 88 and y = 5
    // + 20 + 14 = 39.
    const LONG x = r.left + kMargin + icon.width + kMargin;
    const LONG y = r.top + kTop + title.height + kMessageGap;
    Place(mIcon, r.left + kMargin, r.top + kTop, r.left + kMargin + icon.width, r.top + kTop + icon.height);
    Place(mTitle, x, r.top + kTop, x + title.width, r.top + kTop + title.height);
    LONG messageBottom = y + message.height;
    // A message that reaches the frame's bottom is cut 14 pixels above it: in a frame 150 high, 39
    // + 120 = 159 becomes 136.
    if (messageBottom >= r.bottom) {
        messageBottom = r.bottom - kMessageGap;
    }
    Place(mMessage, x, y, x + kMessageWidth, messageBottom);
    // The right edge is fixed, so a wider progress view grows to the left; its top is 5 pixels
    // above the message's.
    Place(mProgress, x + kProgressRight - progress.width, y - 5, x + kProgressRight, y - 5 + progress.height);
}

void VxTolvaProgressDialog::GetPreferredSize(RECT *size)
{
    if (size == nullptr) {
        return;
    }
    LONG messageHeight = 0;
    if (mMessage != nullptr) {
        RECT measured = {kMessageWidth, 0, size->right - 40, 0};
        mMessage->GetPreferredSize(&measured);
        messageHeight = measured.bottom - measured.top;
    }
    // A message 100 high gives 200 + 52 = 252, one 230 high gives 282.
    size->bottom = size->top + std::max<LONG>(200, messageHeight) + 52;
}

void VxTolvaProgressDialog::SetTitle(const char *text)
{
    if (mTitle != nullptr) {
        mTitle->SetText(text);
    }
}

const char *VxTolvaProgressDialog::GetTitle()
{
    return mTitle != nullptr ? mTitle->GetText() : nullptr;
}

void VxTolvaProgressDialog::SetMessage(const char *text)
{
    if (mMessage != nullptr) {
        mMessage->SetText(text);
        InvalidateInside();
    }
}

void VxTolvaProgressDialog::SetProgressVisible(bool visible)
{
    if (mProgress != nullptr) {
        mProgress->SetVisible(visible);
    }
}

void VxTolvaProgressDialog::SetProgress(float fraction)
{
    if (mProgress != nullptr) {
        mProgress->SetProgress(fraction);
    }
}

void VxTolvaProgressDialog::SetProgressText(const char *text)
{
    if (mProgress != nullptr) {
        mProgress->SetText(text);
        InvalidateInside();
    }
}

void VxTolvaProgressDialog::SetIconFile(const char *path)
{
    if (mIcon != nullptr) {
        mIcon->SetPNGFile(path);
    }
}

void VxTolvaProgressDialog::SetIconResource(int resourceId)
{
    if (mIcon != nullptr) {
        mIcon->SetPNGResource(resourceId);
    }
}

void VxTolvaProgressDialog::SetIconBitmap(HBITMAP bitmap)
{
    if (mIcon != nullptr) {
        mIcon->SetBitmap(bitmap);
    }
}

// InflateRect with negative amounts shrinks the copy, not mFrame: {0, 0, 385, 150} becomes {6, 6,
// 379, 144}.
void VxTolvaProgressDialog::InvalidateInside()
{
    RECT inside = mFrame;
    InflateRect(&inside, -kInvalidInset, -kInvalidInset);
    Invalidate(&inside);
}
