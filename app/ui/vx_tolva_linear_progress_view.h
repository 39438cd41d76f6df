// VxTolvaLinearProgressView: a native progress bar with a right-aligned text of the bytes done, the total
// and the time left under it, and a small spinner beside the text while progress cannot be measured.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/transfer_rate.h"
#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaActivityIndicator;
class VxTolvaTextView;

class VxTolvaLinearProgressView : public VxTolvaNestingView
{
  public:
    // Text (style 5) and small spinner, both hidden; fraction -2 (not measured).
    explicit VxTolvaLinearProgressView(HWND window);
    // Destroys the bar.
    ~VxTolvaLinearProgressView() override;

    // The spinner's tick; moves the bar when its fraction changed.
    void Tick() override;
    // Draws the text only (the bar and the spinner are controls).
    void Draw(bool force) override;
    // Makes or moves the bar (a frame outside the window's client area destroys it; the fraction stays);
    // the text goes under it (measured, wrapped at the bar's width) or level with it, the spinner left of
    // it.
    void SetFrame(const RECT *rect, bool force) override;
    // The view and its text take the flag; the bar shows only while measured, the spinner only while not
    // measured and wanted.
    void SetVisible(bool visible) override;
    // {0, 0, 200, 8}.
    void GetPreferredSize(RECT *rect) override;

    // f of 0 or more (above 1 taken as 1) shows the bar and, with a total, updates the rate text; a
    // negative f hides the bar and shows the spinner when wanted.
    void SetProgress(float f, std::int64_t total);
    // Replaces the text and lays the view out again.
    void SetText(const char *text);
    // Whether the spinner is wanted; shown only while progress is not measured.
    void SetActivityVisible(bool visible);

    bool IsDeterminate() const { return mDeterminate; }
    float GetFraction() const { return mFraction; }
    HWND GetBar() const { return mBar; }
    VxTolvaTextView *GetTextView() const { return mText; }
    VxTolvaActivityIndicator *GetIndicator() const { return mIndicator; }
    // The smoothed byte rate of the current download (0 before its first measured step).
    double GetRate() const { return mRate.GetRate(); }

  private:
    void UpdateRateText(float f, std::int64_t total);
    // Makes the bar at the frame, with the stored fraction shown while measured and visible.
    void MakeBar();

    VxTolvaTextView *mText = nullptr;
    VxTolvaActivityIndicator *mIndicator = nullptr;
    HWND mBar = nullptr;
    bool mDeterminate = false;
    bool mPositionChanged = false;
    bool mActivityWanted = false;
    float mFraction = -2.0f;
    RECT mTextFrame = {};
    RECT mIndicatorFrame = {};
    std::uint32_t mStartTime = 0;
    VxTransferRate mRate;
};
