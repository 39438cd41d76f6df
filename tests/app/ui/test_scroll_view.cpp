#include "app/ui/vx_tolva_scroll_view.h"

#include <windows.h>

#include "app/ui/view_input.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

#include <gtest/gtest.h>

namespace
{

// A scroll view of 300 x 200 in a real window, scrolling a plain view of the given height.
class ScrollView : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(f_window.get(), nullptr);
        f_ui.set_window(f_window.get());
        f_scroll = new VxTolvaScrollView(f_window.get());
        f_root.AddSubview(f_scroll);
    }
    void show(int content_height)
    {
        f_content = new VxTolvaView(f_window.get());
        const RECT content = {0, 0, 100, content_height};
        f_content->SetFrame(&content, false);
        f_scroll->AddSubview(f_content);
        const RECT frame = {0, 0, 300, 200};
        f_scroll->SetFrame(&frame, false);
    }
    int content_top()
    {
        RECT r = {};
        f_content->GetFrame(&r);
        return r.top;
    }
    void key(WPARAM vk)
    {
        f_input.Deliver(&f_root, true, WM_KEYDOWN, vk, 1, nullptr);
        f_input.Deliver(&f_root, true, WM_KEYUP, vk, 0xC0000001, nullptr);
    }
    void wheel(int delta)
    {
        f_input.Deliver(&f_root, true, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                        MAKELPARAM(10, 10), nullptr);
    }

    test_support::window_fixture f_window{true};
    test_support::fake_ui_services f_ui;
    VxTolvaNestingView f_root{nullptr};
    VxTolvaScrollView *f_scroll = nullptr;
    VxTolvaView *f_content = nullptr;
    VxTolvaViewInput f_input;
};

TEST_F(ScrollView, KeysScrollByPageLineAndToTheEnds)
{
    show(1000);
    const int step = f_scroll->GetLineStep();
    ASSERT_GT(step, 0);
    EXPECT_FALSE(f_scroll->IsContentFitting());
    EXPECT_EQ(f_scroll->GetMaximum(), 999);
    key(VK_NEXT);
    EXPECT_EQ(f_scroll->GetPosition(), 200);
    EXPECT_EQ(content_top(), -200);
    key(VK_END);
    EXPECT_EQ(f_scroll->GetPosition(), 800); // maximum - page + 1
    EXPECT_EQ(content_top(), -800);
    key(VK_UP);
    EXPECT_EQ(f_scroll->GetPosition(), 800 - step);
    key(VK_HOME);
    EXPECT_EQ(f_scroll->GetPosition(), 0);
    key(VK_DOWN);
    EXPECT_EQ(f_scroll->GetPosition(), step);
    EXPECT_EQ(content_top(), -step);
    key(VK_PRIOR);
    EXPECT_EQ(f_scroll->GetPosition(), 0);
    EXPECT_EQ(GetScrollPos(f_scroll->GetBar(), SB_CTL), 0);
}

TEST_F(ScrollView, ScrollToStopsAtBothEnds)
{
    show(1000);
    f_scroll->ScrollTo(5000);
    EXPECT_EQ(f_scroll->GetPosition(), 800);
    f_scroll->ScrollTo(-40);
    EXPECT_EQ(f_scroll->GetPosition(), 0);
    EXPECT_EQ(content_top(), 0);
}

// Each wheel message is one line step in the direction of its sign; small deltas wait for a whole notch
// and then step by their sign, never up for a touchpad scrolling down.
TEST_F(ScrollView, WheelStepsByItsSign)
{
    show(5000);
    const int step = f_scroll->GetLineStep();
    wheel(-240);
    EXPECT_EQ(f_scroll->GetPosition(), step);
    wheel(-60);
    EXPECT_EQ(f_scroll->GetPosition(), step);
    wheel(-60);
    EXPECT_EQ(f_scroll->GetPosition(), 2 * step);
    wheel(120);
    EXPECT_EQ(f_scroll->GetPosition(), step);
}

// A wheel message of no whole line does not move the list (it used to scroll one step up).
TEST_F(ScrollView, ZeroWheelLinesDoNothing)
{
    show(5000);
    f_scroll->ScrollTo(300);
    EXPECT_FALSE(f_scroll->MouseWheel(0, 0));
    EXPECT_EQ(f_scroll->GetPosition(), 300);
    EXPECT_FALSE(f_scroll->MouseWheel(-1, 0)); // the wheel still travels on to the children
    EXPECT_EQ(f_scroll->GetPosition(), 300 + f_scroll->GetLineStep());
}

TEST_F(ScrollView, ShortContentIsStretchedAndDoesNotScroll)
{
    show(120);
    EXPECT_TRUE(f_scroll->IsContentFitting());
    RECT r = {};
    f_content->GetFrame(&r);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_EQ(r.right, 300 - GetSystemMetrics(SM_CXVSCROLL));
    key(VK_END);
    EXPECT_EQ(f_scroll->GetPosition(), 0);
    EXPECT_EQ(content_top(), 0);
}

// A shown bar is disabled while its content fits (SIF_DISABLENOSCROLL) and takes clicks again once the
// content is taller, also when the new range comes while its window's painting is held (the list is
// rebuilt so).
TEST_F(ScrollView, ABarDisabledWhileTheContentFittedIsEnabledByATallerContent)
{
    ShowWindow(f_window.get(), SW_SHOWNOACTIVATE);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        show(120);
        ASSERT_FALSE(IsWindowEnabled(f_scroll->GetBar()));
        if (held) {
            SendMessageW(f_window.get(), WM_SETREDRAW, FALSE, 0);
        }
        const RECT content = {0, 0, 100, 1000};
        f_content->SetFrame(&content, false);
        const RECT frame = {0, 0, 300, 200};
        f_scroll->SetFrame(&frame, true);
        if (held) {
            SendMessageW(f_window.get(), WM_SETREDRAW, TRUE, 0);
        }
        EXPECT_TRUE(IsWindowEnabled(f_scroll->GetBar()));
        EXPECT_EQ(f_scroll->GetMaximum(), 999);
        f_scroll->RemoveAllSubviews();
    }
}

// Scrolled to the end, a taller view keeps the content's end at its bottom.
TEST_F(ScrollView, GrowingAtTheEndKeepsTheContentDown)
{
    show(1000);
    key(VK_END);
    const RECT taller = {0, 0, 300, 400};
    f_scroll->SetFrame(&taller, false);
    RECT r = {};
    f_content->GetFrame(&r);
    EXPECT_EQ(r.bottom, 400);
    EXPECT_EQ(f_scroll->GetOffset(), -600);
}

TEST_F(ScrollView, NotificationsWithoutContentAreRefused)
{
    const RECT frame = {0, 0, 300, 200};
    f_scroll->SetFrame(&frame, false);
    ViewEvent event = {};
    event.type = kVxTolvaView_Scroll;
    event.value = SB_LINEDOWN;
    EXPECT_EQ(f_scroll->HandleNotification(&event), 1);
}

} // namespace
