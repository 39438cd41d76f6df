// The package list of the real program in window mode (the test build under Wine and Xvfb, repositories
// served by nginx on loopback), driven with real input where the screen is the point.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_ui.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/installed_package.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/screen_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"
#include "tests/support/view_lab_client.h"

namespace
{

using test_support::kProgramPatience;

// Where the packages of the tests install their files.
const char kPayload[] = "C:\\parcelry-window-test";

std::string text_of(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return libutf8::wide_to_utf8(text);
}

std::string class_of(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return libutf8::wide_to_utf8(name);
}

struct child_search {
    std::string window_class;
    std::string text; // any when empty
    std::vector<HWND> found;
};

BOOL CALLBACK collect_child(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<child_search *>(data);
    if (lstrcmpiA(class_of(window).c_str(), search->window_class.c_str()) == 0 && IsWindowVisible(window) &&
        (search->text.empty() || text_of(window) == search->text)) {
        search->found.push_back(window);
    }
    return TRUE;
}

// The visible children of the window of that class (and text), top to bottom.
std::vector<HWND> children_of(HWND window, const std::string &window_class, const std::string &text = "")
{
    child_search search{window_class, text, {}};
    EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&search));
    std::stable_sort(search.found.begin(), search.found.end(), [](HWND a, HWND b) {
        RECT ra = {};
        RECT rb = {};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return search.found;
}

// Waits at most timeout_ms for a visible child of that class and text: null when none came.
HWND wait_for_child(HWND window, const std::string &window_class, const std::string &text, unsigned timeout_ms)
{
    for (const ULONGLONG end = GetTickCount64() + timeout_ms;; Sleep(100)) {
        const std::vector<HWND> found = children_of(window, window_class, text);
        if (!found.empty()) {
            return found.front();
        }
        if (GetTickCount64() > end) {
            return nullptr;
        }
    }
}

struct top_search {
    DWORD process;
    std::string window_class;
    std::string caption; // any when empty
    HWND found;
};

BOOL CALLBACK find_top(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<top_search *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && class_of(window) == search->window_class && IsWindowVisible(window) &&
        (search->caption.empty() || text_of(window) == search->caption)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's visible top-level window of the class (and caption), waited for at most timeout_ms.
HWND wait_for_top(DWORD process, const std::string &window_class, const std::string &caption, unsigned timeout_ms)
{
    for (const ULONGLONG end = GetTickCount64() + timeout_ms;; Sleep(100)) {
        top_search search{process, window_class, caption, nullptr};
        EnumWindows(find_top, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || GetTickCount64() > end) {
            return search.found;
        }
    }
}

// Waits at most timeout_ms for the condition: whether it came true.
template <typename Condition> bool wait_until(Condition condition, unsigned timeout_ms)
{
    for (const ULONGLONG end = GetTickCount64() + timeout_ms;; Sleep(50)) {
        if (condition()) {
            return true;
        }
        if (GetTickCount64() > end) {
            return false;
        }
    }
}

// How many times the vendor's server was asked for the path.
std::size_t requests_of(const std::string &access_log, const std::string &path)
{
    std::size_t count = 0;
    for (std::size_t at = access_log.find("GET " + path + " "); at != std::string::npos;
         at = access_log.find("GET " + path + " ", at + 1)) {
        ++count;
    }
    return count;
}

// The table of the run's language among the program's four (the run's language is its locale's).
LANGID table_language()
{
    switch (PRIMARYLANGID(GetUserDefaultLangID())) {
    case LANG_SPANISH:
        return MAKELANGID(LANG_SPANISH, SUBLANG_NEUTRAL);
    case LANG_TURKISH:
        return MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT);
    case LANG_CHINESE:
        return MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL);
    default:
        return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    }
}

// A text of the program's string table in the run's language, its inserts "%1", "%2!d!", ... replaced.
std::string program_text(UINT id, const std::vector<std::string> &inserts = {})
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), table_language());
    const auto *entry =
        found != nullptr ? static_cast<const WORD *>(LockResource(LoadResource(module, found))) : nullptr;
    if (entry == nullptr) {
        return {};
    }
    for (UINT i = 0; i < id % 16; ++i) {
        entry += 1 + *entry;
    }
    std::string text = libutf8::wide_to_utf8(std::wstring(reinterpret_cast<const wchar_t *>(entry + 1), *entry));
    for (std::size_t n = inserts.size(); n > 0; --n) {
        for (const std::string &mark : {"%" + std::to_string(n) + "!d!", "%" + std::to_string(n)}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
                text.replace(at, mark.size(), inserts[n - 1]);
                at += inserts[n - 1].size();
            }
        }
    }
    return text;
}

