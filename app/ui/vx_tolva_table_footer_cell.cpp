/*
 * Shows a link and a notice side by side, centred as a pair in a row of fixed height. The
 * constructor fills both parts and gives them to the child list, which owns them; SetFrame then
 * measures each one and places it.
 */
#include "app/ui/vx_tolva_table_footer_cell.h"

#include <string>

#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

// Returns a copy, since GetString reuses its slots, and turns a null text into an empty one
// because std::string cannot be built from null.
std::string text_of(int id)
{
    const char *text = VxEnvironment::GetString(id);
    return text != nullptr ? text : "";
}

} // namespace

VxTolvaTableFooterCell::VxTolvaTableFooterCell(HWND window) : VxTolvaNestingView(window)
{
    mNotice = new VxTolvaTextView(window);
    mNotice->SetText(text_of(kVxTolvaFooter_NoticeText).c_str());
    mNotice->SetAlignment(1);
    mNotice->SetStyle(5);
    AddSubview(mNotice);
    mLink = new VxTolvaHyperlinkView(window);
    mLink->SetStyle(7);
    // GetString's slots alternate: both texts are copied before a third call.
    const std::string terms = text_of(kVxTolvaFooter_TermsText);
    const std::string url = text_of(kVxTolvaFooter_TermsURL);
    mLink->SetTextAndURL(terms.c_str(), url.c_str());
    AddSubview(mLink);
}

void VxTolvaTableFooterCell::SetFrame(const RECT *rect, bool force)
{
    VxTolvaView::SetFrame(rect, force);
    if (mNotice == nullptr || mLink == nullptr) {
        return;
    }
    const RECT r = mFrame;
    RECT link = {r.left, 0, r.right / 2, 0};
    mLink->GetPreferredSize(&link);
    RECT notice = {r.left, 0, r.right / 2, 0};
    mNotice->GetPreferredSize(&notice);
    const int lw = link.right - link.left;
    const int nw = notice.right - notice.left;
    const int nh = notice.bottom - notice.top;
    const int lh = mNotice->GetLineHeight();
    const int height = r.bottom - r.top;
    // In a row from 0 to 600 with a link 100 wide and a notice 200 wide, x = (600 - 320) / 2 =
    // 140: the link spans 140 to 240 and the notice 260 to 460.
    const int x = r.left + (r.right - r.left - (lw + 20 + nw)) / 2;
    // The link's height is one line of the notice's text, not its own measured height.
    RECT f = {x, r.top + (height - lh) / 2, x + lw, r.top + (height - lh) / 2 + lh};
    mLink->SetFrame(&f, true);
    f = RECT{x + lw + 20, r.top + (height - nh) / 2, x + lw + 20 + nw, r.top + (height - nh) / 2 + nh};
    mNotice->SetFrame(&f, true);
}

void VxTolvaTableFooterCell::GetPreferredSize(RECT *rect)
{
    if (rect != nullptr) {
        rect->bottom = rect->top + 30;
    }
}
