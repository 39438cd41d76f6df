/*
 * Checks reading the program's version resource as numbers and as text, parsing dotted version
 * texts, and converting between UTF-8 and UTF-16 in buffers of fixed size. The resource test
 * depends on the version built into the running test program. The other two work on literals alone
 * and concentrate on the edges: absent parts, null arguments, exact fits and malformed text.
 */
#include "app/core/product_version.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "app/core/native_text.h"

namespace
{

TEST(ProductVersion, FromTheVersionResource)
{
    std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
    ASSERT_TRUE(vkGetProductVersion(&major, &minor, &build, &revision));
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 2u);
    EXPECT_EQ(build, 3u);
    // 65535 is the largest value a 16-bit version part can hold, so a signed or narrowed read
    // would show here.
    EXPECT_EQ(revision, 65535u);
    EXPECT_TRUE(vkGetProductVersion(nullptr, &minor, nullptr, nullptr));

    char text[32];
    ASSERT_TRUE(vkGetProductVersionText(text, sizeof(text)));
    EXPECT_STREQ(text, "1.2.3.65535");
    // Four bytes hold three characters and the terminator; cutting still counts as success, unlike
    // a null buffer or a size of zero.
    ASSERT_TRUE(vkGetProductVersionText(text, 4));
    EXPECT_STREQ(text, "1.2"); // cut to the buffer
    EXPECT_FALSE(vkGetProductVersionText(nullptr, 4));
    EXPECT_FALSE(vkGetProductVersionText(text, 0));
}

TEST(ProductVersion, ParsesDottedTexts)
{
    struct Case {
        const char *text;
        bool found;
        std::uint32_t parts[4];
    };
    // Marks outputs the parser must leave alone: "1.2.3" has no fourth piece, so the fourth
    // variable keeps 77 instead of becoming 0.
    const std::uint32_t kUntouched = 77;
    const Case cases[] = {
        {"1.2.3", true, {1, 2, 3, kUntouched}},
        {"10.20.30.40.50", true, {10, 20, 30, 40}},
        {"..4..5.", true, {4, 5, kUntouched, kUntouched}}, // empty pieces are skipped
        {"7", true, {7, kUntouched, kUntouched, kUntouched}},
        {"", false, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"...", false, {kUntouched, kUntouched, kUntouched, kUntouched}},
    };
    for (const Case &c : cases) {
        std::uint32_t parts[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(vkParseVersion(c.text, &parts[0], &parts[1], &parts[2], &parts[3]), c.found) << c.text;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(parts[i], c.parts[i]) << c.text << " part " << i;
        }
    }
    std::uint32_t build = 0;
    EXPECT_TRUE(vkParseVersion("1.2.3", nullptr, nullptr, &build, nullptr));
    EXPECT_EQ(build, 3u);
    EXPECT_FALSE(vkParseVersion(nullptr, &build, nullptr, nullptr, nullptr));
}

TEST(NativeText, ConversionsIntoSizedBuffers)
{
    wchar_t wide[8];
    EXPECT_EQ(VkNativeUtils::UTF8ToWide("caf\xC3\xA9", wide, 8), wide);
    EXPECT_EQ(std::wstring(wide), L"caf\u00e9");
    EXPECT_EQ(VkNativeUtils::UTF8ToWide("12345678", wide, 8), nullptr); // no room for the terminator
    EXPECT_EQ(wide[0], L'\0');
    // C3 opens a two-byte sequence, but '(' cannot continue it.
    EXPECT_EQ(VkNativeUtils::UTF8ToWide("\xC3(", wide, 8), nullptr); // invalid UTF-8
    EXPECT_EQ(VkNativeUtils::UTF8ToWide(nullptr, wide, 8), nullptr);
    EXPECT_EQ(VkNativeUtils::UTF8ToWide("a", wide, 0), nullptr);

    char narrow[6];
    // The text takes five bytes, since the last letter needs two, so six is an exact fit with the
    // terminator.
    EXPECT_EQ(WideToUTF8(L"caf\u00e9", narrow, 6), narrow);
    EXPECT_STREQ(narrow, "caf\xC3\xA9");
    EXPECT_EQ(WideToUTF8(L"cafe\u00e9", narrow, 6), nullptr); // 7 bytes needed
    EXPECT_STREQ(narrow, "");
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    // D800 is the first half of a surrogate pair, and 'b' cannot be the second half.
    EXPECT_EQ(WideToUTF8(lone, narrow, 6), nullptr); // invalid UTF-16
    EXPECT_EQ(WideToUTF8(nullptr, narrow, 6), nullptr);
}

} // namespace