// The window's client area on the screen.
RECT client_on_screen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    return client;
}

// Whether the list's header area (above the first section's title, left of the "Update All" button) holds
// anything drawn.
bool header_drawn(HWND window)
{
    const RECT client = client_on_screen(window);
    const test_support::screen_region shot(RECT{client.left + 5, client.top + 5, client.right - 250, client.top + 65});
    return !shot.empty() && shot.fraction_unlike(0xFFFFFF) > 0.002;
}

RECT rect_of(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Saves a screenshot of the area as build/screens/NAME.bmp, for a look at what the test judged.
void keep_screenshot(const RECT &area, const std::string &name)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    if (build == nullptr) {
        return;
    }
    CreateDirectoryA((std::string("Z:") + build + "/screens").c_str(), nullptr);
    test_support::screen_region(area).save_bmp(std::string("Z:") + build + "/screens/" + name + ".bmp");
}

// The columns [first, last] of the pixels unlike the background in a screenshot, inside a border of that
// many pixels; {-1, -1} without any.
std::pair<int, int> ink_columns(const test_support::screen_region &shot, int border)
{
    const std::uint32_t background = shot.dominant_colour();
    std::pair<int, int> span{-1, -1};
    for (int y = border; y < shot.height() - border; ++y) {
        for (int x = border; x < shot.width() - border; ++x) {
            const std::uint32_t p = shot.pixel(x, y);
            const int d = std::abs(static_cast<int>(p >> 16 & 0xFF) - static_cast<int>(background >> 16 & 0xFF)) +
                          std::abs(static_cast<int>(p >> 8 & 0xFF) - static_cast<int>(background >> 8 & 0xFF)) +
                          std::abs(static_cast<int>(p & 0xFF) - static_cast<int>(background & 0xFF));
            if (d > 96) {
                span.first = span.first < 0 || x < span.first ? x : span.first;
                span.second = x > span.second ? x : span.second;
            }
        }
    }
    return span;
}

// How wide the text's ink is when drawn in the system's menu font (black on white).
int menu_text_ink_width(const std::string &text)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = CreateCompatibleDC(nullptr);
    constexpr int kWidth = 600;
    constexpr int kHeight = 60;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HGDIOBJ old_font = SelectObject(dc, font);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring wide = libutf8::utf8_to_wide(text);
    TextOutW(dc, 10, 10, wide.c_str(), static_cast<int>(wide.size()));
    GdiFlush();
    const auto *pixels = static_cast<const std::uint32_t *>(bits);
    int first = -1;
    int last = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if ((pixels[y * kWidth + x] & 0xFF) < 160) {
                first = first < 0 || x < first ? x : first;
                last = x > last ? x : last;
            }
        }
    }
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteObject(font);
    return first < 0 ? 0 : last - first + 1;
}

