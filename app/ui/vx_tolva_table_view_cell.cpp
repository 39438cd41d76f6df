/*
 * Lays out one table row with its icon, texts, process button, progress, link and "More" button,
 * and makes those child views only when they are needed. Until then setters store their values in
 * the mKept fields, and the row's height comes from one shared measuring cell. A paint, mouse or
 * key input, a frame that meets the client area or a setter that needs a real view makes the
 * parts, and GiveKeptStateToParts hands the stored values over. From then on the parts hold that
 * state, which is why so many methods branch on HasParts. SetFrame may leave the cell taller than
 * asked, so callers read the frame back.
 */
#include "app/ui/vx_tolva_table_view_cell.h"

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_text_button.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

// One of the cell's own texts (its button's first title, the link's, "More", "Cancel"), in a buffer of
// the caller's. The parts are made when first needed, inside whatever setter needs them: GetString's two
// slots would then be taken from under a caller that still holds a text of its own in one (the text of a
// menu item, a progress text).
class OwnText
{
  public:
    // When no string is found mText remains the empty string it started as, so get() does not
    // return null.
    explicit OwnText(int id)
    {
        wchar_t wide[kSize] = {};
        if (VxEnvironment::GetStringW(id, wide, sizeof(wide)) > 0) {
            vkUTF16ToUTF8Buffer(wide, mText, kSize);
        }
    }
    // Points into the object: the text of a temporary OwnText lasts only to the end of the full
    // expression that made it.
    const char *get() const { return mText; }

  private:
    static constexpr std::size_t kSize = 256;
    char mText[kSize] = {};
};

// The old copy is freed before the new one is made, so text must not point into field.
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

constexpr int kIconSize = 32;

// The width offered to the title and the date when they are measured.
RECT name_column_offer()
{
    return RECT{0, 0, 200, 0};
}

// The room offered to the subtitle, the description and the link when they are measured, in a cell
// whose right edge is right: the text column, up to the parts right of it (rightParts wide) and their
// 40-pixel gap.
RECT text_column_offer(int right, int rightParts)
{
    // With the right edge at 900 and a button of 100 the offer runs from 292 to 760, which is 468
    // wide. The left edge of 292 equals x2 in SetFrame for a cell that starts at 0.
    return RECT{kIconSize + 260, 0, right - rightParts - 40, 0};
}

// A cell's bottom, offered bottom: it grows to hold the description and, when shown, the link below
// it, each with 14 pixels after it.
int grown_bottom(int bottom, int descriptionBottom, bool linkShown, int linkH)
{
    // Offered 110, a description ending at 120 gives 134; a link 16 high then ends at 150 and
    // gives 164. A description ending at 100 leaves 110 as it is, since the 14 pixels are added
    // only on growth.
    if (descriptionBottom > bottom) {
        bottom = descriptionBottom + 14;
    }
    const int linkBottom = descriptionBottom + 14 + linkH;
    if (linkShown && linkBottom > bottom) {
        bottom = linkBottom + 14;
    }
    return bottom;
}

} // namespace

// Until it has parts a cell shows every part but the progress view, the link and the "More" button.
constexpr std::uint16_t kFirstShownParts = 0x3F;

VxTolvaTableViewCell::VxTolvaTableViewCell(HWND window) : VxTolvaNestingView(window), mShownParts(kFirstShownParts) {}

