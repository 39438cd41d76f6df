// Buttons, pictures, texts, text buttons and links, in windows of the test itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "app/core/vk_image_buffer.h"
#include "app/ui/link_address.h"
#include "app/ui/view_fonts.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_text_button.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

// A 64 x 32 memory DC painted white, set as the paint DC of the fake main window.
class PaintSurface
{
  public:
    // The bitmap is made from the screen DC and not from f_dc: a new memory DC starts with a
    // monochrome bitmap, so a bitmap compatible with it would lose the colours that GetPixel
    // compares with white.
    PaintSurface()
    {
        HDC screen = GetDC(nullptr);
        f_dc = CreateCompatibleDC(screen);
        f_bitmap = CreateCompatibleBitmap(screen, 64, 32);
        ReleaseDC(nullptr, screen);
        SelectObject(f_dc, f_bitmap);
        const RECT all = {0, 0, 64, 32};
        FillRect(f_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        f_ui.set_paint_dc(f_dc);
    }
    // The DC goes first because a bitmap cannot be deleted while it is still selected into a DC.
    ~PaintSurface()
    {
        DeleteDC(f_dc);
        DeleteObject(f_bitmap);
    }
    // Pixels of the columns [from, to) that are not white.
    int ink(int from, int to) const
    {
        // The columns must stay within 0 to 64. Outside the bitmap GetPixel returns CLR_INVALID,
        // which differs from white and would count as ink.
        int count = 0;
        for (int x = from; x < to; ++x) {
            for (int y = 0; y < 32; ++y) {
                count += GetPixel(f_dc, x, y) != RGB(255, 255, 255) ? 1 : 0;
            }
        }
        return count;
    }
    // Lets a test take the paint DC away again while the surface lives on.
    test_support::fake_ui_services &ui() { return f_ui; }

  private:
    test_support::fake_ui_services f_ui;
    HDC f_dc;
    HBITMAP f_bitmap;
};

// The table is indexed by style, 0 to 7. A COLORREF is stored as 0x00BBGGRR, so 0xA78A79 is red
// 0x79, green 0x8A, blue 0xA7. The button starts with style 4 and the link with style 6, for which
// a plain text gives 0x686868 and 0, yet both keep their own colour through the whole loop.
TEST(TextView, ColoursFollowTheStyleExceptForClickableTexts)
{
    const COLORREF expected[8] = {0x686868, 0x282828, 0x282828, 0x282828, 0x686868, 0x686868, 0, 0};
    VxTolvaTextView text(nullptr);
    VxTolvaTextButton button(nullptr);
    VxTolvaHyperlinkView link(nullptr);
    EXPECT_EQ(text.GetColour(), 0x686868u);
    EXPECT_EQ(button.GetStyle(), 4);
    EXPECT_EQ(link.GetStyle(), 6);
    for (int style = 0; style < 8; ++style) {
        text.SetStyle(style);
        button.SetStyle(style);
        link.SetStyle(style);
        EXPECT_EQ(text.GetColour(), expected[style]) << style;
        EXPECT_EQ(button.GetColour(), 0xA78A79u) << style;
        EXPECT_EQ(link.GetColour(), 0xA78A79u) << style;
    }
}

// The expected width is measured independently through GDI. An empty view reports 0, without the
// extra 2, and a frame 5 pixels wide does not limit the result, so the value is the width of the
// unwrapped line.
TEST(TextView, OneLineWidthPlusTwoAlsoInANarrowFrame)
{
    test_support::window_fixture window(true);
    VxTolvaTextView text(window.get());
    EXPECT_EQ(text.GetTextWidth(), 0);
    text.SetText("Update");
    HDC dc = GetDC(window.get());
    // A DC fresh from GetDC holds the system font, so the view's font must be selected before
    // measuring or the two widths would not be comparable.
    SelectObject(dc, GetViewFont(4));
    SIZE size;
    GetTextExtentPoint32W(dc, L"Update", 6, &size);
    ReleaseDC(window.get(), dc);
    const RECT narrow = {0, 0, 5, 5};
    text.SetFrame(&narrow, false);
    EXPECT_EQ(text.GetTextWidth(), size.cx + 2);
}

// GetPreferredSize uses its rectangle both ways: the width passed in is the room for wrapping, and
// the size needed comes back in the same rectangle. The bottom is passed as 0, so the height
// checked is one the call has filled in.
TEST(TextView, LongTextsWrapIntoMoreLinesWithinTheMargins)
{
    test_support::window_fixture window(true);
    test_support::fake_ui_services ui;
    ui.set_window(window.get());
    VxTolvaTextView text(window.get());
    // The escapes are the UTF-8 bytes of the Turkish letters, so the text does not depend on the
    // encoding of the source file.
    text.SetText(
        "Bu paket bilgisayarlara ayn\xC4\xB1 s\xC3\xBCr\xC3\xBCm\xC3\xBC kurar ve eski ayarlar\xC4\xB1 korur.");
    text.SetMargins(3, 2, 3, 4);
    RECT wide = {0, 0, 2000, 0};
    text.GetPreferredSize(&wide);
    RECT narrow = {0, 0, 120, 0};
    text.GetPreferredSize(&narrow);
    const int line = text.GetLineHeight();
    ASSERT_GT(line, 0);
    // 2000 pixels hold the sentence on one line, so the height is one line plus 6 for the margins.
    // At 120 pixels it needs at least three lines, the margins are still added once, and the
    // returned width stays within the 120 offered.
    EXPECT_EQ(wide.bottom - wide.top, line + 6);
    EXPECT_GE(narrow.bottom - narrow.top, 3 * line + 6);
    EXPECT_LE(narrow.right - narrow.left, 120);
}

// Position is judged by where ink appears: a short text drawn at the left marks columns 0 to 19
// and leaves 40 to 63 white. Those right-hand columns are still white after the first drawing, so
// the last check can show that the right-aligned text was not drawn.
TEST(TextView, DrawsOnlyWhilePaintedAndUnknownAlignmentsDrawLeft)
{
    PaintSurface surface;
    VxTolvaTextView text(nullptr);
    const RECT frame = {0, 0, 64, 32};
    text.SetFrame(&frame, false);
    text.Draw(true); // no text: nothing
    EXPECT_EQ(surface.ink(0, 64), 0);
    text.SetText("Ab");
    // 5 is no known alignment; the text must still appear, at the left.
    text.SetAlignment(5);
    text.Draw(true);
    EXPECT_GT(surface.ink(0, 20), 0);
    EXPECT_EQ(surface.ink(40, 64), 0);
    text.SetVisible(false);
    surface.ui().set_paint_dc(nullptr);
    text.SetVisible(true);
    text.SetAlignment(kVxTolvaTextView_Right);
    text.Draw(true); // no paint DC: nothing
    EXPECT_EQ(surface.ink(40, 64), 0);
}

// The rectangle starts filled with fives to show that all four edges are overwritten and that
// nothing is added to the old values.
TEST(ButtonView, PreferredSizeInEnglish)
{
    VxTolvaButtonView button(nullptr);
    RECT size = {5, 5, 5, 5};
    button.GetPreferredSize(&size);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, 90);
    EXPECT_EQ(size.bottom, 26);
}

