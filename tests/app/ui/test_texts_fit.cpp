// Every text of the four languages fits the control that shows it, measured with the control's own font:
// the buttons of the package list, the About box, and the texts shown in frames of a fixed size: the
// list's header and footer, the progress and rate texts of a row, the progress dialog's title and
// message. The texts the views lay out in the room they measure (titles, descriptions, links) and the
// message boxes cannot be cut. The prefix draws "Calibri" with the Calibri-metric font, as Windows
// draws it with Calibri. Every character of the texts has a glyph in the font that draws it (or in the
// font its SystemLink names), and Wine's own fonts draw under their names.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "app/ui/utf8_window_text.h"
#include "app/ui/view_fonts.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_footer_cell.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_text_view.h"
#include "app/ui/vx_tolva_ui.h"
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
    return "\"" + utf8(text) + "\" needs " + std::to_string(r.right) + " x " + std::to_string(r.bottom) + ", has " +
           std::to_string(room) + " x " + std::to_string(client.bottom);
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
        HWND box = CreateDialogIndirectParamW(
            GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(data), nullptr,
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
                cut.push_back(std::string(language.name) + ": \"" + utf8(text) + "\" needs " + std::to_string(r.right) +
                              " x " + std::to_string(r.bottom) + ", has " + std::to_string(room) + " x " +
                              std::to_string(client.bottom));
            }
        }
        DestroyWindow(box);
    }
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

// ---- Texts in frames of a fixed size ----

std::string frame_text(const RECT &r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

RECT frame_of(VxTolvaView *view)
{
    RECT r = {};
    view->GetFrame(&r);
    return r;
}

bool inside(const RECT &inner, const RECT &outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool overlapping(const RECT &a, const RECT &b)
{
    RECT common = {};
    return IntersectRect(&common, &a, &b) != FALSE;
}

// The text view's text laid out as the view draws it (its style's font, wrapped at words in its frame):
// the room it takes, from the frame's top left.
RECT laid_out_text(HWND window, VxTolvaTextView *view)
{
    const RECT frame = frame_of(view);
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, GetViewFont(view->GetStyle()));
    RECT r = {0, 0, frame.right - frame.left, 0};
    DrawTextUTF8(dc, view->GetText(), &r, DT_WORDBREAK | DT_NOCLIP | DT_CALCRECT);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return r;
}

// Why the text view's text is cut (it needs more than its frame, or its frame leaves the room it has),
// or "" when it is shown whole.
std::string cut_text(HWND window, VxTolvaTextView *view, const RECT &room)
{
    const RECT frame = frame_of(view);
    const RECT r = laid_out_text(window, view);
    const std::string text = view->GetText() != nullptr ? view->GetText() : "";
    if (r.right > frame.right - frame.left || r.bottom > frame.bottom - frame.top) {
        return "\"" + text + "\" needs " + std::to_string(r.right) + " x " + std::to_string(r.bottom) + ", has " +
               std::to_string(frame.right - frame.left) + " x " + std::to_string(frame.bottom - frame.top);
    }
    if (!inside(frame, room)) {
        return "\"" + text + "\" at " + frame_text(frame) + " leaves its room " + frame_text(room);
    }
    return {};
}

// The window's client width at the main window's smallest width, less the list's scroll bar.
int list_width()
{
    RECT outer = {0, 0, 0, 0};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, TRUE);
    return kVxTolvaUI_MinimumWidth - (outer.right - outer.left) - GetSystemMetrics(SM_CXVSCROLL);
}

// A text of the language's table with its arguments put in.
std::wstring formatted(LANGID language, UINT id, std::vector<std::wstring> arguments)
{
    const std::wstring format = string_in(language, id);
    std::vector<DWORD_PTR> values;
    for (const std::wstring &argument : arguments) {
        values.push_back(reinterpret_cast<DWORD_PTR>(argument.c_str()));
    }
    wchar_t text[1024] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format.c_str(), 0, 0, text, 1024,
                   reinterpret_cast<va_list *>(values.data()));
    return text;
}