// Does nothing when the parts exist or the cell cannot have them, so callers test HasParts
// afterwards. The kept state goes in last: it needs all the parts to be there, and it replaces the
// default button title and the visibility set here.
void VxTolvaTableViewCell::MakeParts()
{
    if (HasParts() || !CanHaveParts()) {
        return;
    }
    HWND window = mWindow;
    mParts = std::make_unique<Parts>();
    mParts->title = new VxTolvaTextView(window);
    mParts->title->SetStyle(3);
    mParts->subtitle = new VxTolvaTextView(window);
    mParts->subtitle->SetStyle(2);
    mParts->date = new VxTolvaTextView(window);
    mParts->date->SetStyle(4);
    mParts->description = new VxTolvaTextView(window);
    mParts->description->SetStyle(4);
    mParts->icon = new VxTolvaImageView(window);
    mParts->processButton = new VxTolvaButtonView(window);
    mParts->processButton->SetTitle(OwnText(kPackageListText_Update).get());
    mParts->processButton->SetOwner(this);
    mParts->progress = new VxTolvaLinearProgressView(window);
    mParts->progress->SetVisible(false);
    mParts->link = new VxTolvaHyperlinkView(window);
    mParts->link->SetText(OwnText(kVxTolvaCell_ReleaseNotesText).get());
    mParts->link->SetVisible(false);
    mParts->moreButton = new VxTolvaTextButton(window);
    mParts->moreButton->SetText(OwnText(kVxTolvaCell_MoreText).get());
    mParts->moreButton->SetVisible(false);
    for (int part = 0; part < kPartCount; ++part) {
        AddSubview(PartView(static_cast<Part>(part)));
    }
    GiveKeptStateToParts();
}

void VxTolvaTableViewCell::GiveKeptStateToParts()
{
    mParts->title->SetText(mKeptTitle);
    mParts->subtitle->SetText(mKeptSubtitle);
    mParts->date->SetText(mKeptDate);
    mParts->description->SetText(mKeptDescription);
    // The flag tells a title that was set, even to null, from one that never was; in the second
    // case the button keeps the default title from MakeParts.
    if (mButtonTitleKept) {
        mParts->processButton->SetTitle(mKeptButtonTitle);
    }
    mParts->processButton->SetEnabled(mKeptButtonEnabled);
    if (mKeptLinkURL != nullptr) {
        mParts->link->SetURL(mKeptLinkURL);
    }
    // At most one of the two icon sources is set, because SetIconResource and SetIconBitmap each
    // clear the other's field.
    if (mKeptIconResource != 0) {
        mParts->icon->SetPNGResource(mKeptIconResource);
    }
    if (mKeptIconBitmap != nullptr) {
        mParts->icon->SetBitmap(mKeptIconBitmap);
    }
    if (mKeptMoreCallback != nullptr) {
        mParts->moreButton->SetCallback(mKeptMoreCallback, mKeptMoreUserData);
    }
    for (int part = 0; part < kPartCount; ++part) {
        PartView(static_cast<Part>(part))->SetVisible(IsPartShown(static_cast<Part>(part)));
    }
    // The parts hold these texts from now on. The fields are set to null as well, because the
    // destructor frees them once more.
    char **texts[] = {&mKeptTitle, &mKeptSubtitle, &mKeptDate, &mKeptDescription, &mKeptButtonTitle, &mKeptLinkURL};
    for (char **text : texts) {
        vkFreeString(*text);
        *text = nullptr;
    }
}

// MakeParts alone leaves the new views without places. If the cell already has a frame, Relayout
// puts them there; with an empty frame they wait for the next SetFrame.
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
    if (!HasParts()) {
        return nullptr;
    }
    const Parts &p = *mParts;
    // The order must follow the values of Part, which index this array and also choose the bits in
    // mShownParts.
    VxTolvaView *const parts[kPartCount] = {p.title,         p.subtitle, p.date, p.description, p.icon,
                                            p.processButton, p.progress, p.link, p.moreButton};
    return parts[part];
}

void VxTolvaTableViewCell::ShowPart(Part part, bool shown)
{
    const auto bit = static_cast<std::uint16_t>(1u << part);
    mShownParts = static_cast<std::uint16_t>(shown ? mShownParts | bit : mShownParts & ~bit);
    // -1 is no valid width, so SetFrameWithoutParts measures again instead of using its stored
    // height.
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
    // A new text field owned by the cell has to be added to this list, or its last copy leaks.
    char *texts[] = {mPackageName,  mPackagePath,    mLaunchTarget,    mLaunchArgs,       mProgressLog,
                     mErrorMapFile, mBundlePartName, mDeltaName,       mSavedButtonTitle, mKeptTitle,
                     mKeptSubtitle, mKeptDate,       mKeptDescription, mKeptButtonTitle,  mKeptLinkURL};
    for (char *text : texts) {
        vkFreeString(text);
    }
}