class PackageWindowProgram : public ::testing::Test
{
  protected:
    PackageWindowProgram() { test_support::reset_program_state(); }
    ~PackageWindowProgram() override
    {
        test_support::reset_program_state();
        std::error_code ignored;
        std::filesystem::remove_all(kPayload, ignored);
        for (const wchar_t *name : {L"Changed Pkg", L"Broken Pkg", L"Waiter Pkg"}) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                           (std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name).c_str());
        }
    }

    // The vendor's list names the sources, each source's "repo.list" its repository folder "repos/NAME".
    void publish_sources(const std::vector<std::string> &sources)
    {
        ASSERT_TRUE(f_vendor.serving());
        std::string list;
        for (const std::string &source : sources) {
            list += "zodu " + f_vendor.url("/sources/" + source) + " stable\n";
            f_vendor.write("sources/" + source + "/stable/repo.list",
                           "zodu " + f_vendor.url("/repos/" + source) + " stable\n");
        }
        f_vendor.write("parcelry/sources/remote-sources.list", list);
    }
    std::string repository(const std::string &source) const { return f_vendor.folder("repos/" + source + "/stable"); }
    using files = std::vector<std::pair<std::string, std::string>>;
    std::string deb(const std::string &source, const std::string &name, const std::string &version,
                    const std::string &extra, const files &data = {}, const files &scripts = {})
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, version, extra);
        contents.data_files = data;
        contents.control_files = scripts;
        return test_support::build_deb(repository(source), name + "_" + version + "_all.deb", contents);
    }
    void index(const std::string &source)
    {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, repository(source));
    }
    void install(const std::string &name, const std::string &version, const std::string &extra = "")
    {
        test_support::installed_package package(name);
        package.control = test_support::control_text(name, version, extra);
        package.extra_status = "X-Install-Date: Wed, 02 Oct 2024 13:14:15 +0000\n";
        test_support::record_installed_package(test_support::program_cache_folder(), package);
    }

    // Starts the program and waits for its window, in front of the windows of the tests running meanwhile.
    HWND start(test_support::program_process &program)
    {
        EXPECT_TRUE(program.started());
        const HWND window = program.wait_for_window(kProgramPatience);
        EXPECT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
        if (window != nullptr) {
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetForegroundWindow(window);
        }
        return window;
    }

    // Answers every box of the program with its first button until it has quit after a close: its exit code.
    long long close_program(test_support::program_process &program, HWND window)
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
        for (const ULONGLONG end = GetTickCount64() + kProgramPatience; GetTickCount64() < end;) {
            const long long code = program.wait(100);
            if (code >= 0) {
                return code;
            }
            if (HWND box = wait_for_top(program.process_id(), "#32770", "", 0)) {
                SendMessageW(box, WM_COMMAND, IDOK, 0);
                SendMessageW(box, WM_COMMAND, IDYES, 0);
            }
        }
        program.kill();
        return -1;
    }

    // The items of the queue the program stored, as (key, state).
    std::vector<std::pair<std::string, std::uint32_t>> stored_queue()
    {
        test_support::fake_app_services services; // window mode: the queue is read
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        auto clear = [queue] {
            while (queue->GetCount() > 0) {
                const std::string name = (*queue)[0].name;
                queue->PackageFinished(name.c_str());
            }
        };
        clear();
        queue->ReadFromDisk();
        std::vector<std::pair<std::string, std::uint32_t>> items;
        for (int i = 0; i < queue->GetCount(); ++i) {
            items.emplace_back((*queue)[i].name, (*queue)[i].state);
        }
        clear();
        return items;
    }

    test_support::vendor_tree f_vendor;
};

// ---- The menus of the rows ----

// The Update button's drop-down of an installed package with an update offers "Uninstall" in the run's
// language (judged on the screenshot of the open menu, build/screens/row-menu-LANG.bmp), and its item asks
// the uninstall question of that package; the button itself installs the update.
TEST_F(PackageWindowProgram, TheUpdateButtonsMenuUninstalls)
{
    publish_sources({"main"});
    deb("main", "upd", "2.0", "X-Human-Readable-Name: Upd Pkg\n");
    deb("main", "avail", "1.0", "X-Human-Readable-Name: Avail Pkg\n");
    index("main");
    install("upd", "1.0", "X-Human-Readable-Name: Upd Pkg\n");

    test_support::main_log_tail log;
    test_support::program_process program("");
    const HWND window = start(program);
    ASSERT_NE(window, nullptr);
    const HWND update = wait_for_child(window, "Button", program_text(142), kProgramPatience);
    ASSERT_NE(update, nullptr) << log.text();
    EXPECT_NE(GetWindowLongW(update, GWL_STYLE) & BS_SPLITBUTTON, 0) << "the Update button has no drop-down";
    EXPECT_EQ(GetWindowLongW(wait_for_child(window, "Button", program_text(144), 0), GWL_STYLE) & BS_SPLITBUTTON, 0)
        << "an Install button with a drop-down";

    // The window in the run's language, for a look at its texts.
    const char *locale = std::getenv("PARCELRY_TEST_LOCALE");
    Sleep(500);
    keep_screenshot(rect_of(window), std::string("row-list-") + (locale != nullptr ? locale : "C"));

    // The arrow at the button's right end opens the menu below it.
    const RECT button = rect_of(update);
    test_support::click_at(POINT{button.right - 6, (button.top + button.bottom) / 2});
    const HWND menu = wait_for_top(program.process_id(), "#32768", "", 20000);
    ASSERT_NE(menu, nullptr) << "no menu opened";
    const RECT items = rect_of(menu);
    // Drawn: its text's ink is there, the same in two looks one after the other.
    EXPECT_TRUE(wait_until(
        [&items] {
            const test_support::screen_region first(items);
            Sleep(100);
            const test_support::screen_region second(items);
            return ink_columns(first, 3).first >= 0 && first.fraction_unlike(second, 0) == 0.0;
        },
        20000));
    keep_screenshot(items, std::string("row-menu-") + (locale != nullptr ? locale : "C"));
    // The one item's text is the run's "Uninstall": its ink is as wide as that text's in the menu font.
    const test_support::screen_region shot(items);
    const std::pair<int, int> ink = ink_columns(shot, 3);
    ASSERT_GE(ink.first, 0) << "an empty menu";
    const int expected = menu_text_ink_width(program_text(146));
    EXPECT_NEAR(ink.second - ink.first + 1, expected, 2)
        << "the menu's text is not \"" << program_text(146) << "\" (\"" << program_text(175) << "\" is "
        << menu_text_ink_width(program_text(175)) << " wide)";
    test_support::click_at(POINT{(items.left + items.right) / 2, (items.top + items.bottom) / 2});

    const HWND question = wait_for_top(program.process_id(), "#32770", program_text(113), 30000);
    ASSERT_NE(question, nullptr) << "the menu's item asked nothing; " << log.text();
    EXPECT_EQ(test_support::box_text(question), program_text(114, {"Upd Pkg"}));
    EXPECT_TRUE(test_support::click_box_button(question, IDNO));

    EXPECT_EQ(close_program(program, window), 0) << program.output();
    EXPECT_TRUE(stored_queue().empty());
}

