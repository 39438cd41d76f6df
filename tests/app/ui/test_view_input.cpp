// The window input of a view tree: events made from messages, the wheel's accumulation of small deltas
// and the release of held keys when the window loses activation.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/ui/view_input.h"
#include "tests/app/ui/recording_views.h"

namespace
{

// Feeds window messages to VxTolvaViewInput::Deliver and reads from a RecordingView which events
// came out, after checking the wheel arithmetic on its own. One input object keeps state across
// messages, such as the unfinished part of a notch and the buttons seen pressed, so earlier calls
// in a test decide the results of later ones. Mouse and key events go to the root view passed in,
// while control notifications find their view through the pointer stored in the control's window.
// Whether the default processing should still run is reported through runDefault, apart from the
// return value.
TEST(WheelAccumulator, SmallDeltasStepByTheirSignOnceTheyMakeANotch)
{
    // Each entry of notches is the result of adding the delta at the same index; remainder is what
    // is left after the last one.
    struct Case {
        std::vector<int> deltas;
        std::vector<int> notches;
        int remainder;
    };
    // A notch is 120 (WHEEL_DELTA). In the last case 100 is kept, -100 reverses and drops it, and
    // -30 makes -130: one step down with -10 left over.
    const Case cases[] = {
        {{-60, -60}, {0, -1}, 0}, // a touchpad's half notches down step down, never up
        {{30, 30, 30, 30}, {0, 0, 0, 1}, 0},
        {{0}, {0}, 0}, // a zero delta does nothing
        {{-240}, {-2}, 0},
        {{-130}, {-1}, -10},
        {{-60, 30}, {0, 0}, 30}, // a turn back drops what was kept for the other way
        {{100, -100, -30}, {0, 0, -1}, -10},
    };
    for (const Case &c : cases) {
        // A new accumulator for each case, since a remainder would otherwise leak into the next.
        VxTolvaWheelAccumulator wheel;
        std::vector<int> notches;
        for (int delta : c.deltas) {
            notches.push_back(wheel.Add(delta));
        }
        EXPECT_EQ(notches, c.notches) << c.deltas.front();
        EXPECT_EQ(wheel.GetRemainder(), c.remainder) << c.deltas.front();
    }
}

// Packs a position as mouse messages carry it in lParam, x in the low word and y in the high word.
LPARAM point(int x, int y)
{
    return MAKELPARAM(x, y);
}

TEST(ViewInput, WheelMessagesBecomeEventsOnlyForWholeNotches)
{
    RecordingView root;
    const RECT frame = {0, 0, 100, 100};
    root.SetFrame(&frame, false);
    VxTolvaViewInput input;
    bool runDefault = false;
    // The delta is the signed high word of wParam. Half a notch is accepted and still asks for
    // default processing, but makes no event.
    EXPECT_TRUE(input.Deliver(&root, true, WM_MOUSEWHEEL, MAKEWPARAM(0, -60), point(10, 10), &runDefault));
    EXPECT_TRUE(runDefault);
    EXPECT_TRUE(root.wheelLines.empty());
    input.Deliver(&root, true, WM_MOUSEWHEEL, MAKEWPARAM(0, 0), point(10, 10), nullptr);
    EXPECT_TRUE(root.wheelLines.empty());
    // Completes the notch begun above, -60 + -60 = -120; the zero delta in between did not disturb
    // the kept half.
    input.Deliver(&root, true, WM_MOUSEWHEEL, MAKEWPARAM(0, -60), point(10, 10), nullptr);
    EXPECT_EQ(root.wheelLines, (std::vector<std::int32_t>{-1}));
    // 360 is three notches, delivered as one event of 3 lines and not as three events.
    input.Deliver(&root, true, WM_MOUSEWHEEL, MAKEWPARAM(0, 360), point(10, 10), nullptr);
    EXPECT_EQ(root.wheelLines, (std::vector<std::int32_t>{-1, 3}));
}

TEST(ViewInput, ReleaseWithoutAPressSeenIsNoEvent)
{
    RecordingView root;
    root.answer = true;
    const RECT frame = {0, 0, 100, 100};
    root.SetFrame(&frame, false);
    VxTolvaViewInput input;
    // No press came before this release, so it is dropped, although the point lies inside the
    // root's frame.
    input.Deliver(&root, true, WM_LBUTTONUP, 0, point(5, 5), nullptr);
    EXPECT_TRUE(root.calls.empty());
    // A press in another window of the program is seen, but makes no event there.
    input.Deliver(&root, false, WM_LBUTTONDOWN, 0, point(5, 5), nullptr);
    EXPECT_TRUE(root.calls.empty());
    // Ends the left press outside the root window and makes no event either; the two entries
    // checked below come from the right button.
    input.Deliver(&root, false, WM_LBUTTONUP, 0, point(5, 5), nullptr);
    input.Deliver(&root, true, WM_RBUTTONDOWN, 0, point(5, 5), nullptr);
    input.Deliver(&root, true, WM_RBUTTONUP, 0, point(5, 5), nullptr);
    EXPECT_EQ(root.calls, (std::vector<std::string>{"down", "up"}));
}

TEST(ViewInput, KeysAndCharacters)
{
    RecordingView root;
    VxTolvaViewInput input;
    input.Deliver(&root, true, WM_KEYDOWN, 'D', 0, nullptr);
    // The system variant of the message, sent while Alt is held, becomes the same KeyUp type as
    // the plain one.
    input.Deliver(&root, true, WM_SYSKEYUP, 'D', 0, nullptr);
    // 'a' with scan code 0x1E and the context (Alt) bit.
    input.Deliver(&root, true, WM_CHAR, 'a', (0x1E << 16) | (1 << 29), nullptr);
    input.Deliver(&root, false, WM_KEYDOWN, 'E', 0, nullptr); // not the root window: nothing
    ASSERT_EQ(root.keys.size(), 3u);
    EXPECT_EQ(root.keys[0].type, kVxTolvaView_KeyDown);
    EXPECT_EQ(root.keys[0].value, 'D');
    EXPECT_EQ(root.keys[1].type, kVxTolvaView_KeyUp);
    EXPECT_EQ(root.keys[2].type, kVxTolvaView_Char);
    // The scan code from bits 16 to 23 of lParam moves to bits 8 to 15 above the character: 0x61 |
    // 0x1E00 = 0x1E61.
    EXPECT_EQ(root.keys[2].value, 'a' | (0x1E << 8));
    EXPECT_EQ(root.keys[2].modifiers, kVxTolvaView_AltKey);
}

TEST(ViewInput, DeactivationReleasesTheHeldKeys)
{
    RecordingView root;
    VxTolvaViewInput input;
    // Gaining activation makes no event; only losing it does.
    input.Deliver(&root, true, WM_ACTIVATE, WA_ACTIVE, 0, nullptr);
    EXPECT_TRUE(root.keys.empty());
    bool runDefault = false;
    EXPECT_TRUE(input.Deliver(&root, true, WM_ACTIVATE, WA_INACTIVE, 0, &runDefault));
    EXPECT_TRUE(runDefault);
    // One KeyUp with value 0, naming no particular key, serves as the release.
    ASSERT_EQ(root.keys.size(), 1u);
    EXPECT_EQ(root.keys[0].type, kVxTolvaView_KeyUp);
    EXPECT_EQ(root.keys[0].value, 0);
    // The Control key may still look held to this thread: its release went to another window.
    EXPECT_EQ(root.keys[0].modifiers, 0);
}

TEST(ViewInput, NotificationsGoToTheViewTheControlNames)
{
    RecordingView owner;
    // A child of HWND_MESSAGE is never shown, but it is a real window and can hold the user data
    // that the routing reads.
    HWND control = CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    // This pointer is the whole route: the calls below pass no root view, so the owner can only be
    // found through the control.
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&owner));
    VxTolvaViewInput input;

    NMBCDROPDOWN dropDown = {};
    dropDown.hdr.hwndFrom = control;
    dropDown.hdr.code = BCN_DROPDOWN;
    // Starts as true so that the false checked below proves Deliver wrote it.
    bool runDefault = true;
    EXPECT_TRUE(input.Deliver(nullptr, false, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&dropDown), &runDefault));
    EXPECT_FALSE(runDefault);
    NMHDR other = {control, 0, NM_CLICK};
    EXPECT_FALSE(input.Deliver(nullptr, false, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&other), nullptr));

    DRAWITEMSTRUCT item = {};
    item.hwndItem = control;
    input.Deliver(nullptr, false, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item), nullptr);
    // The low word of wParam is the scroll code and the high word the thumb position; they arrive
    // as value and secondValue.
    input.Deliver(nullptr, true, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 321), reinterpret_cast<LPARAM>(control),
                  nullptr);
    // This scroll, delivered with false as the second argument, adds no entry, so three
    // notifications remain.
    input.Deliver(nullptr, false, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(control), nullptr);

    ASSERT_EQ(owner.notifications.size(), 3u);
    EXPECT_EQ(owner.notifications[0].type, kVxTolvaView_DropDown);
    // The event carries the address of the sender's own structure, so it is valid only as long as
    // that structure, here a local variable.
    EXPECT_EQ(owner.notifications[0].value, reinterpret_cast<std::int64_t>(&dropDown));
    EXPECT_EQ(owner.notifications[1].type, kVxTolvaView_DrawItem);
    EXPECT_EQ(owner.notifications[2].type, kVxTolvaView_Scroll);
    EXPECT_EQ(owner.notifications[2].value, SB_THUMBTRACK);
    EXPECT_EQ(owner.notifications[2].secondValue, 321);
    DestroyWindow(control);
}

} // namespace