// While Control is held on a cell that allows it, the button reads "Cancel" and is enabled; its
// former title and state are saved for EndControlHeld. Holding a key down sends repeated
// key-downs, and mControlHeld keeps them from saving "Cancel" as the former title.
std::int32_t VxTolvaTableViewCell::HandleKey(const ViewEvent *event, std::uint8_t * /*handled*/)
{
    if (!mCancelAllowed || event == nullptr || !CanHaveParts()) {
        return 0;
    }
    MakePartsInFrame();
    if (!mControlHeld && event->type == kVxTolvaView_KeyDown && (event->modifiers & kVxTolvaView_ControlKey) != 0) {
        replace_text(mSavedButtonTitle, mParts->processButton->GetTitle());
        mSavedButtonEnabled = mParts->processButton->IsEnabled();
        mParts->processButton->SetTitle(OwnText(kVxTolvaCell_CancelText).get());
        FitProcessButton();
        mParts->processButton->SetEnabled(true);
        mControlHeld = true;
    } else if (mControlHeld && event->type == kVxTolvaView_KeyUp) {
        // Any key-up ends the state, whichever key was let go.
        EndControlHeld();
    }
    return 0;
}

// The setters of the button's title and enabled state call this first. Otherwise the saved values,
// put back at the key-up, would overwrite what they had just set.
void VxTolvaTableViewCell::EndControlHeld()
{
    if (!mControlHeld || !HasParts()) {
        return;
    }
    mControlHeld = false;
    mParts->processButton->SetEnabled(mSavedButtonEnabled);
    if (mSavedButtonTitle != nullptr) {
        mParts->processButton->SetTitle(mSavedButtonTitle);
        vkFreeString(mSavedButtonTitle);
        mSavedButtonTitle = nullptr;
        FitProcessButton();
    }
}

void VxTolvaTableViewCell::SetCancelAllowed(bool allowed)
{
    mCancelAllowed = allowed;
    // HandleKey returns early once cancelling is not allowed, so it would miss the key-up; the
    // button is put back here instead.
    if (!allowed) {
        EndControlHeld();
    }
}

std::int32_t VxTolvaTableViewCell::HandleNotification(const ViewEvent *event)
{
    return HasParts() ? mParts->processButton->HandleNotification(event) : 13;
}

std::int32_t VxTolvaTableViewCell::HandleMouse(const ViewEvent *event)
{
    // The parts are the children that take the event, so they have to exist before it is passed
    // on.
    MakePartsInFrame();
    return VxTolvaNestingView::HandleMouse(event);
}

void VxTolvaTableViewCell::Draw(bool force)
{
    if (!IsVisible() || GetPaintDC() == nullptr) {
        return;
    }
    // A cell off the screen stops here unless the draw is forced, so its parts stay unmade.
    if (force || IsOnScreen(GetPaintDC())) {
        MakePartsInFrame();
        VxTolvaNestingView::Draw(force);
    }
}

