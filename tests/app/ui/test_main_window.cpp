// The main window object in this process: its window, menus, placement, progress window, quitting and
// the console control handler, over the real manager (the vendor's tree on loopback, the prefix's cache
// folder set aside) with the controller and its services stood in for.
#include "app/ui/vx_tolva_ui.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_main_view.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/screen_capture.h"
#include "tests/support/taken_text.h"
#include "tests/support/url_handler.h"
#include "tests/app/ui/package_list_fixture.h"

namespace
{

using test_support::write_file;

using test_support::taken;

// Source lines and the addresses they name.
TEST(SourceLineToURL, TurnsASourceLineIntoItsAddress)
{
    const struct {
        const char *line;
        const char *url;
    } cases[] = {
        {"zodu http://host/parcelry/repository System", "http://host/parcelry/repository/System"},
        {"zodu http://127.0.0.1:28613/repos/alpha stable", "http://127.0.0.1:28613/repos/alpha/stable"},
        // A local repository: the folder, two blanks, the sub-folder.
        {"zodu C:\\repos\\local  downloads", "C:/repos/local/downloads"},
        {"zodu C:\\repos\\local downloads", "C:/repos/local/downloads"},
        // Only the part after the last '/' is touched; its second blank goes, later ones stay.
        {"zodu C:\\my repos\\local  sub dir", "C:/my repos/local/sub dir"},
        {"zodu C:\\repos\\local  sub  dir", "C:/repos/local/sub  dir"},
        {"zodu no-slash-at all", "no-slash-at all"},
        {"zodu ", ""},
        {"zodu", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        char *url = VxTolvaUI::SourceLineToURLText(c.line);
        EXPECT_EQ(taken(url), c.url != nullptr ? c.url : "<null>") << (c.line != nullptr ? c.line : "(null)");
    }
}

constexpr const wchar_t *kPrefsKey = L"SOFTWARE\\Vorlex\\Parcelry";

void delete_prefs_key()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPrefsKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPrefsKey);
}

// The preference record as the registry holds it.
VxTolvaPrefsRecord stored_prefs()
{
    VxTolvaPrefsRecord record = {};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrefsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof(record);
        RegQueryValueExW(key, L"Prefs", nullptr, nullptr, reinterpret_cast<BYTE *>(&record), &size);
        RegCloseKey(key);
    }
    return record;
}

// Dispatches this thread's messages for a while (a quit message is taken and dropped).
void pump(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount64() < end);
}

// Whether a quit message waits in this thread's queue (taken out).
bool quit_posted()
{
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
        } else {
            DispatchMessageW(&message);
        }
    }
    return quit;
}

struct menu_item {
    UINT id;
    std::string text;
    bool checked;
    bool grayed;
    bool operator==(const menu_item &) const = default;
};

void PrintTo(const menu_item &item, std::ostream *out)
{
    *out << "{" << item.id << " \"" << item.text << "\"" << (item.checked ? " checked" : "")
         << (item.grayed ? " grayed" : "") << "}";
}

std::vector<menu_item> items_of(HMENU menu)
{
    std::vector<menu_item> items;
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    for (int position = 0; position < count; ++position) {
        wchar_t text[512] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), text, 512, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        items.push_back({GetMenuItemID(menu, position), libutf8::wide_to_utf8(text), (state & MF_CHECKED) != 0,
                         (state & MF_GRAYED) != 0});
    }
    return items;
}

class MainWindow : public test_support::manager_test
{
  protected:
    MainWindow()
    {
        delete_prefs_key();
        VxTolvaPrefs::DefaultPrefs();
        alpha = "zodu " + f_vendor.url("/repos/alpha") + " stable";
        beta = "zodu " + f_vendor.url("/repos/beta") + " stable";
        f_vendor.write("repos/alpha/stable/repo.list", alpha + "\n");
        f_vendor.write("repos/beta/stable/repo.list", beta + "\n");
        f_vendor.write("repos/alt/stable/repo.list", "zodu " + f_vendor.url("/repos/alt") + " stable\n");
        f_vendor.write("vendor/sources.names", f_vendor.url("/repos/alpha/stable") + "\nAlpha Repository\n");
        set_remote_lines({alpha, beta});
    }
    ~MainWindow() override
    {
        VxTolvaUI::DestroyInstance();
        quit_posted();
        VxTolvaQueue::DestroyInstance();
        delete_prefs_key();
        VxTolvaPrefs::DefaultPrefs();
    }