// ---- The scroll bar ----

struct bar_state {
    bool enabled;
    int position;
    int maximum;
    int page;
};

bar_state state_of(HWND bar)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &info);
    return {IsWindowEnabled(bar) != FALSE && (GetWindowLongW(bar, GWL_STYLE) & WS_DISABLED) == 0, info.nPos, info.nMax,
            static_cast<int>(info.nPage)};
}

std::string describe(const bar_state &s)
{
    return std::string(s.enabled ? "enabled" : "disabled") + ", position " + std::to_string(s.position) + " of " +
           std::to_string(s.maximum) + ", page " + std::to_string(s.page);
}

// The list's scroll bar, usable with the mouse: a click on its track below the thumb pages down, a click
// on its up arrow steps back, a drag of its thumb to the middle of the track lands in the middle of the
// list (the list's position stays where it was when the list is replaced). judged: a name for the
// screenshots.
void use_scroll_bar(HWND window, const std::string &judged)
{
    const std::vector<HWND> bars = children_of(window, "ScrollBar");
    ASSERT_EQ(bars.size(), 1u);
    const HWND bar = bars.front();
    // The bar is set once the list is laid out; the state is read again until it is (or time is up).
    bar_state before = state_of(bar);
    for (const ULONGLONG end = GetTickCount64() + 20000; !before.enabled && GetTickCount64() < end; Sleep(100)) {
        before = state_of(bar);
    }
    const RECT r = rect_of(bar);
    keep_screenshot(client_on_screen(window), judged + "-before");
    ASSERT_TRUE(before.enabled) << judged << ": " << describe(before);
    ASSERT_GT(before.maximum + 1, before.page) << judged << ": the list fits: " << describe(before);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    const int x = (r.left + r.right) / 2;

    // The track just above the down arrow: a page down.
    test_support::click_at(POINT{x, r.bottom - arrow - 3});
    const bar_state paged = state_of(bar);
    EXPECT_EQ(paged.position, before.position + before.page) << judged << ": " << describe(paged);
    // The up arrow: one step back.
    test_support::click_at(POINT{x, r.top + arrow / 2});
    const bar_state stepped = state_of(bar);
    EXPECT_GT(stepped.position, 0) << judged << ": " << describe(stepped);
    EXPECT_LT(stepped.position, paged.position) << judged << ": " << describe(stepped);

    // The thumb dragged from where it is to the middle of the track.
    const int track = (r.bottom - r.top) - 2 * arrow;
    const int span = stepped.maximum + 1 - stepped.page;
    const int thumb = std::max(track * stepped.page / (stepped.maximum + 1), GetSystemMetrics(SM_CYVTHUMB));
    const int thumb_top = r.top + arrow + (track - thumb) * stepped.position / span;
    test_support::drag(POINT{x, thumb_top + thumb / 2}, POINT{x, r.top + arrow + track / 2});
    const bar_state dragged = state_of(bar);
    Sleep(1000); // the rows that came in sight are painted
    keep_screenshot(client_on_screen(window), judged + "-dragged");
    EXPECT_NEAR(dragged.position, span / 2, span / 10 + 1) << judged << ": " << describe(dragged);
}

