// The toolkit's buttons, links, texts, pictures and input in a real window: the view lab's "controls"
// scene driven by SendInput, BM_CLICK and posted messages, checked by its state and by screenshots.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "tests/support/screen_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/url_handler.h"
#include "tests/support/view_lab_client.h"
#include "tests/support/window_fixture.h"

namespace
{

using test_support::screen_region;
using test_support::view_lab;
using test_support::view_lab_state;

// Waits until the state satisfies the check, asking again every 100 ms for at most 10 s.
template <typename Check> view_lab_state wait_for(view_lab &lab, Check check)
{
    // A wait that runs out returns the last state and reports nothing, so callers have to check
    // the condition again themselves.
    view_lab_state state = lab.state();
    for (int i = 0; i < 100 && !check(state); ++i) {
        Sleep(100);
        state = lab.state();
    }
    return state;
}

// The line is a digit and the caption, as in "0 Duraklat"; the digit agrees with whether the
// button's window is enabled.
std::string button_line(const view_lab_state &state, const std::string &name)
{
    return state.text("button", name);
}

// Reads at most 127 characters, so a longer caption comes back cut off.
std::wstring window_text(HWND window)
{
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

// Stays all zero if the window handle is not valid.
RECT window_rect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Control is pressed as real input, so the lab must be the active window first. Only the allowed
// row turns into an enabled Cancel button; the denied row keeps its caption and stays disabled.
TEST(ViewLabControls, ControlMakesCancelButtonsUntilTheWindowIsDeactivated)
{
    view_lab lab("controls");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    HWND allowed = state.control("row.allowed.button");
    HWND denied = state.control("row.denied.button");
    ASSERT_NE(allowed, nullptr);
    EXPECT_EQ(button_line(state, "row.allowed"), "0 Duraklat");
    EXPECT_FALSE(IsWindowEnabled(allowed));

    test_support::key_input(VK_CONTROL, true);
    state = wait_for(lab, [](const view_lab_state &s) { return s.text("button", "row.allowed") == "1 Cancel"; });
    EXPECT_EQ(button_line(state, "row.allowed"), "1 Cancel");
    EXPECT_EQ(window_text(allowed), L"Cancel");
    EXPECT_TRUE(IsWindowEnabled(allowed));
    EXPECT_EQ(button_line(state, "row.denied"), "0 Kuruluyor");
    EXPECT_FALSE(IsWindowEnabled(denied));

    // Another window takes the focus while Control is still down: its release goes there, not to the lab.
    test_support::window_fixture other(true);
    ShowWindow(other.get(), SW_SHOW);
    SetForegroundWindow(other.get());
    // The other window belongs to this thread, so its activation messages are processed only while
    // this thread pumps.
    test_support::pump_messages(300);
    state = wait_for(lab, [](const view_lab_state &s) { return s.text("button", "row.allowed") == "0 Duraklat"; });
    EXPECT_EQ(button_line(state, "row.allowed"), "0 Duraklat");
    EXPECT_EQ(window_text(allowed), L"Duraklat");
    EXPECT_FALSE(IsWindowEnabled(allowed));
    // Releases the key for the whole system; left down, it would still be held in whatever runs
    // next.
    test_support::key_input(VK_CONTROL, false);
    test_support::pump_messages(100);
}

TEST(ViewLabControls, SplitArrowOpensItsMenuAndTheChoiceArrivesAsItsCommand)
{
    view_lab lab("controls");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    HWND split = state.control("split");
    ASSERT_NE(split, nullptr);
    // BS_SPLITBUTTON is a value of several bits that it shares with other button styles, so the
    // masked style is compared with the full value and not just with zero.
    EXPECT_EQ(GetWindowLongPtrW(split, GWL_STYLE) & BS_SPLITBUTTON, BS_SPLITBUTTON);
    EXPECT_EQ(GetWindowLongPtrW(state.control("latesplit"), GWL_STYLE) & BS_SPLITBUTTON, BS_SPLITBUTTON);

    // A click on the body is a click of the view's control (command 0).
    SendMessageW(state.control("plain"), BM_CLICK, 0, 0);
    state = wait_for(lab, [](const view_lab_state &s) { return !s.find("event", "click").empty(); });
    EXPECT_EQ(state.find("event", "click"), (std::vector<std::string>{"click", "plain"}));

    const RECT r = window_rect(split);
    // Six pixels inside the right edge hits the arrow part, which opens the menu; the body of the
    // button would count as a plain click.
    test_support::click_at({r.right - 6, (r.top + r.bottom) / 2});
    HWND menu = nullptr;
    for (int i = 0; i < 50 && menu == nullptr; ++i) {
        // #32768 is the system's window class for menus. FindWindowW may return one that is not
        // shown, so an invisible find is discarded and the search goes on for about 5 s.
        menu = FindWindowW(L"#32768", nullptr);
        if (menu != nullptr && !IsWindowVisible(menu)) {
            menu = nullptr;
        }
        Sleep(100);
    }
    ASSERT_NE(menu, nullptr) << "the split button's menu did not open";
    const RECT m = window_rect(menu);
    EXPECT_NEAR(m.top, r.bottom, 4); // below the button
    // Lets the menu finish appearing before the screenshot.
    Sleep(300);
    const screen_region shot(m);
    ASSERT_FALSE(shot.empty());
    // The menu's items: text on the menu's own colour.
    EXPECT_GT(shot.fraction_unlike(shot.dominant_colour()), 0.02);

    // Two Down presses and Return choose by keyboard the item whose command is 1003; the event
    // also names the view the menu belongs to.
    test_support::key_input(VK_DOWN, true);
    test_support::key_input(VK_DOWN, false);
    test_support::key_input(VK_DOWN, true);
    test_support::key_input(VK_DOWN, false);
    test_support::key_input(VK_RETURN, true);
    test_support::key_input(VK_RETURN, false);
    state = wait_for(lab, [](const view_lab_state &s) { return !s.find("event", "command").empty(); });
    EXPECT_EQ(state.find("event", "command"), (std::vector<std::string>{"command", "1003", "split"}));
}

// The web link must reach the registered handler byte for byte, while a click on the file: link
// must neither run its target nor reach that handler.
TEST(ViewLabControls, LinksOpenOnlyWebAddressesWithTheirUnicodeIntact)
{
    test_support::temp_dir dir;
    const std::string marker = dir.file("batch-ran.txt");
    std::string windows_marker = marker;
    // The batch file redirects into this path, and cmd expects backslashes there.
    for (char &c : windows_marker) {
        c = c == '/' ? '\\' : c;
    }
    test_support::write_file(dir.file("run.bat"), "@echo ran > \"" + windows_marker + "\"\r\n");
    test_support::url_handler handler(dir.file("urls.txt"));
    const std::string web = "http://127.0.0.1:9/s\xC3\xBCr\xC3\xBCm-notlar\xC4\xB1?dil=tr&\xC5\x9F=\xC4\x9F";
    view_lab lab("controls", {{"WEB_LINK", web}, {"FILE_LINK", "file:///" + dir.file("run.bat")}});
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();

    // The link text is drawn in the links' colour.
    const screen_region link(state.screen_frame("link.web"));
    EXPECT_GT(link.fraction_unlike(test_support::kWhite), 0.03);

    // Clicks near the left end of the frame, where the link's text is.
    test_support::click_at(state.screen_point("link.web", 0.15, 0.5));
    EXPECT_EQ(lab.state().find("cursor"), (std::vector<std::string>{"hand"})); // also after the click
    for (int i = 0; i < 100 && handler.addresses().empty(); ++i) {
        Sleep(100);
    }
    EXPECT_EQ(handler.addresses(), (std::vector<std::string>{web}));

    test_support::click_at(state.screen_point("link.file", 0.15, 0.5));
    // That something does not happen cannot be polled for, so the batch file gets a fixed 3 s in
    // which it could have run.
    Sleep(3000);
    lab.state();
    EXPECT_FALSE(test_support::file_exists(marker)) << "the file: link ran its batch file";
    // Still one address, the web link's: the file: link was not passed on either.
    EXPECT_EQ(handler.addresses().size(), 1u);
}

TEST(ViewLabControls, TextsAndPicturesAreDrawnAndABrokenPictureFailsCleanly)
{
    test_support::temp_dir dir;
    // The length 22 is given because the data contains zero bytes; without it the string would end
    // after the 8-byte signature. The header chunk announces 13 bytes ('\r') but only the 6 of
    // "broken" follow.
    test_support::write_file(dir.file("broken.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDRbroken", 22));
    view_lab lab("controls", {{"BROKEN_PNG", dir.file("broken.png")}});
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    const view_lab_state state = lab.state();
    EXPECT_EQ(state.find("picture", "package"), (std::vector<std::string>{"package", "0"}));
    EXPECT_EQ(state.find("picture", "missing"), (std::vector<std::string>{"missing", "9"}));
    Sleep(300);

    // The default package picture stretched to its 64-pixel frame: the box's brown front shows.
    const screen_region picture(state.screen_frame("image.package"));
    EXPECT_GT(picture.fraction_like(0xC48C4A, 30), 0.15);
    EXPECT_GT(picture.fraction_unlike(test_support::kWhite), 0.4);
    // A picture that could not be decoded shows its all-zero bitmap: black, and the lab goes on.
    EXPECT_GT(screen_region(state.screen_frame("image.broken")).fraction_like(0x000000), 0.9);

    // The heading is drawn; the long description wraps into lines to the bottom of its frame.
    EXPECT_GT(screen_region(state.screen_frame("heading")).fraction_unlike(test_support::kWhite), 0.02);
    RECT description = state.screen_frame("description");
    // More than 40 pixels of height means the text wrapped. The bottom and top quarters are then
    // checked separately, for a height of 80 the last and first 20 pixels, so text in one line
    // only would fail.
    ASSERT_GT(description.bottom - description.top, 40);
    RECT last_line = description;
    last_line.top = description.bottom - (description.bottom - description.top) / 4;
    EXPECT_GT(screen_region(last_line).fraction_unlike(test_support::kWhite), 0.01);
    RECT first_line = description;
    first_line.bottom = description.top + (description.bottom - description.top) / 4;
    EXPECT_GT(screen_region(first_line).fraction_unlike(test_support::kWhite), 0.01);
}

TEST(ViewLabControls, WheelDeltasBelowANotchAddUpAndStepByTheirSign)
{
    view_lab lab("controls");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    // Wheel input goes with the cursor's position, so the cursor has to rest on the wheel view
    // first.
    SetCursorPos(state.screen_point("wheel").x, state.screen_point("wheel").y);
    test_support::wheel_input(-60);
    state = lab.state();
    EXPECT_EQ(state.find("wheel"), (std::vector<std::string>{"0", "0", "0"}));
    test_support::wheel_input(-60);
    state = wait_for(lab, [](const view_lab_state &s) {
        return s.find("wheel") != std::vector<std::string>{"0", "0", "0"};
    });
    // The three numbers are the count of wheel events, the sum of their steps and the last step.
    EXPECT_EQ(state.find("wheel"), (std::vector<std::string>{"1", "-1", "-1"}));

    // Posted messages: a zero delta does nothing, a turn back drops the half notch kept.
    const LPARAM at = MAKELPARAM(state.screen_point("wheel").x, state.screen_point("wheel").y);
    PostMessageW(lab.window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 0), at);
    PostMessageW(lab.window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 60), at);
    PostMessageW(lab.window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-90)), at);
    // The 60 was dropped at -90, and the -90 is dropped here, so 240 gives 2 steps: two events,
    // sum -1 + 2 = 1, last 2. Had the rests been carried along, 60 - 90 + 240 = 210 would give
    // only 1 step.
    PostMessageW(lab.window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 240), at);
    // Read without waiting, so the result holds only if the lab deals with the four posted
    // messages before it answers.
    state = lab.state();
    EXPECT_EQ(state.find("wheel"), (std::vector<std::string>{"2", "1", "2"}));
}