// Title, enabled state and owner are set while no control exists, so the view has to remember them
// and apply them when SetFrame creates the control. The second half changes the same control after
// creation, where each call must reach the live window.
TEST(ButtonView, ControlMadeAtTheFirstFrameWithTitleFlagsAndOwner)
{
    test_support::window_fixture window(true);
    VxTolvaView owner(nullptr);
    VxTolvaButtonView button(window.get());
    button.SetTitle("Kald\xC4\xB1r");
    button.SetEnabled(false);
    button.SetOwner(&owner);
    EXPECT_EQ(button.EnableMenuItem(true, 1003), 1003); // no menu: the command id
    const RECT frame = {10, 20, 100, 46};
    button.SetFrame(&frame, false);
    HWND control = button.GetControl();
    ASSERT_NE(control, nullptr);
    wchar_t text[32];
    GetWindowTextW(control, text, 32);
    // The title goes in as UTF-8 and must arrive as UTF-16: the bytes C4 B1 become the single
    // character U+0131.
    EXPECT_STREQ(text, L"Kald\u0131r");
    EXPECT_FALSE(IsWindowEnabled(control));
    // The user data holds the owner and not the button itself, so whoever reads it from the window
    // gets the owner view.
    EXPECT_EQ(GetWindowLongPtrW(control, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&owner));
    EXPECT_EQ(GetClassLongPtrW(control, GCLP_HCURSOR), reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_HAND)));
    // BS_SPLITBUTTON is 0xC, two bits of the button type. Other types share one of them, for
    // example BS_OWNERDRAW, 0xB & 0xC = 8, so the split state is tested further down by comparing
    // with the whole mask.
    EXPECT_EQ(GetWindowLongPtrW(control, GWL_STYLE) & BS_SPLITBUTTON, 0);
    RECT placed;
    GetWindowRect(control, &placed);
    EXPECT_EQ(placed.right - placed.left, 90);

    // The first menu item turns the existing button into a split button.
    EXPECT_TRUE(button.AddMenuItem("Yeniden y\xC3\xBCkle", 1002));
    EXPECT_EQ(GetWindowLongPtrW(control, GWL_STYLE) & BS_SPLITBUTTON, BS_SPLITBUTTON);
    // The return value is the state before the call: the item was enabled until now. The next line
    // reads the new state from the menu itself.
    EXPECT_EQ(button.EnableMenuItem(false, 1002), static_cast<std::int32_t>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(button.GetMenu(), 1002, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    button.SetTitle(nullptr);
    EXPECT_EQ(GetWindowTextLengthW(control), 0);
    button.SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(control));
}