// With 30 rows after the first layout, and with 5,000 after a switch to another source, the scroll bar
// is enabled and moves the list by click and by drag.
TEST_F(PackageWindowProgram, TheScrollBarWorksWithTheMouseAfterTheFirstLayoutAndASourceSwitch)
{
    publish_sources({"thirty", "many"});
    ASSERT_TRUE(test_support::make_generated_repository(repository("thirty"), 30, "thirty"));
    ASSERT_TRUE(test_support::make_generated_repository(repository("many"), 5000, "many"));
    test_support::main_log_tail log;
    test_support::program_process program("");
    const HWND window = start(program);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(wait_for_child(window, "Button", program_text(144), kProgramPatience), nullptr) << log.text();
    SetCursorPos(0, 0);
    use_scroll_bar(window, "scroll-first");

    PostMessageW(window, WM_COMMAND, kVxTolvaCommand_RemoteSources + 1, 0);
    // The new list is there when its rows' buttons are the new source's.
    for (const ULONGLONG end = GetTickCount64() + kProgramPatience; GetTickCount64() < end; Sleep(200)) {
        const std::vector<HWND> bars = children_of(window, "ScrollBar");
        if (bars.size() == 1 && state_of(bars.front()).maximum > 100000) {
            break;
        }
    }
    Sleep(500);
    use_scroll_bar(window, "scroll-switched");
    EXPECT_EQ(close_program(program, window), 0) << program.output();
}

// ---- A failed download's row ----

// The visible buttons of the list's rows, top to bottom (the header's "Update All" is hidden without
// updates).
std::vector<HWND> row_buttons(HWND window)
{
    return children_of(window, "Button");
}

// Waits until the row's button (the index-th from the top) reads title: false when it did not in time.
bool wait_for_title(HWND window, std::size_t index, const std::string &title, unsigned timeout_ms = 30000)
{
    for (const ULONGLONG end = GetTickCount64() + timeout_ms;; Sleep(100)) {
        const std::vector<HWND> buttons = row_buttons(window);
        if (index < buttons.size() && text_of(buttons[index]) == title) {
            return true;
        }
        if (GetTickCount64() > end) {
            return false;
        }
    }
}

std::string titles_of(HWND window)
{
    std::string titles;
    for (HWND button : row_buttons(window)) {
        titles += "[" + text_of(button) + "]";
    }
    return titles;
}

// A click on the row's button, posted (the click may open a box).
void click_row(HWND window, std::size_t index)
{
    const std::vector<HWND> buttons = row_buttons(window);
    ASSERT_LT(index, buttons.size());
    PostMessageW(buttons[index], BM_CLICK, 0, 0);
}

// The box of the caption that the click opened, its text, answered with button.
std::string answer_box(DWORD process, const std::string &caption, int button)
{
    const HWND box = wait_for_top(process, "#32770", caption, 60000);
    if (box == nullptr) {
        return "(no box \"" + caption + "\")";
    }
    std::string text = test_support::box_text(box);
    test_support::click_box_button(box, button);
    // The box breaks its lines with CR LF.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    for (const ULONGLONG end = GetTickCount64() + 20000; IsWindow(box) && GetTickCount64() < end;) {
        Sleep(50);
    }
    return text;
}

// With Control held (real key input), the row's button reads "Cancel"; a click asks whether to cancel,
// answered Yes.
void cancel_with_control(HWND window, DWORD process, std::size_t index, const std::string &judged)
{
    SetForegroundWindow(window);
    test_support::key_input(VK_CONTROL, true);
    EXPECT_TRUE(wait_for_title(window, index, program_text(187), 20000)) << judged << ": " << titles_of(window);
    keep_screenshot(client_on_screen(window), judged + "-control");
    click_row(window, index);
    const HWND box = wait_for_top(process, "#32770", program_text(111), 60000);
    test_support::key_input(VK_CONTROL, false);
    ASSERT_NE(box, nullptr) << judged << ": no cancel question";
    EXPECT_EQ(test_support::box_text(box), program_text(112)); // one line
    test_support::click_box_button(box, IDYES);
}