    void set_remote_lines(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const std::string &line : lines) {
            text += line + "\n";
        }
        f_vendor.write("vendor/remote-sources.list", text);
    }

    // The main window object, initialised in the given mode; null (and a failure) when it cannot be.
    VxTolvaUI *start_ui(bool commandLineMode = false)
    {
        f_services.set_command_line_mode(commandLineMode);
        EXPECT_TRUE(f_vendor.serving());
        VxTolvaUI *ui = VxTolvaUI::GetInstance();
        EXPECT_NE(ui, nullptr);
        if (ui == nullptr || ui->Initialize(SW_SHOWNORMAL) != 0) {
            ADD_FAILURE() << "the main window could not be initialised";
            return nullptr;
        }
        pump(50);
        return ui;
    }

    static HMENU source_menu(VxTolvaUI *ui) { return GetSubMenu(GetMenu(ui->GetWindow()), 1); }

    static VxTolvaTableViewController *controller() { return VxTolvaTableViewController::GetInstance(); }

    std::string alpha;
    std::string beta;
};

TEST_F(MainWindow, IsMadeShownAndDrawnWithItsMenuAndViews)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HWND window = ui->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(L"VxTolva", nullptr), window);
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    EXPECT_EQ(libutf8::wide_to_utf8(title), "Vorlex Parcelry");
    EXPECT_TRUE(IsWindowVisible(window));
    // The views' background must not cover the native controls (found in the view lab under Wine).
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CLIPCHILDREN, 0);
    EXPECT_EQ(vkGetUIServices(), static_cast<VxTolvaUIServices *>(ui));
    EXPECT_EQ(vkGetViewHost(), static_cast<VxTolvaViewHost *>(ui));
    EXPECT_EQ(VxTolvaManager::GetClientWindow(), window);

    // The menu bar: "&File", "&Source" (its separator until the sources are loaded) and "&Help".
    HMENU bar = GetMenu(window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 3);

    // The main view holds the scroll view with the table view, handed to the controller, and fills the
    // client area.
    VxTolvaMainView *view = ui->GetMainView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetTableView(), nullptr);
    EXPECT_EQ(static_cast<VxTolvaView *>(controller()->mTableView), view->GetTableView());
    RECT client = {};
    GetClientRect(window, &client);
    RECT frame = {};
    view->GetFrame(&frame);
    EXPECT_TRUE(EqualRect(&frame, &client));

    // The window is drawn: a layered window without layered attributes stays black.
    pump(300);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const RECT area = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    test_support::screen_region shot(area);
    ASSERT_FALSE(shot.empty());
    EXPECT_LT(shot.fraction_like(0x000000, 8), 0.5) << "the main window is black";
}

TEST_F(MainWindow, RefusesToShrinkBelowItsMinimumSize)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HWND window = ui->GetWindow();
    MINMAXINFO info = {};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, kVxTolvaUI_MinimumWidth);
    EXPECT_EQ(info.ptMinTrackSize.y, kVxTolvaUI_MinimumHeight);
    MoveWindow(window, 20, 20, 100, 50, TRUE);
    RECT outer = {};
    GetWindowRect(window, &outer);
    EXPECT_GE(outer.right - outer.left, kVxTolvaUI_MinimumWidth);
    EXPECT_GE(outer.bottom - outer.top, kVxTolvaUI_MinimumHeight);
    // Every size change gives the main view the client area.
    MoveWindow(window, 20, 20, 900, 500, TRUE);
    RECT client = {};
    GetClientRect(window, &client);
    RECT frame = {};
    ui->GetMainView()->GetFrame(&frame);
    EXPECT_TRUE(EqualRect(&frame, &client));
}