// Here the menu exists first, so the split style has to be there as soon as the control is made,
// with no later change of an existing button.
TEST(ButtonView, MenuBeforeTheControlMakesASplitButton)
{
    test_support::window_fixture window(true);
    VxTolvaButtonView button(window.get());
    button.AddMenuItem("Kald\xC4\xB1r", 1003);
    const RECT frame = {0, 0, 90, 26};
    button.SetFrame(&frame, false);
    ASSERT_NE(button.GetControl(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(button.GetControl(), GWL_STYLE) & BS_SPLITBUTTON, BS_SPLITBUTTON);
    // A draw-item event is refused even though this button has a menu; a drop-down event is
    // refused by the button that has none.
    ViewEvent other = {};
    other.type = kVxTolvaView_DrawItem;
    EXPECT_EQ(button.HandleNotification(&other), kVxTolvaView_Refused);
    VxTolvaButtonView plain(window.get());
    plain.SetFrame(&frame, false);
    other.type = kVxTolvaView_DropDown;
    EXPECT_EQ(plain.HandleNotification(&other), kVxTolvaView_Refused); // no menu
}

// Having no parent window prevents the control but not the bookkeeping: the frame is stored and
// can be read back.
TEST(ButtonView, WithoutAWindowNoControl)
{
    VxTolvaButtonView button(nullptr);
    const RECT frame = {0, 0, 90, 26};
    button.SetFrame(&frame, false);
    EXPECT_EQ(button.GetControl(), nullptr);
    RECT stored;
    EXPECT_TRUE(EqualRect(button.GetFrame(&stored), &frame));
}

// The picture is set before any control exists and is kept until one is made. SetFrame is called
// again after SetVisible(true), and the control is checked after that second call. The bitmap
// takes the frame's size, 48 x 48, while the preferred width stays 32 whatever the frame is.
TEST(ImageView, HiddenViewMakesItsControlOnlyWhenVisible)
{
    test_support::window_fixture window(true);
    VxTolvaImageView image(window.get());
    EXPECT_EQ(image.SetPNGResource(500), kVkImageBuffer_Done);
    image.SetVisible(false);
    const RECT frame = {0, 0, 48, 48};
    image.SetFrame(&frame, false);
    EXPECT_EQ(image.GetControl(), nullptr);
    image.SetVisible(true);
    image.SetFrame(&frame, false);
    ASSERT_NE(image.GetControl(), nullptr);
    BITMAP bitmap = {};
    ASSERT_TRUE(GetObjectW(image.GetBitmap(), sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, 48);
    EXPECT_EQ(bitmap.bmHeight, 48);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(image.GetControl(), STM_GETIMAGE, IMAGE_BITMAP, 0)) != nullptr,
              true);
    RECT size;
    image.GetPreferredSize(&size);
    EXPECT_EQ(size.right - size.left, 32);
}