std::wstring counted(LANGID language, UINT id, int n)
{
    const std::wstring format = string_in(language, id);
    DWORD_PTR values[] = {static_cast<DWORD_PTR>(n)};
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format.c_str(), 0, 0, text, 256,
                   reinterpret_cast<va_list *>(values));
    return text;
}

class TextsInFrames : public testing::Test
{
  protected:
    void SetUp() override { f_ui.set_window(f_window.get()); }

    test_support::window_fixture f_window{true};
    test_support::fake_ui_services f_ui;
    std::vector<std::string> f_cut;

    void note(const Language &language, const std::string &fault)
    {
        if (!fault.empty()) {
            f_cut.push_back(std::string(language.name) + ": " + fault);
        }
    }
};

// The header's status texts, centred with the spinner while looking, beside "Update All" with updates.
TEST_F(TextsInFrames, TheHeaderTexts)
{
    struct Status {
        UINT id;
        bool looking;
        bool updates;
    };
    const Status statuses[] = {{135, true, false}, {136, false, true}, {138, false, false}, {159, false, false}};
    const RECT frame = {0, 0, list_width(), 100 - (GetFontLineHeight(1) + 7)};
    for (const Language &language : kLanguages) {
        for (const Status &status : statuses) {
            VxTolvaTableHeaderCell header(f_window.get());
            header.GetButton()->SetTitle(utf8(string_in(language.id, 143)).c_str());
            header.SetText(utf8(string_in(language.id, status.id)).c_str());
            header.SetTextVisible(true);
            header.SetActivityVisible(status.looking);
            header.SetButtonVisible(status.updates);
            header.SetFrame(&frame, true);
            note(language, cut_text(f_window.get(), header.GetStatusText(), frame));
            if (status.updates) {
                // The button as wide as the language makes it at least.
                RECT button = frame_of(header.GetButton());
                button.left = std::min<LONG>(button.left, frame.right - 20 - language.button_width);
                if (overlapping(frame_of(header.GetStatusText()), button)) {
                    note(language, "\"" + utf8(string_in(language.id, status.id)) + "\" runs under \"" +
                                       utf8(string_in(language.id, 143)) + "\"");
                }
            }
        }
    }
    EXPECT_TRUE(f_cut.empty()) << ::testing::PrintToString(f_cut);
}

// The footer's notice and terms link in their line of 30 pixels.
TEST_F(TextsInFrames, TheFooterTexts)
{
    const RECT frame = {0, 0, list_width(), 30};
    for (const Language &language : kLanguages) {
        VxTolvaTableFooterCell footer(f_window.get());
        footer.GetNotice()->SetText(utf8(string_in(language.id, 133)).c_str());
        footer.GetLink()->SetTextAndURL(utf8(string_in(language.id, 134)).c_str(), "https://www.vorlex.com/");
        footer.SetFrame(&frame, true);
        note(language, cut_text(f_window.get(), footer.GetNotice(), frame));
        note(language, cut_text(f_window.get(), footer.GetLink(), frame));
        if (overlapping(frame_of(footer.GetNotice()), frame_of(footer.GetLink()))) {
            note(language, "the notice and the terms link overlap");
        }
    }
    EXPECT_TRUE(f_cut.empty()) << ::testing::PrintToString(f_cut);
}