TEST_F(MainWindow, ThePlacementComesBackAfterARestartAndAMinimisedOneComesBackNormal)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    MoveWindow(ui->GetWindow(), 40, 60, 820, 430, TRUE);
    WINDOWPLACEMENT before = {};
    before.length = sizeof(before);
    GetWindowPlacement(ui->GetWindow(), &before);
    VxTolvaUI::DestroyInstance();
    quit_posted();
    VxTolvaManager::DestroyInstance();

    // Written to the registry and read again, as by the next run.
    VxTolvaPrefs::DefaultPrefs();
    VxTolvaPrefs::LoadPrefs();
    ui = start_ui();
    ASSERT_NE(ui, nullptr);
    WINDOWPLACEMENT after = {};
    after.length = sizeof(after);
    GetWindowPlacement(ui->GetWindow(), &after);
    EXPECT_TRUE(EqualRect(&after.rcNormalPosition, &before.rcNormalPosition));
    EXPECT_FALSE(IsIconic(ui->GetWindow()));

    // Minimised when the program ends: the next run shows it normal, at the same place.
    ShowWindow(ui->GetWindow(), SW_MINIMIZE);
    pump(50);
    ASSERT_TRUE(IsIconic(ui->GetWindow()));
    VxTolvaUI::DestroyInstance();
    quit_posted();
    VxTolvaManager::DestroyInstance();
    const VxTolvaPrefsRecord stored = stored_prefs();
    EXPECT_NE(stored.placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_TRUE(EqualRect(&stored.placement.rcNormalPosition, &before.rcNormalPosition));
    VxTolvaPrefs::DefaultPrefs();
    VxTolvaPrefs::LoadPrefs();
    ui = start_ui();
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(IsIconic(ui->GetWindow()));
    EXPECT_TRUE(IsWindowVisible(ui->GetWindow()));
    GetWindowPlacement(ui->GetWindow(), &after);
    EXPECT_TRUE(EqualRect(&after.rcNormalPosition, &before.rcNormalPosition));
}

// A place stored on a screen that is gone comes back on the nearest monitor's work area, its size kept.
TEST_F(MainWindow, APlacementOffEveryScreenComesBackOnTheNearestMonitor)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    MoveWindow(ui->GetWindow(), -9000, 40, 820, 430, TRUE);
    VxTolvaUI::DestroyInstance();
    quit_posted();
    VxTolvaManager::DestroyInstance();
    ASSERT_EQ(stored_prefs().placement.rcNormalPosition.left, -9000);

    VxTolvaPrefs::DefaultPrefs();
    VxTolvaPrefs::LoadPrefs();
    ui = start_ui();
    ASSERT_NE(ui, nullptr);
    RECT place = {};
    GetWindowRect(ui->GetWindow(), &place);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&place, MONITOR_DEFAULTTONEAREST), &monitor));
    RECT inside = {};
    IntersectRect(&inside, &place, &monitor.rcWork);
    EXPECT_TRUE(EqualRect(&inside, &place))
        << place.left << "," << place.top << " " << place.right << "," << place.bottom;
    EXPECT_EQ(place.left, monitor.rcWork.left);
    EXPECT_EQ(place.right - place.left, 820);
    EXPECT_EQ(place.bottom - place.top, 430);
}

TEST_F(MainWindow, TheSourceMenuOffersTheManagersListsAndMarksTheCurrentOne)
{
    write_core_file("alt-sources.list", "zodu " + f_vendor.url("/repos/alt") + " stable\n");
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    ui->LoadRepoMenu();
    const std::string alt = f_vendor.url("/repos/alt/stable");
    const std::string beta_url = f_vendor.url("/repos/beta/stable");
    std::vector<menu_item> expected = {
        {9000, "Alpha Repository", false, false}, {9001, beta_url, false, false}, {9100, alt, false, false}};
    EXPECT_EQ(items_of(source_menu(ui)), expected);

    // Opening the menu bar marks the current master repository; queued work grays every item.
    // (An alternative list gives the master repository.)
    SendMessageW(ui->GetWindow(), WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(ui->GetWindow())), 0);
    expected[2].checked = true;
    EXPECT_EQ(items_of(source_menu(ui)), expected);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, "demo-package", false));
    SendMessageW(ui->GetWindow(), WM_INITMENU, 0, 0);
    for (const menu_item &item : items_of(source_menu(ui))) {
        EXPECT_TRUE(item.grayed) << item.text;
    }
    queue->SetPaused("demo-package");
    SendMessageW(ui->GetWindow(), WM_INITMENU, 0, 0);
    EXPECT_EQ(items_of(source_menu(ui)), expected);

    // The identifiers name positions of the manager's lists.
    EXPECT_EQ(taken(ui->MenuIdToSourceLine(9001)), beta);
    EXPECT_EQ(taken(ui->MenuIdToSourceLine(9100)), "zodu " + f_vendor.url("/repos/alt") + " stable");
    for (int id : {8999, 9002, 9101, 9200, 9300}) {
        EXPECT_EQ(taken(ui->MenuIdToSourceLine(id)), "<null>") << id;
    }
}

