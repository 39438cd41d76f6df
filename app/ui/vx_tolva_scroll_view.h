// VxTolvaScrollView: a vertical scroll bar control and one scrolled content view (its first child), moved
// by the bar, the mouse wheel and the keyboard.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaScrollView : public VxTolvaNestingView
{
  public:
    // Wheel lines from the system (10 when it cannot be asked); line height of text style 4.
    explicit VxTolvaScrollView(HWND window);
    // Destroys the bar.
    ~VxTolvaScrollView() override;

    // PgUp/PgDn scroll a page, Home/End to the start or end, Up/Down one line step: 0, handled byte not
    // set; other keys go to the children.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override;
    // Scroll codes of the bar (SB_LINEUP to SB_BOTTOM) by the event's value: 0; 1 without bar, event or
    // content.
    std::int32_t HandleNotification(const ViewEvent *event) override;
    // One line step down for negative lines, up for positive ones, nothing for 0; false, so the wheel
    // still travels to the children.
    bool MouseWheel(std::int32_t lines, std::int32_t modifiers) override;
    // Draws the children clipped to the frame.
    void Draw(bool force) override;
    // Places the content (stretched when it fits), makes or moves the bar, updates its range.
    void SetFrame(const RECT *rect, bool force) override;

    // The content is not taller than the view.
    bool IsContentFitting() const { return mContentFits; }
    // Scrolls to p, kept inside the content: 0.
    int ScrollTo(std::int32_t p);
    // Scrolls a page up (-1) or down (+1): 0.
    int ScrollByPage(int direction);
    // Range 0 to the content's height - 1, page = the view's height, position kept inside.
    void UpdateScrollInfo(const RECT *content);

    std::int32_t GetPosition() const { return mPosition; }
    std::int32_t GetMaximum() const { return mMaximum; }
    std::int32_t GetOffset() const { return mOffset; }
    // Pixels of one line step.
    std::int32_t GetLineStep() const;
    HWND GetBar() const { return mBar; }

  private:
    VxTolvaView *GetContent();
    // The content's height when offered the view's width less the bar.
    std::int32_t PreferredHeight(VxTolvaView *content, const RECT &r, int sw);
    // Gives the content its frame for height ch (stretched when it fits): that frame.
    RECT PlaceContent(VxTolvaView *content, const RECT &r, int sw, std::int32_t ch);
    std::int32_t GetPage() const;

    HWND mBar = nullptr;
    std::int32_t mPosition = 0;
    std::int32_t mMinimum = 0;
    std::int32_t mMaximum = 0;
    std::int32_t mOffset = 0;
    std::uint32_t mWheelLines = 10;
    std::int32_t mLineHeight = 0;
    bool mContentFits = false;
};
