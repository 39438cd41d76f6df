/*
 * Checks how text becomes JSON: an escaper for a single value, and a printf-like formatter that
 * escapes the values standing between quotes in its format. Results are compared character by
 * character in fixed buffers, several of them small, since much depends on what happens when the
 * room runs out. A cut must fall between whole pieces, leave a terminated text and be reported to
 * a caller who asks.
 */
#include "app/core/json_fields.h"

#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

namespace
{

std::string escaped(const char *text)
{
    char buffer[256];
    vkEscapeJSONString(buffer, sizeof(buffer), text);
    return buffer;
}

TEST(JsonFields, Escaper)
{
    // The multi-byte failures differ in kind: \xc0\xaf is overlong, \xed\xa0\x80 a surrogate,
    // \xf4\x90\x80\x80 lies above U+10FFFF and \xe2\x82 stops early. Every byte of such a run is
    // written on its own, while the '(' after \xc3 stays as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\Temp\\x.deb", "C:\\\\Temp\\\\x.deb"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"café 中", "café 中"},
        {"", ""},
        // A byte that begins no well-formed character is written as its Latin-1 character.
        {"caf\xe9", "caf\\u00e9"},
        {"\xc3\x28", "\\u00c3("},
        {"\x80x", "\\u0080x"},
        {"\xc0\xaf", "\\u00c0\\u00af"},
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
        {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
        {"\xe2\x82", "\\u00e2\\u0082"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(escaped(text), expected) << text;
    }
    EXPECT_EQ(escaped(nullptr), "");
}

TEST(JsonFields, EscaperCutsBeforeWholePieces)
{
    char buffer[6];
    // Four letters, the two characters of the escape and the terminator need 7 bytes, one more
    // than there is. Output ends there: the e, which would fit, is not pulled forward. 中 takes
    // three bytes in UTF-8 and fails by the same sum.
    EXPECT_EQ(vkEscapeJSONString(buffer, sizeof(buffer), "abcd\"e"), 4u);
    EXPECT_STREQ(buffer, "abcd"); // never half of \"
    EXPECT_EQ(vkEscapeJSONString(buffer, sizeof(buffer), "abc中"), 3u);
    EXPECT_STREQ(buffer, "abc");
}

TEST(JsonFields, ValuesInsideQuotesAreEscaped)
{
    char buffer[512];
    vkFormatJSONFields(buffer, sizeof(buffer), "\"Package\":\"%s\", \"Error\":%d, \"Code\":%d", "a\"b\\c", -5, 404);
    EXPECT_STREQ(buffer, "\"Package\":\"a\\\"b\\\\c\", \"Error\":-5, \"Code\":404");

    vkFormatJSONFields(buffer, sizeof(buffer), "\"Needed\":\"%S\", \"Available\":\"%S\"", L"1.5 MB \"x\"", L"中");
    EXPECT_STREQ(buffer, "\"Needed\":\"1.5 MB \\\"x\\\"\", \"Available\":\"中\"");

    // A list built by the caller stands outside quotes and goes in as it is.
    vkFormatJSONFields(buffer, sizeof(buffer), "\"Repository\":\"%s\",\"PackageList\":[%s]", "r\\1",
                       "{\"Package\":\"p\",\"Version\":\"1\"}");
    EXPECT_STREQ(buffer, "\"Repository\":\"r\\\\1\",\"PackageList\":[{\"Package\":\"p\",\"Version\":\"1\"}]");

    // The largest 64-bit value shows that %llu is read at full width; a narrower read would print
    // another number.
    vkFormatJSONFields(buffer, sizeof(buffer), "\"UpdateCount\":\"%d\",\"P\":\"100%%\",\"N\":%llu,\"X\":\"%05x\"", 3,
                       18446744073709551615ull, 255u);
    EXPECT_STREQ(buffer, "\"UpdateCount\":\"3\",\"P\":\"100%\",\"N\":18446744073709551615,\"X\":\"000ff\"");

    vkFormatJSONFields(buffer, sizeof(buffer), "\"S\":\"%s\",\"C\":\"%c\"", static_cast<const char *>(nullptr), '"');
    EXPECT_STREQ(buffer, "\"S\":\"(null)\",\"C\":\"\\\"\"");
}

bool formats_whole(char *buffer, std::size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool whole = false;
    vkFormatJSONFieldsWholeV(buffer, size, format, args, &whole);
    va_end(args);
    return whole;
}

// The caller learns whether a text was cut, so that it can try again with more room.
TEST(JsonFields, CutsAreReported)
{
    char buffer[17];
    // Key, colon and quotes take 6 characters, the ten digits make 16 and the terminator fills the
    // 17th byte, so an eleventh digit is cut. A cut in an unquoted list or in the format's own
    // text counts as well.
    EXPECT_TRUE(formats_whole(buffer, sizeof(buffer), "\"A\":\"%s\"", "0123456789"));
    EXPECT_STREQ(buffer, "\"A\":\"0123456789\"");
    EXPECT_FALSE(formats_whole(buffer, sizeof(buffer), "\"A\":\"%s\"", "01234567890"));
    EXPECT_FALSE(formats_whole(buffer, sizeof(buffer), "[%s]", "{\"P\":\"a\"},{\"P\":\"b\"}"));
    EXPECT_FALSE(formats_whole(buffer, sizeof(buffer), "\"Long format text\":1"));
}

// A value too long for the buffer is cut so that the rest of the format still closes the text.
TEST(JsonFields, LongValueKeepsTheFormatWhole)
{
    // Each backslash becomes two, so the title alone would need 20,000 characters.
    const std::string huge(10000, '\\');
    const char *format = "\"ErrorTitle\":\"%s\", \"ErrorMsg\":\"%s\"";
    char buffer[100];
    const std::size_t length = vkFormatJSONFields(buffer, sizeof(buffer), format, huge.c_str(), "end");
    ASSERT_LT(length, sizeof(buffer));
    const std::string text = buffer;
    EXPECT_EQ(text.size(), length);
    const std::string middle = "\", \"ErrorMsg\":\"";
    ASSERT_EQ(text.substr(0, 14), "\"ErrorTitle\":\"");
    // Finding this separator proves that the cut title was closed and the second field begun.
    const std::size_t at = text.find(middle);
    ASSERT_NE(at, std::string::npos) << text;
    // Only whole escapes of the title: an even run of backslashes.
    EXPECT_EQ((at - 14) % 2, 0u) << text;
    EXPECT_EQ(text.find_first_not_of('\\', 14), at);
    const std::string message = text.substr(at + middle.size());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '"');
    // The message may be shortened too: what stands before its closing quote must be the start of
    // "end", from nothing up to all three letters.
    EXPECT_EQ(std::string("end").compare(0, message.size() - 1, message, 0, message.size() - 1), 0) << message;
}

} // namespace
