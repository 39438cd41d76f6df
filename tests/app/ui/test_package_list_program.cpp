// The package list of the real program (the test build under Wine and Xvfb) over a repository served by
// nginx on loopback and packages recorded in the prefix's database: its sections and buttons, the
// natural order, the dependency question, the uninstall question, files in use, the offline header, and
// the screen while the list changes to another source of 5,000 packages.
// What the clicks decided is read from the queue the program stores at exit.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_ui.h"
#include "package_library/database/package_database.h"
#include "tests/support/child_process.h"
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

namespace
{

struct button {
    HWND window;
    std::string text;
    int top;
};

BOOL CALLBACK collect_button(HWND window, LPARAM data)
{
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpiW(name, L"Button") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    char utf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
    RECT rect = {};
    GetWindowRect(window, &rect);
    reinterpret_cast<std::vector<button> *>(data)->push_back({window, utf8, static_cast<int>(rect.top)});
    return TRUE;
}

// The visible push buttons of the window, top to bottom.
std::vector<button> buttons_of(HWND window)
{
    std::vector<button> found;
    EnumChildWindows(window, collect_button, reinterpret_cast<LPARAM>(&found));
    std::stable_sort(found.begin(), found.end(), [](const button &a, const button &b) { return a.top < b.top; });
    return found;
}

std::vector<std::string> texts_of(const std::vector<button> &buttons)
{
    std::vector<std::string> texts;
    for (const button &b : buttons) {
        texts.push_back(b.text);
    }
    return texts;
}

struct box_search {
    DWORD process;
    std::string caption;
    HWND found;
};

BOOL CALLBACK find_box(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<box_search *>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    char utf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, caption, -1, utf8, sizeof(utf8), nullptr, nullptr);
    if (search->caption.empty() || search->caption == utf8) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's message box of that caption (any caption when empty), waited for at most timeout_ms.
HWND wait_for_box(DWORD process, const std::string &caption, unsigned timeout_ms)
{
    for (unsigned waited = 0; waited <= timeout_ms; waited += 100) {
        box_search search{process, caption, nullptr};
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        Sleep(100);
    }
    return nullptr;
}

const std::string kVendor = "http://127.0.0.1:" + std::to_string(test_support::kVendorPort);

// The helper that holds the file open without sharing, once it does (it writes FILE.held then).
std::unique_ptr<test_support::running_process> hold_open(const std::string &path)
{
    const std::string holder = std::string("Z:") + std::getenv("PARCELRY_BUILD_DIR") + "/tests/hold_file_fixture.exe";
    auto holding = std::make_unique<test_support::running_process>("\"" + holder + "\" \"" + path + "\"");
    for (int i = 0; i < 300 && GetFileAttributesA((path + ".held").c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(10);
    }
    return holding;
}

class PackageListProgram : public ::testing::Test
{
  protected:
    PackageListProgram() { test_support::reset_program_state(); }
    ~PackageListProgram() override { test_support::reset_program_state(); }

    // One repository of the packages (built, indexed, then the package files taken away again, so that a
    // queued download fails and stays in the queue), named by the vendor's source list.
    void publish(const std::vector<std::pair<std::string, std::string>> &packages)
    {
        f_vendor = std::make_unique<test_support::vendor_tree>();
        ASSERT_TRUE(f_vendor->serving());
        f_vendor->write("parcelry/sources/remote-sources.list", "zodu " + f_vendor->url("/repos/main") + " stable\n");
        f_vendor->write("repos/main/stable/repo.list", "zodu " + f_vendor->url("/repos/alpha") + " stable\n");
        const std::string alpha = f_vendor->folder("repos/alpha/stable");
        std::vector<std::string> files;
        for (const auto &[name, extra] : packages) {
            const std::size_t blank = name.find(' ');
            const std::string package = name.substr(0, blank);
            const std::string version = blank == std::string::npos ? "1.0" : name.substr(blank + 1);
            test_support::deb_contents contents;
            contents.control = test_support::control_text(package, version, extra);
            files.push_back(test_support::build_deb(alpha, package + "_" + version + "_all.deb", contents));
        }
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, alpha);
        for (const std::string &file : files) {
            DeleteFileA(file.c_str());
        }
    }

    void install(const test_support::installed_package &package)
    {
        test_support::record_installed_package(test_support::program_cache_folder(), package);
    }

    // Waits until the list shows count buttons titled text.
    std::vector<button> wait_for_buttons(HWND window, const std::string &text, std::size_t count)
    {
        std::vector<button> buttons;
        for (unsigned waited = 0; waited < test_support::kProgramPatience; waited += 100) {
            buttons = buttons_of(window);
            if (static_cast<std::size_t>(std::count_if(buttons.begin(), buttons.end(),
                                                       [&](const button &b) { return b.text == text; })) >= count) {
                break;
            }
            Sleep(100);
        }
        return buttons;
    }

    // Answers every box of the program with its first button until it has quit after a close.
    long long close_program(test_support::program_process &program, HWND window)
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
        constexpr unsigned kTries = test_support::kProgramPatience / 100;
        for (unsigned i = 0; i < kTries; ++i) {
            const long long code = program.wait(100);
            if (code >= 0) {
                return code;
            }
            if (i == kTries - 1) {
                program.kill(); // so that the next test starts from a machine without it
                return -1;
            }
            box_search search{program.process_id(), "", nullptr};
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) {
                SendMessageW(search.found, WM_COMMAND, IDOK, 0);
                SendMessageW(search.found, WM_COMMAND, IDYES, 0);
            }
        }
        return -1;
    }

    // The items of the queue the program stored ("state.queue" of the core folder), as (key, state).
    std::vector<std::pair<std::string, std::uint32_t>> stored_queue()
    {
        test_support::fake_app_services services; // window mode: the queue is read
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        while (queue->GetCount() > 0) {
            const std::string name = (*queue)[0].name;
            queue->PackageFinished(name.c_str());
        }
        queue->ReadFromDisk();
        std::vector<std::pair<std::string, std::uint32_t>> items;
        for (int i = 0; i < queue->GetCount(); ++i) {
            items.emplace_back((*queue)[i].name, (*queue)[i].state);
        }
        while (queue->GetCount() > 0) {
            const std::string name = (*queue)[0].name;
            queue->PackageFinished(name.c_str());
        }
        return items;
    }

    std::string deb_url(const std::string &package, const std::string &version = "1.0")
    {
        return f_vendor->url("/repos/alpha/stable/" + package + "_" + version + "_all.deb");
    }

    std::unique_ptr<test_support::vendor_tree> f_vendor; // nginx, only while a test publishes
};

