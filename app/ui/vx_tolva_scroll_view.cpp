/*
 * Scrolls one content view, the first child, by shifting its frame behind the view's own frame,
 * next to a Windows scroll bar control. SetFrame places the content, creates or moves the bar and
 * then sets the range; the scroll keys, bar notifications and the wheel all end in ScrollTo, which
 * clamps the position and shifts the content. mPosition counts the pixels scrolled down and
 * mOffset is the content's shift from the view's top; ScrollTo changes both by the same amount in
 * opposite directions. The bar exists only after a SetFrame with a window, and until then bar and
 * wheel events do nothing.
 */
#include "app/ui/vx_tolva_scroll_view.h"

#include "app/ui/scroll_steps.h"
#include "app/ui/view_fonts.h"

VxTolvaScrollView::VxTolvaScrollView(HWND window) : VxTolvaNestingView(window)
{
    UINT lines = 0;
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) {
        mWheelLines = lines;
    }
    mLineHeight = GetFontLineHeight(4);
}

VxTolvaScrollView::~VxTolvaScrollView()
{
    // The bar is a plain window and not a child view, so the nesting view's destructor does not
    // reach it.
    if (mBar != nullptr) {
        DestroyWindow(mBar);
    }
}

VxTolvaView *VxTolvaScrollView::GetContent()
{
    // The count is tested first because GetSubview on an empty list would report a bounds error.
    return GetSubviewCount() > 0 ? GetSubview(0) : nullptr;
}

std::int32_t VxTolvaScrollView::GetLineStep() const
{
    return vkScrollLineStep(mLineHeight, mWheelLines);
}

std::int32_t VxTolvaScrollView::GetPage() const
{
    // Without a bar the view's height serves as the page; afterwards the bar's own value is used,
    // as UpdateScrollInfo last set it.
    if (mBar == nullptr) {
        return mFrame.bottom - mFrame.top;
    }
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    GetScrollInfo(mBar, SB_CTL, &info);
    return static_cast<std::int32_t>(info.nPage);
}

std::int32_t VxTolvaScrollView::HandleKey(const ViewEvent *event, std::uint8_t *handled)
{
    if (event != nullptr && event->type == kVxTolvaView_KeyDown) {
        switch (event->value) {
        case VK_PRIOR:
            return ScrollByPage(-1);
        case VK_NEXT:
            return ScrollByPage(1);
        case VK_END:
            // mMaximum is the last pixel of the range, not a reachable position; ScrollTo pulls it
            // back by clamping with the page.
            return ScrollTo(mMaximum);
        case VK_HOME:
            return ScrollTo(mMinimum);
        case VK_UP:
            return ScrollTo(mPosition - GetLineStep());
        case VK_DOWN:
            return ScrollTo(mPosition + GetLineStep());
        default:
            break;
        }
    }
    return VxTolvaNestingView::HandleKey(event, handled);
}

std::int32_t VxTolvaScrollView::HandleNotification(const ViewEvent *event)
{
    if (mBar == nullptr || event == nullptr || GetContent() == nullptr) {
        return 1;
    }
    switch (event->value) {
    case SB_LINEUP:
        return ScrollTo(mPosition - GetLineStep());
    case SB_LINEDOWN:
        return ScrollTo(mPosition + GetLineStep());
    case SB_PAGEUP:
        return ScrollByPage(-1);
    case SB_PAGEDOWN:
        return ScrollByPage(1);
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return ScrollTo(static_cast<std::int32_t>(event->secondValue));
    case SB_TOP:
        return ScrollTo(mMinimum);
    case SB_BOTTOM:
        return ScrollTo(mMaximum);
    default:
        return 0;
    }
}

bool VxTolvaScrollView::MouseWheel(std::int32_t lines, std::int32_t /*modifiers*/)
{
    const int direction = vkWheelDirection(lines);
    if (direction != 0) {
        // The wheel borrows the bar's line commands, so one call moves one line step however large
        // lines is.
        ViewEvent event = {};
        event.type = kVxTolvaView_Scroll;
        event.value = direction > 0 ? SB_LINEDOWN : SB_LINEUP;
        HandleNotification(&event);
    }
    return false;
}

void VxTolvaScrollView::Draw(bool force)
{
    HDC dc = GetPaintDC();
    if (dc == nullptr) {
        return;
    }
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn answers 1 only when the DC had a clip region. In the other cases the restore
    // below passes null, which removes the clip set here.
    const int had = saved != nullptr ? GetClipRgn(dc, saved) : 0;
    HRGN clip = CreateRectRgn(mFrame.left, mFrame.top, mFrame.right, mFrame.bottom);
    SelectClipRgn(dc, clip);
    VxTolvaNestingView::Draw(force);
    SelectClipRgn(dc, had == 1 ? saved : nullptr);
    // SelectClipRgn works on a copy of the region, so both handles are still owned here and must
    // be deleted.
    if (clip != nullptr) {
        DeleteObject(clip);
    }
    if (saved != nullptr) {
        DeleteObject(saved);
    }
}

std::int32_t VxTolvaScrollView::PreferredHeight(VxTolvaView *content, const RECT &r, int sw)
{
    RECT size = {r.left, r.top, r.right - sw, r.bottom};
    content->GetPreferredSize(&size);
    return size.bottom - size.top;
}