// The worker replies reach the controller unchanged: the manager's "database ready" fills the menu.
TEST_F(MainWindow, AManagerReplyReachesTheControllerWhichLoadsTheSourceMenu)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HMENU menu = source_menu(ui);
    while (GetMenuItemCount(menu) > 0) {
        RemoveMenu(menu, 0, MF_BYPOSITION);
    }
    ASSERT_TRUE(PostMessageW(ui->GetWindow(), kVxTolvaMessage_ManagerReply, kVxTolvaManager_DatabaseReady, 0));
    pump(100);
    const std::vector<menu_item> items = items_of(source_menu(ui));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 9000u);
    EXPECT_EQ(items[1].id, 9001u);
}

TEST_F(MainWindow, BringingAWindowToTheFrontMakesItTopmostAndSetsTheModalMark)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    ui->ShowProgressDialog(true);
    HWND progress = ui->GetProgressWindow();
    ASSERT_NE(progress, nullptr);
    ui->SetModal(false);
    SendMessageW(ui->GetWindow(), kVxTolvaMessage_BringToFront, 1, reinterpret_cast<LPARAM>(progress));
    EXPECT_NE(GetWindowLongPtrW(progress, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(ui->IsModal());
    SendMessageW(ui->GetWindow(), kVxTolvaMessage_BringToFront, 0, reinterpret_cast<LPARAM>(progress));
    EXPECT_FALSE(ui->IsModal());
}

TEST_F(MainWindow, OneRemoteSourceAndNothingElseLeavesNoSourceMenu)
{
    set_remote_lines({alpha});
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    ui->LoadRepoMenu();
    HMENU bar = GetMenu(ui->GetWindow());
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    wchar_t text[64] = {};
    GetMenuStringW(bar, 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(libutf8::wide_to_utf8(text), "&Help");

    // A later load (the database reported ready again) leaves the "&Help" menu, now second, as it is.
    const std::vector<menu_item> help = items_of(GetSubMenu(bar, 1));
    ASSERT_EQ(help.size(), 3u);
    ui->LoadRepoMenu();
    SendMessageW(ui->GetWindow(), WM_INITMENU, 0, 0);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(items_of(GetSubMenu(bar, 1)), help);
}

TEST_F(MainWindow, AGroupOfMoreThanAHundredSourcesStopsAtItsHundredIdentifiers)
{
    std::vector<std::string> lines;
    for (int n = 0; n < 105; ++n) {
        lines.push_back("zodu " + f_vendor.url("/repos/r" + std::to_string(n)) + " stable");
    }
    set_remote_lines(lines);
    write_core_file("alt-sources.list", "zodu " + f_vendor.url("/repos/alt") + " stable\n");
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    test_support::main_log_tail log;
    ui->LoadRepoMenu();
    const std::vector<menu_item> items = items_of(source_menu(ui));
    ASSERT_EQ(items.size(), 101u);
    EXPECT_EQ(items[99].id, 9099u);
    EXPECT_EQ(items[99].text, f_vendor.url("/repos/r99/stable"));
    // The alternative line keeps its own identifier, which names it and nothing else.
    EXPECT_EQ(items[100].id, 9100u);
    EXPECT_EQ(items[100].text, f_vendor.url("/repos/alt/stable"));
    EXPECT_TRUE(log.contains("VxTolvaUI::LoadRepoMenu: more than 100 sources in one group, left out of the menu: " +
                             lines[100]));
}

TEST_F(MainWindow, ChoosingASourceStoresItOnlyWhileTheQueueRestsAndOnlyWhenItDiffers)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    ui->LoadRepoMenu();
    VxTolvaPrefs::SetLastRepoURL(alpha.c_str());
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, "demo-package", false));

    // Work started after the menu opened: the choice changes nothing.
    SendMessageW(ui->GetWindow(), WM_COMMAND, MAKEWPARAM(9001, 0), 0);
    EXPECT_EQ(std::string(VxTolvaPrefs::GetLastRepoURL()), alpha);

    queue->SetPaused("demo-package");
    SendMessageW(ui->GetWindow(), WM_COMMAND, MAKEWPARAM(9001, 0), 0);
    EXPECT_EQ(std::string(VxTolvaPrefs::GetLastRepoURL()), beta);
}