// First, while no earlier run of the program has left anything behind.
TEST_F(PackageListProgram, OfflineTheListSaysItCannotConnectAndHidesUpdateAll)
{
    test_support::installed_package upd("upd");
    install(upd);
    test_support::main_log_tail log;
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    std::vector<button> buttons = wait_for_buttons(window, "Uninstall", 1);
    EXPECT_EQ(texts_of(buttons), (std::vector<std::string>{"Uninstall"})) << "no Update All without a server";
    EXPECT_EQ(close_program(program, window), 0) << program.output();
    const std::string text = log.text();
    EXPECT_NE(text.find("VxTolvaTableViewController::UpdateHeaderCell: Can't connect to Application Server"),
              std::string::npos)
        << text;
}

// A source chosen earlier (here by the alternative list) and no server to fetch its "repo.list" from: the
// installed package is still listed, with the offline header, and can be uninstalled.
TEST_F(PackageListProgram, OfflineWithAChosenSourceTheInstalledSoftwareStaysListed)
{
    test_support::installed_package upd("upd");
    install(upd);
    const std::string core = test_support::program_cache_folder() + "\\core";
    CreateDirectoryA(core.c_str(), nullptr);
    test_support::write_file(core + "\\alt-sources.list", "zodu " + kVendor + "/repos/main stable\n");
    test_support::main_log_tail log;
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    std::vector<button> buttons = wait_for_buttons(window, "Uninstall", 1);
    EXPECT_EQ(texts_of(buttons), (std::vector<std::string>{"Uninstall"})) << log.text();
    EXPECT_EQ(close_program(program, window), 0) << program.output();
    const std::string text = log.text();
    EXPECT_NE(text.find("VxTolvaTableViewController::UpdateHeaderCell: Can't connect to Application Server"),
              std::string::npos)
        << text;
}

