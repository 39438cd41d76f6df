/*
 * Checks the core helpers for memory blocks, string hashes and UTF-8 text. The expected hashes
 * come partly from fixed values and partly from a Python script run on the host, which makes that
 * test depend on python3 being there. The text tests concentrate on the edges: characters cut in
 * half, buffers one unit too small, and terminators missing from storage that was not zeroed.
 */
#include "app/core/core_memory.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/native_text.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace
{

TEST(CoreMemory, ReallocateGrowsOnlyAndKeepsTheBytes)
{
    char *block = static_cast<char *>(vkAllocate(32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) {
        block[i] = static_cast<char>(i + 1);
    }
    // Asking for no more than the block already has must give the same pointer back, so block
    // stays valid until the call with 64.
    EXPECT_EQ(vkReallocate(block, 16), block);
    EXPECT_EQ(vkReallocate(block, 32), block);
    char *grown = static_cast<char *>(vkReallocate(block, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(vkMemorySize(grown), 64u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(grown[i], static_cast<char>(i + 1)) << i;
    }
    vkFree(grown);
    // Unlike the standard realloc(), a null block is not taken as a request for a new one.
    EXPECT_EQ(vkReallocate(nullptr, 10), nullptr);
    vkFree(nullptr);
}

TEST(CoreMemory, ZeroedBlocksAndStrings)
{
    unsigned char *zeroed = static_cast<unsigned char *>(vkAllocateZeroed(100));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(vkMemorySize(zeroed), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(zeroed[i], 0) << i;
    }
    vkFree(zeroed);

    char *copy = vkDuplicateString("café");
    EXPECT_STREQ(copy, "café");
    vkFreeString(copy);
    EXPECT_EQ(vkDuplicateString(nullptr), nullptr);

    // A null on either side gives null, whereas two empty strings give a real empty string that
    // has to be freed.
    EXPECT_EQ(vkConcatenateStrings("ab", nullptr), nullptr);
    EXPECT_EQ(vkConcatenateStrings(nullptr, "ab"), nullptr);
    char *empty = vkConcatenateStrings("", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    vkFreeString(empty);
    char *joined = vkConcatenateStrings("ab", "cd");
    EXPECT_STREQ(joined, "abcd");
    vkFreeString(joined);
}

TEST(StringHash, KnownValues)
{
    EXPECT_EQ(vkHashString("abc"), 0xb04fd23c98500190ull);
    EXPECT_EQ(vkHashString(nullptr), 0u);
    // The hash is the first eight digest bytes read as a little-endian number, so d4 1d 8c d9 8f
    // 00 b2 04 appears reversed.
    EXPECT_EQ(vkHashString(""), 0x04b2008fd98c1dd4ull); // d41d8cd98f00b204...
}

// Lengths around the 56- and 64-byte padding edges and non-ASCII names, against Python's hashlib.
TEST(StringHash, MatchesPythonHashlib)
{
    std::vector<std::string> texts = {"a", "vorlex-parcelry", "café", "Şirket 中文", "C:\\Temp\\x.deb"};
    // MD5 adds one marker byte and an eight-byte length: 55 + 9 fills one 64-byte block exactly,
    // and 56 needs a second. 119 and 120 are the same edge one block later.
    for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 200u}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // The characters run from '!' (33) to 'z' (122), so no text contains a newline, which
            // would split it in two in the file Python reads.
            text += static_cast<char>('!' + (i * 7) % 90);
        }
        texts.push_back(text);
    }
    test_support::temp_dir dir;
    std::string lines;
    for (const auto &text : texts) {
        // Each text ends with a newline, so the script's split leaves an empty last piece, which
        // its [:-1] removes. The hashes then come back in the order of texts.
        lines += text + "\n";
    }
    test_support::write_file(dir.file("texts"), lines);
    test_support::write_file(dir.file("hash.py"),
                             "import hashlib, sys\n"
                             "for line in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
                             "    print('%016x' % int.from_bytes(hashlib.md5(line).digest()[:8], 'little'))\n");
    const auto r = test_support::run_host_shell("python3 '" + test_support::linux_path(dir.file("hash.py")) + "' '" +
                                                test_support::linux_path(dir.file("texts")) + "'");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::istringstream expected(r.output);
    for (const auto &text : texts) {
        std::string hex;
        ASSERT_TRUE(expected >> hex) << "python said: " << r.output;
        EXPECT_EQ(vkHashString(text.c_str()), std::stoull(hex, nullptr, 16)) << text;
    }
}

TEST(Utf8Text, CopyCutsAtCharacterBoundaries)
{
    char buffer[6];
    EXPECT_TRUE(vkCopyText(buffer, sizeof(buffer), "abcde"));
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_FALSE(vkCopyText(buffer, sizeof(buffer), "abcdef"));
    EXPECT_STREQ(buffer, "abcde");
    // "é" is two bytes: cutting after its first byte would leave half a character.
    EXPECT_FALSE(vkCopyText(buffer, sizeof(buffer), "abcdé"));
    EXPECT_STREQ(buffer, "abcd");
    // "中" takes three bytes, so "ab中" and the terminator fill the six bytes exactly and just the x
    // is dropped.
    EXPECT_FALSE(vkCopyText(buffer, sizeof(buffer), "ab中x"));
    EXPECT_STREQ(buffer, "ab中");
    // With a size of 0 there is no room even for the terminator.
    EXPECT_FALSE(vkCopyText(buffer, 0, "a"));
}

TEST(Utf8Text, RoundTripsThroughUtf16)
{
    wchar_t *wide = vkUTF8ToUTF16("café Şirket 中");
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"caf\u00e9 \u015eirket \u4e2d");
    char *back = vkUTF16ToUTF8(wide);
    EXPECT_STREQ(back, "café Şirket 中");
    vkFree(wide);
    vkFree(back);
    EXPECT_EQ(vkUTF8ToUTF16(nullptr), nullptr);
}

// Each conversion ends its text with its own terminator, also after an incomplete last character (a
// converter asked with -1 may drop the terminator then): the storage around is filled with 'x' first.
TEST(Utf8Text, ConversionsEndWithTheirOwnTerminator)
{
    const std::string longer(300, 'a');
    const struct {
        std::string utf8;
        std::wstring wide; // what the lenient conversions give
    } cases[] = {
        {"ab\xF0", L"ab\xFFFD"},
        {"\xF7", L"\xFFFD"},
        {"caf\xC3\xA9\xF4", L"caf\u00e9\xFFFD"},
        {"", L""},
        {"plain", L"plain"},
        {longer + "\xF0", std::wstring(300, L'a') + L"\xFFFD"},
    };
    for (const auto &c : cases) {
        // Each broken case ends in a lead byte whose following bytes are missing, and the lenient
        // conversion gives one U+FFFD for it.
        wchar_t *wide = vkUTF8ToUTF16(c.utf8.c_str());
        ASSERT_NE(wide, nullptr) << c.utf8;
        EXPECT_EQ(std::wstring(wide), c.wide) << c.utf8;
        vkFree(wide);

        alignas(VkWideText) unsigned char storage[sizeof(VkWideText)];
        std::memset(storage, 'x', sizeof(storage));
        // Building the object in the prepared storage lets the test choose what its memory held
        // before. Such an object is not destroyed automatically, hence the explicit destructor
        // call below.
        VkWideText *text = new (storage) VkWideText(c.utf8.c_str());
        ASSERT_NE(text->get(), nullptr) << c.utf8;
        EXPECT_EQ(std::wstring(text->get()), c.wide) << c.utf8;
        text->~VkWideText();

        // The strict conversion refuses the incomplete character and leaves an empty buffer.
        std::vector<wchar_t> buffer(400, L'x');
        // Validity is derived from the expected text: a U+FFFD in it marks a case the strict
        // conversion must refuse. The longest case needs 301 units and a terminator, so the 400
        // units of buffer never cause the refusal.
        const bool valid = c.wide.find(L'\xFFFD') == std::wstring::npos;
        EXPECT_EQ(VkNativeUtils::UTF8ToWide(c.utf8.c_str(), buffer.data(), buffer.size()) != nullptr, valid) << c.utf8;
        EXPECT_EQ(std::wstring(buffer.data()), valid ? c.wide : L"") << c.utf8;
    }
    // A buffer of the text's exact size holds it; one unit less refuses it.
    wchar_t exact[6];
    // "plain" needs five units and one for the terminator.
    EXPECT_NE(VkNativeUtils::UTF8ToWide("plain", exact, 6), nullptr);
    EXPECT_STREQ(exact, L"plain");
    EXPECT_EQ(VkNativeUtils::UTF8ToWide("plain", exact, 5), nullptr);
    // The earlier call left "plain" in the buffer, so this shows that a refusal empties it.
    EXPECT_STREQ(exact, L"");
}

} // namespace
