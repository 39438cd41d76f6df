/*
 * Keeps one heap copy of a text and passes it to DrawTextUTF8 both for drawing and for measuring.
 * The setters store values that the next Draw or measurement reads; apart from SetVisible they
 * invalidate nothing, so the caller has to ask for the repaint. The colour is looked up when the
 * style is set, not while drawing.
 */
#include "app/ui/vx_tolva_text_view.h"

#include "app/core/core_memory.h"
#include "app/ui/utf8_window_text.h"
#include "app/ui/view_fonts.h"

VxTolvaTextView::VxTolvaTextView(HWND window) : VxTolvaView(window) {}

VxTolvaTextView::~VxTolvaTextView()
{
    vkFree(mText);
}

UINT VxTolvaTextView::AlignmentFormat() const
{
    switch (mAlignment) {
    case kVxTolvaTextView_Centre:
        return DT_CENTER;
    case kVxTolvaTextView_Right:
        return DT_RIGHT;
    default:
        return DT_LEFT;
    }
}

void VxTolvaTextView::Draw(bool force)
{
    HDC dc = GetPaintDC();
    // force skips the on-screen test, but a paint DC is needed either way.
    if (dc == nullptr || (!force && !IsOnScreen(dc))) {
        return;
    }
    RECT area = {mFrame.left + mMargins.left, mFrame.top + mMargins.top, mFrame.right - mMargins.right,
                 mFrame.bottom - mMargins.bottom};
    if (mText == nullptr || !mVisible) {
        return;
    }
    const COLORREF previousColour = SetTextColor(dc, mColour);
    HFONT font = GetViewFont(mStyle);
    HGDIOBJ previousFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    // Long texts wrap at words; a text taller than the frame ends in an ellipsis.
    DrawTextUTF8(dc, mText, &area, AlignmentFormat() | DT_END_ELLIPSIS | DT_NOCLIP | DT_WORDBREAK);
    if (previousFont != nullptr) {
        SelectObject(dc, previousFont);
    }
    SetTextColor(dc, previousColour);
}

void VxTolvaTextView::SetVisible(bool visible)
{
    VxTolvaView::SetVisible(visible);
    // Draw skips hidden text, so the frame must be repainted for the text to vanish or return.
    Invalidate(&mFrame);
}

void VxTolvaTextView::GetPreferredSize(RECT *size)
{
    if (size == nullptr) {
        return;
    }
    // Measured in the width that drawing leaves inside the margins, so that the drawn text wraps into no
    // more lines than were measured and is never cut.
    RECT measured = *size;
    measured.right -= mMargins.left + mMargins.right;
    if (HDC dc = GetMeasuringDC(mStyle)) {
        DrawTextUTF8(dc, mText, &measured, AlignmentFormat() | DT_CALCRECT | DT_NOCLIP | DT_WORDBREAK);
    }
    // Example: a size from 0 to 200 with side margins of 10 leaves 180 for wrapping; text measured
    // as 90 by 16, with 5 above and below, gives 110 by 26.
    size->right = mMargins.left + mMargins.right + measured.right;
    size->bottom = mMargins.top + mMargins.bottom + measured.bottom;
}

void VxTolvaTextView::SetText(const char *text)
{
    // Ends the life of a pointer that GetText returned earlier.
    vkFree(mText);
    mText = vkDuplicateString(text);
}

const char *VxTolvaTextView::GetText()
{
    return mText;
}

void VxTolvaTextView::SetStyle(std::int32_t style)
{
    mStyle = style;
    // Must follow the store above: GetStyleColor reads mStyle, and a derived class may override
    // it.
    mColour = GetStyleColor();
}

void VxTolvaTextView::SetAlignment(std::int32_t alignment)
{
    mAlignment = alignment;
}

void VxTolvaTextView::SetMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    mMargins = {left, top, right, bottom};
}

std::int32_t VxTolvaTextView::GetLineHeight()
{
    return GetFontLineHeight(mStyle);
}

std::int32_t VxTolvaTextView::GetTextWidth()
{
    if (mText == nullptr) {
        return 0;
    }
    RECT measured = mFrame;
    if (HDC dc = GetMeasuringDC(mStyle)) {
        // Without DT_WORDBREAK the text is not wrapped at the frame: a frame starting at 20 and
        // text 75 wide give a right edge of 95, so 77 is returned.
        DrawTextUTF8(dc, mText, &measured, AlignmentFormat() | DT_CALCRECT | DT_NOCLIP);
    }
    return measured.right - measured.left + 2;
}

COLORREF VxTolvaTextView::GetStyleColor()
{
    switch (mStyle) {
    case 1:
    case 2:
    case 3:
        return kVxTolvaTextView_DarkGrey;
    case 6:
    case 7:
        return kVxTolvaTextView_Black;
    default:
        return kVxTolvaTextView_Grey;
    }
}
