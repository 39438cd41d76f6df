// File-name keys against the system's own comparison and its file system.
#include "package_library/foundation/windows_name_key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::windows_name_key;

int ordinal_without_case(const std::wstring& left, const std::wstring& right)
{
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE);
}

TEST(WindowsNameKey, SpellingsOfOneName)
{
    const std::vector<std::pair<const char*, const char*>> same = {
        {"Shared/\xC3\x84rger.txt", "shared/\xC3\xA4rger.TXT"}, // Ä and ä
        {"\xCE\x94", "\xCE\xB4"},                               // Δ and δ
        {"\xD0\x94.txt", "\xD0\xB4.txt"},                       // Д and д
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"},             // É and é
        {"ABC/Def", "abc/dEF"},
    };
    for (const auto& [left, right] : same) {
        EXPECT_EQ(windows_name_key(left), windows_name_key(right)) << left << " / " << right;
    }
    const std::vector<std::pair<const char*, const char*>> different = {
        {"\xC3\x84", "A"}, // Ä is not A
        {"stra\xC3\x9F"
         "e",
         "strasse"}, // ß has no simple capital
        {"\xCE\x94", "D"},
        {"a", "b"},
    };
    for (const auto& [left, right] : different) {
        EXPECT_NE(windows_name_key(left), windows_name_key(right)) << left << " / " << right;
    }
    EXPECT_EQ(windows_name_key("Usr/Share/A.TXT"), "usr/share/a.txt");
}

// Every unit of the basic plane: its key is the same name to the system, and two different keys are
// never the same name to it (sorted by the system's comparison, equal names stand side by side).
TEST(WindowsNameKey, MatchesTheSystemComparisonForEveryUnit)
{
    std::map<std::wstring, std::wstring> keys;
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
        if (unit >= 0xD800 && unit < 0xE000) {
            continue;
        }
        const std::wstring name(1, static_cast<wchar_t>(unit));
        const std::wstring key = libutf8::utf8_to_wide(windows_name_key(libutf8::wide_to_utf8(name)));
        ASSERT_EQ(key.size(), 1u) << std::hex << unit;
        EXPECT_EQ(ordinal_without_case(name, key), CSTR_EQUAL) << std::hex << unit;
        keys.emplace(key, name);
    }
    std::vector<std::wstring> distinct;
    for (const auto& entry : keys) {
        distinct.push_back(entry.first);
    }
    std::sort(distinct.begin(), distinct.end(), [](const std::wstring& a, const std::wstring& b) {
        return ordinal_without_case(a, b) == CSTR_LESS_THAN;
    });
    for (std::size_t i = 1; i < distinct.size(); ++i) {
        EXPECT_NE(ordinal_without_case(distinct[i - 1], distinct[i]), CSTR_EQUAL)
            << std::hex << static_cast<unsigned>(distinct[i - 1][0]) << " " << static_cast<unsigned>(distinct[i][0]);
    }
}

// The file system takes the spellings of one key as one file.
TEST(WindowsNameKey, MatchesTheFileSystem)
{
    const test_support::temp_dir folder;
    for (const auto& [made, opened] :
         std::vector<std::pair<std::string, std::string>>{{"\xC3\x84rger.txt", "\xC3\xA4rger.txt"},
                                                          {"\xCE\x94.txt", "\xCE\xB4.txt"},
                                                          {"\xD0\x94.txt", "\xD0\xB4.txt"}}) {
        test_support::write_file(folder.file(made), "made");
        ASSERT_EQ(windows_name_key(made), windows_name_key(opened));
        EXPECT_TRUE(test_support::file_exists(folder.file(opened))) << opened;
    }
}

} // namespace
