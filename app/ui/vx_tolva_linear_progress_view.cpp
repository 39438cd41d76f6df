/*
 * Combines a native bar, a text and a spinner, and switches them between measured and unmeasured
 * progress. SetProgress stores the fraction and, given a total, refreshes the rate text; an
 * existing bar moves only at the next Tick, so several updates between two ticks cost one message.
 * SetFrame places the text from the view's frame and the spinner from the text's, and makes the
 * bar when it is missing. During SetProgress, mDeterminate already holds the new mode while
 * mFraction still tells the previous one.
 */
#include "app/ui/vx_tolva_linear_progress_view.h"

#include <algorithm>

#include <commctrl.h>
#include <mmsystem.h>
#include <uxtheme.h>

#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_activity_indicator.h"
#include "app/ui/vx_tolva_text_view.h"

VxTolvaLinearProgressView::VxTolvaLinearProgressView(HWND window) : VxTolvaNestingView(window)
{
    mText = new VxTolvaTextView(window);
    mText->SetStyle(5);
    mText->SetAlignment(2);
    mText->SetVisible(false);
    AddSubview(mText);
    mIndicator = new VxTolvaActivityIndicator(window, true);
    mIndicator->SetVisible(false);
    AddSubview(mIndicator);
}

VxTolvaLinearProgressView::~VxTolvaLinearProgressView()
{
    // The text and the spinner are subviews, which the base destructor deletes; the bar is a bare
    // window and has to be destroyed here.
    if (mBar != nullptr) {
        DestroyWindow(mBar);
    }
}

void VxTolvaLinearProgressView::Tick()
{
    VxTolvaNestingView::Tick();
    // The position is a whole percentage, cut off rather than rounded: 0.256 gives 25. Without a
    // bar the flag is cleared all the same, because MakeBar sends the stored fraction itself.
    if (mPositionChanged) {
        if (mBar != nullptr) {
            SendMessageW(mBar, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(mFraction * 100.0f)), 0);
        }
        mPositionChanged = false;
    }
}

void VxTolvaLinearProgressView::Draw(bool force)
{
    if (mText != nullptr) {
        mText->Draw(force);
    }
}

