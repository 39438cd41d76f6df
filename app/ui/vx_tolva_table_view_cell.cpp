#include "app/ui/vx_tolva_table_view_cell.h"

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_text_button.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

void replace_text(char *&field, const char *text)
{
    vkFreeString(field);
    field = vkDuplicateString(text);
}

int width_of(const RECT &r)
{
    return r.right - r.left;
}

int height_of(const RECT &r)
{
    return r.bottom - r.top;
}

// The size a view asks for when offered the rectangle.
RECT measured(VxTolvaView *view, RECT offered)
{
    view->GetPreferredSize(&offered);
    return offered;
}

RECT frame_of(VxTolvaView *view)
{
    RECT r = {};
    view->GetFrame(&r);
    return r;
}

} // namespace

VxTolvaTableViewCell::VxTolvaTableViewCell(HWND window) : VxTolvaNestingView(window)
{
    if (window == nullptr) {
        return;
    }
    mTitle = new VxTolvaTextView(window);
    mTitle->SetStyle(3);
    mSubtitle = new VxTolvaTextView(window);
    mSubtitle->SetStyle(2);
    mDate = new VxTolvaTextView(window);
    mDate->SetStyle(4);
    mDescription = new VxTolvaTextView(window);
    mDescription->SetStyle(4);
    mIcon = new VxTolvaImageView(window);
    mProcessButton = new VxTolvaButtonView(window);
    mProcessButton->SetTitle(VxEnvironment::GetString(kVxTolvaCell_UpdateText));
    mProcessButton->SetOwner(this);
    mProgress = new VxTolvaLinearProgressView(window);
    mProgress->SetVisible(false);
    mLink = new VxTolvaHyperlinkView(window);
    mLink->SetText(VxEnvironment::GetString(kVxTolvaCell_ReleaseNotesText));
    mLink->SetVisible(false);
    mMoreButton = new VxTolvaTextButton(window);
    mMoreButton->SetText(VxEnvironment::GetString(kVxTolvaCell_MoreText));
    mMoreButton->SetVisible(false);
    VxTolvaView *parts[] = {mTitle,         mSubtitle, mDate, mDescription, mIcon,
                            mProcessButton, mProgress, mLink, mMoreButton};
    for (VxTolvaView *part : parts) {
        AddSubview(part);
    }
}

VxTolvaTableViewCell::~VxTolvaTableViewCell()
{
    char *texts[] = {mPackageName,  mPackagePath,    mLaunchTarget, mLaunchArgs,      mProgressLog,
                     mErrorMapFile, mBundlePartName, mDeltaName,    mSavedButtonTitle};
    for (char *text : texts) {
        vkFreeString(text);
    }
}

bool VxTolvaTableViewCell::HasParts() const
{
    return mTitle != nullptr;
}

std::int32_t VxTolvaTableViewCell::HandleKey(const ViewEvent *event, std::uint8_t * /*handled*/)
{
    if (!mCancelAllowed || event == nullptr || mProcessButton == nullptr) {
        return 0;
    }
    if (!mControlHeld && event->type == kVxTolvaView_KeyDown && (event->modifiers & kVxTolvaView_ControlKey) != 0) {
        replace_text(mSavedButtonTitle, mProcessButton->GetTitle());
        mSavedButtonEnabled = mProcessButton->IsEnabled();
        mProcessButton->SetTitle(VxEnvironment::GetString(kVxTolvaCell_CancelText));
        FitProcessButton();
        mProcessButton->SetEnabled(true);
        mControlHeld = true;
    } else if (mControlHeld && event->type == kVxTolvaView_KeyUp) {
        mProcessButton->SetEnabled(mSavedButtonEnabled);
        if (mSavedButtonTitle != nullptr) {
            mProcessButton->SetTitle(mSavedButtonTitle);
            vkFreeString(mSavedButtonTitle);
            mSavedButtonTitle = nullptr;
            FitProcessButton();
        }
        mControlHeld = false;
    }
    return 0;
}

std::int32_t VxTolvaTableViewCell::HandleNotification(const ViewEvent *event)
{
    return mProcessButton != nullptr ? mProcessButton->HandleNotification(event) : 13;
}

