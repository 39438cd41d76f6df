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

// Until it has parts a cell shows every part but the progress view, the link and the "More" button.
constexpr std::uint16_t kFirstShownParts = 0x3F;
// The shared measuring cell lies this far above its frame's place, out of every window's sight.
constexpr LONG kMeasuringDistance = 1000000;

VxTolvaTableViewCell::VxTolvaTableViewCell(HWND window) : VxTolvaNestingView(window), mShownParts(kFirstShownParts) {}

void VxTolvaTableViewCell::MakeParts()
{
    if (HasParts() || !CanHaveParts()) {
        return;
    }
    HWND window = mWindow;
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
    for (int part = 0; part < kPartCount; ++part) {
        AddSubview(PartView(static_cast<Part>(part)));
    }
    GiveKeptStateToParts();
}

void VxTolvaTableViewCell::GiveKeptStateToParts()
{
    mTitle->SetText(mKeptTitle);
    mSubtitle->SetText(mKeptSubtitle);
    mDate->SetText(mKeptDate);
    mDescription->SetText(mKeptDescription);
    if (mButtonTitleKept) {
        mProcessButton->SetTitle(mKeptButtonTitle);
    }
    mProcessButton->SetEnabled(mKeptButtonEnabled);
    if (mKeptLinkURL != nullptr) {
        mLink->SetURL(mKeptLinkURL);
    }
    if (mKeptIconResource != 0) {
        mIcon->SetPNGResource(mKeptIconResource);
    }
    if (mKeptIconBitmap != nullptr) {
        mIcon->SetBitmap(mKeptIconBitmap);
    }
    if (mKeptMoreCallback != nullptr) {
        mMoreButton->SetCallback(mKeptMoreCallback, mKeptMoreUserData);
    }
    for (int part = 0; part < kPartCount; ++part) {
        PartView(static_cast<Part>(part))->SetVisible(IsPartShown(static_cast<Part>(part)));
    }
    char **texts[] = {&mKeptTitle, &mKeptSubtitle, &mKeptDate, &mKeptDescription, &mKeptButtonTitle, &mKeptLinkURL};
    for (char **text : texts) {
        vkFreeString(*text);
        *text = nullptr;
    }
}

void VxTolvaTableViewCell::MakePartsInFrame()
{
    if (HasParts() || !CanHaveParts()) {
        return;
    }
    MakeParts();
    if (!IsRectEmpty(&mFrame)) {
        Relayout();
    }
}

VxTolvaView *VxTolvaTableViewCell::PartView(Part part) const
{
    VxTolvaView *const parts[kPartCount] = {mTitle,         mSubtitle, mDate, mDescription, mIcon,
                                            mProcessButton, mProgress, mLink, mMoreButton};
    return parts[part];
}

void VxTolvaTableViewCell::ShowPart(Part part, bool shown)
{
    const auto bit = static_cast<std::uint16_t>(1u << part);
    mShownParts = static_cast<std::uint16_t>(shown ? mShownParts | bit : mShownParts & ~bit);
    mMeasuredWidth = -1;
    if (HasParts()) {
        PartView(part)->SetVisible(shown);
    }
}

void VxTolvaTableViewCell::KeepText(char *&kept, const char *text)
{
    replace_text(kept, text);
    mMeasuredWidth = -1;
}

VxTolvaTableViewCell::~VxTolvaTableViewCell()
{
    char *texts[] = {mPackageName,  mPackagePath,    mLaunchTarget, mLaunchArgs,   mProgressLog,    mErrorMapFile,
                     mBundlePartName, mDeltaName,    mSavedButtonTitle, mKeptTitle, mKeptSubtitle, mKeptDate,
                     mKeptDescription, mKeptButtonTitle, mKeptLinkURL};
    for (char *text : texts) {
        vkFreeString(text);
    }
}