TEST_F(MainWindow, TheProgressWindowIsCentredOverTheDisabledMainWindow)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HWND window = ui->GetWindow();
    MoveWindow(window, 100, 80, 900, 600, TRUE);
    ui->ShowProgressDialog(true);
    HWND progress = ui->GetProgressWindow();
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(ui->GetProgressDialog(), nullptr);
    EXPECT_TRUE(ui->IsModal());
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_EQ(GetWindow(progress, GW_OWNER), window);
    EXPECT_NE(GetWindowLongPtrW(progress, GWL_STYLE) & WS_DLGFRAME, 0);
    EXPECT_NE(GetWindowLongPtrW(progress, GWL_STYLE) & WS_CAPTION, WS_CAPTION) << "no title bar";
    RECT inner = {};
    GetClientRect(progress, &inner);
    EXPECT_LT(kVxTolvaUI_ProgressHeight - inner.bottom, GetSystemMetrics(SM_CYCAPTION)) << "no title bar";
    RECT outer = {};
    RECT own = {};
    GetWindowRect(window, &outer);
    GetWindowRect(progress, &own);
    EXPECT_EQ(own.right - own.left, kVxTolvaUI_ProgressWidth);
    EXPECT_EQ(own.bottom - own.top, kVxTolvaUI_ProgressHeight);
    EXPECT_EQ(own.left - outer.left, ((outer.right - outer.left) - kVxTolvaUI_ProgressWidth) / 2);
    EXPECT_EQ(own.top - outer.top, ((outer.bottom - outer.top) - kVxTolvaUI_ProgressHeight) / 2);
    pump(150);

    SetActiveWindow(progress);
    ASSERT_EQ(GetActiveWindow(), progress);
    ui->ShowProgressDialog(false);
    EXPECT_EQ(ui->GetProgressWindow(), nullptr);
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_FALSE(ui->IsModal());
    // The main window has the activation and the keyboard focus back.
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), window);

    // While another modal element is up (the About box), a request to show it does nothing.
    ui->SetModal(true);
    ui->ShowProgressDialog(true);
    EXPECT_EQ(ui->GetProgressWindow(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(MainWindow, ClosingWhileATransactionRunsWaitsBehindTheProgressWindow)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HWND window = ui->GetWindow();
    VxTolvaTableViewController *list = controller();
    list->mProcessingCommandLine = true;
    list->mQueueHeld = false;
    list->mQuitWhenIdle = false;

    // Cancel: nothing changes.
    f_services.set_message_box_answer(IDCANCEL);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    ASSERT_EQ(f_services.message_boxes().size(), 1u);
    EXPECT_EQ(f_services.message_boxes()[0].caption, "Vorlex Parcelry Busy");
    EXPECT_EQ(f_services.exit_trigger(), "User");
    EXPECT_FALSE(list->mQueueHeld);

    f_services.set_message_box_answer(IDOK);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(list->mQueueHeld);
    EXPECT_TRUE(list->mQuitWhenIdle);
    ASSERT_NE(ui->GetProgressDialog(), nullptr);
    EXPECT_EQ(std::string(ui->GetProgressDialog()->GetTitle()), "Work in progress");
    EXPECT_FALSE(IsWindowEnabled(window));
    list->mProcessingCommandLine = false;
    list->mQueueHeld = false;
    list->mQuitWhenIdle = false;

    // Idle: the window closes at once and the run quits.
    ui->ShowProgressDialog(false);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(quit_posted());
}

TEST_F(MainWindow, TheEndOfTheSessionAndASecondInstancesCommandLine)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    HWND window = ui->GetWindow();
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);

    // Another data code is not a command line. Before the first package table a hand-over waits at the
    // package-list controller, apart from the run's own command line.
    VxTolvaTableViewController *list = controller();
    list->mHandedOverLines.clear();
    std::string text = "-install demo";
    COPYDATASTRUCT data = {155, static_cast<DWORD>(text.size() + 1), text.data()};
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_TRUE(list->mHandedOverLines.empty());
    // The text ends at the block's byte count when it has no NUL.
    data = {kVxTolvaCopyData_CommandLine, static_cast<DWORD>(text.size() - 5), text.data()};
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    ASSERT_EQ(list->mHandedOverLines.size(), 1u);
    EXPECT_EQ(list->mHandedOverLines[0], "-install");
    EXPECT_EQ(f_services.GetCommandLineText(), nullptr);
    list->mHandedOverLines.clear();

    SendMessageW(window, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(f_services.exit_trigger(), "");
    EXPECT_FALSE(quit_posted());
    test_support::main_log_tail log;
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(f_services.exit_trigger(), "System");
    EXPECT_TRUE(quit_posted());
    EXPECT_TRUE(log.contains("VxTolvaUI::AppWindowCallback: user is logging off system: 1"));
}