// The progress texts of a row and its rate texts at their widest ("999.99 GB of 999.99 GB -- 23 hours"),
// right-aligned under the bar: none runs into the description or under the button.
TEST_F(TextsInFrames, TheProgressAndRateTextsOfARow)
{
    const UINT progress_texts[] = {147, 149, 150, 151, 152, 153, 154, 155, 156, 164, 165, 166, 167, 168, 214};
    const RECT frame = {0, 0, list_width(), 110};
    for (const Language &language : kLanguages) {
        std::vector<std::wstring> texts;
        for (UINT id : progress_texts) {
            texts.push_back(string_in(language.id, id));
        }
        const std::wstring durations[] = {counted(language.id, 192, 99), counted(language.id, 193, 23),
                                          counted(language.id, 194, 59), string_in(language.id, 196),
                                          string_in(language.id, 201),   counted(language.id, 202, 10)};
        for (UINT unit = 178; unit <= 182; ++unit) {
            const std::wstring size = formatted(language.id, unit, {L"999.99"});
            texts.push_back(formatted(language.id, 190, {size, size}));
            for (const std::wstring &left : durations) {
                texts.push_back(formatted(language.id, 191, {size, size, left}));
            }
        }
        // The button as the row shows it meanwhile, at its widest.
        std::wstring button_title;
        int widest = 0;
        for (UINT id : {185u, 186u, 188u, 189u}) {
            VxTolvaButtonView probe(f_window.get());
            probe.SetTitle(utf8(string_in(language.id, id)).c_str());
            RECT size = {};
            probe.GetPreferredSize(&size);
            if (size.right > widest) {
                widest = size.right;
                button_title = string_in(language.id, id);
            }
        }
        for (const std::wstring &text : texts) {
            VxTolvaTableViewCell cell(f_window.get());
            cell.SetTitle("Package");
            cell.SetDescription("A description long enough to fill the whole width that the row gives it, and "
                                "more words again so that it takes two lines or three.");
            cell.SetProcessButtonTitle(utf8(button_title).c_str());
            cell.SetProgressVisible(true);
            cell.SetProgressText(utf8(text).c_str());
            cell.SetFrame(&frame, true);
            VxTolvaTextView *shown = cell.GetProgressView()->GetTextView();
            note(language, cut_text(f_window.get(), shown, frame_of(&cell))); // the cell may have grown
            const RECT where = frame_of(shown);
            if (overlapping(where, frame_of(cell.GetDescriptionView())) ||
                overlapping(where, frame_of(cell.GetProcessButton()))) {
                note(language, "\"" + utf8(text) + "\" at " + frame_text(where) + " runs into the description " +
                                   frame_text(frame_of(cell.GetDescriptionView())) + " or the button " +
                                   frame_text(frame_of(cell.GetProcessButton())));
            }
        }
    }
    EXPECT_TRUE(f_cut.empty()) << ::testing::PrintToString(f_cut);
}

// The progress dialog in the progress window: the mandatory update's texts beside its turning ring, the
// quit's wait, a modal package's configuration.
TEST_F(TextsInFrames, TheProgressDialogsTexts)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ParcelryFitProgress";
    RegisterClassW(&window_class);
    HWND window =
        CreateWindowExW(0, L"ParcelryFitProgress", L"", WS_POPUP | WS_DLGFRAME, 0, 0, kVxTolvaUI_ProgressWidth,
                        kVxTolvaUI_ProgressHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RECT client = {};
    GetClientRect(window, &client);
    struct Case {
        UINT title;
        UINT message;
        bool ring;
    };
    const Case cases[] = {{209, 210, true}, {211, 212, false}, {0, 151, true}};
    for (const Language &language : kLanguages) {
        for (const Case &c : cases) {
            VxTolvaProgressDialog dialog(window);
            dialog.SetTitle(c.title != 0 ? utf8(string_in(language.id, c.title)).c_str() : "Package");
            dialog.SetMessage(utf8(string_in(language.id, c.message)).c_str());
            dialog.SetProgressVisible(c.ring);
            dialog.SetIconResource(500);
            dialog.SetFrame(&client, true);
            note(language, cut_text(window, dialog.GetTitleView(), client));
            note(language, cut_text(window, dialog.GetMessageView(), client));
            if (c.ring) {
                RECT lines = laid_out_text(window, dialog.GetMessageView());
                const RECT message = frame_of(dialog.GetMessageView());
                OffsetRect(&lines, message.left, message.top);
                if (overlapping(lines, frame_of(dialog.GetProgressView()))) {
                    note(language, "\"" + utf8(string_in(language.id, c.message)) + "\" runs under the ring");
                }
            }
        }
    }
    DestroyWindow(window);
    EXPECT_TRUE(f_cut.empty()) << ::testing::PrintToString(f_cut);
}