// A download that fails (404, a file that does not match its MD5) is reported in a box of the Parts'
// texts with the real values, leaves its row paused with "Resume", and holding Control turns that button
// into "Cancel": Yes drops the item and the row offers its install again, in the run and after a restart.
// Resumed after a restart, the item whose file the wrong MD5 deleted downloads again from the start.
TEST_F(PackageWindowProgram, AFailedDownloadsRowIsCancelledWithControlAlsoAfterARestart)
{
    publish_sources({"main"});
    const std::string gone = deb("main", "gone", "1.0", "X-Human-Readable-Name: Gone Pkg\n");
    const std::string changed = deb("main", "changed", "1.0", "X-Human-Readable-Name: Changed Pkg\n",
                                    {{"parcelry-window-test/changed.txt", "first"}});
    index("main");
    DeleteFileA(gone.c_str());
    // The file served for "changed" is not the one the index describes; the right one is put back later.
    const std::string right = test_support::read_file(changed);
    deb("main", "changed", "1.0", "X-Human-Readable-Name: Changed Pkg\n",
        {{"parcelry-window-test/changed.txt", "second, and longer"}});
    const std::string gone_url = f_vendor.url("/repos/main/stable/gone_1.0_all.deb");
    const std::string changed_url = f_vendor.url("/repos/main/stable/changed_1.0_all.deb");
    const std::string install = program_text(144);
    const std::string resume = program_text(186);
    // Rows in the order of their titles: Changed Pkg, Gone Pkg.
    constexpr std::size_t kChanged = 0;
    constexpr std::size_t kGone = 1;

    test_support::main_log_tail log;
    {
        test_support::program_process program("");
        const HWND window = start(program);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(wait_for_title(window, kGone, install, kProgramPatience)) << titles_of(window);

        click_row(window, kGone);
        EXPECT_EQ(answer_box(program.process_id(), program_text(171), IDOK), program_text(162, {"Gone Pkg", "404"}));
        EXPECT_TRUE(wait_for_title(window, kGone, resume)) << titles_of(window);
        keep_screenshot(client_on_screen(window), "failed-download");
        cancel_with_control(window, program.process_id(), kGone, "failed-download");
        EXPECT_TRUE(wait_for_title(window, kGone, install)) << titles_of(window);
        Sleep(500);
        EXPECT_EQ(text_of(row_buttons(window)[kGone]), install) << "the release gave back an older title";

        // Failed again, it stays for the next run; so does the file that did not match.
        click_row(window, kGone);
        EXPECT_EQ(answer_box(program.process_id(), program_text(171), IDOK), program_text(162, {"Gone Pkg", "404"}));
        click_row(window, kChanged);
        EXPECT_EQ(answer_box(program.process_id(), program_text(171), IDOK), program_text(163, {"Changed Pkg", "42"}));
        EXPECT_TRUE(wait_for_title(window, kChanged, resume)) << titles_of(window);
        EXPECT_EQ(close_program(program, window), 0) << program.output();
    }
    EXPECT_EQ(stored_queue(), (std::vector<std::pair<std::string, std::uint32_t>>{{gone_url, kQueueState_Paused},
                                                                                  {changed_url, kQueueState_Paused}}));

    test_support::write_file(changed, right);
    {
        test_support::program_process program("");
        const HWND window = start(program);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(wait_for_title(window, kGone, resume, kProgramPatience)) << titles_of(window);
        ASSERT_TRUE(wait_for_title(window, kChanged, resume)) << titles_of(window);
        cancel_with_control(window, program.process_id(), kGone, "restarted");
        EXPECT_TRUE(wait_for_title(window, kGone, install)) << titles_of(window);

        // The file that was deleted is fetched whole, without a range.
        // Installed, its row may move among the rows: the one row that offers Uninstall is its.
        click_row(window, kChanged);
        const std::string installed = "[" + install + "][" + program_text(146) + "]";
        const std::string installed_first = "[" + program_text(146) + "][" + install + "]";
        for (const ULONGLONG end = GetTickCount64() + kProgramPatience;
             titles_of(window) != installed && titles_of(window) != installed_first && GetTickCount64() < end;) {
            Sleep(100);
        }
        EXPECT_TRUE(titles_of(window) == installed || titles_of(window) == installed_first) << titles_of(window);
        EXPECT_NE(f_vendor.access_log().find("GET /repos/main/stable/changed_1.0_all.deb range=- 200"),
                  std::string::npos)
            << f_vendor.access_log();
        EXPECT_EQ(close_program(program, window), 0) << program.output();
    }
    EXPECT_TRUE(stored_queue().empty());
    EXPECT_TRUE(log.contains("Download started: changed")) << log.text();
}