void VxTolvaTableViewCell::Draw(bool force)
{
    if (!IsVisible() || GetPaintDC() == nullptr) {
        return;
    }
    if (force || IsOnScreen(GetPaintDC())) {
        VxTolvaNestingView::Draw(force);
    }
}

void VxTolvaTableViewCell::Relayout()
{
    mRelayout = true;
    RECT frame = mFrame;
    SetFrame(&frame, true);
    mRelayout = false;
}

void VxTolvaTableViewCell::SetFrame(const RECT *rect, bool force)
{
    if (mWindow == nullptr || rect == nullptr || !HasParts()) {
        return;
    }
    if (EqualRect(rect, &mFrame) && !mRelayout) {
        return;
    }
    const bool measure = mRelayout || width_of(*rect) != width_of(mFrame);
    VxTolvaView::SetFrame(rect, force);
    // The cell grows R when its description or link needs more room; the caller reads the grown frame.
    RECT R = *rect;
    const int L = R.left;
    const int T = R.top;
    const int W = R.right;
    const int gap = moreButtonVis ? 80 : 40;

    const int iconW = 32;
    const int iconH = 32;
    RECT button = measure ? measured(mProcessButton, RECT{}) : frame_of(mProcessButton);
    const int bw = width_of(button);
    const int bh = height_of(button);
    const int titleH = height_of(measure ? measured(mTitle, RECT{0, 0, 200, 0}) : frame_of(mTitle));
    const int dateH = height_of(measure ? measured(mDate, RECT{0, 0, 200, 0}) : frame_of(mDate));
    const int subtitleW =
        width_of(measure ? measured(mSubtitle, RECT{iconW + 260, 0, W - bw - 40, 0}) : frame_of(mSubtitle));
    const RECT progress = measure ? measured(mProgress, RECT{}) : frame_of(mProgress);
    const int pw = width_of(progress);
    const int ph = height_of(progress);
    const int pv = mProgress->IsVisible() ? pw : 0;
    const int descH =
        height_of(measure ? measured(mDescription, RECT{iconW + 260, 0, W - pv - bw - 40, 0}) : frame_of(mDescription));
    int linkW = 0;
    int linkH = 0;
    if (mLink->IsVisible()) {
        const RECT link = measure ? measured(mLink, RECT{iconW + 260, 0, W - bw - 40, 0}) : frame_of(mLink);
        linkW = width_of(link);
        linkH = height_of(link);
    }
    const int moreW = measure ? mMoreButton->GetTextWidth() : width_of(frame_of(mMoreButton));
    const int moreH = measure ? mMoreButton->GetLineHeight() : height_of(frame_of(mMoreButton));

    const int x1 = L + iconW + 40;
    const int x2 = x1 + 220;
    const int y2 = T + 14 + titleH + 14;
    RECT f = {L + 20, T + 14, L + 20 + iconW, T + 14 + iconH};
    mIcon->SetFrame(&f, false);
    f = RECT{x1, T + 14, x1 + 200, T + 14 + titleH};
    mTitle->SetFrame(&f, false);
    f = RECT{x1, y2, x1 + 200, y2 + dateH};
    if (f.bottom >= R.bottom) {
        f.bottom = R.bottom - 14;
    }
    mDate->SetFrame(&f, false);
    RECT description = {x2, y2, W - pv - gap - bw, y2 + descH};
    mDescription->SetFrame(&description, false);
    if (description.bottom > R.bottom) {
        R.bottom = description.bottom + 14;
        mFrame = R;
    }
    if (mLink->IsVisible()) {
        f = RECT{x2, description.bottom + 14, x2 + linkW, description.bottom + 14 + linkH};
        mLink->SetFrame(&f, false);
        if (f.bottom > R.bottom) {
            R.bottom = f.bottom + 14;
            mFrame = R;
        }
    }
    f = RECT{x2, T + 14, x2 + subtitleW, T + 38};
    mSubtitle->SetFrame(&f, false);
    const int c = (R.bottom - R.top - bh) / 2;
    f = RECT{W - bw - 20, T + c, W - 20, T + c + bh};
    mProcessButton->SetFrame(&f, false);
    f = RECT{W - bw - 30 - pw, T + c + 4, W - bw - 30, T + c + 4 + ph};
    mProgress->SetFrame(&f, false);
    f = RECT{W - gap - bw + 20, T + c + bh + 2, W - gap - bw + 20 + moreW, T + c + bh + 2 + moreH};
    mMoreButton->SetFrame(&f, false);
}