std::int32_t VxTolvaTableViewCell::HandleKey(const ViewEvent *event, std::uint8_t * /*handled*/)
{
    if (!mCancelAllowed || event == nullptr || !CanHaveParts()) {
        return 0;
    }
    MakePartsInFrame();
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

std::int32_t VxTolvaTableViewCell::HandleMouse(const ViewEvent *event)
{
    MakePartsInFrame();
    return VxTolvaNestingView::HandleMouse(event);
}

void VxTolvaTableViewCell::Draw(bool force)
{
    if (!IsVisible() || GetPaintDC() == nullptr) {
        return;
    }
    if (force || IsOnScreen(GetPaintDC())) {
        MakePartsInFrame();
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
    if (mWindow == nullptr || rect == nullptr) {
        return;
    }
    if (!HasParts()) {
        SetFrameWithoutParts(*rect, force);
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

void VxTolvaTableViewCell::SetFrameWithoutParts(const RECT &rect, bool force)
{
    if (EqualRect(&rect, &mFrame) && !mRelayout) {
        return;
    }
    const int width = width_of(rect);
    const int height = height_of(rect);
    if (mRelayout || width != mMeasuredWidth || height != mMeasuredRectHeight) {
        VxTolvaTableViewCell &measuring = MeasuringCell();
        RECT distant = rect;
        OffsetRect(&distant, 0, -distant.bottom - kMeasuringDistance);
        measuring.mRelayout = true;
        measuring.SetFrame(&distant, false);
        measuring.mRelayout = false;
        mMeasuredWidth = width;
        mMeasuredRectHeight = height;
        mMeasuredHeight = height_of(measuring.mFrame);
    }
    VxTolvaView::SetFrame(&rect, force);
    mFrame.bottom = mFrame.top + mMeasuredHeight;
    if (FrameMeetsClientArea()) {
        MakeParts();
        const bool relayout = mRelayout;
        mRelayout = true;
        SetFrame(&rect, force);
        mRelayout = relayout;
    }
}

VxTolvaTableViewCell &VxTolvaTableViewCell::MeasuringCell()
{
    // Never deleted: it is in no view tree and must outlive every cell it measures for.
    static VxTolvaTableViewCell *const shared = [](HWND window) {
        auto *cell = new VxTolvaTableViewCell(window);
        cell->MakeParts();
        return cell;
    }(mWindow);
    shared->mTitle->SetText(mKeptTitle);
    shared->mDescription->SetText(mKeptDescription);
    shared->mProcessButton->SetTitle(mButtonTitleKept ? mKeptButtonTitle
                                                      : VxEnvironment::GetString(kVxTolvaCell_UpdateText));
    shared->moreButtonVis = moreButtonVis;
    // Only a change is given: a part's visibility invalidates its frame.
    for (Part part : {kProgress, kLink}) {
        if (shared->PartView(part)->IsVisible() != IsPartShown(part)) {
            shared->PartView(part)->SetVisible(IsPartShown(part));
        }
    }
    return *shared;
}

void VxTolvaTableViewCell::ApplyPartFlags()
{
    ShowPart(kTitle, mTitleVisible);
    ShowPart(kDate, mDateVisible);
    ShowPart(kIcon, mIconVisible);
    ShowPart(kProcessButton, processButtonVis);
    ShowPart(kMore, moreButtonVis);
    ShowPart(kProgress, mProgressVisible);
    ShowPart(kLink, mLinkVisible);
}

void VxTolvaTableViewCell::SetVisible(bool visible)
{
    VxTolvaNestingView::SetVisible(visible);
    mShownParts = visible ? (1u << kPartCount) - 1 : 0;
    mMeasuredWidth = -1;
    if (visible) {
        ApplyPartFlags();
    }
}

void VxTolvaTableViewCell::GetPreferredSize(RECT *rect)
{
    if (rect == nullptr || !CanHaveParts()) {
        return;
    }
    if (!HasParts()) {
        MeasuringCell().GetPreferredSize(rect);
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
               CanHaveParts() ? static_cast<int>(IsPartShown(kMore)) : 0, static_cast<int>(mFrame.left),
               static_cast<int>(mFrame.top), width_of(mFrame), height_of(mFrame),
               CanHaveParts() ? static_cast<int>(IsPartShown(kProcessButton)) : 0);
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
    ShowPart(kTitle, mTitleVisible);
    ShowPart(kDate, mDateVisible);
    ShowPart(kIcon, mIconVisible);
}

void VxTolvaTableViewCell::SetTitle(const char *text)
{
    if (mTitle != nullptr) {
        mTitle->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptTitle, text);
    }
}

const char *VxTolvaTableViewCell::GetTitle() const
{
    return mTitle != nullptr ? mTitle->GetText() : mKeptTitle;
}

void VxTolvaTableViewCell::SetSubtitle(const char *text)
{
    if (mSubtitle != nullptr) {
        mSubtitle->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptSubtitle, text);
    }
}

void VxTolvaTableViewCell::SetDateText(const char *text)
{
    if (mDate != nullptr) {
        mDate->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptDate, text);
    }
}

void VxTolvaTableViewCell::SetDescription(const char *text)
{
    if (mDescription != nullptr) {
        mDescription->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptDescription, text);
    }
}

