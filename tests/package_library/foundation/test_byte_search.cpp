#include "package_library/foundation/byte_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The byte is found at every place, on either side of each block of sixteen, and only there.
TEST(ByteSearch, FindsTheByteAnywhereAndNothingElse)
{
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 70u}) {
        const std::string plain(size, 'a');
        EXPECT_FALSE(byte_search::holds_byte(plain, '$')) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = plain;
            text[at] = '$';
            EXPECT_TRUE(byte_search::holds_byte(text, '$')) << size << " at " << at;
            EXPECT_FALSE(byte_search::holds_byte(std::string_view(text).substr(at + 1), '$')) << size << " after " << at;
        }
    }
    EXPECT_TRUE(byte_search::holds_byte(std::string_view("a\0b", 3), '\0'));
    EXPECT_TRUE(byte_search::holds_byte("\xff", '\xff'));
}

} // namespace
