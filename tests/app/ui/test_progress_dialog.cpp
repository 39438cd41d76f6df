/*
 * Checks the layout and repaint behaviour of a progress dialog against a real Win32 window. Each
 * test gets a fresh window and dialog, sets texts or progress, and then calls SetFrame with the
 * client rectangle, which places the subviews. The results are read back as subview frames, child
 * window visibility or the window's pending update region. Expected positions are exact pixels
 * where the layout fixes them, and only comparisons where they depend on measured text.
 */
#include <windows.h>

#include <string>

#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_text_view.h"

#include <gtest/gtest.h>

namespace
{

// A shown window of the progress window's size and frame, with the default window procedure.
class ProgressDialog : public testing::Test
{
  protected:
    void SetUp() override
    {
        VxEnvironment::init();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ProgressDialogTest";
        // The class is never unregistered, so when several tests share a process the later calls
        // fail as duplicates. The result is therefore not checked: CreateWindowExW still finds the
        // class registered first.
        RegisterClassW(&wc);
        f_window = CreateWindowExW(0, wc.lpszClassName, L"", WS_DLGFRAME, 10, 10, kVxTolvaProgressDialog_Width,
                                   kVxTolvaProgressDialog_Height, nullptr, nullptr, wc.hInstance, nullptr);
        // A failure here leaves SetUp early with f_dialog still null. TearDown runs all the same,
        // which is why it tests the window handle; deleting a null dialog does nothing.
        ASSERT_NE(f_window, nullptr);
        // The window must be shown, because IsWindowVisible on a child also depends on its parents
        // and a hidden window collects no update region.
        ShowWindow(f_window, SW_SHOWNOACTIVATE);
        GetClientRect(f_window, &f_client);
        f_dialog = new VxTolvaProgressDialog(f_window);
    }
    void TearDown() override
    {
        // The dialog was built on f_window, so it goes first, while that handle is still valid.
        delete f_dialog;
        if (f_window != nullptr) {
            DestroyWindow(f_window);
        }
    }
    static RECT frame_of(VxTolvaView *view)
    {
        RECT r = {};
        view->GetFrame(&r);
        return r;
    }
    // The bounding box of what is waiting to be painted after action, or all zero when nothing is.
    template <typename Action> RECT invalidated_by(Action action)
    {
        // Clears whatever is already pending, so that the rectangle read afterwards comes from the
        // action alone.
        ValidateRect(f_window, nullptr);
        action();
        RECT r = {};
        if (!GetUpdateRect(f_window, &r, FALSE)) {
            r = RECT{};
        }
        return r;
    }