TEST_F(PackageListProgram, SectionsButtonsOrderAndTheDependencyQuestion)
{
    publish({{"app", "X-Human-Readable-Name: App\nDepends: helper\n"},
             {"helper", "X-Hidden: yes\n"},
             {"pkgten", "X-Human-Readable-Name: pkg 10\n"},
             {"pkgtwo", "X-Human-Readable-Name: pkg 2\n"},
             {"upd 2.0", "X-Human-Readable-Name: Upd\n"}});
    test_support::installed_package upd("upd");
    upd.control = test_support::control_text("upd", "1.0", "X-Human-Readable-Name: Upd\n");
    upd.extra_status = "X-Install-Date: Wed, 02 Oct 2024 13:14:15 +0000\n";
    install(upd);
    test_support::installed_package inst("inst");
    inst.control = test_support::control_text("inst", "1.0", "X-Human-Readable-Name: Inst\n");
    install(inst);

    test_support::main_log_tail log;
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    std::vector<button> buttons = wait_for_buttons(window, "Install", 3);
    buttons = wait_for_buttons(window, "Update", 1);
    buttons = wait_for_buttons(window, "Uninstall", 1);
    // Updates (with the header's "Update All" above them), available, installed; the hidden helper has none.
    EXPECT_EQ(texts_of(buttons),
              (std::vector<std::string>{"Update All", "Update", "Install", "Install", "Install", "Uninstall"}))
        << log.text();
    ASSERT_EQ(buttons.size(), 6u);

    // Available in natural order: App, pkg 2, pkg 10. The second button queues "pkg 2".
    PostMessageW(buttons[3].window, BM_CLICK, 0, 0);
    // Its file is not served: the failed download is reported and the item stays, paused.
    EXPECT_TRUE(
        test_support::click_box_button(wait_for_box(program.process_id(), "Problem with Download", 20000), IDOK));
    // The first one needs the hidden helper: asked first.
    PostMessageW(buttons[2].window, BM_CLICK, 0, 0);
    const HWND question = wait_for_box(program.process_id(), "Package Dependencies", 20000);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(test_support::box_text(question),
              "This package has dependencies that need to be installed before this package can be installed.  Do you "
              "want to continue and install all the necessary packages?");
    EXPECT_TRUE(test_support::click_box_button(question, IDOK));
    for (int failed = 0; failed < 2; ++failed) {
        const HWND report = wait_for_box(program.process_id(), "Problem with Download", 20000);
        ASSERT_NE(report, nullptr) << log.text();
        EXPECT_TRUE(test_support::click_box_button(report, IDOK));
        Sleep(200);
    }

    EXPECT_EQ(close_program(program, window), 0) << program.output();
    std::vector<std::string> keys;
    for (const auto &item : stored_queue()) {
        keys.push_back(item.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{deb_url("pkgtwo"), deb_url("helper"), deb_url("app")})) << log.text();
}

