/*
 * Checks base64_encode against known pairs and confirms that long output stays on one line.
 */
#include "package_library/foundation/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RfcVectorsAndPadding)
{
    // The last row holds a zero byte, so the length has to be passed along, and its text uses both
    // "+" and "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:secret", "dXNlcjpzZWNyZXQ="},
        {std::string("\xFF\xFE\x00\xFB\xEF", 5), "//4A++8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes.data(), bytes.size()), text) << bytes;
    }
    // No line breaks in long texts.
    const std::string long_input(300, 'x');
    EXPECT_EQ(base64_encode(long_input.data(), long_input.size()).find('\n'), std::string::npos);
    // 300 bytes are 100 groups of three, each giving four characters.
    EXPECT_EQ(base64_encode(long_input.data(), long_input.size()).size(), 400u);
}

} // namespace