void VxTolvaLinearProgressView::SetFrame(const RECT *rect, bool force)
{
    VxTolvaView::SetFrame(rect, force);
    if (mWindow == nullptr) {
        return;
    }
    const RECT r = mFrame;
    const int h = r.bottom - r.top;
    // Out of sight the bar goes; the fraction and the flags stay for the next one.
    if (KeepControlInSight(mBar)) {
        if (mBar != nullptr) {
            SetWindowPos(mBar, nullptr, r.left, r.top, r.right - r.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            MakeBar();
        }
    }
    if (mText != nullptr) {
        // The text stays within the bar's width, where the row leaves it room: a longer one ("12.34 MB of
        // 84.00 MB -- Less than a minute") wraps at words onto the next line.
        const int w = std::min<int>(mText->GetTextWidth(), r.right - r.left);
        // The width goes in as the wrapping limit, and the height needed at that width is read
        // back from the same rectangle.
        RECT wrapped = {0, 0, w, 0};
        mText->GetPreferredSize(&wrapped);
        // Measured progress puts the text 2 below the bar; otherwise the bar is hidden and the
        // text moves up beside the spinner. A height of 8 gives an offset of 10 or 5.
        const int d = mDeterminate ? h + 2 : (h + 2) / 2;
        // The text is aligned to the right edge and is at least 24 high. For a measured view of
        // 200 by 8 at the origin, a text 120 wide on one such line gets {80, 10, 200, 34}.
        mTextFrame = RECT{r.right - w, r.top + d, r.right, r.top + d + std::max<int>(24, wrapped.bottom - wrapped.top)};
        RECT frame = mTextFrame;
        mText->SetFrame(&frame, false);
    }
    if (mIndicator != nullptr) {
        RECT size = {};
        mIndicator->GetPreferredSize(&size);
        const int iw = size.right - size.left;
        const int ih = size.bottom - size.top;
        // This depends on the text frame set just above, so the order matters. With the text's
        // left edge at 80, a spinner 16 wide spans 60 to 76.
        mIndicatorFrame =
            RECT{mTextFrame.left - iw - 4, mTextFrame.top - 3, mTextFrame.left - 4, mTextFrame.top - 3 + ih};
        RECT frame = mIndicatorFrame;
        mIndicator->SetFrame(&frame, false);
    }
}

void VxTolvaLinearProgressView::MakeBar()
{
    const RECT r = mFrame;
    // Without WS_VISIBLE the bar starts hidden, so one made during unmeasured progress does not
    // show until the mode changes.
    mBar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           mWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (mBar == nullptr) {
        return;
    }
    SendMessageW(mBar, WM_SETREDRAW, FALSE, 0);
    SendMessageW(mBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetWindowTheme(mBar, L"", L"");
    // Tick sends only changes, so a bar made again after being out of sight has to receive the
    // current position here.
    if (mDeterminate && mFraction >= 0.0f) {
        SendMessageW(mBar, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(mFraction * 100.0f)), 0);
        if (IsVisible()) {
            ShowWindow(mBar, SW_SHOW);
        }
    }
}

void VxTolvaLinearProgressView::SetVisible(bool visible)
{
    VxTolvaNestingView::SetVisible(visible);
    if (mBar != nullptr) {
        ShowWindow(mBar, visible && mDeterminate ? SW_SHOW : SW_HIDE);
    }
    if (mIndicator != nullptr) {
        // The base call has just given the spinner the plain flag as a child, so its state is
        // corrected here for the mode and the wish.
        mIndicator->SetVisible(visible && !mDeterminate && mActivityWanted);
    }
}

void VxTolvaLinearProgressView::GetPreferredSize(RECT *rect)
{
    if (rect != nullptr) {
        *rect = RECT{0, 0, 200, 8};
    }
}

void VxTolvaLinearProgressView::SetProgress(float f, std::int64_t total)
{
    if (f >= 0.0f) {
        mDeterminate = true;
        if (f > 1.0f) {
            f = 1.0f;
        }
        if (mWindow == nullptr) {
            return;
        }
        const std::uint32_t now = timeGetTime();
        // A negative stored fraction means that the previous state was unmeasured; the initial -2
        // counts as such too.
        if (mFraction < 0.0f) {
            // Each switch to measured progress starts a new rate measurement.
            mRate.Restart(now);
            if (IsVisible()) {
                // The text changes place with the mode: its old rectangle is invalidated before
                // the new layout and its new one after it.
                Invalidate(&mTextFrame);
                if (mBar != nullptr) {
                    ShowWindow(mBar, SW_SHOW);
                }
                if (mIndicator != nullptr) {
                    mIndicator->SetVisible(false);
                }
                Relayout();
                Invalidate(&mTextFrame);
                Invalidate(&mIndicatorFrame);
            }
            mStartTime = now;
        }
        if (f != mFraction) {
            mPositionChanged = true;
        }
        mFraction = f;
        // A total of 0 leaves the present text standing, as no byte counts can be worked out from
        // it.
        if (total != 0) {
            UpdateRateText(f, total);
        }
        return;
    }
    mDeterminate = false;
    // Repeating the same negative value does not lay the view out again: after the initial -2, a
    // first -1 passes and a second -1 does not.
    if (mBar != nullptr && f != mFraction) {
        ShowWindow(mBar, SW_HIDE);
        if (mIndicator != nullptr) {
            mIndicator->SetVisible(mActivityWanted && IsVisible());
        }
        Relayout();
        Invalidate(&mIndicatorFrame);
    }
    mFraction = f;
    mStartTime = 0;
}

void VxTolvaLinearProgressView::SetText(const char *text)
{
    // The old rectangle is invalidated before the layout replaces it; a shorter text would
    // otherwise leave remains of the longer one.
    Invalidate(&mTextFrame);
    if (mText != nullptr) {
        mText->SetText(text);
    }
    Relayout();
}

void VxTolvaLinearProgressView::SetActivityVisible(bool visible)
{
    // The wish is kept even while progress is measured, so that a later switch to unmeasured
    // progress can show the spinner.
    mActivityWanted = visible;
    if (mIndicator != nullptr) {
        mIndicator->SetVisible(visible && !mDeterminate);
    }
}

void VxTolvaLinearProgressView::UpdateRateText(float f, std::int64_t total)
{
    // The bytes done are derived from the fraction: a total of 1000 at 0.25 gives 250. The product
    // is single precision, so large counts are approximate.
    const std::int64_t done = static_cast<std::int64_t>(static_cast<float>(total) * f);
    wchar_t doneText[512] = {};
    wchar_t totalText[512] = {};
    // Sizes are passed in bytes, not characters: 1024 for these 512 wide characters.
    VxEnvironment::FormatByteSize(done, doneText, sizeof(doneText));
    VxEnvironment::FormatByteSize(total, totalText, sizeof(totalText));
    std::uint32_t left = 0;
    // The measurement is fed on each call, but the text is replaced, and the view laid out, only
    // when the answer reports something new.
    const int answer = mRate.Update(timeGetTime(), done, total, &left);
    if (answer != kVxTransferRate_Unchanged) {
        wchar_t text[2048] = {};
        if (answer == kVxTransferRate_TimeLeft) {
            wchar_t leftText[1024] = {};
            VxEnvironment::FormatDuration(left, leftText, sizeof(leftText), true);
            VxEnvironment::GetStringW(kVxTolvaProgress_TimeLeftText, text, sizeof(text), doneText, totalText, leftText);
        } else {
            VxEnvironment::GetStringW(kVxTolvaProgress_CountsText, text, sizeof(text), doneText, totalText);
        }
        char utf8[4096];
        vkUTF16ToUTF8Buffer(text, utf8, sizeof(utf8));
        SetText(utf8);
    }
    Invalidate(&mTextFrame);
}