TEST_F(PackageListProgram, UninstallAsksAndFilesInUseRefuse)
{
    publish({{"other", ""}});
    const std::string held = "C:\\fiuheld\\held.txt";
    CreateDirectoryA("C:\\fiuheld", nullptr);
    HANDLE file = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    test_support::installed_package busy("busy");
    busy.control = test_support::control_text("busy", "1.0", "X-Human-Readable-Name: Busy\n");
    busy.data_files = {"/fiuheld/held.txt"};
    install(busy);
    const std::unique_ptr<test_support::running_process> holding = hold_open(held);

    // The command line is refused the same way, and its run ends with 31.
    const test_support::program_result refused = test_support::run_program("-remove busy");
    EXPECT_EQ(refused.exit_code, 31) << refused.output;
    EXPECT_NE(
        refused.output.find("Files in use - \"Busy\" cannot be uninstalled because it has files that are in use."),
        std::string::npos)
        << refused.output;

    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    std::vector<button> buttons = wait_for_buttons(window, "Uninstall", 1);
    ASSERT_EQ(texts_of(buttons), (std::vector<std::string>{"Install", "Uninstall"}));
    PostMessageW(buttons[1].window, BM_CLICK, 0, 0);
    const HWND refusal = wait_for_box(program.process_id(), "Files in use", 20000);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(test_support::box_text(refusal), "\"Busy\" cannot be uninstalled because it has files that are in "
                                               "use.\r\nPlease quit the Application or close any open files and try "
                                               "again.");
    EXPECT_TRUE(test_support::click_box_button(refusal, IDOK));
    holding->kill();
    Sleep(200);

    // Free again: the question comes, and a No leaves the package be.
    buttons = wait_for_buttons(window, "Install", 1);
    ASSERT_EQ(texts_of(buttons), (std::vector<std::string>{"Install", "Uninstall"}));
    PostMessageW(buttons[1].window, BM_CLICK, 0, 0);
    const HWND question = wait_for_box(program.process_id(), "Uninstall", 20000);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(test_support::box_text(question), "Are you sure you would like to uninstall \"Busy\" from your system?");
    EXPECT_TRUE(test_support::click_box_button(question, IDNO));
    EXPECT_EQ(close_program(program, window), 0) << program.output();
    EXPECT_TRUE(stored_queue().empty());
    DeleteFileA(held.c_str());
    DeleteFileA((held + ".held").c_str());
    RemoveDirectoryA("C:\\fiuheld");
}

// A database whose lock file another process holds open cannot be locked, and the stale lock cannot be
// removed: the start-up fails, and a command-line run ends with 13 before any command.
TEST_F(PackageListProgram, ADatabaseLockThatCannotBeRemovedEndsTheRunWith13)
{
    publish({{"other", ""}});
    const test_support::program_result first = test_support::run_program("-listAll");
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const std::string lock = test_support::program_cache_folder() + "\\core\\zodu.lck";
    test_support::write_file(lock, "");
    const std::unique_ptr<test_support::running_process> holding = hold_open(lock);
    const test_support::program_result r = test_support::run_program("-listAll");
    EXPECT_EQ(r.exit_code, 13) << r.output;
    EXPECT_NE(r.output.find(" lock file!"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\"package\" : \"other\""), std::string::npos) << r.output;
    holding->kill();
    DeleteFileA((lock + ".held").c_str());
}

BOOL CALLBACK count_program_windows(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<std::pair<DWORD, int> *>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The progress window: of the main window's class, owned by the main window.
    if (process == search->first && lstrcmpW(name, L"VxTolva") == 0 && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) != nullptr) {
        ++search->second;
    }
    return TRUE;
}

// The mandatory self-update that cannot be queued (not enough room) does not leave the main window
// disabled under its progress window.
TEST_F(PackageListProgram, ASelfUpdateThatCannotBeQueuedGivesTheWindowBack)
{
    publish({{"tolva 99.0", "X-Force-Update: yes\nInstalled-Size: 2000000000000000\n"}, {"other", ""}});
    test_support::main_log_tail log;
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    const HWND report = wait_for_box(program.process_id(), "Installation Error", 30000);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(
        test_support::box_text(report).rfind("There is not enough room on the volume to install this package.", 0), 0u);
    std::pair<DWORD, int> before{program.process_id(), 0};
    EnumWindows(count_program_windows, reinterpret_cast<LPARAM>(&before));
    EXPECT_EQ(before.second, 1) << "the progress window under the box";
    EXPECT_TRUE(test_support::click_box_button(report, IDOK));
    bool enabled = false;
    for (int i = 0; i < 50 && !(enabled = IsWindowEnabled(window) != FALSE); ++i) {
        Sleep(100);
    }
    EXPECT_TRUE(enabled) << "the main window stayed disabled";
    std::pair<DWORD, int> after{program.process_id(), 0};
    for (int i = 0; i < 50; ++i) {
        after.second = 0;
        EnumWindows(count_program_windows, reinterpret_cast<LPARAM>(&after));
        if (after.second == 0) {
            break;
        }
        Sleep(100);
    }
    EXPECT_EQ(after.second, 0) << "the progress window stayed up";
    EXPECT_EQ(close_program(program, window), 0) << program.output();
    EXPECT_TRUE(stored_queue().empty());
}