// The bytes of one table of the font a face name gives on a DC.
std::vector<char> font_table(const wchar_t *face, DWORD table)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, face);
    HGDIOBJ previous = SelectObject(dc, font);
    std::vector<char> bytes;
    const DWORD size = GetFontData(dc, table, 0, nullptr, 0);
    if (size != GDI_ERROR && size > 0) {
        bytes.resize(size);
        GetFontData(dc, table, 0, bytes.data(), size);
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    return bytes;
}

// The views' "Calibri" is drawn with Carlito, the font of Calibri's metrics, not with another font that
// happens to be there: the same font file answers both names.
TEST(TextsFit, CalibriIsDrawnWithTheCalibriMetricFont)
{
    constexpr DWORD kHeadTable = 0x64616568; // "head", little-endian
    const std::vector<char> carlito = font_table(L"Carlito", kHeadTable);
    ASSERT_FALSE(carlito.empty()) << "no Carlito in the prefix (fonts-crosextra-carlito)";
    EXPECT_EQ(font_table(L"Calibri", kHeadTable), carlito);
}

// ---- The glyphs of the texts ----

// The family of the font selected into the DC as its file names it (the "name" table's family, in the
// Windows Unicode records): a replaced name (Calibri) gives the font that draws it, as the font's
// SystemLink is found by that name.
std::wstring drawn_family(HDC dc)
{
    constexpr DWORD kNameTable = 0x656D616E; // "name", little-endian
    const DWORD size = GetFontData(dc, kNameTable, 0, nullptr, 0);
    if (size == GDI_ERROR || size < 6) {
        return {};
    }
    std::vector<unsigned char> table(size);
    GetFontData(dc, kNameTable, 0, table.data(), size);
    auto word = [&table](std::size_t at) -> unsigned {
        return at + 1 < table.size() ? (table[at] << 8) | table[at + 1] : 0;
    };
    const unsigned count = word(2);
    const unsigned strings = word(4);
    std::wstring family;
    for (unsigned record = 0; record < count; ++record) {
        const std::size_t at = 6 + record * 12;
        if (word(at) != 3 || word(at + 2) != 1 || word(at + 6) != 1) { // Windows, Unicode BMP, family
            continue;
        }
        const std::size_t length = word(at + 8);
        const std::size_t offset = strings + word(at + 10);
        std::wstring name;
        for (std::size_t i = 0; i + 1 < length && offset + i + 1 < table.size(); i += 2) {
            name += static_cast<wchar_t>(word(offset + i));
        }
        // The English name, which the SystemLink uses, else the first.
        if (word(at + 4) == 0x0409) {
            return name;
        }
        if (family.empty()) {
            family = name;
        }
    }
    return family;
}

std::wstring drawn_family(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    const std::wstring family = drawn_family(dc);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return family;
}

// The faces that the prefix's SystemLink names for a family ("file,face" or "file,face,scale" entries),
// in their order.
std::vector<std::wstring> linked_faces(const std::wstring &family)
{
    std::vector<wchar_t> value(8192);
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                     family.c_str(), RRF_RT_REG_MULTI_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<std::wstring> faces;
    for (const wchar_t *entry = value.data(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::size_t comma = text.find(L',');
        if (comma != std::wstring::npos) {
            faces.push_back(text.substr(comma + 1, text.find(L',', comma + 1) - comma - 1));
        }
    }
    return faces;
}

// The positions of the text's characters (control characters aside) that the font has no glyph for.
std::vector<std::size_t> without_glyphs(HFONT font, const std::wstring &text, const std::vector<std::size_t> &asked)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, previous);
    DeleteDC(dc);
    std::vector<std::size_t> missing;
    for (std::size_t at : asked) {
        if (text[at] >= 0x20 && glyphs[at] == 0xFFFF) {
            missing.push_back(at);
        }
    }
    return missing;
}