// The part of a row left of its button where its progress bar and progress text are drawn, on the screen.
RECT progress_area(HWND button)
{
    const RECT r = rect_of(button);
    return RECT{r.left - 220, r.top - 4, r.left - 4, r.bottom + 4};
}

// A package whose postinst fails: behind the error box its row already shows it not installed (Install,
// enabled, no progress), and so it stays after the box, the package being left not installed.
TEST_F(PackageWindowProgram, AFailedConfigurationsRowShowsThePackageNotInstalled)
{
    publish_sources({"main"});
    deb("main", "broken", "1.0", "X-Human-Readable-Name: Broken Pkg\n", {{"parcelry-window-test/broken.txt", "x"}},
        {{"postinst.bat", "@exit /b 1\r\n"}});
    index("main");
    const std::string install = program_text(144);

    test_support::program_process program("");
    const HWND window = start(program);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_for_title(window, 0, install, kProgramPatience)) << titles_of(window);
    const RECT idle = progress_area(row_buttons(window)[0]);
    const double idle_ink = test_support::screen_region(idle).fraction_unlike(0xFFFFFF);

    click_row(window, 0);
    const HWND box =
        wait_for_top(program.process_id(), "#32770", program_text(115) + " - Broken Pkg", kProgramPatience);
    ASSERT_NE(box, nullptr) << titles_of(window);
    EXPECT_EQ(test_support::box_text(box), program_text(116));
    // The row is shown before the box; the screen is read once the box is drawn.
    EXPECT_TRUE(wait_until(
        [&box] { return test_support::screen_region(rect_of(box)).fraction_unlike(0xFFFFFF) > 0.01; }, 20000));
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    keep_screenshot(screen, "failed-configuration-box");
    HWND button = row_buttons(window)[0];
    EXPECT_EQ(text_of(button), install) << "behind the box";
    EXPECT_TRUE(IsWindowEnabled(button)) << "behind the box";
    RECT shown = {};
    const RECT box_rect = rect_of(box);
    if (!IntersectRect(&shown, &idle, &box_rect)) {
        EXPECT_LE(test_support::screen_region(progress_area(button)).fraction_unlike(0xFFFFFF), idle_ink + 0.01)
            << "a progress text behind the box";
    }
    const std::string index_path = "/repos/main/stable/index.tar.gz";
    const std::size_t read_before = requests_of(f_vendor.access_log(), index_path);
    test_support::click_box_button(box, IDOK);

    // The package list read again: its index asked for once more, the header blank again after it.
    EXPECT_TRUE(
        wait_until([&] { return requests_of(f_vendor.access_log(), index_path) > read_before; }, kProgramPatience))
        << f_vendor.access_log();
    EXPECT_TRUE(wait_until([&window] { return !header_drawn(window); }, kProgramPatience));
    keep_screenshot(client_on_screen(window), "failed-configuration-after");
    ASSERT_EQ(row_buttons(window).size(), 1u) << titles_of(window);
    button = row_buttons(window)[0];
    EXPECT_EQ(text_of(button), install);
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_LE(test_support::screen_region(progress_area(button)).fraction_unlike(0xFFFFFF), idle_ink + 0.01)
        << "a progress text after the box";
    EXPECT_TRUE(stored_queue().empty());
    EXPECT_EQ(close_program(program, window), 0) << program.output();
}

// ---- The header while the list is read ----

// Watches the window from a thread of its own until stopped or the window is gone: whether a visible
// "Update All" was seen, and whether the header area (above the first section's title, left of the
// button) held anything drawn, kept as a screenshot the first time.
class header_watch
{
  public:
    header_watch(HWND window, std::string judged) : f_window(window), f_judged(std::move(judged))
    {
        f_thread = std::thread([this] { watch(); });
    }
    ~header_watch() { stop(); }
    void stop()
    {
        f_stop = true;
        if (f_thread.joinable()) {
            f_thread.join();
        }
    }
    bool update_all_seen() const { return f_update_all; }
    bool drawn_seen() const { return f_drawn; }