// ---- The screen while the list changes ----

// The columns of the list's rows in a screenshot of the window's client area: a picture, a description and
// the left edge of a button in every row.
struct row_columns {
    int picture_left;
    int picture_right;
    int description_left;
    int description_right;
    int button_edge;
    int top; // the rows start below the list's header
};

using run = std::pair<int, int>; // rows [first, second) of the screenshot

// The runs of at least "least" rows where on holds, gaps of up to three rows closed.
std::vector<run> runs_of(const std::function<bool(int)> &on, int top, int bottom, int least)
{
    std::vector<run> runs;
    for (int y = top; y < bottom; ++y) {
        if (!on(y)) {
            continue;
        }
        if (!runs.empty() && y - runs.back().second <= 3) {
            runs.back().second = y + 1;
        } else {
            runs.push_back({y, y + 1});
        }
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const run &r) { return r.second - r.first < least; }),
               runs.end());
    return runs;
}

// What makes a screenshot of the list show rows half made, or "" when every row in it is whole: each
// package picture has its button beside it and each button its picture, and every description lies in the
// row of a picture. Rows cut by the edges are not judged.
std::string half_made_rows(const test_support::screen_region &shot, const row_columns &c)
{
    const int bottom = shot.height();
    using test_support::kWhite;
    // Pictures and buttons are some 26 rows tall, lines of text 8 or more; the section titles that cross the
    // pictures' column and the lines between the rows are shorter.
    const std::vector<run> pictures =
        runs_of([&](int y) { return shot.row_fraction_unlike(y, c.picture_left, c.picture_right, kWhite) > 0.2; },
                c.top, bottom, 20);
    const std::vector<run> buttons =
        runs_of([&](int y) { return shot.row_fraction_unlike(y, c.button_edge - 1, c.button_edge + 2, kWhite) > 0.3; },
                c.top, bottom, 18);
    const std::vector<run> descriptions = runs_of(
        [&](int y) { return shot.row_fraction_unlike(y, c.description_left, c.description_right, kWhite) > 0.02; },
        c.top, bottom, 6);
    auto whole = [&](const run &r, int margin) { return r.first > c.top + margin && r.second < bottom - margin; };
    // A row's button starts 10 to 60 rows below its picture's top.
    auto beside = [](const run &picture, const run &button) {
        return button.first >= picture.first + 10 && button.first <= picture.first + 60;
    };
    for (const run &picture : pictures) {
        if (whole(picture, 70) &&
            std::none_of(buttons.begin(), buttons.end(), [&](const run &b) { return beside(picture, b); })) {
            return "a picture at " + std::to_string(picture.first) + " has no button";
        }
    }
    for (const run &button : buttons) {
        if (whole(button, 70) &&
            std::none_of(pictures.begin(), pictures.end(), [&](const run &p) { return beside(p, button); })) {
            return "a button at " + std::to_string(button.first) + " has no picture";
        }
    }
    for (const run &description : descriptions) {
        if (whole(description, 110) && std::none_of(pictures.begin(), pictures.end(), [&](const run &p) {
                return description.first >= p.first - 14 && description.second <= p.first + 96;
            })) {
            return "a text at " + std::to_string(description.first) + " lies in no row with a picture";
        }
    }
    return {};
}

// How long a half-made state of the list has to stay on the screen to count as a frame, in milliseconds.
constexpr ULONGLONG kShownFrame = 100;

// The window's client area on the screen.
RECT client_on_screen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    return client;
}