// Content 250 high in a view 300 high is stretched to 300 with offset 0. Content 1000 high at
// offset -700, in a view that grows from 300 to 400, would end at 300, so the offset becomes 400 -
// 1000 = -600 and the end meets the bottom again.
RECT VxTolvaScrollView::PlaceContent(VxTolvaView *content, const RECT &r, int sw, std::int32_t ch)
{
    RECT frame = {r.left, r.top + mOffset, r.right - sw, r.top + mOffset + ch};
    mContentFits = false;
    if (r.bottom - r.top >= ch) {
        mOffset = 0;
        frame = RECT{r.left, r.top, r.right - sw, r.bottom};
        mContentFits = true;
    } else if (frame.bottom < r.bottom) {
        // The view grew after scrolling to the end: the content's end stays at the bottom.
        mOffset = (r.bottom - r.top) - ch;
        frame = RECT{r.left, r.top + mOffset, r.right - sw, r.bottom};
    }
    content->SetFrame(&frame, false);
    return frame;
}

void VxTolvaScrollView::SetFrame(const RECT *rect, bool force)
{
    VxTolvaView::SetFrame(rect, force);
    if (mWindow == nullptr) {
        return;
    }
    const RECT r = mFrame;
    const int sw = GetSystemMetrics(SM_CXVSCROLL);
    RECT content = {};
    if (VxTolvaView *child = GetContent()) {
        // A table wraps its texts at its width: once placed at the view's width it is measured again.
        std::int32_t ch = PreferredHeight(child, r, sw);
        content = PlaceContent(child, r, sw, ch);
        const std::int32_t placed = PreferredHeight(child, r, sw);
        if (placed != ch) {
            content = PlaceContent(child, r, sw, placed);
        }
    }
    if (mBar != nullptr) {
        SetWindowPos(mBar, nullptr, r.right - sw, r.top, sw, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Runs once, unless creation failed; then mBar stays null and the next SetFrame tries
        // again.
        mBar =
            CreateWindowExW(0, L"Scrollbar", nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT | SBS_RIGHTALIGN, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, mWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (mBar != nullptr) {
            // Exactly the width the content leaves free (Wine's right-aligned bar is a pixel wider).
            SetWindowPos(mBar, nullptr, r.right - sw, r.top, sw, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The owner is read only here, so one set after the bar was made does not reach the
            // bar's user data.
            SetWindowLongPtrW(
                mBar, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(mOwner != nullptr ? mOwner : static_cast<VxTolvaView *>(this)));
        }
    }
    // Must follow the placement: the height of the frame the content really got, stretched or not,
    // becomes the range.
    UpdateScrollInfo(&content);
    Invalidate(nullptr);
}

void VxTolvaScrollView::UpdateScrollInfo(const RECT *content)
{
    mMinimum = 0;
    mMaximum = vkScrollMaximum(content != nullptr ? content->bottom - content->top : 0);
    const std::int32_t page = mFrame.bottom - mFrame.top;
    mPosition = vkClampScrollPosition(mPosition, mMinimum, mMaximum, page);
    if (mBar != nullptr) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = mMinimum;
        info.nMax = mMaximum;
        info.nPage = static_cast<UINT>(page > 0 ? page : 0);
        info.nPos = mPosition;
        SetScrollInfo(mBar, SB_CTL, &info, TRUE);
        // SIF_DISABLENOSCROLL disables the bar while the content fits. Wine enables it again for a later
        // range only while the bar is visible, and the list sets its range while its window's painting is
        // held (an invisible window then): a bar left disabled takes no click or drag.
        const bool scrolls = static_cast<std::int64_t>(mMaximum) - mMinimum + 1 > page;
        if (scrolls && !IsWindowEnabled(mBar)) {
            EnableScrollBar(mBar, SB_CTL, ESB_ENABLE_BOTH);
            EnableWindow(mBar, TRUE);
        }
    }
    // A line height the constructor could not get is asked for again here.
    if (mLineHeight == 0) {
        mLineHeight = GetFontLineHeight(4);
    }
}

// Going from 100 to 140 gives moved = -40: the pixels, mOffset and the content's frame all go up
// by 40. ScrollWindowEx shifts what is already painted and invalidates the uncovered strip, so the
// three must use the same amount or old and new drawing would not line up.
int VxTolvaScrollView::ScrollTo(std::int32_t p)
{
    const std::int32_t old = mPosition;
    mPosition = vkClampScrollPosition(p, mMinimum, mMaximum, GetPage());
    if (mBar != nullptr) {
        // Set even when the position does not change, so the thumb shows the clamped value.
        SetScrollPos(mBar, SB_CTL, mPosition, TRUE);
    }
    const std::int32_t moved = old - mPosition;
    if (moved == 0) {
        return 0;
    }
    if (mWindow != nullptr) {
        ScrollWindowEx(mWindow, 0, moved, &mFrame, &mFrame, nullptr, nullptr, SW_INVALIDATE);
    }
    mOffset += moved;
    if (VxTolvaView *child = GetContent()) {
        RECT frame = {};
        child->GetFrame(&frame);
        OffsetRect(&frame, 0, moved);
        child->SetFrame(&frame, false);
    }
    return 0;
}

int VxTolvaScrollView::ScrollByPage(int direction)
{
    return ScrollTo(mPosition + direction * GetPage());
}