  private:
    void watch()
    {
        const std::string update_all = program_text(143);
        while (!f_stop && IsWindow(f_window) && IsWindowVisible(f_window)) {
            if (!children_of(f_window, "Button", update_all).empty()) {
                f_update_all = true;
            }
            if (!f_drawn && header_drawn(f_window) && IsWindowVisible(f_window)) {
                f_drawn = true;
                RECT whole = client_on_screen(f_window);
                whole.bottom = whole.top + 140;
                keep_screenshot(whole, f_judged);
            }
            Sleep(5);
        }
    }

    HWND f_window;
    std::string f_judged;
    std::atomic<bool> f_stop{false};
    std::atomic<bool> f_update_all{false};
    std::atomic<bool> f_drawn{false};
    std::thread f_thread;
};

// While the list of another source is read, the header says so, with its "Update All" hidden when no
// update is listed.
TEST_F(PackageWindowProgram, TheHeaderShowsNoUpdateAllWhileLookingWithoutUpdates)
{
    publish_sources({"one", "two"});
    for (const std::string source : {"one", "two"}) {
        for (const char *name : {"alpha", "beta", "gamma"}) {
            deb(source, source + "-" + name, "1.0", "");
        }
        index(source);
    }
    test_support::program_process program("");
    const HWND window = start(program);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(wait_for_child(window, "Button", program_text(144), kProgramPatience), nullptr);
    ASSERT_TRUE(wait_until([&window] { return !header_drawn(window); }, kProgramPatience));
    header_watch watch(window, "header-looking");
    PostMessageW(window, WM_COMMAND, kVxTolvaCommand_RemoteSources + 1, 0);
    // The new list is there once the other source's index was read and the header is blank again.
    EXPECT_TRUE(wait_until([this] { return requests_of(f_vendor.access_log(), "/repos/two/stable/index.tar.gz") > 0; },
                           kProgramPatience))
        << f_vendor.access_log();
    EXPECT_TRUE(wait_until([&window] { return !header_drawn(window); }, kProgramPatience));
    watch.stop();
    EXPECT_FALSE(watch.update_all_seen()) << "an \"Update All\" without updates";
    if (!watch.drawn_seen()) {
        std::printf("the header's looking was too short to be seen\n");
    }
    EXPECT_EQ(close_program(program, window), 0) << program.output();
}

// A close while a transaction runs waits for it (the question answered OK); at its end the window quits
// without the header saying it looks for installed software.
TEST_F(PackageWindowProgram, AQuitThatWaitedForATransactionEndsWithoutLooking)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string go = std::string(kPayload) + "\\go.txt";
    const std::string started = std::string(kPayload) + "\\waiting.txt";
    publish_sources({"main"});
    // Its postinst waits (with the pace helper: WScript.Sleep ends at once under Wine) for the test.
    deb("main", "waiter", "1.0", "X-Human-Readable-Name: Waiter Pkg\n",
        {{"parcelry-window-test/pace.exe",
          test_support::read_file(std::string("Z:") + build + "/tests/pace_fixture.exe")}},
        {{"postinst.bat", "@echo waiting>" + started + "\r\n@set n=0\r\n:wait\r\n@if exist " + go + " exit /b 0\r\n@" +
                              kPayload +
                              "\\pace.exe 200\r\n@set /a n+=1\r\n@if %n% lss 1500 goto "
                              "wait\r\n@exit /b 0\r\n"}});
    index("main");
    test_support::program_process program("");
    const HWND window = start(program);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_for_title(window, 0, program_text(144), kProgramPatience)) << titles_of(window);
    click_row(window, 0);
    for (const ULONGLONG end = GetTickCount64() + kProgramPatience;
         !test_support::file_exists(started) && GetTickCount64() < end;) {
        Sleep(100);
    }
    ASSERT_TRUE(test_support::file_exists(started)) << program.output();
    test_support::main_log_tail log;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(answer_box(program.process_id(), program_text(105), IDOK), program_text(106));
    {
        header_watch watch(window, "quit-looking");
        EXPECT_TRUE(
            wait_until([&log] { return log.contains("waiting for current processing to complete"); }, kProgramPatience))
            << log.text();
        EXPECT_TRUE(program.running()) << "quit in the middle of the transaction";
        test_support::write_file(go, "go");
        EXPECT_EQ(program.wait(kProgramPatience), 0) << program.output();
        watch.stop();
        EXPECT_FALSE(watch.drawn_seen()) << "the header said something before the quit";
    }
}

} // namespace