// Two sources of 5,000 packages each; the package of the second one's first row is installed in an older
// version, so that the second source's list starts with its "Update" button. Every screenshot taken from
// the choice of the second source until two seconds after its list is shown shows whole rows only.
TEST_F(PackageListProgram, ASourceSwitchAt5000PackagesShowsNoHalfMadeRows)
{
    f_vendor = std::make_unique<test_support::vendor_tree>();
    ASSERT_TRUE(f_vendor->serving());
    f_vendor->write("parcelry/sources/remote-sources.list", "zodu " + f_vendor->url("/repos/one") + " stable\nzodu " +
                                                                f_vendor->url("/repos/two") + " stable\n");
    f_vendor->write("repos/one/stable/repo.list", "zodu " + f_vendor->url("/repos/alpha") + " stable\n");
    f_vendor->write("repos/two/stable/repo.list", "zodu " + f_vendor->url("/repos/beta") + " stable\n");
    ASSERT_TRUE(test_support::make_generated_repository(f_vendor->folder("repos/alpha/stable"), 5000, "alpha"));
    ASSERT_TRUE(test_support::make_generated_repository(f_vendor->folder("repos/beta/stable"), 5000, "beta"));
    test_support::installed_package older("beta-00000");
    older.control = test_support::control_text("beta-00000", "0.1");
    older.extra_status = "X-Install-Date: Wed, 02 Oct 2024 13:14:15 +0000\n";
    install(older);

    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    const std::vector<button> buttons = wait_for_buttons(window, "Install", 1);
    const auto first =
        std::find_if(buttons.begin(), buttons.end(), [](const button &b) { return b.text == "Install"; });
    ASSERT_NE(first, buttons.end());
    RECT edge = {};
    GetWindowRect(first->window, &edge);
    const RECT client = client_on_screen(window);
    // The rows lie below the header and the first section's title (100 pixels of the list).
    const row_columns columns = {24, 48, 300, 420, static_cast<int>(edge.left - client.left), 100};
    SetCursorPos(client.right - 2, client.bottom - 2); // no button under the mouse
    // Above the windows of the tests that run meanwhile.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // What is wrong with a screenshot, saved for a look when anything is.
    auto judge = [&](const test_support::screen_region &shot, const std::string &name) {
        std::string fault = half_made_rows(shot, columns);
        if (!fault.empty()) {
            const std::string path = "Z:" + std::string(std::getenv("PARCELRY_BUILD_DIR")) + "/half-made-rows.bmp";
            shot.save_bmp(path);
            fault = name + ": " + fault + " (saved as " + path + ")";
        }
        return fault;
    };
    // The first list is watched only until it is whole.
    std::string first_fault;
    for (unsigned waited = 0; waited < test_support::kProgramPatience; waited += 100) {
        first_fault = judge(test_support::screen_region(client), "the first list");
        if (first_fault.empty()) {
            break;
        }
        Sleep(100);
    }
    ASSERT_EQ(first_fault, "");

    PostMessageW(window, WM_COMMAND, kVxTolvaCommand_RemoteSources + 1, 0);
    int count = 0;
    std::string fault;
    ULONGLONG faulty_since = 0;
    ULONGLONG shown_at = 0;
    for (const ULONGLONG end = GetTickCount64() + test_support::kProgramPatience; GetTickCount64() < end;) {
        const ULONGLONG taken = GetTickCount64();
        fault = judge(test_support::screen_region(client), "screenshot " + std::to_string(++count));
        // The screen is caught in the middle of a paint at times (Wine puts a window's pixels on the screen
        // piece by piece): a frame counts once it stays.
        faulty_since = fault.empty() ? 0 : faulty_since != 0 ? faulty_since : taken;
        if (faulty_since != 0 && taken - faulty_since >= kShownFrame) {
            break;
        }
        fault.clear();
        // The new list is there once its first row offers its update.
        const bool shown = shown_at == 0 && [&] {
            const std::vector<button> now = buttons_of(window);
            return std::any_of(now.begin(), now.end(), [](const button &b) { return b.text == "Update"; });
        }();
        if (shown) {
            shown_at = GetTickCount64();
        }
        // Its painting is watched for two seconds more.
        if (shown_at != 0 && GetTickCount64() > shown_at + 2000) {
            break;
        }
    }
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(!fault.empty() || shown_at != 0) << "the second source's list never came";
    EXPECT_EQ(close_program(program, window), 0) << program.output();
}

} // namespace
