// The view base and nesting views: mouse dispatch, the double-click test, forwarding, invalidation,
// the eight fonts and the UTF-8 window calls.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/ui/utf8_window_text.h"
#include "app/ui/view_fonts.h"
#include "tests/app/ui/recording_views.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

namespace
{

// Drives views directly, without a message loop: events built by MouseEvent go into HandleMouse or
// HandleKey, while the RecordingView logs which handler was reached and its answer fields choose
// the results. The nesting tests hang such views under one parent with a shared log, so the order
// of entries shows which children were asked and where forwarding stopped. The window, font and
// text tests use real GDI and window objects and read the effect back through Win32. Views keep
// press and release state between calls, so the order of events within a test decides its results.
TEST(ViewMouse, SecondDownWithoutReleaseIsRefused)
{
    RecordingView view;
    view.answer = true;
    const ViewEvent down = MouseEvent(kVxTolvaView_MouseDown, 1);
    EXPECT_EQ(view.HandleMouse(&down), kVxTolvaView_Taken);
    // The view is still pressed from the first down, so this one is turned away before it reaches
    // the recorder; the log below therefore holds a single entry.
    EXPECT_EQ(view.HandleMouse(&down), kVxTolvaView_NotTaken);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"down"}));
    const ViewEvent up = MouseEvent(kVxTolvaView_MouseUp, 1);
    // The release clears the pressed state; without it the next down would be refused like the
    // second one.
    view.HandleMouse(&up);
    EXPECT_FALSE(view.IsPressed());
    EXPECT_EQ(view.HandleMouse(&down), kVxTolvaView_Taken);
    // A null event has its own answer, distinct from the NotTaken that an event of a non-mouse
    // type gets below.
    EXPECT_EQ(view.HandleMouse(nullptr), kVxTolvaView_Refused);
    const ViewEvent key = MouseEvent(kVxTolvaView_KeyDown, 1);
    EXPECT_EQ(view.HandleMouse(&key), kVxTolvaView_NotTaken);
}

// A release is handed to MouseUp first and tested for a double click afterwards, so the fourth
// release logs "up" and then "double", and the answer of MouseDoubleClick replaces the one MouseUp
// gave.
TEST(ViewMouse, DoubleClickFromTheThirdQuickReleaseOfAButton)
{
    RecordingView view;
    view.answer = true; // MouseUp takes the release; a double click answers MouseDoubleClick's false
    const ViewEvent right = MouseEvent(kVxTolvaView_MouseUp, 2);
    const ViewEvent left = MouseEvent(kVxTolvaView_MouseUp, 1);
    EXPECT_EQ(view.HandleMouse(&right), kVxTolvaView_Taken);
    EXPECT_EQ(view.HandleMouse(&left), kVxTolvaView_Taken); // the new button only records itself
    EXPECT_EQ(view.HandleMouse(&left), kVxTolvaView_Taken); // records the time
    EXPECT_EQ(view.HandleMouse(&left), kVxTolvaView_NotTaken);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"up", "up", "up", "up", "double"}));
    view.doubleAnswer = true;
    EXPECT_EQ(view.HandleMouse(&left), kVxTolvaView_Taken);
}

// IsDoubleClick records as well as tests, so each call moves the state on: the first stores the
// button, the second the time, the third comes too late but restarts the interval, and the fourth
// is measured from the third.
TEST(ViewMouse, SlowReleasesAreNoDoubleClick)
{
    RecordingView view;
    const ViewEvent left = MouseEvent(kVxTolvaView_MouseUp, 1);
    EXPECT_FALSE(view.IsDoubleClick(&left));
    EXPECT_FALSE(view.IsDoubleClick(&left));
    // Waits 50 ms past the system's limit, so timer granularity cannot pull the next release back
    // inside it; with a setting of 500 ms the pause is 550 ms.
    Sleep(GetDoubleClickTime() + 50);
    EXPECT_FALSE(view.IsDoubleClick(&left));
    EXPECT_TRUE(view.IsDoubleClick(&left));
}

