// The main view: its scroll view and table view, the hand-over to the controller, layout and its two
// keyboard commands.
#include <gtest/gtest.h>

#include "app/core/core_memory.h"
#include "app/ui/vx_tolva_main_view.h"
#include "tests/app/ui/recording_views.h"
#include "tests/support/fake_app_services.h"

namespace
{

// A table view that wants 300 x 900 and records its frames.
class FakeTable : public RecordingView
{
  public:
    // The height of 900 shows up again as the bottom of the first frame the main view gives the
    // table.
    void GetPreferredSize(RECT *size) override { *size = {0, 0, 300, 900}; }
    void SetFrame(const RECT *frame, bool force) override
    {
        // The base class runs first, so GetFrame keeps working; the rectangle is then copied, as
        // the caller's may be gone when a test looks at it.
        VxTolvaView::SetFrame(frame, force);
        frames.push_back(*frame);
        forced.push_back(force);
    }
    std::vector<RECT> frames;
    std::vector<bool> forced;
};

// Keeps just the force flag of the latest call; the frame itself is read through GetFrame.
class FakeScroll : public VxTolvaNestingView
{
  public:
    FakeScroll() : VxTolvaNestingView(nullptr) {}
    void SetFrame(const RECT *frame, bool force) override
    {
        VxTolvaNestingView::SetFrame(frame, force);
        lastForce = force;
    }
    bool lastForce = false;
};

// Makes the views the main view asks for and keeps plain pointers to them for the tests, without
// deleting them. Tests declare it before the main view, so it is destroyed after it.
class FakeParts : public VxTolvaMainViewParts
{
  public:
    VxTolvaNestingView *MakeScrollView(HWND) override { return scroll = new FakeScroll(); }
    VxTolvaView *MakeTableView(HWND) override { return table = new FakeTable(); }
    void SetControllerTableView(VxTolvaView *view) override { controllerTable = view; }
    void ControllerIdleCommand() override { ++idleCommands; }
    // An empty string stands for "no text" and gives null. Otherwise the caller gets a duplicate,
    // not a pointer into urls.
    char *GetRepositoryURLsText() override { return urls.empty() ? nullptr : vkDuplicateString(urls.c_str()); }

    FakeScroll *scroll = nullptr;
    FakeTable *table = nullptr;
    VxTolvaView *controllerTable = nullptr;
    int idleCommands = 0;
    std::string urls;
};

// Fields not set here stay zero. The type defaults to key down, the event that triggers the
// commands.
ViewEvent Key(std::int64_t key, std::int32_t modifiers, std::int32_t type = kVxTolvaView_KeyDown)
{
    ViewEvent event = {};
    event.type = type;
    event.value = key;
    event.modifiers = modifiers;
    return event;
}

// The constructor does all the wiring: the table goes into the scroll view, the controller gets
// the table, and the table receives one forced frame of its preferred height.
TEST(MainView, BuiltAroundTheScrollViewHoldingTheTable)
{
    FakeParts parts;
    VxTolvaMainView main(nullptr, &parts);
    ASSERT_EQ(main.GetSubviewCount(), 1);
    EXPECT_EQ(main.GetSubview(0), parts.scroll);
    ASSERT_EQ(parts.scroll->GetSubviewCount(), 1);
    EXPECT_EQ(parts.scroll->GetSubview(0), parts.table);
    EXPECT_EQ(parts.controllerTable, parts.table);
    ASSERT_EQ(parts.table->frames.size(), 1u);
    EXPECT_EQ(parts.table->frames[0].bottom, 900);
    EXPECT_TRUE(parts.table->forced[0]);

    const RECT client = {0, 0, 800, 600};
    // The main view is framed without force but passes the client rectangle on with force set.
    main.SetFrame(&client, false);
    RECT frame;
    EXPECT_TRUE(EqualRect(parts.scroll->GetFrame(&frame), &client));
    EXPECT_TRUE(parts.scroll->lastForce);
}

// With null parts there is nothing to build and no one to receive the idle command, yet framing
// must work and the key still counts as taken. The handled pointer may be null.
TEST(MainView, WithoutItsPartsTheMainViewStaysEmpty)
{
    VxTolvaMainView main(nullptr, nullptr);
    EXPECT_EQ(main.GetSubviewCount(), 0);
    const RECT client = {0, 0, 10, 10};
    main.SetFrame(&client, false);
    const ViewEvent d = Key(kVxTolvaMainView_IdleKey, 0);
    EXPECT_EQ(main.HandleKey(&d, nullptr), kVxTolvaView_Taken);
}

TEST(MainView, KeyDIsTakenWithAnyModifiers)
{
    FakeParts parts;
    VxTolvaMainView main(nullptr, &parts);
    // The two rounds are no modifier and all three at once; each must add one idle command, hence
    // the 2 below.
    for (std::int32_t modifiers : {0, kVxTolvaView_ShiftKey | kVxTolvaView_ControlKey | kVxTolvaView_AltKey}) {
        std::uint8_t handled = 0;
        const ViewEvent d = Key('D', modifiers);
        EXPECT_EQ(main.HandleKey(&d, &handled), kVxTolvaView_Taken);
        EXPECT_EQ(handled, 1);
    }
    EXPECT_EQ(parts.idleCommands, 2);
    // The key down was consumed and never reached the table. The key up that follows runs no
    // command and is passed on, so the table records exactly one key.
    EXPECT_TRUE(parts.table->keys.empty());
    const ViewEvent up = Key('D', 0, kVxTolvaView_KeyUp);
    main.HandleKey(&up, nullptr);
    EXPECT_EQ(parts.idleCommands, 2);
    EXPECT_EQ(parts.table->keys.size(), 1u); // other keys reach the list
}

TEST(MainView, ControlShiftRShowsTheRepositoryInfo)
{
    test_support::fake_app_services app;
    test_support::fake_ui_services ui;
    FakeParts parts;
    parts.urls = "http://127.0.0.1/repo/stable\nhttp://127.0.0.1/repo/testing";
    VxTolvaMainView main(nullptr, &parts);
    // Control alone, Shift alone and neither are not enough: handled stays 0 and no box appears.
    // The same key with both modifiers opens it.
    for (std::int32_t modifiers : {kVxTolvaView_ControlKey, kVxTolvaView_ShiftKey, 0}) {
        std::uint8_t handled = 0;
        const ViewEvent r = Key('R', modifiers);
        main.HandleKey(&r, &handled);
        EXPECT_EQ(handled, 0) << modifiers;
    }
    EXPECT_TRUE(app.message_boxes().empty());
    std::uint8_t handled = 0;
    const ViewEvent r = Key('R', kVxTolvaView_ControlKey | kVxTolvaView_ShiftKey);
    EXPECT_EQ(main.HandleKey(&r, &handled), kVxTolvaView_Taken);
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(app.message_boxes().size(), 1u);
    EXPECT_EQ(app.message_boxes()[0].caption, "Repository Info");
    // The addresses are shown unchanged, with the line break between them.
    EXPECT_EQ(app.message_boxes()[0].text, parts.urls);
    EXPECT_EQ(app.message_boxes()[0].flags, static_cast<UINT>(MB_ICONERROR));

    // No repository text: no box, the key is taken all the same.
    parts.urls.clear();
    handled = 0;
    EXPECT_EQ(main.HandleKey(&r, &handled), kVxTolvaView_Taken);
    EXPECT_EQ(handled, 1);
    // The count is still the one box from the first key press.
    EXPECT_EQ(app.message_boxes().size(), 1u);
}

} // namespace
