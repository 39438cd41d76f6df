#include "package_library/foundation/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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
            EXPECT_FALSE(byte_search::holds_byte(std::string_view(text).substr(at + 1), '$'))
                << size << " after " << at;
        }
    }
    EXPECT_TRUE(byte_search::holds_byte(std::string_view("a\0b", 3), '\0'));
    EXPECT_TRUE(byte_search::holds_byte("\xff", '\xff'));
}

// A C string is measured from every place in a block of sixteen, with its end on either side of the
// blocks after it; the zero bytes before its start, in the block of its first byte, do not count.
TEST(ByteSearch, LengthOfACStringFromEveryAlignment)
{
    alignas(16) char buffer[96];
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t size = 0; size < 50; ++size) {
            std::fill(std::begin(buffer), std::end(buffer), '\0');
            std::fill(buffer + start, buffer + start + size, 'x');
            EXPECT_EQ(byte_search::c_string_length(buffer + start), size) << start << " " << size;
        }
    }
    EXPECT_EQ(byte_search::c_string_length(""), 0u);
    EXPECT_EQ(byte_search::c_string_length("\xff\x80 text"), 7u);
}

// The first place of the byte (or of either byte) is found wherever it is, and npos when it is nowhere.
TEST(ByteSearch, PositionOfTheFirstByte)
{
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 70u}) {
        const std::string plain(size, 'a');
        EXPECT_EQ(byte_search::byte_position(plain, '/'), std::string_view::npos) << size;
        EXPECT_EQ(byte_search::either_byte_position(plain, '=', '/'), std::string_view::npos) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = plain;
            text[at] = '/';
            text.back() = '/';
            EXPECT_EQ(byte_search::byte_position(text, '/'), at) << size << " at " << at;
            EXPECT_EQ(byte_search::either_byte_position(text, '=', '/'), at) << size << " at " << at;
            text[at] = '=';
            EXPECT_EQ(byte_search::either_byte_position(text, '=', '/'), at) << size << " at " << at;
        }
    }
}

// Texts of every length up to past two words are the same only with the same length and bytes;
// equal texts hash alike.
TEST(ByteSearch, SameBytesAtEveryLength)
{
    for (std::size_t size = 0; size <= 20; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            text += static_cast<char>('A' + i);
        }
        const std::string copy = text;
        EXPECT_TRUE(byte_search::same_bytes(text, copy)) << size;
        EXPECT_EQ(byte_search::short_text_hash(text), byte_search::short_text_hash(copy)) << size;
        EXPECT_FALSE(byte_search::same_bytes(text, text + "A")) << size;
        EXPECT_FALSE(byte_search::same_bytes(text + "A", text + "B")) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = text;
            other[at] = static_cast<char>(other[at] ^ 0x20);
            EXPECT_FALSE(byte_search::same_bytes(text, other)) << size << " at " << at;
        }
    }
}

// A text of every length up to past two blocks of sixteen is copied whole into a target that held
// a shorter, an equal or a longer text, or had no room for it.
TEST(ByteSearch, AssignedBytesAtEveryLength)
{
    std::string source;
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string text = source;
        for (const std::size_t before : {std::size_t{0}, size / 2, size, size + 3, std::size_t{100}}) {
            std::string target(before, '#');
            if (before == 100) {
                target.shrink_to_fit();
            }
            byte_search::assign_bytes(target, text);
            EXPECT_EQ(target, text) << size << " over " << before;
        }
        std::string copied(size, '#');
        byte_search::copy_bytes(copied.data(), text.data(), size);
        EXPECT_EQ(copied, text) << size;
        source += static_cast<char>('a' + size % 26);
    }
}

} // namespace