TEST(ViewMouse, CursorSetInsideTheFrameEdgesIncluded)
{
    VxTolvaView view(nullptr);
    const RECT frame = {10, 10, 20, 20};
    view.SetFrame(&frame, false);
    // Starts from a cursor other than the arrow, since otherwise a view that set nothing would
    // look the same as one that set the arrow.
    SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    EXPECT_FALSE(view.MouseMove({21, 15}, 0));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    // MouseMove answers false inside and outside alike, so the cursor is the visible difference.
    // The point (20, 20) still counts as inside, unlike in PtInRect, which leaves out the right
    // and bottom edges.
    EXPECT_FALSE(view.MouseMove({20, 20}, 0));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST(NestingView, MouseGoesToChildrenContainingThePointAndWheelToEvery)
{
    // Declared before the parent so that it is destroyed after it: the children hold on to this
    // log and are deleted by the parent's destructor.
    std::vector<std::string> log;
    VxTolvaNestingView parent(nullptr);
    // Allocated with new and never deleted here, because the parent owns its children once they
    // are added.
    auto *a = new RecordingView(nullptr, &log, "a");
    auto *b = new RecordingView(nullptr, &log, "b");
    const RECT fa = {0, 0, 10, 10}, fb = {20, 0, 30, 10};
    a->SetFrame(&fa, false);
    b->SetFrame(&fb, false);
    parent.AddSubview(a);
    // A null child is ignored and takes no slot, which is why the count below is 2.
    parent.AddSubview(nullptr);
    parent.AddSubview(b);
    ASSERT_EQ(parent.GetSubviewCount(), 2);
    EXPECT_EQ(a->GetParent(), &parent);

    const ViewEvent edge = MouseEvent(kVxTolvaView_MouseUp, 1, 10, 10); // a's right-bottom edge
    EXPECT_EQ(parent.HandleMouse(&edge), kVxTolvaView_NotTaken);
    EXPECT_EQ(log, (std::vector<std::string>{"a:up"}));

    log.clear();
    // The point (100, 100) lies outside both frames, yet both children are asked: the wheel is not
    // tested against the frames.
    const ViewEvent wheel = MouseEvent(kVxTolvaView_MouseWheel, -1, 100, 100);
    EXPECT_EQ(parent.HandleMouse(&wheel), kVxTolvaView_NotTaken);
    EXPECT_EQ(log, (std::vector<std::string>{"a:wheel", "b:wheel"}));

    log.clear();
    // The first child that takes the wheel ends the forwarding, so b no longer appears in the log.
    a->wheelAnswer = true;
    EXPECT_EQ(parent.HandleMouse(&wheel), kVxTolvaView_Taken);
    EXPECT_EQ(log, (std::vector<std::string>{"a:wheel"}));
}

TEST(NestingView, KeysStopAtAnAnswerOrTheHandledByte)
{
    std::vector<std::string> log;
    VxTolvaNestingView parent(nullptr);
    auto *a = new RecordingView(nullptr, &log, "a");
    auto *b = new RecordingView(nullptr, &log, "b");
    parent.AddSubview(a);
    parent.AddSubview(b);
    const ViewEvent key = MouseEvent(kVxTolvaView_KeyDown, 'X');
    std::uint8_t handled = 0;
    EXPECT_EQ(parent.HandleKey(&key, &handled), kVxTolvaView_Taken);
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    // The handled byte alone stops the loop after a, although a's answer is the same as in the
    // first round, where b was asked too.
    a->setHandled = true;
    EXPECT_EQ(parent.HandleKey(&key, &handled), kVxTolvaView_Taken);
    EXPECT_EQ(log, (std::vector<std::string>{"a:key"}));

    log.clear();
    a->setHandled = false;
    // An answer from a child also ends the loop and is passed up unchanged, here 7; the handled
    // pointer may be null.
    a->keyAnswer = 7;
    EXPECT_EQ(parent.HandleKey(&key, nullptr), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"a:key"}));
}

