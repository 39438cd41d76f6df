/*
 * Checks the resources built into the running test executable: menus, About box, strings, icon,
 * version block and manifest. Most lookups pass through resource_data, which names the language
 * outright, so the display language of the machine does not choose the table. Menus and dialogs
 * are then built by Windows from the raw template and inspected through their handles, while
 * strings are decoded by hand. The version texts are read back from the executable's file on disk.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/core/product_version.h"

#include <gtest/gtest.h>

namespace
{

struct Language {
    // A neutral sublanguage leaves only the primary part: Spanish is 0x000A and Chinese 0x0004,
    // while US English is 0x0409 and Turkish 0x041F.
    LANGID id;
    const wchar_t *about_caption;
    const wchar_t *close;
    const wchar_t *file_menu;
};

// The four languages of the program's resources, with a text of each table.
const Language kLanguages[] = {
    {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"About Vorlex Parcelry", L"Close", L"&File"},
    {MAKELANGID(LANG_SPANISH, SUBLANG_NEUTRAL), L"Acerca de Vorlex Parcelry", L"Cerrar", L"&Archivo"},
    {MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), L"Vorlex Parcelry Hakkında", L"Kapat", L"&Dosya"},
    {MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL), L"关于 Vorlex Parcelry", L"关闭", L"文件(&F)"},
};

// The resource's bytes in exactly that language, or null.
const void *resource_data(LPCWSTR type, LPCWSTR name, LANGID language)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, name, language);
    // The pointer leads into the loaded module, so callers neither free it nor lose it while the
    // program runs.
    return found != nullptr ? LockResource(LoadResource(module, found)) : nullptr;
}

std::wstring window_text(HWND window)
{
    // A failed call leaves the zeroed buffer, so a null window reads as empty text; longer
    // captions are cut to 255 characters.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring item_text(HMENU menu, UINT position)
{
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

// The text of a string in exactly that language's table (empty when missing).
std::wstring string_in(LANGID language, UINT id)
{
    // String resources are stored in blocks of 16, numbered from 1: id 104 lies in block 104 / 16
    // + 1 = 7, at index 104 % 16 = 8.
    const auto *entry = static_cast<const WORD *>(resource_data(RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language));
    if (entry == nullptr) {
        return {};
    }
    // Each entry is a length word followed by that many UTF-16 units. An unused id still has its
    // length word, 0, so the step over it is one word.
    for (UINT i = 0; i < id % 16; ++i) {
        entry += 1 + *entry;
    }
    // The stored text has no terminator, so the length word must bound the copy. An unused id
    // gives an empty string, just as a missing block does.
    return std::wstring(reinterpret_cast<const wchar_t *>(entry + 1), *entry);
}

TEST(ProgramResources, MenuHasFileSourceAndHelpInEveryLanguage)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.id);
        const void *data = resource_data(RT_MENU, MAKEINTRESOURCEW(101), language.id);
        ASSERT_NE(data, nullptr);
        // Building from the template keeps the language chosen above; LoadMenuW would pick one
        // itself.
        HMENU menu = LoadMenuIndirectW(data);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(menu), 3);
        EXPECT_EQ(item_text(menu, 0), language.file_menu);
        HMENU file = GetSubMenu(menu, 0);
        HMENU source = GetSubMenu(menu, 1);
        HMENU help = GetSubMenu(menu, 2);
        ASSERT_TRUE(file != nullptr && source != nullptr && help != nullptr);
        ASSERT_EQ(GetMenuItemCount(file), 1);
        EXPECT_EQ(GetMenuItemID(file, 0), 103u);
        ASSERT_EQ(GetMenuItemCount(source), 1);
        // GetMenuState answers a missing item with all bits set, which would pass this mask; the
        // count asserted before rules that out.
        EXPECT_EQ(GetMenuState(source, 0, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        ASSERT_EQ(GetMenuItemCount(help), 3);
        EXPECT_EQ(GetMenuItemID(help, 0), 102u);
        EXPECT_EQ(GetMenuState(help, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(GetMenuItemID(help, 2), 105u);
        // No window owns this menu, so it must be destroyed here; its submenus go with it.
        DestroyMenu(menu);
    }
    // The literal texts below are English, so US English must stay first in kLanguages.
    HMENU english = LoadMenuIndirectW(resource_data(RT_MENU, MAKEINTRESOURCEW(101), kLanguages[0].id));
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(item_text(english, 1), L"&Source");
    EXPECT_EQ(item_text(english, 2), L"&Help");
    EXPECT_EQ(item_text(GetSubMenu(english, 0), 0), L"E&xit");
    EXPECT_EQ(item_text(GetSubMenu(english, 2), 0), L"&About...");
    EXPECT_EQ(item_text(GetSubMenu(english, 2), 2), L"&Help");
    DestroyMenu(english);
}

TEST(ProgramResources, AboutBoxInEveryLanguage)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.id);
        const void *data = resource_data(RT_DIALOG, MAKEINTRESOURCEW(101), language.id);
        ASSERT_NE(data, nullptr);
        // The extended template's header: version 1, signature 0xFFFF, then the size at offsets 22 and 24.
        const auto *words = static_cast<const std::uint16_t *>(data);
        ASSERT_EQ(words[0], 1);
        ASSERT_EQ(words[1], 0xFFFF);
        // Word 11 is byte offset 22, the width, and word 12 is offset 24, the height, both in
        // dialog units rather than pixels.
        EXPECT_EQ(words[11], 174);
        EXPECT_EQ(words[12], 91);
        // A modeless box returns at once and needs no message loop. The procedure handles nothing,
        // so the texts checked are those of the template.
        HWND box = CreateDialogIndirectParamW(
            GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(data), nullptr,
            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(window_text(box), language.about_caption);
        EXPECT_NE(GetDlgItem(box, 1001), nullptr);
        ASSERT_NE(GetDlgItem(box, IDOK), nullptr);
        EXPECT_EQ(window_text(GetDlgItem(box, IDOK)), language.close);
        DestroyWindow(box);
    }
}

TEST(ProgramResources, IconVersionAndManifest)
{
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour = {};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    // LoadIconW scales to the system's large icon size, which is 32 at standard scaling.
    EXPECT_EQ(colour.bmWidth, 32);
    // GetIconInfo makes new bitmaps that the caller must delete, whereas the icon from LoadIconW
    // is shared and is not destroyed.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    // Starting at 99 keeps a revision that was never written from passing as the expected 0.
    std::uint32_t major = 99, minor = 99, build = 99, revision = 99;
    ASSERT_TRUE(vkGetProductVersion(&major, &minor, &build, &revision));
    EXPECT_EQ(major, PARCELRY_VERSION_MAJOR);
    EXPECT_EQ(minor, PARCELRY_VERSION_MINOR);
    EXPECT_EQ(build, PARCELRY_VERSION_PATCH);
    EXPECT_EQ(revision, 0u);

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    // Looks up one text under US English (0409) and the Unicode code page (04B0). The result is
    // copied because VerQueryValueW points into block; a missing name gives an empty string.
    const auto value = [&](const wchar_t *name) {
        wchar_t *text = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&text), &length) && text != nullptr
                   ? std::wstring(text)
                   : std::wstring();
    };
    EXPECT_EQ(value(L"ProductName"), L"Vorlex Parcelry");
    EXPECT_EQ(value(L"ProductVersion"),
              std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(build) + L".0");

    // Type 24 is RT_MANIFEST and name 1 the manifest applied when the process starts.
    // FindResourceW takes the name before the type, the reverse of FindResourceExW.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const std::string manifest(static_cast<const char *>(LockResource(LoadResource(nullptr, found))),
                               SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find("requireAdministrator"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

// Every string the shell shows exists in all four tables; the product name is the same in each.
TEST(ProgramResources, ShellStringsInEveryLanguage)
{
    const UINT ids[] = {104, 105, 106, 107, 108, 117, 118, 151, 157, 174, 208, 209, 210, 211, 212};
    for (const Language &language : kLanguages) {
        for (UINT id : ids) {
            EXPECT_FALSE(string_in(language.id, id).empty()) << language.id << " " << id;
        }
        EXPECT_EQ(string_in(language.id, 104), L"Vorlex Parcelry") << language.id;
        // Translations must keep the four numeric inserts in this order, joined by dots.
        EXPECT_NE(string_in(language.id, 157).find(L"%1!d!.%2!d!.%3!d!.%4!d!"), std::wstring::npos);
    }
    EXPECT_EQ(string_in(kLanguages[0].id, 212), L"Please wait while the current task completes...");
    // Two line breaks, 39 characters of heading and one more break make 42; a changed heading
    // needs a new count.
    EXPECT_EQ(string_in(kLanguages[0].id, 174).substr(0, 42), L"\n\n***** Command line interface help *****\n");
    EXPECT_NE(string_in(kLanguages[0].id, 174)
                  .find(L" -help  . . . . . . . . . . . . . . . . . . . . . . . . . Displays this help information.\n"),
              std::wstring::npos);
}

} // namespace