void VxTolvaTableViewCell::ApplyPartFlags()
{
    if (!HasParts()) {
        return;
    }
    mTitle->SetVisible(mTitleVisible);
    mDate->SetVisible(mDateVisible);
    mIcon->SetVisible(mIconVisible);
    mProcessButton->SetVisible(processButtonVis);
    mMoreButton->SetVisible(moreButtonVis);
    mProgress->SetVisible(mProgressVisible);
    mLink->SetVisible(mLinkVisible);
}

void VxTolvaTableViewCell::SetVisible(bool visible)
{
    VxTolvaNestingView::SetVisible(visible);
    if (visible) {
        ApplyPartFlags();
    }
}

void VxTolvaTableViewCell::GetPreferredSize(RECT *rect)
{
    if (rect == nullptr || !HasParts()) {
        return;
    }
    const int bw = width_of(measured(mProcessButton, RECT{}));
    int d = height_of(measured(mDescription, RECT{292, 0, rect->right - bw - 40, 0})) + 52;
    if (mLink->IsVisible()) {
        d += height_of(measured(mLink, RECT{292, 0, rect->right - bw - 40, 0})) + 14;
    }
    rect->bottom = rect->top + (d > 110 ? d : 110);
}

void VxTolvaTableViewCell::DebugDump()
{
    const char *title = GetTitle();
    DebugPrint("VxTolvaTableViewCell[%p]: %s, moreButtonVis[%d]: %d, %d - %d, %d, processButtonVis: %d\n",
               static_cast<void *>(this), title != nullptr ? title : "null",
               mMoreButton != nullptr ? static_cast<int>(mMoreButton->IsVisible()) : 0, static_cast<int>(mFrame.left),
               static_cast<int>(mFrame.top), width_of(mFrame), height_of(mFrame),
               mProcessButton != nullptr ? static_cast<int>(mProcessButton->IsVisible()) : 0);
}

void VxTolvaTableViewCell::SetPackageName(const char *name)
{
    replace_text(mPackageName, name);
}

void VxTolvaTableViewCell::SetPackagePath(const char *path)
{
    replace_text(mPackagePath, path);
}

void VxTolvaTableViewCell::SetDeltaName(const char *name)
{
    replace_text(mDeltaName, name);
}

void VxTolvaTableViewCell::SetBundlePartName(const char *name)
{
    if (name == nullptr) {
        return;
    }
    replace_text(mBundlePartName, name);
    SetVisible(IsVisible());
}

void VxTolvaTableViewCell::SetBundleSubRow(bool subRow)
{
    mBundleSubRow = subRow;
    mTitleVisible = !subRow;
    mDateVisible = !subRow;
    mIconVisible = !subRow;
    if (HasParts()) {
        mTitle->SetVisible(mTitleVisible);
        mDate->SetVisible(mDateVisible);
        mIcon->SetVisible(mIconVisible);
    }
}

void VxTolvaTableViewCell::SetTitle(const char *text)
{
    if (mTitle != nullptr) {
        mTitle->SetText(text);
    }
}

const char *VxTolvaTableViewCell::GetTitle() const
{
    return mTitle != nullptr ? mTitle->GetText() : nullptr;
}

void VxTolvaTableViewCell::SetSubtitle(const char *text)
{
    if (mSubtitle != nullptr) {
        mSubtitle->SetText(text);
    }
}

void VxTolvaTableViewCell::SetDateText(const char *text)
{
    if (mDate != nullptr) {
        mDate->SetText(text);
    }
}

void VxTolvaTableViewCell::SetDescription(const char *text)
{
    if (mDescription != nullptr) {
        mDescription->SetText(text);
    }
}

void VxTolvaTableViewCell::SetReleaseNotesURL(const char *url)
{
    if (mLink == nullptr) {
        return;
    }
    if (url != nullptr) {
        mLink->SetURL(url);
    }
    mLinkVisible = url != nullptr;
    mLink->SetVisible(mLinkVisible);
}