TEST(NestingView, ChildrenAreDeletedWithTheParentOrOnRemoval)
{
    // Lives outside the inner block so that it can still be read after the parent's destructor has
    // run.
    int deleted = 0;
    {
        VxTolvaNestingView parent(nullptr);
        for (int i = 0; i < 3; ++i) {
            auto *child = new RecordingView();
            child->deleted = &deleted;
            parent.AddSubview(child);
        }
        // The children are deleted at once, not when the parent dies, and the parent can take new
        // children afterwards.
        EXPECT_TRUE(parent.RemoveAllSubviews());
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(parent.GetSubviewCount(), 0);
        auto *last = new RecordingView();
        last->deleted = &deleted;
        parent.AddSubview(last);
        EXPECT_EQ(parent.GetSubview(0), last);
        EXPECT_EQ(parent.GetSubview(5), last); // out of range: the element read last
    }
    // Three deleted by the removal and one by the parent's destructor; a count of 3 would mean the
    // last child leaked.
    EXPECT_EQ(deleted, 4);
}

TEST(NestingView, VisibilityReachesTheSubtree)
{
    VxTolvaNestingView parent(nullptr);
    auto *inner = new VxTolvaNestingView(nullptr);
    auto *leaf = new VxTolvaView(nullptr);
    inner->AddSubview(leaf);
    parent.AddSubview(inner);
    // The leaf sits two levels down, so the flag has to pass through the inner nesting view and
    // not just to direct children.
    parent.SetVisible(false);
    EXPECT_FALSE(leaf->IsVisible());
    parent.SetVisible(true);
    EXPECT_TRUE(leaf->IsVisible());
}

TEST(ViewWindow, InvalidateByRectangleOrWholeClientArea)
{
    test_support::window_fixture window(true);
    ASSERT_NE(window.get(), nullptr);
    // Shown away from where the view lab's tests take their screenshots.
    SetWindowPos(window.get(), nullptr, 900, 700, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);
    // Gets the first paint done, so that the update region is empty before the checks begin.
    UpdateWindow(window.get());
    VxTolvaView view(window.get());
    RECT update;
    const RECT zero = {0, 0, 0, 0};
    // An all-zero rectangle invalidates nothing, whereas a null pointer further down means the
    // whole client area.
    view.Invalidate(&zero);
    EXPECT_FALSE(GetUpdateRect(window.get(), &update, FALSE));
    const RECT part = {5, 6, 30, 40};
    view.Invalidate(&part);
    ASSERT_TRUE(GetUpdateRect(window.get(), &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &part));
    // Empties the update region again; otherwise the part invalidated above would still be in it
    // when the next call is checked.
    ValidateRect(window.get(), nullptr);
    view.Invalidate(nullptr);
    RECT client;
    GetClientRect(window.get(), &client);
    ASSERT_TRUE(GetUpdateRect(window.get(), &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &client));

    VxTolvaView windowless(nullptr);
    windowless.Invalidate(nullptr); // nothing to invalidate, no failure
    EXPECT_FALSE(windowless.IsOnScreen(nullptr));
    view.SetFrame(&part, false);
    EXPECT_TRUE(view.IsOnScreen(nullptr));
    EXPECT_FALSE(view.IsRectOnScreen(nullptr, nullptr));
    // Hiding alone takes the view off the screen; its frame is unchanged from the check that
    // succeeded.
    view.SetVisible(false);
    EXPECT_FALSE(view.IsOnScreen(nullptr));
}

