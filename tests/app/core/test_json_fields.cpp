#include "app/core/json_fields.h"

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
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\Temp\\x.deb", "C:\\\\Temp\\\\x.deb"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"café 中", "café 中"},
        {"", ""},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(escaped(text), expected) << text;
    }
    EXPECT_EQ(escaped(nullptr), "");
}

TEST(JsonFields, EscaperCutsBeforeWholePieces)
{
    char buffer[6];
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

    vkFormatJSONFields(buffer, sizeof(buffer), "\"UpdateCount\":\"%d\",\"P\":\"100%%\",\"N\":%llu,\"X\":\"%05x\"", 3,
                       18446744073709551615ull, 255u);
    EXPECT_STREQ(buffer, "\"UpdateCount\":\"3\",\"P\":\"100%\",\"N\":18446744073709551615,\"X\":\"000ff\"");

    vkFormatJSONFields(buffer, sizeof(buffer), "\"S\":\"%s\",\"C\":\"%c\"", static_cast<const char *>(nullptr), '"');
    EXPECT_STREQ(buffer, "\"S\":\"(null)\",\"C\":\"\\\"\"");
}

// A value too long for the buffer is cut so that the rest of the format still closes the text.
TEST(JsonFields, LongValueKeepsTheFormatWhole)
{
    const std::string huge(10000, '\\');
    const char *format = "\"ErrorTitle\":\"%s\", \"ErrorMsg\":\"%s\"";
    char buffer[100];
    const std::size_t length = vkFormatJSONFields(buffer, sizeof(buffer), format, huge.c_str(), "end");
    ASSERT_LT(length, sizeof(buffer));
    const std::string text = buffer;
    EXPECT_EQ(text.size(), length);
    const std::string middle = "\", \"ErrorMsg\":\"";
    ASSERT_EQ(text.substr(0, 14), "\"ErrorTitle\":\"");
    const std::size_t at = text.find(middle);
    ASSERT_NE(at, std::string::npos) << text;
    // Only whole escapes of the title: an even run of backslashes.
    EXPECT_EQ((at - 14) % 2, 0u) << text;
    EXPECT_EQ(text.find_first_not_of('\\', 14), at);
    const std::string message = text.substr(at + middle.size());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '"');
    EXPECT_EQ(std::string("end").compare(0, message.size() - 1, message, 0, message.size() - 1), 0) << message;
}

} // namespace
