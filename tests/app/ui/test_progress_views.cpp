/*
 * Checks the circular and linear progress views through their public state, their drawing and the
 * native progress bar. A fraction from 0 to 1 selects determinate mode, while a negative one
 * switches to the indeterminate animation. The circular view draws into an off-screen bitmap, and
 * the linear tests share a fixture that builds a view inside a real window.
 */
#include <windows.h>

#include <commctrl.h>

#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_activity_indicator.h"
#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_text_view.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

#include <gtest/gtest.h>

namespace
{

TEST(CircularProgress, FrameOfAFraction)
{
    // The fraction is clamped at 1, multiplied by 33 and truncated, not rounded: 0.99 gives 32.67
    // and so frame 32, and 1.7 gives 33.
    const struct {
        float f;
        int frame;
    } cases[] = {{1.0f, 33}, {0.5f, 16}, {1.7f, 33}, {0.0f, 0}, {0.99f, 32}};
    for (const auto &c : cases) {
        EXPECT_EQ(vkCircularFrameForFraction(c.f), c.frame) << c.f;
    }
    VxTolvaCircularProgressView ring(nullptr);
    ring.SetProgress(0.5f);
    EXPECT_TRUE(ring.IsDeterminate());
    EXPECT_EQ(ring.GetFrameIndex(), 16);
    ring.SetProgress(-1.0f);
    EXPECT_FALSE(ring.IsDeterminate());
    EXPECT_EQ(ring.GetFrameIndex(), 0);
}

// Every step of both modes has a picture to draw (none but the spinner's four frames were there before).
TEST(CircularProgress, DrawsEveryFrameOfBothModes)
{
    test_support::window_fixture window(true);
    ASSERT_NE(window.get(), nullptr);
    VxTolvaCircularProgressView ring(window.get());
    const RECT frame = {0, 0, 24, 24};
    ring.SetFrame(&frame, false);
    ASSERT_NE(ring.GetControl(), nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield a
    // monochrome target.
    HBITMAP target = CreateCompatibleBitmap(screen, 24, 24);
    HGDIOBJ old = SelectObject(dc, target);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.hwndItem = ring.GetControl();
    item.hDC = dc;
    item.rcItem = frame;
    ViewEvent event = {};
    event.type = kVxTolvaView_DrawItem;
    // The event carries the structure's address as an integer, so item must outlive each
    // HandleNotification call.
    event.value = reinterpret_cast<std::int64_t>(&item);
    for (int i = 0; i < kVxTolvaCircular_FrameCount; ++i) {
        ring.SetProgress(i / 33.0f);
        EXPECT_EQ(ring.HandleNotification(&event), 0) << "determinate " << i;
    }
    ring.SetProgress(-1.0f);
    ring.SetVisible(true);
    for (int i = 0; i < kVxTolvaCircular_FrameCount; ++i) {
        EXPECT_EQ(ring.HandleNotification(&event), 0) << "animation " << ring.GetFrameIndex();
        Sleep(90);
        ring.Tick();
    }
    // The bitmap has to be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

class LinearProgress : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Runs after the members below are constructed, so the view already exists here.
        VxEnvironment::init();
        ASSERT_NE(f_window.get(), nullptr);
        f_ui.set_window(f_window.get());
        const RECT frame = {10, 10, 210, 18};
        f_view.SetFrame(&frame, false);
        ASSERT_NE(f_view.GetBar(), nullptr);
    }
    // Declared before f_view, whose initializer needs the window; reverse destruction also ends
    // the view first.
    test_support::window_fixture f_window{true};
    test_support::fake_ui_services f_ui;
    VxTolvaLinearProgressView f_view{f_window.get()};
};

TEST_F(LinearProgress, AFractionAboveOneFillsTheBar)
{
    f_view.SetProgress(1.5f, 1000);
    f_view.Tick();
    EXPECT_EQ(SendMessageW(f_view.GetBar(), PBM_GETPOS, 0, 0), 100);
    EXPECT_TRUE(f_view.IsDeterminate());
}

TEST_F(LinearProgress, TheFirstTextGivesTheCountsOnly)
{
    f_view.SetProgress(-1.0f, 0);
    // MB means a million bytes: 0.25 of 4,000,000 is 1,000,000, shown as 1.00 MB.
    f_view.SetProgress(0.25f, 4'000'000);
    ASSERT_NE(f_view.GetTextView()->GetText(), nullptr);
    EXPECT_STREQ(f_view.GetTextView()->GetText(), "1.00 MB of 4.00 MB");
}

TEST_F(LinearProgress, HidingHidesTheWantedSpinner)
{
    f_view.SetProgress(-1.0f, 0);
    f_view.SetVisible(true);
    f_view.SetActivityVisible(true);
    EXPECT_TRUE(f_view.GetIndicator()->IsVisible());
    f_view.SetVisible(false);
    EXPECT_FALSE(f_view.GetIndicator()->IsVisible());
    // The spinner returns without a second SetActivityVisible call, so hiding the view must not
    // forget that request.
    f_view.SetVisible(true);
    EXPECT_TRUE(f_view.GetIndicator()->IsVisible());
    // Determinate progress hides the spinner even though it is still requested.
    f_view.SetProgress(0.5f, 0);
    EXPECT_FALSE(f_view.GetIndicator()->IsVisible());
}

} // namespace
