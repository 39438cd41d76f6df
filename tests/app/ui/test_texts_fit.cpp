// Every text of the four languages fits the control that shows it, measured with the control's own font:
// the buttons of the package list and the About box. The texts the views lay out by their measured size
// (status texts, titles, links, the progress dialog's lines) and the message boxes cannot be cut.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/ui/vx_tolva_button_view.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

namespace
{

struct Language {
    LANGID id;
    const char *name;
    int button_width;
};

const Language kLanguages[] = {
    {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "English", kVxTolvaButtonView_Width},
    {MAKELANGID(LANG_SPANISH, SUBLANG_NEUTRAL), "Spanish", kVxTolvaButtonView_Width},
    {MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), "Turkish", kVxTolvaButtonView_TurkishWidth},
    {MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL), "Chinese", kVxTolvaButtonView_Width},
};

// Room a push button keeps between its frame and its text on each side.
constexpr int kButtonTextMargin = kVxTolvaButtonView_TextMargin;

// The buttons' texts; the update button also carries the drop-down part of a split button.
struct ButtonText {
    UINT id;
    bool split;
};
const ButtonText kButtonTexts[] = {
    {142, true},  // Update
    {187, true},  // Cancel, while Control is held on an update
    {143, false}, // Update All
    {144, false}, // Install
    {146, false}, // Uninstall
    {166, false}, // Finished!
    {185, false}, // Pause
    {186, false}, // Resume
    {188, false}, // Installing
    {189, false}, // Removing
};

const void *resource_data(LPCWSTR type, LPCWSTR name, LANGID language)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, name, language);
    return found != nullptr ? LockResource(LoadResource(module, found)) : nullptr;
}

// The text of a string in exactly that language's table (empty when missing).
std::wstring string_in(LANGID language, UINT id)
{
    const auto *entry = static_cast<const WORD *>(resource_data(RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language));
    if (entry == nullptr) {
        return {};
    }
    for (UINT i = 0; i < id % 16; ++i) {
        entry += 1 + *entry;
    }
    return std::wstring(reinterpret_cast<const wchar_t *>(entry + 1), *entry);
}

std::wstring window_text(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::string utf8(const std::wstring &text)
{
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? n : 0);
    return out;
}

// The text laid out in the control's font: DrawTextW's rectangle for the width offered.
RECT laid_out(HWND control, const std::wstring &text, int width, UINT format)
{
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return r;
}

std::string cut_button_text(HWND control, const std::wstring &text, bool split)
{
    RECT client = {};
    GetClientRect(control, &client);
    int room = client.right - 2 * kButtonTextMargin;
    if (split) {
        BUTTON_SPLITINFO info = {};
        info.mask = BCSIF_SIZE;
        SendMessageW(control, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info));
        room -= info.size.cx > 0 ? info.size.cx : GetSystemMetrics(SM_CXVSCROLL);
    }
    const RECT r = laid_out(control, text, room, DT_SINGLELINE | DT_NOPREFIX);
    if (r.right <= room && r.bottom <= client.bottom) {
        return {};
    }
    return "\"" + utf8(text) + "\" needs " + std::to_string(r.right) + " x " + std::to_string(r.bottom) +
           ", has " + std::to_string(room) + " x " + std::to_string(client.bottom);
}

TEST(TextsFit, EveryButtonTextInEveryLanguage)
{
    test_support::window_fixture window(true);
    test_support::fake_ui_services ui;
    ui.set_window(window.get());
    std::vector<std::string> cut;
    for (const Language &language : kLanguages) {
        for (const ButtonText &entry : kButtonTexts) {
            const std::wstring text = string_in(language.id, entry.id);
            ASSERT_FALSE(text.empty()) << language.name << " " << entry.id;
            VxTolvaButtonView button(window.get());
            if (entry.split) {
                button.AddMenuItem("menu", 1);
            }
            button.SetTitle(utf8(text).c_str());
            // The language's width, or the wider size the button asks for its title.
            RECT frame = {};
            button.GetPreferredSize(&frame);
            frame.right = frame.right > language.button_width ? frame.right : language.button_width;
            button.SetFrame(&frame, true);
            ASSERT_NE(button.GetControl(), nullptr);
            const std::string fault = cut_button_text(button.GetControl(), text, entry.split);
            if (!fault.empty()) {
                cut.push_back(std::string(language.name) + " " + std::to_string(entry.id) + ": " + fault);
            }
        }
    }
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

// Every static text and button of the About box, the version text as the program fills it in.
TEST(TextsFit, AboutBoxInEveryLanguage)
{
    std::vector<std::string> cut;
    for (const Language &language : kLanguages) {
        const void *data = resource_data(RT_DIALOG, MAKEINTRESOURCEW(101), language.id);
        ASSERT_NE(data, nullptr) << language.name;
        HWND box = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(data), nullptr,
                                              [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        ASSERT_NE(box, nullptr) << language.name;
        const std::wstring version = string_in(language.id, 157);
        DWORD_PTR parts[] = {88, 88, 8888, 88};
        wchar_t filled[256] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, version.c_str(), 0, 0, filled, 256,
                       reinterpret_cast<va_list *>(parts));
        ASSERT_NE(filled[0], L'\0') << language.name;
        SetDlgItemTextW(box, 1001, filled);
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t kind[32] = {};
            GetClassNameW(child, kind, 32);
            const std::wstring text = window_text(child);
            if (text.empty()) {
                continue;
            }
            RECT client = {};
            GetClientRect(child, &client);
            const bool button = lstrcmpiW(kind, L"Button") == 0;
            const int room = client.right - (button ? 2 * kButtonTextMargin : 0);
            const RECT r = laid_out(child, text, room, button ? DT_SINGLELINE : DT_WORDBREAK | DT_NOPREFIX);
            if (r.right > room || r.bottom > client.bottom) {
                cut.push_back(std::string(language.name) + ": \"" + utf8(text) + "\" needs " +
                              std::to_string(r.right) + " x " + std::to_string(r.bottom) + ", has " +
                              std::to_string(room) + " x " + std::to_string(client.bottom));
            }
        }
        DestroyWindow(box);
    }
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

} // namespace
