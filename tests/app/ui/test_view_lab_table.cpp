// The table, progress and scroll views in a real window: the view lab's "table", "table.many",
// "table.short" and "progress" scenes driven by SendInput and posted messages, checked by their state and
// by screenshots of screen regions.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/screen_capture.h"
#include "tests/support/view_lab_client.h"

namespace
{

using test_support::screen_region;
using test_support::view_lab;
using test_support::view_lab_state;

// The numbers of the line "key first ..." after first.
std::vector<long> numbers(const view_lab_state &state, const std::string &key, const std::string &first = "")
{
    std::vector<std::string> words = state.find(key, first);
    std::vector<long> values;
    for (std::size_t i = first.empty() ? 0 : 1; i < words.size(); ++i) {
        values.push_back(std::stol(words[i]));
    }
    return values;
}

RECT rect_at(const std::vector<long> &v, std::size_t at)
{
    return v.size() >= at + 4 ? RECT{v[at], v[at + 1], v[at + 2], v[at + 3]} : RECT{};
}

// A client rectangle of the lab's window on the screen.
RECT on_screen(const view_lab_state &state, RECT r)
{
    const std::vector<long> origin = numbers(state, "origin");
    if (origin.size() == 2) {
        OffsetRect(&r, origin[0], origin[1]);
    }
    return r;
}

RECT row_frame(const view_lab_state &state, int k)
{
    return rect_at(numbers(state, "row", std::to_string(k)), 2);
}

int height(const RECT &r)
{
    return r.bottom - r.top;
}

// The scroll position of the state; -1 when the state has none.
long position(const view_lab_state &state)
{
    const std::vector<long> v = numbers(state, "scrolling");
    return v.empty() ? -1 : v[0];
}

template <typename Check> view_lab_state wait_for(view_lab &lab, Check check)
{
    view_lab_state state = lab.state();
    for (int i = 0; i < 100 && !check(state); ++i) {
        Sleep(100);
        state = lab.state();
    }
    return state;
}

// Rows of the "table" scene: sections of 3, 4, 2 and 2 (hidden) rows.
constexpr int kFourLineRow = 1;
constexpr int kFirstBundleRow = 3;
constexpr int kLastVisibleRow = 8;

TEST(ViewLabTable, SectionsRowsABundleTheHeaderAndTheFooter)
{
    view_lab lab("table");
    ASSERT_NE(lab.window(), nullptr);
    const view_lab_state state = lab.state();
    EXPECT_EQ(numbers(state, "table", "sections"), std::vector<long>({4}));
    EXPECT_EQ(numbers(state, "section", "0"), std::vector<long>({3, 80, 0}));
    EXPECT_EQ(numbers(state, "section", "1"), std::vector<long>({4, 30, 0}));
    // A section whose cells are all hidden takes no header room.
    EXPECT_EQ(numbers(state, "section", "3"), std::vector<long>({2, 0, 1}));

    std::vector<RECT> rows;
    for (int k = 0; k <= kLastVisibleRow; ++k) {
        rows.push_back(row_frame(state, k));
    }
    // The 4-line description grows its cell; the rows below move down by the growth.
    EXPECT_EQ(rows[0].top, 80);
    EXPECT_EQ(height(rows[0]), 110);
    EXPECT_GT(height(rows[kFourLineRow]), 110);
    EXPECT_EQ(rows[kFourLineRow + 1].top, rows[kFourLineRow].bottom);
    for (int k = kFirstBundleRow; k <= kLastVisibleRow; ++k) {
        const int gap = k == kFirstBundleRow || k == 7 ? 30 : 0;
        EXPECT_EQ(rows[k].top, rows[k - 1].bottom + gap) << k;
    }
    // The footer follows the last visible row: the hidden section adds nothing.
    const RECT footer = state.frame("footer");
    EXPECT_EQ(footer.top, rows[kLastVisibleRow].bottom);
    EXPECT_EQ(numbers(state, "table", "content"), std::vector<long>({footer.bottom}));
    const RECT header = state.frame("header");
    EXPECT_EQ(header.top, 0);
    EXPECT_GT(header.bottom, 30);
    EXPECT_LT(header.bottom, 80);
    // The bundle's sub-rows show neither title nor icon.
    EXPECT_EQ(numbers(state, "row", "4").back(), 1);
    EXPECT_EQ(numbers(state, "part", "4.title").at(0), 0);
    EXPECT_EQ(numbers(state, "part", "4.icon").at(0), 0);
    EXPECT_EQ(numbers(state, "part", "3.title").at(0), 1);

    Sleep(300);
    // On screen: the grown description's last line, the bundle's section title, a separator, the header.
    RECT description = state.screen_frame("row.1.description");
    description.top = description.bottom - height(description) / 4;
    EXPECT_GT(screen_region(description).fraction_unlike(test_support::kWhite), 0.01);
    const RECT title = {rows[kFirstBundleRow].left + 10, rows[kFirstBundleRow].top - 24,
                        rows[kFirstBundleRow].left + 210, rows[kFirstBundleRow].top - 2};
    EXPECT_GT(screen_region(on_screen(state, title)).fraction_unlike(test_support::kWhite), 0.01);
    const RECT separator = {300, rows[0].bottom, 500, rows[0].bottom + 1};
    EXPECT_GT(screen_region(on_screen(state, separator)).fraction_unlike(test_support::kWhite, 10), 0.9);
    EXPECT_GT(screen_region(state.screen_frame("header")).fraction_unlike(test_support::kWhite), 0.005);
}

TEST(ViewLabTable, FortySectionsBecomeThirtyTwo)
{
    view_lab lab("table.many");
    ASSERT_NE(lab.window(), nullptr);
    const view_lab_state state = lab.state();
    EXPECT_EQ(numbers(state, "table", "sections"), std::vector<long>({32}));
    EXPECT_EQ(numbers(state, "table", "asked"), std::vector<long>({31}));
}

TEST(ViewLabTable, TheFooterStaysPinnedUnderAShortList)
{
    view_lab lab("table.short");
    ASSERT_NE(lab.window(), nullptr);
    const view_lab_state state = lab.state();
    EXPECT_EQ(numbers(state, "scrolling").at(3), 1); // the content fits
    RECT client = {};
    GetClientRect(lab.window(), &client);
    const RECT footer = state.frame("footer");
    EXPECT_EQ(footer.bottom, client.bottom);
    EXPECT_EQ(footer.top, client.bottom - 30);
    const RECT row = row_frame(state, 0);
    Sleep(300);
    const RECT notice = {0, footer.top + 2, 700, footer.bottom - 2};
    EXPECT_GT(screen_region(on_screen(state, notice)).fraction_unlike(test_support::kWhite), 0.005);
    const RECT gap = {0, row.bottom + 20, 700, footer.top - 20};
    EXPECT_LT(screen_region(on_screen(state, gap)).fraction_unlike(test_support::kWhite), 0.001);
}

TEST(ViewLabTable, KeysAndTheWheelScroll)
{
    view_lab lab("table");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    const std::vector<long> start = numbers(state, "scrolling");
    ASSERT_EQ(start.size(), 4u);
    RECT client = {};
    GetClientRect(lab.window(), &client);
    const long page = client.bottom;
    const long step = start[2];
    const long last = start[1] - page + 1;
    ASSERT_GT(step, 0);
    ASSERT_GT(last, 2 * step);
    EXPECT_EQ(start[0], 0);
    auto press = [&](WORD key, long expected) {
        test_support::key_input(key, true);
        test_support::key_input(key, false);
        state = wait_for(lab, [&](const view_lab_state &s) { return position(s) == expected; });
        return position(state);
    };
    EXPECT_EQ(press(VK_DOWN, step), step);
    EXPECT_EQ(press(VK_DOWN, 2 * step), 2 * step);
    EXPECT_EQ(press(VK_UP, step), step);
    EXPECT_EQ(press(VK_NEXT, std::min(step + page, last)), std::min(step + page, last));
    EXPECT_EQ(press(VK_HOME, 0), 0);
    EXPECT_EQ(row_frame(state, 0).top, 80);

    // Half a notch down waits; the second half makes one step down, never up.
    const POINT middle = state.screen_point("table", 0.5, 0.1);
    SetCursorPos(middle.x, middle.y);
    test_support::wheel_input(-60);
    state = lab.state();
    EXPECT_EQ(position(state), 0);
    test_support::wheel_input(-60);
    state = wait_for(lab, [&](const view_lab_state &s) { return position(s) == step; });
    EXPECT_EQ(position(state), step);
    EXPECT_EQ(row_frame(state, 0).top, 80 - step);
    PostMessageW(lab.window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(middle.x, middle.y));
    state = wait_for(lab, [&](const view_lab_state &s) { return position(s) == 0; });
    EXPECT_EQ(position(state), 0);

    EXPECT_EQ(press(VK_END, last), last);
    // At the end the footer sits at the bottom of the window, drawn.
    const RECT footer = state.frame("footer");
    EXPECT_EQ(footer.bottom, client.bottom);
    Sleep(300);
    EXPECT_GT(screen_region(state.screen_frame("footer")).fraction_unlike(test_support::kWhite), 0.005);
}

// The bar's thumb follows the content: drawn at the top of the track, it is drawn at its bottom once End
// scrolled to the end, and back at the top after Home.
TEST(ViewLabTable, TheScrollBarsThumbFollowsEveryScroll)
{
    view_lab lab("table");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    HWND bar = state.control("scroll");
    ASSERT_NE(bar, nullptr);
    RECT r = {};
    GetWindowRect(bar, &r);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    ASSERT_GT(r.bottom - r.top, 2 * arrow + 16);
    const RECT top = {r.left + 2, r.top + arrow + 1, r.right - 2, r.top + arrow + 5};
    const RECT bottom = {r.left + 2, r.bottom - arrow - 5, r.right - 2, r.bottom - arrow - 1};
    // Waits until the slice looks like the picture (or, unlike, does not): false when it never does.
    auto wait_until = [](const RECT &slice, const screen_region &picture, bool like) {
        for (int i = 0; i < 100; ++i) {
            if ((screen_region(slice).fraction_unlike(picture, 4) < 0.05) == like) {
                return true;
            }
            Sleep(100);
        }
        return false;
    };
    // The thumb at the top, the bare track at the bottom.
    screen_region thumb(top);
    screen_region track(bottom);
    for (int i = 0; i < 100 && thumb.fraction_unlike(track, 4) < 0.2; ++i) {
        Sleep(100);
        thumb = screen_region(top);
        track = screen_region(bottom);
    }
    ASSERT_GE(thumb.fraction_unlike(track, 4), 0.2) << "no thumb drawn at the top";
    for (const WORD key : {VK_END, VK_HOME, VK_NEXT}) {
        const long before = position(state);
        test_support::key_input(key, true);
        test_support::key_input(key, false);
        state = wait_for(lab, [&](const view_lab_state &s) { return position(s) != before; });
        ASSERT_NE(position(state), before) << key;
        EXPECT_TRUE(wait_until(top, thumb, position(state) == 0)) << "the thumb stayed where it was, key " << key;
        if (key == VK_END) {
            EXPECT_TRUE(wait_until(bottom, track, false)) << "no thumb at the end";
        }
    }
}

// A list taller than a 16-bit scroll position (1,000 rows, 110,000 pixels): after the wheel, End, Page Up
// and a drag of the thumb the bar holds the list's position, and the content lies where that position says.
TEST(ViewLabTable, ATallListGoesWhereItsThumbSays)
{
    view_lab lab("table.tall");
    ASSERT_NE(lab.window(), nullptr);
    lab.activate();
    view_lab_state state = lab.state();
    const std::vector<long> start = numbers(state, "scrolling");
    ASSERT_EQ(start.size(), 4u);
    RECT client = {};
    GetClientRect(lab.window(), &client);
    const long last = start[1] - client.bottom + 1;
    ASSERT_GT(last, 100000);
    auto lands = [](const view_lab_state &s) {
        const long p = position(s);
        EXPECT_EQ(numbers(s, "bar").at(0), p) << "the thumb stayed behind";
        EXPECT_EQ(s.frame("table").top, -p);
        // The first row in sight lies where the position puts it (section header 80, rows 110).
        const long k = p < 80 ? 0 : (p - 80) / 110;
        EXPECT_EQ(row_frame(s, static_cast<int>(k)).top, 80 + 110 * k - p) << k;
        EXPECT_GT(row_frame(s, static_cast<int>(k)).bottom, 0) << k;
    };
    POINT middle = {client.right / 2, client.bottom / 2};
    ClientToScreen(lab.window(), &middle);
    SetCursorPos(middle.x, middle.y);
    test_support::wheel_input(-120);
    state = wait_for(lab, [&](const view_lab_state &s) { return position(s) == start[2]; });
    EXPECT_EQ(position(state), start[2]);
    lands(state);
    for (const auto &[key, expected] : {std::pair<WORD, long>{VK_END, last}, {VK_PRIOR, last - client.bottom}}) {
        test_support::key_input(key, true);
        test_support::key_input(key, false);
        state = wait_for(lab, [&](const view_lab_state &s) { return position(s) == expected; });
        EXPECT_EQ(position(state), expected) << key;
        lands(state);
    }

    // The thumb dragged to 70 % of its way: the list goes to 70 % of its range, past 65,535.
    const std::vector<long> thumb = numbers(state, "thumb");
    const std::vector<long> track = numbers(state, "track");
    ASSERT_EQ(thumb.size(), 2u);
    ASSERT_EQ(track.size(), 2u);
    RECT bar = {};
    GetWindowRect(state.control("scroll"), &bar);
    const long way = (track[1] - track[0]) - (thumb[1] - thumb[0]);
    ASSERT_GT(way, 100);
    const long to = way * 7 / 10;
    const POINT from = {(bar.left + bar.right) / 2, (thumb[0] + thumb[1]) / 2};
    test_support::drag(from, POINT{from.x, from.y + (track[0] + to - thumb[0])});
    // The list follows the thumb through the drag's moves: it is judged where it settles.
    const double expected = static_cast<double>(last) * to / way;
    const double margin = 2.0 * last / way + 1;
    state = wait_for(lab, [&](const view_lab_state &s) { return std::abs(position(s) - expected) <= margin; });
    EXPECT_NEAR(position(state), expected, margin) << "the list went elsewhere than the thumb";
    EXPECT_GT(position(state), 65535);
    lands(state);
}

// A paced fake download: the counts alone for the first 2 s, then a time left near the truth.
TEST(ViewLabTable, TheBarAndTheRateTextFollowThePacedProgress)
{
    view_lab lab("progress");
    ASSERT_NE(lab.window(), nullptr);
    // The lab keeps the text it showed between 0.5 and 1.95 s.
    view_lab_state state = wait_for(lab, [](const view_lab_state &s) {
        const std::vector<long> elapsed = numbers(s, "progress", "elapsed");
        return !elapsed.empty() && elapsed[0] >= 3500;
    });
    ASSERT_GE(numbers(state, "progress", "early_at").at(0), 500);
    const std::string early = state.text("progress", "early");
    EXPECT_NE(early.find(" of "), std::string::npos) << early;
    EXPECT_EQ(early.find(" -- "), std::string::npos) << early;

    const long elapsed = numbers(state, "progress", "elapsed").at(0);
    const std::string text = state.text("progress", "text");
    const std::size_t dashes = text.find(" -- ");
    ASSERT_NE(dashes, std::string::npos) << text;
    int minutes = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + dashes + 4, "%d minutes", &minutes), 1) << text;
    const double truth = (400e6 - 160e6 - 1e6 * elapsed / 1000.0) / 1e6;
    EXPECT_GT(minutes * 60.0, truth * 0.5) << text;
    EXPECT_LT(minutes * 60.0, truth * 1.5) << text;
    const double rate = std::stod(state.text("progress", "rate"));
    // The rate is smoothed over ticks that a loaded machine bunches together: only its order is checked here,
    // the time left above holds it to the truth within half.
    EXPECT_GT(rate, 0.25e6);
    EXPECT_LT(rate, 4e6);

    // The bar is filled by the fraction (40 % at the start): from its left edge to its last coloured column.
    const double fraction = std::stod(state.text("progress", "fraction"));
    EXPECT_NEAR(fraction, (160e6 + 1e3 * elapsed) / 400e6, 0.02);
    EXPECT_NEAR(numbers(state, "progress", "bar").at(0), fraction * 100, 3);
    HWND bar = state.control("bar");
    ASSERT_NE(bar, nullptr);
    RECT r = {};
    GetWindowRect(bar, &r);
    const RECT first_column = {r.left + 2, r.top, r.left + 6, r.bottom};
    const std::uint32_t fill = screen_region(first_column).dominant_colour();
    int last_filled = -1;
    for (int x = r.left + 2; x < r.right - 2; x += 2) {
        const RECT column = {x, r.top + 1, x + 1, r.bottom - 1};
        if (screen_region(column).fraction_like(fill, 40) > 0.5) {
            last_filled = x - r.left;
        }
    }
    EXPECT_NEAR((last_filled + 1.0) / (r.right - r.left), fraction, 0.1);
}