// The characters of the text that neither the font has nor a font that the SystemLink of the font's
// family names, as "U+XXXX" each; "" when every glyph exists.
std::string missing_glyphs(HFONT font, const std::wstring &text)
{
    std::vector<std::size_t> all(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        all[i] = i;
    }
    std::vector<std::size_t> missing = without_glyphs(font, text, all);
    if (!missing.empty()) {
        LOGFONTW base = {};
        GetObjectW(font, sizeof(base), &base);
        for (const std::wstring &face : linked_faces(drawn_family(font))) {
            LOGFONTW linked = base;
            lstrcpynW(linked.lfFaceName, face.c_str(), LF_FACESIZE);
            HFONT other = CreateFontIndirectW(&linked);
            // A linked face that is not there gives some other font: it draws nothing of the link.
            if (drawn_family(other) == face) {
                missing = without_glyphs(other, text, missing);
            }
            DeleteObject(other);
        }
    }
    std::string named;
    for (std::size_t at : missing) {
        char code[16];
        std::snprintf(code, sizeof(code), " U+%04X", static_cast<unsigned>(text[at]));
        named += code;
    }
    return named;
}

// The ids of the program's strings in a language's table.
std::vector<UINT> string_ids(LANGID language)
{
    std::vector<UINT> ids;
    for (UINT block = 1; block <= 4096; ++block) {
        if (resource_data(RT_STRING, MAKEINTRESOURCEW(block), language) == nullptr) {
            continue;
        }
        for (UINT id = (block - 1) * 16; id < block * 16; ++id) {
            if (!string_in(language, id).empty()) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

// The language of the run: its locale's, among the program's four (English for any other).
const Language &run_language()
{
    const WORD primary = PRIMARYLANGID(GetUserDefaultLangID());
    for (const Language &language : kLanguages) {
        if (PRIMARYLANGID(language.id) == primary) {
            return language;
        }
    }
    return kLanguages[0];
}

// Every character of every text has a glyph in the font that draws it, or in a font linked to it: the
// views' fonts (of every style, for the texts of all four languages, as any locale shows them) and the
// system's fonts of menus, boxes and captions (for the texts of the run's language, which its locale
// picks). A character drawn as a box is a text the user cannot read, however well it fits.
// The system's fonts of a Chinese locale are left out: Wine rewrites the prefix's font substitutes and
// the links of its own faces (Tahoma's among them) for the code page of whichever process starts with
// another one, so that in a prefix shared by runs of several locales at once they are those of a run of
// another language as often as not.
TEST(TextsGlyphs, EveryCharacterHasAGlyphInTheFontThatDrawsIt)
{
    std::vector<std::string> missing;
    auto check = [&missing](HFONT font, const std::string &font_name, const Language &language) {
        for (UINT id : string_ids(language.id)) {
            const std::string fault = missing_glyphs(font, string_in(language.id, id));
            if (!fault.empty()) {
                missing.push_back(std::string(language.name) + " " + std::to_string(id) + " in " + font_name + ":" +
                                  fault);
            }
        }
    };
    for (std::int32_t style = 0; style < kVxTolvaView_StyleCount; ++style) {
        HFONT font = GetViewFont(style);
        ASSERT_NE(font, nullptr) << style;
        for (const Language &language : kLanguages) {
            check(font, "the view style " + std::to_string(style) + " (" + utf8(drawn_family(font)) + ")", language);
        }
    }
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    const std::pair<const char *, const LOGFONTW *> system_fonts[] = {
        {"the menu font", &metrics.lfMenuFont},
        {"the message font", &metrics.lfMessageFont},
        {"the caption font", &metrics.lfCaptionFont},
    };
    for (const auto &[name, logfont] : system_fonts) {
        if (PRIMARYLANGID(run_language().id) == LANG_CHINESE) {
            break;
        }
        HFONT font = CreateFontIndirectW(logfont);
        check(font, std::string(name) + " (" + utf8(drawn_family(font)) + ")", run_language());
        DeleteObject(font);
    }
    if (missing.size() > 20) {
        missing.resize(20); // enough to see the fault
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// Wine's own fonts draw where Windows has its fonts: the caption buttons' symbols (Marlett), the menus
// and boxes (Tahoma), not a font that happened to be found in their place.
TEST(TextsGlyphs, WinesOwnFontsDrawUnderTheirNames)
{
    for (const wchar_t *face : {L"Marlett", L"Tahoma"}) {
        HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS,
                                 CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, face);
        EXPECT_EQ(utf8(drawn_family(font)), utf8(face));
        DeleteObject(font);
    }
}

} // namespace