// mRelayout takes SetFrame past its test for an unchanged rectangle and has the parts measured
// again. A copy is passed because SetFrame still reads its argument after mFrame has been written.
// The offered height is the one already grown, so this can lengthen a cell but not shorten it; the
// table's RepositionRows offers the original height.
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
    // Text wraps differently only at another width, so a plain move takes the sizes from the
    // parts' present frames and measures nothing, which keeps scrolling cheap.
    const bool measure = mRelayout || width_of(*rect) != width_of(mFrame);
    VxTolvaView::SetFrame(rect, force);
    // The cell grows R when its description or link needs more room; the caller reads the grown frame.
    RECT R = *rect;
    const int L = R.left;
    const int T = R.top;
    const int W = R.right;
    // The "More" button needs a wider gap between the text column and the process button, and its
    // own frame below is worked out from the same gap.
    const int gap = moreButtonVis ? 80 : 40;

    const int iconW = kIconSize;
    const int iconH = kIconSize;
    RECT button = measure ? measured(mParts->processButton, RECT{}) : frame_of(mParts->processButton);
    const int bw = width_of(button);
    const int bh = height_of(button);
    const int titleH = height_of(measure ? measured(mParts->title, name_column_offer()) : frame_of(mParts->title));
    const int dateH = height_of(measure ? measured(mParts->date, name_column_offer()) : frame_of(mParts->date));
    const int subtitleW =
        width_of(measure ? measured(mParts->subtitle, text_column_offer(W, bw)) : frame_of(mParts->subtitle));
    const RECT progress = measure ? measured(mParts->progress, RECT{}) : frame_of(mParts->progress);
    const int pw = width_of(progress);
    const int ph = height_of(progress);
    // A hidden progress view takes no width from the description, although it is still placed with
    // its full size further down.
    const int pv = mParts->progress->IsVisible() ? pw : 0;
    const int descH = height_of(measure ? measured(mParts->description, text_column_offer(W, pv + bw))
                                        : frame_of(mParts->description));
    int linkW = 0;
    int linkH = 0;
    if (mParts->link->IsVisible()) {
        const RECT link = measure ? measured(mParts->link, text_column_offer(W, bw)) : frame_of(mParts->link);
        linkW = width_of(link);
        linkH = height_of(link);
    }
    const int moreW = measure ? mParts->moreButton->GetTextWidth() : width_of(frame_of(mParts->moreButton));
    const int moreH = measure ? mParts->moreButton->GetLineHeight() : height_of(frame_of(mParts->moreButton));

    // In a cell at 0, 0 the icon spans 20 to 52, x1 is 72 and x2 is 292; a title 20 high puts y2
    // at 14 + 20 + 14 = 48.
    const int x1 = L + iconW + 40;
    const int x2 = x1 + 220;
    const int y2 = T + 14 + titleH + 14;
    const int descriptionBottom = y2 + descH;
    RECT f = {L + 20, T + 14, L + 20 + iconW, T + 14 + iconH};
    mParts->icon->SetFrame(&f, false);
    f = RECT{x1, T + 14, x1 + 200, T + 14 + titleH};
    mParts->title->SetFrame(&f, false);
    f = RECT{x1, y2, x1 + 200, y2 + dateH};
    // R.bottom is still the offered bottom here, so a date that reaches it is cut even if the
    // description makes the cell grow afterwards.
    if (f.bottom >= R.bottom) {
        f.bottom = R.bottom - 14;
    }
    mParts->date->SetFrame(&f, false);
    RECT description = {x2, y2, W - pv - gap - bw, descriptionBottom};
    mParts->description->SetFrame(&description, false);
    if (mParts->link->IsVisible()) {
        f = RECT{x2, descriptionBottom + 14, x2 + linkW, descriptionBottom + 14 + linkH};
        mParts->link->SetFrame(&f, false);
    }
    R.bottom = grown_bottom(R.bottom, descriptionBottom, mParts->link->IsVisible(), linkH);
    // Written straight into mFrame, so that GetFrame returns the grown height the table needs for
    // the row below.
    mFrame.bottom = R.bottom;
    f = RECT{x2, T + 14, x2 + subtitleW, T + 38};
    mParts->subtitle->SetFrame(&f, false);
    // Worked out after the growth, so the button sits in the middle of the final height: 134 high
    // with a button of 30 gives c = 52. The progress view and the "More" button follow from it.
    const int c = (R.bottom - R.top - bh) / 2;
    f = RECT{W - bw - 20, T + c, W - 20, T + c + bh};
    mParts->processButton->SetFrame(&f, false);
    f = RECT{W - bw - 30 - pw, T + c + 4, W - bw - 30, T + c + 4 + ph};
    mParts->progress->SetFrame(&f, false);
    f = RECT{W - gap - bw + 20, T + c + bh + 2, W - gap - bw + 20 + moreW, T + c + bh + 2 + moreH};
    mParts->moreButton->SetFrame(&f, false);
}

