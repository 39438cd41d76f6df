// The main window of the real test build in the language of the run: shown and drawn, its menu bar, its
// title and About box in that language, and Help opening the guide of that language through the prefix's
// URL-logging stub. Under Wine a program takes its language from the Unix locale of the process that
// started it, so the locale is this test program's own (PARCELRY_TEST_LOCALE, which tests/support/wine-run.sh
// makes LANG and LC_ALL): CTest runs the program once per language.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/url_handler.h"

namespace
{

using test_support::program_process;

std::string window_text(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return libutf8::wide_to_utf8(text);
}

std::string control_text(HWND dialog, int id)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return libutf8::wide_to_utf8(text);
}

// The program's folder (Windows path ending in '\').
std::string program_folder()
{
    const std::string path = test_support::program_path();
    return path.substr(0, path.find_last_of("\\/") + 1);
}

// The user guide of one language in the program's folder, removed again at the end.
class guide_file
{
  public:
    explicit guide_file(const std::string &locale) : f_folder(program_folder() + "Help\\" + locale)
    {
        zodu_filename::uri_filename(f_folder).mkdir_p(0755);
        test_support::write_file(f_folder + "\\VorlexParcelryUserGuide.html", "<html><body>guide</body></html>");
    }
    ~guide_file()
    {
        DeleteFileW(libutf8::utf8_to_wide(f_folder + "\\VorlexParcelryUserGuide.html").c_str());
        RemoveDirectoryW(libutf8::utf8_to_wide(f_folder).c_str());
        RemoveDirectoryW(libutf8::utf8_to_wide(program_folder() + "Help").c_str());
    }

  private:
    std::string f_folder;
};

// A screen region of the window (screen coordinates), captured again until it is not black or time is up.
test_support::screen_region drawn_region(const RECT &area, unsigned timeout_ms)
{
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        test_support::screen_region shot(area);
        if ((!shot.empty() && shot.fraction_like(0x000000, 8) < 0.5) || GetTickCount64() >= end) {
            return shot;
        }
        Sleep(100);
    }
}

class MainWindowProgram : public ::testing::Test
{
  protected:
    MainWindowProgram() { test_support::reset_program_state(); }
    ~MainWindowProgram() override { test_support::reset_program_state(); }
};

TEST_F(MainWindowProgram, ShowsItsWindowAboutBoxAndHelpInTheLanguageOfTheRun)
{
    const struct {
        const char *locale; // of this run
        const char *aboutCaption;
        const char *version;
        std::vector<std::string> guides; // the guides present in the program's folder
        const char *opened;              // the guide's folder that Help opens
    } cases[] = {
        {"C.UTF-8", "About Vorlex Parcelry", "Vorlex Parcelry\r\nVersion 0.1.0.0", {"en-US", "zh-CN"}, "en-US"},
        {"en_US.UTF-8", "About Vorlex Parcelry", "Vorlex Parcelry\r\nVersion 0.1.0.0", {"en-US", "zh-CN"}, "en-US"},
        {"es_ES.UTF-8", "Acerca de Vorlex Parcelry", "Vorlex Parcelry\r\nVersión 0.1.0.0", {"en-US", "zh-CN"}, "en-US"},
        {"tr_TR.UTF-8", "Vorlex Parcelry Hakkında", "Vorlex Parcelry\r\nSürüm 0.1.0.0", {"en-US", "zh-CN"}, "en-US"},
        {"zh_CN.UTF-8", "关于 Vorlex Parcelry", "Vorlex Parcelry\r\n版本 0.1.0.0", {"en-US", "zh-CN"}, "zh-CN"},
        // Without the guide of the user's language, the English one.
        {"zh_CN.UTF-8", "关于 Vorlex Parcelry", "Vorlex Parcelry\r\n版本 0.1.0.0", {"en-US"}, "en-US"},
    };
    const char *variable = std::getenv("PARCELRY_TEST_LOCALE");
    const std::string locale = variable != nullptr && *variable != '\0' ? variable : "C.UTF-8";
    test_support::temp_dir logs;
    test_support::url_handler handler(logs.file("opened.log"), true);
    std::size_t opened = 0;
    int runs = 0;
    for (const auto &c : cases) {
        if (locale != c.locale) {
            continue;
        }
        ++runs;
        SCOPED_TRACE(c.locale);
        std::vector<std::unique_ptr<guide_file>> guides;
        for (const std::string &locale : c.guides) {
            guides.push_back(std::make_unique<guide_file>(locale));
        }
        test_support::reset_program_state();
        program_process program("");
        ASSERT_TRUE(program.started());
        HWND window = program.wait_for_window(test_support::kProgramPatience);
        ASSERT_NE(window, nullptr) << program.output();
        EXPECT_EQ(window_text(window), "Vorlex Parcelry");
        // Made hidden, it is shown once the view tree and the placement are in place.
        const ULONGLONG shown = GetTickCount64() + 20000;
        while (!IsWindowVisible(window) && GetTickCount64() < shown) {
            Sleep(50);
        }
        EXPECT_TRUE(IsWindowVisible(window));

        // Drawn, not left black, with a menu bar of texts above the client area.
        RECT client = {};
        GetClientRect(window, &client);
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        const RECT area = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        const test_support::screen_region view = drawn_region(area, 10000);
        EXPECT_LT(view.fraction_like(0x000000, 8), 0.5) << "the main window is black";
        const int menuHeight = GetSystemMetrics(SM_CYMENU);
        const RECT bar = {origin.x, origin.y - menuHeight, origin.x + client.right, origin.y - 1};
        // Under load the bar may be drawn after the client area: looked at again until its texts show.
        test_support::screen_region menu(bar);
        for (const ULONGLONG end = GetTickCount64() + 20000;
             !menu.empty() && menu.fraction_unlike(menu.dominant_colour(), 48) <= 0.005 && GetTickCount64() < end;
             menu = test_support::screen_region(bar)) {
            Sleep(100);
        }
        ASSERT_FALSE(menu.empty());
        EXPECT_GT(menu.fraction_unlike(menu.dominant_colour(), 48), 0.005) << "no texts in the menu bar";

        // The About box: its caption and its version text in the language of the run.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(102, 0), 0);
        HWND about = program.wait_for_window(test_support::kProgramPatience, "#32770", c.aboutCaption);
        ASSERT_NE(about, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
        // The box is found as soon as it exists; its text is set when it has its controls.
        const ULONGLONG filled = GetTickCount64() + 10000;
        while ((GetDlgItem(about, IDOK) == nullptr || control_text(about, 1001) != c.version) &&
               GetTickCount64() < filled) {
            Sleep(50);
        }
        EXPECT_EQ(control_text(about, 1001), c.version);
        EXPECT_TRUE(test_support::click_box_button(about, IDOK));

        // Help opens the guide through the shell.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(105, 0), 0);
        const ULONGLONG end = GetTickCount64() + 20000;
        while (handler.addresses().size() <= opened && GetTickCount64() < end) {
            Sleep(50);
        }
        ASSERT_EQ(handler.addresses().size(), opened + 1);
        const std::string address = handler.addresses()[opened++];
        EXPECT_NE(address.find(std::string("Help\\") + c.opened + "\\VorlexParcelryUserGuide.html"), std::string::npos)
            << address;

        // Closed while idle, it ends with 0.
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    }
    EXPECT_GT(runs, 0) << "no case for the locale " << locale;
}

} // namespace