// The console control handler runs on a thread of its own: its question is answered on the user-interface
// thread, so the answer waits until that thread takes messages.
TEST_F(MainWindow, TheConsoleHandlerAsksTheUserInterfaceThreadAndWaitsABoundedTime)
{
    VxTolvaUI *ui = start_ui(true);
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(IsWindowVisible(ui->GetWindow()));
    VxTolvaTableViewController *list = controller();

    const auto ask = [&](bool busy, DWORD pumpAfter) {
        list->mProcessingCommandLine = busy;
        list->mQueueHeld = false;
        list->mQuitWhenIdle = false;
        std::atomic<bool> pumping{false};
        std::atomic<bool> done{false};
        bool answeredWhilePumping = false;
        BOOL handled = -1;
        std::thread system([&] {
            handled = VxTolvaUI::ConsoleCtrlHandler(CTRL_C_EVENT);
            answeredWhilePumping = pumping.load();
            done = true;
        });
        Sleep(pumpAfter);
        pumping = true;
        const ULONGLONG end = GetTickCount64() + 10000;
        while (!done && GetTickCount64() < end) {
            pump(10);
        }
        system.join();
        list->mProcessingCommandLine = false;
        return std::make_pair(handled, answeredWhilePumping);
    };

    // Idle: the system's default handling may end the process.
    auto [handled, onTheUIThread] = ask(false, 300);
    EXPECT_EQ(handled, FALSE);
    EXPECT_TRUE(onTheUIThread);
    // A running transaction: the quit waits for it, the process keeps running.
    std::tie(handled, onTheUIThread) = ask(true, 300);
    EXPECT_EQ(handled, TRUE);
    EXPECT_TRUE(onTheUIThread);
    EXPECT_TRUE(list->mQueueHeld);
    EXPECT_TRUE(list->mQuitWhenIdle);
    EXPECT_EQ(ui->GetProgressWindow(), nullptr); // no window in command-line mode

    // A user-interface thread that does not answer in time leaves the event to the system.
    test_support::main_log_tail log;
    std::tie(handled, onTheUIThread) = ask(true, kVxTolvaUI_ConsoleAnswerTimeout + 1500);
    EXPECT_EQ(handled, FALSE);
    EXPECT_FALSE(onTheUIThread);
    EXPECT_TRUE(log.contains("VxTolvaUI::ConsoleCtrlHandler: no answer from the user-interface thread"));
}

// The console control handler goes with the main window object: an event after it has gone reaches
// nothing of it, and the handler is no longer registered.
TEST_F(MainWindow, TheConsoleHandlerIsUnregisteredWithTheMainWindowObject)
{
    VxTolvaUI *ui = start_ui(true);
    ASSERT_NE(ui, nullptr);
    VxTolvaUI::DestroyInstance();
    EXPECT_EQ(VxTolvaUI::ConsoleCtrlHandler(CTRL_C_EVENT), FALSE);
    // Removing a handler that is not registered fails.
    EXPECT_FALSE(SetConsoleCtrlHandler(VxTolvaUI::ConsoleCtrlHandler, FALSE));
}