void VxTolvaTableViewCell::SetLaunchTarget(const char *target, const char *arguments)
{
    replace_text(mLaunchTarget, target);
    replace_text(mLaunchArgs, arguments);
}

void VxTolvaTableViewCell::SetProcessButtonVisible(bool visible)
{
    processButtonVis = visible;
    if (mProcessButton != nullptr) {
        mProcessButton->SetVisible(visible);
    }
}

void VxTolvaTableViewCell::SetProcessButtonTitle(const char *title)
{
    if (mProcessButton != nullptr) {
        mProcessButton->SetTitle(title);
        FitProcessButton();
    }
}

void VxTolvaTableViewCell::FitProcessButton()
{
    if (mProcessButton == nullptr || !HasParts() || IsRectEmpty(&mFrame)) {
        return;
    }
    if (width_of(measured(mProcessButton, RECT{})) != width_of(frame_of(mProcessButton))) {
        Relayout();
    }
}

void VxTolvaTableViewCell::SetProcessButtonEnabled(bool enabled)
{
    if (mProcessButton != nullptr) {
        mProcessButton->SetEnabled(enabled);
    }
}

int VxTolvaTableViewCell::AddProcessMenuItem(const char *text, int commandId)
{
    if (mProcessButton == nullptr) {
        return 0;
    }
    const int added = mProcessButton->AddMenuItem(text, commandId);
    FitProcessButton();
    return added;
}

int VxTolvaTableViewCell::EnableProcessMenuItem(bool enabled, int commandId)
{
    return mProcessButton != nullptr ? mProcessButton->EnableMenuItem(enabled, commandId) : 0;
}

void VxTolvaTableViewCell::SetProgressVisible(bool visible)
{
    if (!mProgressVisible && visible && mDescription != nullptr) {
        RECT description = frame_of(mDescription);
        Invalidate(&description);
    }
    mProgressVisible = visible;
    if (mProgress != nullptr && IsVisible()) {
        mProgress->SetVisible(visible);
    }
}

bool VxTolvaTableViewCell::IsProgressVisible() const
{
    return mProgress != nullptr && mProgress->IsVisible();
}

void VxTolvaTableViewCell::SetActivityVisible(bool visible)
{
    if (mProgress != nullptr) {
        mProgress->SetActivityVisible(visible);
    }
}

void VxTolvaTableViewCell::SetProgress(float fraction, std::int64_t total)
{
    if (mProgress != nullptr) {
        mProgress->SetProgress(fraction, total);
    }
}

void VxTolvaTableViewCell::SetProgressText(const char *text)
{
    if (mProgress == nullptr) {
        return;
    }
    mProgress->SetText(text);
    RECT inner = mFrame;
    InflateRect(&inner, -6, -6);
    Invalidate(&inner);
}

void VxTolvaTableViewCell::SetIconFile(const char *path)
{
    if (mIcon != nullptr) {
        mIcon->SetPNGFile(path);
    }
}

int VxTolvaTableViewCell::SetIconResource(int resourceId)
{
    return mIcon != nullptr ? mIcon->SetPNGResource(resourceId) : 0;
}

void VxTolvaTableViewCell::SetIconBitmap(HBITMAP bitmap)
{
    if (mIcon != nullptr) {
        mIcon->SetBitmap(bitmap);
    }
}

HBITMAP VxTolvaTableViewCell::GetIconBitmap() const
{
    return mIcon != nullptr ? mIcon->GetBitmap() : nullptr;
}

void VxTolvaTableViewCell::SetProgressLog(const char *path)
{
    replace_text(mProgressLog, path);
}

void VxTolvaTableViewCell::SetErrorMapFile(const char *path)
{
    replace_text(mErrorMapFile, path);
}

void VxTolvaTableViewCell::SetMoreButtonVisible(bool visible)
{
    if (mMoreButton == nullptr) {
        return;
    }
    moreButtonVis = visible;
    mMoreButton->SetVisible(visible);
    Relayout();
}

void VxTolvaTableViewCell::SetMoreCallback(VxTolvaMoreCallback callback, void *userData)
{
    if (mMoreButton != nullptr) {
        mMoreButton->SetCallback(callback, userData);
    }
}
