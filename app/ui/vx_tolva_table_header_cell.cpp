/*
 * Lays out a status text with an optional activity indicator in the middle of a row and a button
 * at its right. The constructor makes the three parts and the child list owns them. Changes to the
 * text or the indicator invalidate the old areas, alter the part and then call Relayout; the other
 * setters only pass their flag on.
 */
#include "app/ui/vx_tolva_table_header_cell.h"

#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_activity_indicator.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

// The offered rectangle is taken by value, so the caller's copy is untouched and the measured one
// is returned.
RECT preferred(VxTolvaView *view, RECT offered = {})
{
    view->GetPreferredSize(&offered);
    return offered;
}

} // namespace

VxTolvaTableHeaderCell::VxTolvaTableHeaderCell(HWND window) : VxTolvaNestingView(window)
{
    mText = new VxTolvaTextView(window);
    mText->SetStyle(0);
    mText->SetText("");
    mText->SetVisible(false);
    AddSubview(mText);
    mButton = new VxTolvaButtonView(window);
    mButton->SetTitle(VxEnvironment::GetString(kPackageListText_UpdateAll));
    mButton->SetOwner(this);
    AddSubview(mButton);
    mIndicator = new VxTolvaActivityIndicator(window, false);
    mIndicator->SetVisible(false);
    AddSubview(mIndicator);
}

void VxTolvaTableHeaderCell::SetFrame(const RECT *rect, bool force)
{
    VxTolvaView::SetFrame(rect, force);
    const RECT r = mFrame;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const RECT button = preferred(mButton);
    const int bw = button.right - button.left;
    const int bh = button.bottom - button.top;
    int iw = 0;
    int ih = 0;
    if (mIndicator->IsVisible()) {
        const RECT indicator = preferred(mIndicator);
        iw = indicator.right - indicator.left;
        ih = indicator.bottom - indicator.top;
    }
    // The text is framed twice: first as measured for the whole width, before its text width and
    // line height are read, and at the end in its centred place.
    RECT text = preferred(mText, RECT{0, 0, width, 0});
    mText->SetFrame(&text, false);
    const int tw = mText->GetTextWidth();
    const int lh = mText->GetLineHeight();

    RECT f = {r.right - bw - 20, r.top + (height - bh) / 2, r.right - 20, r.top + (height - bh) / 2 + bh};
    mButton->SetFrame(&f, false);
    // With width 600, text 100 and indicator 32, x = (600 - 132) / 2 = 234: the indicator spans
    // 234 to 266 and the text 271 to 371. The 5 pixel gap is not part of the centring, nor is the
    // button's width. Without the indicator iw is 0 and the text starts at 250.
    int x = (width - tw - iw) / 2;
    if (mIndicator->IsVisible()) {
        f = RECT{r.left + x, r.top + (height - ih) / 2, r.left + x + iw, r.top + (height - ih) / 2 + ih};
        mIndicator->SetFrame(&f, false);
        x += iw + 5;
    }
    f = RECT{r.left + x, r.top + (height - lh) / 2, r.left + x + tw, r.top + (height - lh) / 2 + lh};
    mText->SetFrame(&f, false);
}

void VxTolvaTableHeaderCell::GetPreferredSize(RECT *rect)
{
    if (rect == nullptr) {
        return;
    }
    int tallest = 0;
    VxTolvaView *parts[] = {mIndicator, mText, mButton};
    for (VxTolvaView *part : parts) {
        // Hidden parts add no height: a tallest visible part of 32 gives 28 + 32 = 60, and with
        // all three hidden the row is 28 high.
        if (part->IsVisible()) {
            const RECT size = preferred(part, RECT{rect->left, 0, rect->right, 0});
            if (size.bottom - size.top > tallest) {
                tallest = size.bottom - size.top;
            }
        }
    }
    rect->bottom = rect->top + 28 + tallest;
}

void VxTolvaTableHeaderCell::InvalidateTextAndIndicator()
{
    RECT frame = {};
    mText->GetFrame(&frame);
    Invalidate(&frame);
    mIndicator->GetFrame(&frame);
    Invalidate(&frame);
}

void VxTolvaTableHeaderCell::SetActivityVisible(bool visible)
{
    if (mIndicator == nullptr || mIndicator->IsVisible() == visible) {
        return;
    }
    // Comes before the change because Relayout may move both parts, and their old areas could not
    // be found from the new frames.
    InvalidateTextAndIndicator();
    mIndicator->SetVisible(visible);
    Relayout();
}

// Unlike SetActivityVisible this neither invalidates nor calls Relayout; GetPreferredSize takes
// the new state into account when it is next asked.
void VxTolvaTableHeaderCell::SetTextVisible(bool visible)
{
    if (mText != nullptr) {
        mText->SetVisible(visible);
    }
}

// An empty string clears the text, whereas null leaves the old one in place.
void VxTolvaTableHeaderCell::SetText(const char *text)
{
    if (text == nullptr || mText == nullptr) {
        return;
    }
    InvalidateTextAndIndicator();
    mText->SetText(text);
    Relayout();
}

void VxTolvaTableHeaderCell::SetButtonVisible(bool visible)
{
    if (mButton != nullptr) {
        mButton->SetVisible(visible);
    }
}

void VxTolvaTableHeaderCell::SetButtonEnabled(bool enabled)
{
    if (mButton != nullptr) {
        mButton->SetEnabled(enabled);
    }
}