    HWND f_window = nullptr;
    RECT f_client = {};
    VxTolvaProgressDialog *f_dialog = nullptr;
};

TEST_F(ProgressDialog, LaysOutIconTitleMessageAndHiddenProgress)
{
    // Stops the test on a mismatch, since the lines below index subviews 0 to 3.
    ASSERT_EQ(f_dialog->GetSubviewCount(), 4);
    EXPECT_EQ(f_dialog->GetSubview(0), f_dialog->GetIconView());
    EXPECT_EQ(f_dialog->GetSubview(1), f_dialog->GetTitleView());
    EXPECT_EQ(f_dialog->GetSubview(2), f_dialog->GetMessageView());
    EXPECT_EQ(f_dialog->GetSubview(3), f_dialog->GetProgressView());
    EXPECT_EQ(f_dialog->GetTitleView()->GetStyle(), 2);
    EXPECT_EQ(f_dialog->GetMessageView()->GetStyle(), 4);
    EXPECT_EQ(f_dialog->GetTitle(), nullptr);

    f_dialog->SetTitle("Work in progress");
    f_dialog->SetMessage("Please wait while the current task completes...");
    f_dialog->SetProgress(-1.0f);
    f_dialog->SetIconResource(500);
    f_dialog->SetFrame(&f_client, false);

    EXPECT_STREQ(f_dialog->GetTitle(), "Work in progress");
    const RECT icon = frame_of(f_dialog->GetIconView());
    EXPECT_EQ(icon.left, 20);
    EXPECT_EQ(icon.top, 5);
    // The icon is 32 by 32 at (20, 5); the text column starts 20 pixels after its right edge, at
    // 72.
    EXPECT_EQ(icon.right, 52);
    EXPECT_EQ(icon.bottom, 37);
    ASSERT_NE(f_dialog->GetIconView()->GetControl(), nullptr);
    EXPECT_NE(SendMessageW(f_dialog->GetIconView()->GetControl(), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

    const RECT title = frame_of(f_dialog->GetTitleView());
    EXPECT_EQ(title.left, 72);
    EXPECT_EQ(title.top, 5);
    EXPECT_GT(title.bottom, title.top);
    EXPECT_GT(title.right, title.left);
    const RECT message = frame_of(f_dialog->GetMessageView());
    EXPECT_EQ(message.left, 72);
    EXPECT_EQ(message.right, 72 + 260);
    EXPECT_EQ(message.top, title.bottom + 14);
    EXPECT_GT(message.bottom, message.top);
    // Strictly less, so this short message ends before the limit that cuts longer ones.
    EXPECT_LT(message.bottom, f_client.bottom - 14);
    const RECT progress = frame_of(f_dialog->GetProgressView());
    // The ring is 24 pixels square, spanning 328 to 352, and starts 5 pixels above the message.
    EXPECT_EQ(progress.left, 72 + 280 - 24);
    EXPECT_EQ(progress.right, 72 + 280);
    EXPECT_EQ(progress.top, message.top - 5);
    EXPECT_EQ(progress.bottom, message.top - 5 + 24);
    ASSERT_NE(f_dialog->GetProgressView()->GetControl(), nullptr);
    EXPECT_FALSE(IsWindowVisible(f_dialog->GetProgressView()->GetControl()));
}

TEST_F(ProgressDialog, LongMessageIsCutAboveTheBottom)
{
    // Builds 1270 characters, far more than fits in a column 260 pixels wide.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "configuring component number " + std::to_string(i) + ' ';
    }
    f_dialog->SetTitle("Title");
    f_dialog->SetMessage(text.c_str());
    f_dialog->SetFrame(&f_client, false);
    const RECT message = frame_of(f_dialog->GetMessageView());
    EXPECT_EQ(message.right - message.left, 260);
    EXPECT_EQ(message.bottom, f_client.bottom - 14);
}

TEST_F(ProgressDialog, ResizingMeasuresAgainMovingDoesNot)
{
    f_dialog->SetTitle("A");
    f_dialog->SetFrame(&f_client, false);
    // The title starts at 72, so subtracting that from its right edge gives its width.
    const LONG narrow = frame_of(f_dialog->GetTitleView()).right - 72;

    f_dialog->SetTitle("A much longer title");
    RECT moved = f_client;
    // Shifts the frame without changing its size: the title moves from (72, 5) to (75, 9) but
    // keeps the width measured for "A".
    OffsetRect(&moved, 3, 4);
    f_dialog->SetFrame(&moved, false);
    const RECT kept = frame_of(f_dialog->GetTitleView());
    EXPECT_EQ(kept.left, 75);
    EXPECT_EQ(kept.top, 9);
    EXPECT_EQ(kept.right - kept.left, narrow);

    RECT resized = f_client;
    // One pixel of height is enough to count as a resize. The frame's width is unchanged, so the
    // wider title can only come from measuring the new text.
    resized.bottom -= 1;
    f_dialog->SetFrame(&resized, false);
    EXPECT_GT(frame_of(f_dialog->GetTitleView()).right - 72, narrow);
}

TEST_F(ProgressDialog, RepaintsForMessagesAndShowsProgressOnlyWhenAsked)
{
    f_dialog->SetFrame(&f_client, false);
    RECT inside = f_client;
    InflateRect(&inside, -6, -6);
    // No SetFrame follows: SetMessage by itself must invalidate the client area, less 6 pixels on
    // each side.
    const RECT repaint = invalidated_by([&] { f_dialog->SetMessage("Configuring..."); });
    EXPECT_TRUE(EqualRect(&repaint, &inside));
    EXPECT_STREQ(f_dialog->GetMessageView()->GetText(), "Configuring...");

    HWND ring = f_dialog->GetProgressView()->GetControl();
    ASSERT_NE(ring, nullptr);
    // The ring is already hidden, so a negative progress value must leave nothing to repaint.
    const RECT nothing = invalidated_by([&] { f_dialog->SetProgress(-1.0f); });
    EXPECT_TRUE(IsRectEmpty(&nothing));
    EXPECT_FALSE(IsWindowVisible(ring));

    f_dialog->SetProgressVisible(true);
    EXPECT_TRUE(IsWindowVisible(ring));
    f_dialog->SetProgressVisible(false);
    EXPECT_FALSE(IsWindowVisible(ring));
}

} // namespace
