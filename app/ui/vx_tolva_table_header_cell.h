// VxTolvaTableHeaderCell: the first section's header area: a status text and an activity indicator centred
// together, and the "Update All" button at the right.
#pragma once

#include <windows.h>

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaActivityIndicator;
class VxTolvaButtonView;
class VxTolvaTextView;

class VxTolvaTableHeaderCell : public VxTolvaNestingView
{
  public:
    // Status text (style 0, empty, hidden), the button (owner: this cell), the large indicator (hidden).
    explicit VxTolvaTableHeaderCell(HWND window);

    // The button at the right, indicator and text centred together over the whole width.
    void SetFrame(const RECT *rect, bool force) override;
    // bottom = top + 28 + the tallest of the visible indicator, the status text and the button.
    void GetPreferredSize(RECT *rect) override;

    void SetActivityVisible(bool visible);
    void SetTextVisible(bool visible);
    // Null is ignored.
    void SetText(const char *text);
    void SetButtonVisible(bool visible);
    void SetButtonEnabled(bool enabled);

    VxTolvaTextView *GetStatusText() const { return mText; }
    VxTolvaButtonView *GetButton() const { return mButton; }
    VxTolvaActivityIndicator *GetIndicator() const { return mIndicator; }

  private:
    void InvalidateTextAndIndicator();

    VxTolvaTextView *mText = nullptr;
    VxTolvaButtonView *mButton = nullptr;
    VxTolvaActivityIndicator *mIndicator = nullptr;
};