// The split button's menu names its cell as the command's target; a package table applied while the
// menu is open deletes every cell, and the menu's command then reaches no cell (it reached the freed one).
TEST_F(MainWindow, AMenuCommandAfterANewPackageTableReachesNoDeletedCell)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    VxTolvaTableViewController *list = controller();
    package_list_test::row_fixture row;
    row.name = "menu-alpha";
    row.installed = true;
    const std::vector<package_list_test::row_fixture> rows = {row};
    list->ManagerCallback(kVxTolvaManager_PackageInfoReady,
                          reinterpret_cast<LPARAM>(package_list_test::make_table(rows)));
    VxTolvaTableViewCell *cell = list->FindCellByName("menu-alpha");
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->GetProcessButton(), nullptr);
    ui->SetMenuTarget(cell->GetProcessButton()->GetControlTarget());
    ASSERT_EQ(ui->GetMenuTarget(), static_cast<VxTolvaView *>(cell));

    list->ManagerCallback(kVxTolvaManager_PackageInfoReady,
                          reinterpret_cast<LPARAM>(package_list_test::make_table(rows)));
    EXPECT_EQ(ui->GetMenuTarget(), nullptr);
    const std::size_t boxes = f_services.message_boxes().size();
    SendMessageW(ui->GetWindow(), WM_COMMAND, MAKEWPARAM(kVxTolvaCellCommand_Remove, 0), 0);
    EXPECT_EQ(f_services.message_boxes().size(), boxes) << "no question for a cell that is gone";
    EXPECT_EQ(VxTolvaQueue::GetInstance()->GetCount(), 0);
}

// The controller outlives the main window: a window object deleted with cells in its package table leaves
// the controller none of them, and the next window object lays a table out over no freed cell.
TEST_F(MainWindow, TheControllerKeepsNoCellOfADeletedMainWindow)
{
    package_list_test::row_fixture row;
    row.name = "gone-alpha";
    row.installed = true;
    const std::vector<package_list_test::row_fixture> rows = {row};
    for (int round = 0; round < 2; ++round) {
        VxTolvaUI *ui = start_ui();
        ASSERT_NE(ui, nullptr);
        VxTolvaTableViewController *list = controller();
        list->ManagerCallback(kVxTolvaManager_PackageInfoReady,
                              reinterpret_cast<LPARAM>(package_list_test::make_table(rows)));
        ASSERT_NE(list->FindCellByName("gone-alpha"), nullptr) << "round " << round;
        VxTolvaUI::DestroyInstance();
        quit_posted();
        EXPECT_EQ(list->mCells.GetCount(), 0) << "round " << round;
        EXPECT_EQ(list->FindCellByName("gone-alpha"), nullptr) << "round " << round;
    }
}

TEST_F(MainWindow, HelpOpensTheGuideOfTheUsersLanguageElseTheEnglishOne)
{
    VxTolvaUI *ui = start_ui();
    ASSERT_NE(ui, nullptr);
    test_support::temp_dir logs;
    test_support::url_handler handler(logs.file("opened.log"), true);
    const std::string english = program_folder() + "Help\\en-US\\VorlexParcelryUserGuide.html";
    zodu_filename::uri_filename(f_program.file("Help/en-US")).mkdir_p(0755);
    write_file(f_program.file("Help/en-US/VorlexParcelryUserGuide.html"), "<html></html>");
    ASSERT_EQ(std::string(VxEnvironment::GetLocaleName()), "en-US");
    SendMessageW(ui->GetWindow(), WM_COMMAND, MAKEWPARAM(kVxTolvaCommand_Help, 0), 0);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (handler.addresses().empty() && GetTickCount64() < end) {
        pump(50);
    }
    ASSERT_EQ(handler.addresses().size(), 1u);
    EXPECT_NE(handler.addresses()[0].find("Help\\en-US\\VorlexParcelryUserGuide.html"), std::string::npos)
        << handler.addresses()[0];
}

} // namespace