TEST(ViewLabTable, SpinnerFramesChangeAndBothRingsDraw)
{
    view_lab lab("progress");
    ASSERT_NE(lab.window(), nullptr);
    view_lab_state state = lab.state();
    Sleep(300);
    // The spinner's darkest spokes move: the dark share of its top left quarter changes between shots.
    const RECT spinner = state.screen_frame("spinner");
    const RECT quarter = {spinner.left, spinner.top, spinner.left + 12, spinner.top + 12};
    // The whole spinner is judged by its best shot: one shot may fall between the erase and the frame.
    std::vector<double> shares;
    double drawn = 0;
    for (int i = 0; i < 6; ++i) {
        shares.push_back(screen_region(quarter).fraction_unlike(test_support::kWhite, 100));
        drawn = std::max(drawn, screen_region(spinner).fraction_unlike(test_support::kWhite));
        Sleep(110);
    }
    EXPECT_GT(*std::max_element(shares.begin(), shares.end()) - *std::min_element(shares.begin(), shares.end()), 0.02);
    EXPECT_GT(drawn, 0.1);

    // The ring at 50 % shows its coloured arc on its right half; the turning ring draws at every step.
    const RECT ring = state.screen_frame("ring");
    const RECT right_half = {ring.left + 12, ring.top, ring.right, ring.bottom};
    EXPECT_GT(screen_region(right_half).fraction_like(0x798AA7, 30), 0.1);
    const RECT left_half = {ring.left, ring.top, ring.left + 12, ring.bottom};
    EXPECT_LT(screen_region(left_half).fraction_like(0x798AA7, 30), 0.05);
    const RECT turning = state.screen_frame("turning");
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(screen_region(turning).fraction_unlike(test_support::kWhite), 0.1) << i;
        Sleep(130);
    }
}

} // namespace