// Gives the cell its frame and its grown height without making parts, so a row out of sight costs
// one measurement and not nine views.
void VxTolvaTableViewCell::SetFrameWithoutParts(const RECT &rect, bool force)
{
    if (EqualRect(&rect, &mFrame) && !mRelayout) {
        return;
    }
    const int width = width_of(rect);
    const int height = height_of(rect);
    // The stored height belongs to one offered width and height. A row that only moves reuses it,
    // while a changed text or part has set mMeasuredWidth to -1.
    if (mRelayout || width != mMeasuredWidth || height != mMeasuredRectHeight) {
        mMeasuredHeight = MeasuringCell().MeasuredHeight(rect);
        mMeasuredWidth = width;
        mMeasuredRectHeight = height;
    }
    VxTolvaView::SetFrame(&rect, force);
    mFrame.bottom = mFrame.top + mMeasuredHeight;
    if (FrameMeetsClientArea()) {
        MakeParts();
        const bool relayout = mRelayout;
        // mFrame may equal rect by now, and SetFrame would then return before placing the new
        // parts. The former value is put back afterwards because this can run inside Relayout.
        mRelayout = true;
        SetFrame(&rect, force);
        mRelayout = relayout;
    }
}

// SetFrame's growth alone, from the measured parts it depends on.
int VxTolvaTableViewCell::MeasuredHeight(const RECT &rect)
{
    // These sums must stay the same as in SetFrame. If they differed, a row scrolled into sight
    // would change its height as its parts are made, and MoveRows would have to give up and leave
    // all rows to RepositionRows.
    const int W = rect.right;
    const int bw = width_of(measured(mParts->processButton, RECT{}));
    const int titleH = height_of(measured(mParts->title, name_column_offer()));
    const int pv = mParts->progress->IsVisible() ? width_of(measured(mParts->progress, RECT{})) : 0;
    const int descH = height_of(measured(mParts->description, text_column_offer(W, pv + bw)));
    const int descriptionBottom = rect.top + 14 + titleH + 14 + descH;
    const bool linkShown = mParts->link->IsVisible();
    const int linkH = linkShown ? height_of(measured(mParts->link, text_column_offer(W, bw))) : 0;
    return grown_bottom(rect.bottom, descriptionBottom, linkShown, linkH) - rect.top;
}

VxTolvaTableViewCell &VxTolvaTableViewCell::MeasuringCell()
{
    // Never deleted: it is in no view tree and must outlive every cell it measures for.
    static VxTolvaTableViewCell *const shared = [](HWND window) {
        auto *cell = new VxTolvaTableViewCell(window);
        cell->MakeParts();
        return cell;
    }(mWindow);
    // Only what the height depends on is handed over: title, description, button title, the gap
    // flag and whether progress and link are shown. The next call overwrites it with another
    // cell's values, so the result has to be used at once.
    shared->mParts->title->SetText(mKeptTitle);
    shared->mParts->description->SetText(mKeptDescription);
    shared->mParts->processButton->SetTitle(mButtonTitleKept ? mKeptButtonTitle
                                                             : OwnText(kPackageListText_Update).get());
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
    // Showing sets the bits of all parts, and ApplyPartFlags then takes away those whose own flag
    // is off. Subtitle and description have no flag, so they come back with the cell.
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
        // The shared cell has parts of its own, so this call does not come back here.
        MeasuringCell().GetPreferredSize(rect);
        return;
    }
    const int bw = width_of(measured(mParts->processButton, RECT{}));
    int d = height_of(measured(mParts->description, RECT{292, 0, rect->right - bw - 40, 0})) + 52;
    if (mParts->link->IsVisible()) {
        d += height_of(measured(mParts->link, RECT{292, 0, rect->right - bw - 40, 0})) + 14;
    }
    // Only the bottom is written; rect->right is read as the offered width. A description of 40
    // gives 92 and so the least height of 110, one of 80 gives 132, and a link 16 high makes that
    // 162.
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
    // Null leaves the former name in place.
    if (name == nullptr) {
        return;
    }
    replace_text(mBundlePartName, name);
    // Passing the present state changes nothing for the cell itself but sets the visibility of its
    // parts anew from their flags.
    SetVisible(IsVisible());
}