TEST(ViewWindow, BackgroundDrawnOnlyWithThePaintDC)
{
    test_support::fake_ui_services ui;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(GetDC(nullptr), 20, 20);
    // A new memory DC holds a bitmap of one pixel, so a larger one must be selected before the
    // pixels read below exist.
    SelectObject(dc, bitmap);
    const RECT all = {0, 0, 20, 20};
    // Black ground makes the view's white background visible as a change.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    VxTolvaView view(nullptr);
    const RECT frame = {2, 2, 10, 10};
    view.SetFrame(&frame, false);
    // No paint DC has been set yet, so this draw must leave the bitmap untouched.
    view.Draw(true);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    ui.set_paint_dc(dc);
    view.Draw(false);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0)); // right and bottom lie one past the frame
    // The DC goes first, because a bitmap cannot be deleted while it is selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(ViewFonts, EightStylesMadeOnceAndNoOthers)
{
    struct Expected {
        int height;
        int weight;
        bool underline;
    };
    // Indexed by style number. Heights are positive, which GDI takes as cell heights; styles 6 and
    // 7 are 4 and 5 with an underline.
    const Expected table[kVxTolvaView_StyleCount] = {{22, 400, false}, {18, 400, false}, {16, 400, false},
                                                     {16, 600, false}, {15, 400, false}, {12, 400, false},
                                                     {15, 400, true},  {12, 400, true}};
    for (int style = 0; style < kVxTolvaView_StyleCount; ++style) {
        HFONT font = GetViewFont(style);
        ASSERT_NE(font, nullptr) << style;
        // The second call returns the same handle, so the fonts are shared and a caller must not
        // delete one.
        EXPECT_EQ(GetViewFont(style), font);
        LOGFONTW logical = {};
        ASSERT_TRUE(GetObjectW(font, sizeof(logical), &logical));
        EXPECT_EQ(logical.lfHeight, table[style].height) << style;
        EXPECT_EQ(logical.lfWeight, table[style].weight) << style;
        EXPECT_EQ(logical.lfUnderline != 0, table[style].underline) << style;
        EXPECT_STREQ(logical.lfFaceName, L"Calibri");
    }
    EXPECT_EQ(GetViewFont(8), nullptr);
    EXPECT_EQ(GetViewFont(-1), nullptr);
}

// Answers 0 in two stages, first without any services and then with services that have no window,
// and measures only once a window is set.
TEST(ViewFonts, LineHeightNeedsTheMainWindow)
{
    EXPECT_EQ(GetFontLineHeight(4), 0);
    test_support::fake_ui_services ui;
    EXPECT_EQ(GetFontLineHeight(4), 0);
    test_support::window_fixture window(true);
    ui.set_window(window.get());
    // Compares style 0 (height 22) with style 5 (height 12) rather than fixing pixel values, which
    // depend on the font's metrics.
    EXPECT_GT(GetFontLineHeight(0), GetFontLineHeight(5));
    EXPECT_GT(GetFontLineHeight(5), 0);
}

TEST(UTF8WindowText, TurkishTextsReachTheWideCalls)
{
    // The bytes C3 BC, C5 9F and C4 B1 are the UTF-8 forms of U+00FC, U+015F and U+0131 in the
    // wide text below. The last two are absent from the Western code page 1252, so an ANSI call
    // could lose them.
    const char *turkish = "G\xC3\xBC"
                          "ncelle \xC5\x9F\xC4\xB1";
    const wchar_t *wide = L"G\u00FCncelle \u015F\u0131";
    test_support::window_fixture window(true);
    HWND button =
        CreateWindowUTF8(0, "BUTTON", turkish, WS_CHILD, 0, 0, 50, 20, window.get(), nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    wchar_t text[64] = {};
    GetWindowTextW(button, text, 64);
    EXPECT_STREQ(text, wide);
    // Null text is accepted and clears the caption.
    EXPECT_TRUE(SetWindowTextUTF8(button, nullptr));
    EXPECT_EQ(GetWindowTextLengthW(button), 0);

    HMENU menu = CreatePopupMenu();
    EXPECT_TRUE(AppendMenuUTF8(menu, MF_STRING, 1003, turkish));
    GetMenuStringW(menu, 1003, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, wide);
    DestroyMenu(menu);

    HDC dc = GetDC(window.get());
    RECT r = {0, 0, 500, 0};
    // DT_CALCRECT only measures, so the zero-height rectangle does no harm; the result is the
    // height of the text, and 0 for null text.
    EXPECT_GT(DrawTextUTF8(dc, turkish, &r, DT_CALCRECT), 0);
    EXPECT_EQ(DrawTextUTF8(dc, nullptr, &r, DT_CALCRECT), 0);
    ReleaseDC(window.get(), dc);
}

} // namespace
