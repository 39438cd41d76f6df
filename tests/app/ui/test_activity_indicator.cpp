/*
 * Checks the spinner's frame bitmaps and sizes in both kinds, then its animation on a real window.
 * The animation test drives Tick by hand after real sleeps, so it depends on the step interval.
 */
#include "app/ui/vx_tolva_activity_indicator.h"

#include <windows.h>

#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

#include <gtest/gtest.h>

namespace
{

int bitmap_width(HBITMAP bitmap)
{
    BITMAP info = {};
    // A null or unreadable bitmap gives 0, which fails the size comparison.
    return bitmap != nullptr && GetObjectW(bitmap, sizeof(info), &info) != 0 ? info.bmWidth : 0;
}

TEST(ActivityIndicator, LoadsTwelveFramesOfItsKind)
{
    VxTolvaActivityIndicator large(nullptr, false);
    VxTolvaActivityIndicator small(nullptr, true);
    for (int i = 0; i < kVxTolvaActivity_FrameCount; ++i) {
        EXPECT_EQ(bitmap_width(large.GetFrameBitmap(i)), 24) << i;
        EXPECT_EQ(bitmap_width(small.GetFrameBitmap(i)), 16) << i;
    }
    RECT size = {5, 5, 5, 5};
    small.GetPreferredSize(&size);
    EXPECT_EQ(size.right - size.left, 16);
    large.GetPreferredSize(&size);
    EXPECT_EQ(size.bottom - size.top, 24);
}

TEST(ActivityIndicator, AnimatesWhileVisibleAndRestartsWhenHidden)
{
    test_support::window_fixture window(true);
    ASSERT_NE(window.get(), nullptr);
    VxTolvaActivityIndicator spinner(window.get(), false);
    const RECT frame = {10, 10, 34, 34};
    spinner.SetFrame(&frame, false);
    ASSERT_NE(spinner.GetControl(), nullptr);
    // IsWindowVisible also needs visible ancestors, so a hidden parent excuses the control.
    EXPECT_TRUE(IsWindowVisible(spinner.GetControl()) || !IsWindowVisible(window.get()));
    for (int step = 0; step < 3; ++step) {
        Sleep(90);
        spinner.Tick();
        // The index is already one ahead of the picture shown: after the first tick it is 1 while
        // the control holds frame 0.
        EXPECT_EQ(spinner.GetFrameIndex(), step + 1);
        EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(spinner.GetControl(), STM_GETIMAGE, IMAGE_BITMAP, 0)),
                  spinner.GetFrameBitmap(step));
    }
    spinner.Tick(); // within 83 ms of the last step: nothing
    EXPECT_EQ(spinner.GetFrameIndex(), 3);
    spinner.SetVisible(false);
    EXPECT_EQ(spinner.GetFrameIndex(), 0);
    // Waiting past the interval shows that hiding, not timing, stops the step.
    Sleep(90);
    spinner.Tick();
    EXPECT_EQ(spinner.GetFrameIndex(), 0);
}

} // namespace