void VxTolvaTableViewCell::SetBundleSubRow(bool subRow)
{
    mBundleSubRow = subRow;
    // The flags are stored as well as applied, because SetVisible resets all shown parts and then
    // goes by the flags.
    mTitleVisible = !subRow;
    mDateVisible = !subRow;
    mIconVisible = !subRow;
    ShowPart(kTitle, mTitleVisible);
    ShowPart(kDate, mDateVisible);
    ShowPart(kIcon, mIconVisible);
}

void VxTolvaTableViewCell::SetTitle(const char *text)
{
    // With parts the text goes straight to its view, and this setter starts no new layout. Without
    // them KeepText stores a copy and voids the measured height. The other text setters below work
    // the same way.
    if (HasParts()) {
        mParts->title->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptTitle, text);
    }
}

const char *VxTolvaTableViewCell::GetTitle() const
{
    // Before the parts exist this is the kept copy, which the next SetTitle or the making of the
    // parts frees, so the pointer should not be held across such calls.
    return HasParts() ? mParts->title->GetText() : mKeptTitle;
}

void VxTolvaTableViewCell::SetSubtitle(const char *text)
{
    if (HasParts()) {
        mParts->subtitle->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptSubtitle, text);
    }
}

void VxTolvaTableViewCell::SetDateText(const char *text)
{
    if (HasParts()) {
        mParts->date->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptDate, text);
    }
}

void VxTolvaTableViewCell::SetDescription(const char *text)
{
    if (HasParts()) {
        mParts->description->SetText(text);
    } else if (CanHaveParts()) {
        KeepText(mKeptDescription, text);
    }
}

