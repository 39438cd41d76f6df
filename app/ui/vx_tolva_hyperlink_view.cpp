/*
 * Turns a text view into a link: the setters keep the view's own copy of an address, and a
 * released mouse button hands that copy to the shell once its scheme has been checked.
 */
#include "app/ui/vx_tolva_hyperlink_view.h"

#include <shellapi.h>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/ui/link_address.h"

namespace
{

constexpr std::int32_t kHyperlinkStyle = 6;

} // namespace

VxTolvaHyperlinkView::VxTolvaHyperlinkView(HWND window) : VxTolvaTextView(window)
{
    mCursor = SystemCursor(IDC_HAND);
    SetStyle(kHyperlinkStyle);
}

VxTolvaHyperlinkView::~VxTolvaHyperlinkView()
{
    vkFree(mURL);
}

bool VxTolvaHyperlinkView::MouseUp(VxTolvaPoint, std::int32_t)
{
    // The address comes from package data: any other scheme (file:, a program's own) could run a program.
    if (!vkIsWebAddress(mURL)) {
        LogMessage("VxTolvaHyperlinkView::MouseUp[%p]: not a web address, not opened: %s\n", static_cast<void *>(this),
                   mURL != nullptr ? mURL : "(none)");
        return true;
    }
    // The wide shell call needs UTF-16. When the conversion gives no text nothing is opened, but
    // the answer is still true.
    const VkWideText url(mURL);
    if (url.get() != nullptr) {
        ShellExecuteW(nullptr, L"open", url.get(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return true;
}

COLORREF VxTolvaHyperlinkView::GetStyleColor()
{
    return kVxTolvaTextView_LinkColour;
}

void VxTolvaHyperlinkView::SetTextAndURL(const char *text, const char *url)
{
    SetURL(url);
    SetText(text);
}

void VxTolvaHyperlinkView::SetURL(const char *url)
{
    // The old copy goes first, so url must not be the pointer that GetURL returned.
    vkFree(mURL);
    mURL = vkDuplicateString(url);
}