TEST(ViewLabControls, ButtonIs90PixelsWideInEnglish)
{
    view_lab lab("controls");
    ASSERT_NE(lab.window(), nullptr);
    const view_lab_state state = lab.state();
    EXPECT_EQ(state.find("language"), (std::vector<std::string>{"0"}));
    const RECT frame = state.frame("plain");
    // The width is checked twice, in the view's own layout here and on the real control window
    // below, because the two could differ.
    EXPECT_EQ(frame.right - frame.left, 90);
    const RECT control = window_rect(state.control("plain"));
    EXPECT_EQ(control.right - control.left, 90);
    Sleep(300);
    // Nothing of the button beyond its 90 pixels.
    const RECT strip = {control.left + 100, control.top, control.left + 112, control.bottom};
    // The strip starts 10 pixels past the button's right edge, so it must be almost entirely
    // white.
    EXPECT_LT(screen_region(strip).fraction_unlike(test_support::kWhite), 0.01);
}

TEST(ViewLabControls, ButtonIs110PixelsWideInTurkish)
{
    // The locale passed to the lab is what selects the wider button; the language number below
    // confirms that it took effect.
    view_lab lab("controls", {}, "tr_TR.UTF-8");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    const view_lab_state state = lab.state();
    EXPECT_EQ(state.find("language"), (std::vector<std::string>{"3"}));
    const RECT frame = state.frame("plain");
    EXPECT_EQ(frame.right - frame.left, 110);
    const RECT control = window_rect(state.control("plain"));
    EXPECT_EQ(control.right - control.left, 110);
    Sleep(300);
    // The button's frame reaches past 90 pixels: its edge lies in the strip from 100 to 112.
    const RECT strip = {control.left + 100, control.top, control.left + 112, control.bottom};
    // With a width of 110 the right edge falls inside the strip, so the same area that must be
    // blank in English has to show part of the button.
    EXPECT_GT(screen_region(strip).fraction_unlike(test_support::kWhite), 0.05);
}

} // namespace