void VxTolvaTableViewCell::SetReleaseNotesURL(const char *url)
{
    if (!CanHaveParts()) {
        return;
    }
    // A null URL only hides the link; the URL set before stays where it was.
    if (url != nullptr && HasParts()) {
        mParts->link->SetURL(url);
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
    EndControlHeld();
    if (HasParts()) {
        mParts->processButton->SetTitle(title);
        FitProcessButton();
    } else if (CanHaveParts()) {
        KeepText(mKeptButtonTitle, title);
        mButtonTitleKept = true;
    }
}

void VxTolvaTableViewCell::FitProcessButton()
{
    if (!HasParts() || !HasParts() || IsRectEmpty(&mFrame)) {
        return;
    }
    // The text column ends where the button begins, so a new button width can change how the
    // description wraps and how tall the cell is. At the same width the present layout still
    // holds.
    if (width_of(measured(mParts->processButton, RECT{})) != width_of(frame_of(mParts->processButton))) {
        Relayout();
    }
}

void VxTolvaTableViewCell::SetProcessButtonEnabled(bool enabled)
{
    EndControlHeld();
    if (HasParts()) {
        mParts->processButton->SetEnabled(enabled);
    } else {
        mKeptButtonEnabled = enabled;
    }
}

int VxTolvaTableViewCell::AddProcessMenuItem(const char *text, int commandId)
{
    // Menu items have no kept form, so the parts are made at once, even for a cell out of sight.
    // The activity, progress, progress text and icon file setters do the same.
    MakePartsInFrame();
    if (!HasParts()) {
        return 0;
    }
    const int added = mParts->processButton->AddMenuItem(text, commandId);
    FitProcessButton();
    return added;
}

int VxTolvaTableViewCell::EnableProcessMenuItem(bool enabled, int commandId)
{
    MakePartsInFrame();
    if (!HasParts()) {
        return 0;
    }
    return mParts->processButton->EnableMenuItem(enabled, commandId);
}

void VxTolvaTableViewCell::SetProgressVisible(bool visible)
{
    if (!mProgressVisible && visible && CanHaveParts()) {
        // The progress view takes its room from the description, so that area is repainted.
        // Without parts there is no such frame yet, and the whole cell is taken.
        RECT description = HasParts() ? frame_of(mParts->description) : mFrame;
        Invalidate(&description);
    }
    mProgressVisible = visible;
    // On a hidden cell only the flag is stored, since showing the part now would put it on display
    // in a row that takes no room. ApplyPartFlags shows it once the cell is visible again.
    if (IsVisible()) {
        ShowPart(kProgress, visible);
    }
}

bool VxTolvaTableViewCell::IsProgressVisible() const
{
    return HasParts() ? mParts->progress->IsVisible() : CanHaveParts() && IsPartShown(kProgress);
}

void VxTolvaTableViewCell::SetActivityVisible(bool visible)
{
    MakePartsInFrame();
    if (HasParts()) {
        mParts->progress->SetActivityVisible(visible);
    }
}

void VxTolvaTableViewCell::SetProgress(float fraction, std::int64_t total)
{
    MakePartsInFrame();
    if (HasParts()) {
        mParts->progress->SetProgress(fraction, total);
    }
}

void VxTolvaTableViewCell::SetProgressText(const char *text)
{
    MakePartsInFrame();
    if (!HasParts()) {
        return;
    }
    mParts->progress->SetText(text);
    RECT inner = mFrame;
    // Negative amounts shrink the rectangle: 0 to 110 becomes 6 to 104, which leaves the table's
    // lines along the row edges out of the repaint.
    InflateRect(&inner, -6, -6);
    Invalidate(&inner);
}

void VxTolvaTableViewCell::SetIconFile(const char *path)
{
    MakePartsInFrame();
    if (HasParts()) {
        mParts->icon->SetPNGFile(path);
    }
}

int VxTolvaTableViewCell::SetIconResource(int resourceId)
{
    if (HasParts()) {
        return mParts->icon->SetPNGResource(resourceId);
    }
    if (!CanHaveParts()) {
        return 0;
    }
    mKeptIconResource = resourceId;
    // GiveKeptStateToParts sets the bitmap after the resource, so an older one left here would
    // replace the picture just chosen.
    mKeptIconBitmap = nullptr;
    return VxTolvaImageView::PNGResourceResult(resourceId);
}

void VxTolvaTableViewCell::SetIconBitmap(HBITMAP bitmap)
{
    if (HasParts()) {
        mParts->icon->SetBitmap(bitmap);
    } else if (CanHaveParts() && bitmap != nullptr) {
        // A resource's picture shown before stays under the bitmap, unseen: it is kept only without one.
        mKeptIconResource = 0;
        // Only the handle is stored, so the bitmap has to stay valid at least until the parts are
        // made. A null bitmap is ignored before that and leaves the former icon.
        mKeptIconBitmap = bitmap;
    }
}

HBITMAP VxTolvaTableViewCell::GetIconBitmap() const
{
    return HasParts() ? mParts->icon->GetBitmap() : mKeptIconBitmap;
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
    // Showing the button alone is not enough: moreButtonVis widens the gap beside the text column,
    // so the description may wrap differently and the cell may grow. The flag must be set before
    // this call.
    Relayout();
}

void VxTolvaTableViewCell::SetMoreCallback(VxTolvaMoreCallback callback, void *userData)
{
    if (HasParts()) {
        mParts->moreButton->SetCallback(callback, userData);
    } else if (CanHaveParts()) {
        // Kept as a pair; GiveKeptStateToParts passes them on only when the callback is not null.
        mKeptMoreCallback = callback;
        mKeptMoreUserData = userData;
    }
}