TEST(ImageView, BrokenOrMissingPicturesFailCleanly)
{
    test_support::temp_dir dir;
    const std::string broken = dir.file("broken.png");
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end: 8 bytes of signature, 4 of chunk length, 4 of IHDR and 8 of garbage make 24.
    test_support::write_file(broken, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage", 24));
    test_support::window_fixture window(true);
    VxTolvaImageView image(window.get());
    EXPECT_EQ(image.SetPNGResource(999), kVkImageBuffer_CannotOpen);
    image.SetPNGFile(nullptr);
    image.SetPNGFile(broken.c_str());
    const RECT frame = {0, 0, 32, 32};
    image.SetFrame(&frame, false);
    ASSERT_NE(image.GetControl(), nullptr);
    // A bitmap of the frame's size with every pixel zero.
    BITMAP bitmap = {};
    ASSERT_TRUE(GetObjectW(image.GetBitmap(), sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, 32);
    // GetObjectW fills bmBits for a DIB section alone; a device-dependent bitmap would give null
    // and its pixels could not be read here.
    ASSERT_NE(bitmap.bmBits, nullptr);
    const auto *pixels = static_cast<const std::uint32_t *>(bitmap.bmBits);
    EXPECT_EQ(std::count(pixels, pixels + 32 * 32, 0u), 32 * 32);

    // A bitmap handed in replaces the one made (deleted) and is not deleted by the view.
    HBITMAP given = CreateBitmap(4, 4, 1, 32, nullptr);
    HBITMAP made = image.GetBitmap();
    image.SetBitmap(given);
    EXPECT_EQ(image.GetBitmap(), given);
    // GetObjectType returns 0 for a handle that is no longer valid, which is how the deletion is
    // seen.
    EXPECT_EQ(GetObjectType(made), 0u);
    // Taking the bitmap away leaves it alive, so the test still owns it and has to delete it
    // itself.
    image.SetBitmap(nullptr);
    EXPECT_EQ(GetObjectType(given), static_cast<DWORD>(OBJ_BITMAP));
    DeleteObject(given);
}

// The progress dialog sets its picture once its control is up: the control shows the new picture at once.
TEST(ImageView, APictureSetOnAShownControlIsShown)
{
    test_support::temp_dir dir;
    const std::string broken = dir.file("broken.png");
    test_support::write_file(broken, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage", 24));
    test_support::window_fixture window(true);
    // Sets one of two pictures that can be told apart by their pixels: the broken file gives zeros
    // throughout, resource 500 does not.
    auto set_picture = [&](VxTolvaImageView &image, bool fromFile) {
        if (fromFile) {
            image.SetPNGFile(broken.c_str()); // no pixels: a bitmap of zeros
        } else {
            EXPECT_EQ(image.SetPNGResource(500), kVkImageBuffer_Done);
        }
    };
    // Both directions are run: first from resource to file, then from file to resource. The
    // opposite picture is set before the frame, so the control already shows a bitmap when the
    // second one arrives.
    for (const bool fromFile : {false, true}) {
        VxTolvaImageView image(window.get());
        set_picture(image, !fromFile);
        const RECT frame = {0, 0, 32, 32};
        image.SetFrame(&frame, false);
        ASSERT_NE(image.GetControl(), nullptr);
        HBITMAP before = image.GetBitmap();
        ASSERT_NE(before, nullptr);
        set_picture(image, fromFile);
        HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(image.GetControl(), STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(shown, nullptr) << fromFile;
        // The control and the view must hold the same handle. If the control kept the old one, it
        // would refer to a bitmap that has been deleted.
        EXPECT_EQ(shown, image.GetBitmap());
        EXPECT_NE(shown, before);
        EXPECT_EQ(GetObjectType(before), 0u) << "the old bitmap is deleted";
        BITMAP bitmap = {};
        ASSERT_TRUE(GetObjectW(shown, sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, 32);
        ASSERT_NE(bitmap.bmBits, nullptr);
        const auto *pixels = static_cast<const std::uint32_t *>(bitmap.bmBits);
        // 32 x 32 pixels of 32 bits leave no padding between rows, so the bitmap can be counted as
        // one array of 1024 values.
        const auto zeros = std::count(pixels, pixels + 32 * 32, 0u);
        if (fromFile) {
            EXPECT_EQ(zeros, 32 * 32);
        } else {
            EXPECT_LT(zeros, 32 * 32) << "picture 500 is drawn";
        }
    }
}

TEST(Links, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char *address;
        bool web;
    };
    const Case cases[] = {
        {"http://127.0.0.1/notes", true},
        {"HTTPS://example.invalid/s\xC3\xBCr\xC3\xBCm", true},
        {"file:///C:/x.bat", false},
        {"C:\\x.bat", false},
        {"javascript:alert(1)", false},
        {"ms-settings:", false},
        {"http:", false},
        {"httpx://host", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vkIsWebAddress(c.address), c.web) << (c.address != nullptr ? c.address : "(null)");
    }
}

// MouseUp returns true when no callback is set and otherwise passes on what the callback returns,
// here false. The counter travels through the data pointer, since the lambda captures nothing.
TEST(TextButton, ClickCallsTheCallback)
{
    VxTolvaTextButton button(nullptr);
    EXPECT_TRUE(button.MouseUp({0, 0}, 0)); // no callback: taken
    int calls = 0;
    button.SetCallback(
        [](VxTolvaTextButton *, void *data) {
            ++*static_cast<int *>(data);
            return false;
        },
        &calls);
    EXPECT_FALSE(button.MouseUp({0, 0}, 0));
    EXPECT_EQ(calls, 1);
}

} // namespace