void VxTolvaTableViewCell::SetReleaseNotesURL(const char *url)
{
    if (!CanHaveParts()) {
        return;
    }
    if (url != nullptr && mLink != nullptr) {
        mLink->SetURL(url);
    } else if (url != nullptr) {
        KeepText(mKeptLinkURL, url);
    }
    mLinkVisible = url != nullptr;
    ShowPart(kLink, mLinkVisible);
}

void VxTolvaTableViewCell::SetLaunchTarget(const char *target, const char *arguments)
{
    replace_text(mLaunchTarget, target);
    replace_text(mLaunchArgs, arguments);
}

void VxTolvaTableViewCell::SetProcessButtonVisible(bool visible)
{
    processButtonVis = visible;
    ShowPart(kProcessButton, visible);
}

void VxTolvaTableViewCell::SetProcessButtonTitle(const char *title)
{
    if (mProcessButton != nullptr) {
        mProcessButton->SetTitle(title);
        FitProcessButton();
    } else if (CanHaveParts()) {
        KeepText(mKeptButtonTitle, title);
        mButtonTitleKept = true;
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
    } else {
        mKeptButtonEnabled = enabled;
    }
}

int VxTolvaTableViewCell::AddProcessMenuItem(const char *text, int commandId)
{
    MakePartsInFrame();
    if (mProcessButton == nullptr) {
        return 0;
    }
    const int added = mProcessButton->AddMenuItem(text, commandId);
    FitProcessButton();
    return added;
}

int VxTolvaTableViewCell::EnableProcessMenuItem(bool enabled, int commandId)
{
    if (mProcessButton == nullptr) {
        // Only a cell with parts has a menu: its answer without one.
        return CanHaveParts() ? commandId : 0;
    }
    return mProcessButton->EnableMenuItem(enabled, commandId);
}

void VxTolvaTableViewCell::SetProgressVisible(bool visible)
{
    if (!mProgressVisible && visible && CanHaveParts()) {
        RECT description = mDescription != nullptr ? frame_of(mDescription) : mFrame;
        Invalidate(&description);
    }
    mProgressVisible = visible;
    if (IsVisible()) {
        ShowPart(kProgress, visible);
    }
}

bool VxTolvaTableViewCell::IsProgressVisible() const
{
    return mProgress != nullptr ? mProgress->IsVisible() : CanHaveParts() && IsPartShown(kProgress);
}

void VxTolvaTableViewCell::SetActivityVisible(bool visible)
{
    MakePartsInFrame();
    if (mProgress != nullptr) {
        mProgress->SetActivityVisible(visible);
    }
}

void VxTolvaTableViewCell::SetProgress(float fraction, std::int64_t total)
{
    MakePartsInFrame();
    if (mProgress != nullptr) {
        mProgress->SetProgress(fraction, total);
    }
}

void VxTolvaTableViewCell::SetProgressText(const char *text)
{
    MakePartsInFrame();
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
    MakePartsInFrame();
    if (mIcon != nullptr) {
        mIcon->SetPNGFile(path);
    }
}

int VxTolvaTableViewCell::SetIconResource(int resourceId)
{
    if (mIcon != nullptr) {
        return mIcon->SetPNGResource(resourceId);
    }
    if (!CanHaveParts()) {
        return 0;
    }
    mKeptIconResource = resourceId;
    mKeptIconBitmap = nullptr;
    return VxTolvaImageView::PNGResourceResult(resourceId);
}

void VxTolvaTableViewCell::SetIconBitmap(HBITMAP bitmap)
{
    if (mIcon != nullptr) {
        mIcon->SetBitmap(bitmap);
    } else if (CanHaveParts() && bitmap != nullptr) {
        // A resource's picture shown before stays under the bitmap, unseen: it is kept only without one.
        mKeptIconResource = 0;
        mKeptIconBitmap = bitmap;
    }
}

HBITMAP VxTolvaTableViewCell::GetIconBitmap() const
{
    return mIcon != nullptr ? mIcon->GetBitmap() : mKeptIconBitmap;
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
    if (!CanHaveParts()) {
        return;
    }
    moreButtonVis = visible;
    ShowPart(kMore, visible);
    Relayout();
}

void VxTolvaTableViewCell::SetMoreCallback(VxTolvaMoreCallback callback, void *userData)
{
    if (mMoreButton != nullptr) {
        mMoreButton->SetCallback(callback, userData);
    } else if (CanHaveParts()) {
        mKeptMoreCallback = callback;
        mKeptMoreUserData = userData;
    }
}
