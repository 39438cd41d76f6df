/*
 * Checks md5_context and its helpers against known digests, against the host's md5sum, and against
 * themselves with the same bytes fed in pieces of other sizes. pattern supplies input whose bytes
 * depend on their position. A digest can be read between add calls without ending the sum, and
 * start empties the context for new input.
 */
#include "package_library/foundation/md5.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::md5_of;

// Bytes that differ from position to position, so a misplaced block shows.
std::string pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // 131 is odd, so 256 bytes in a row are all different, and i / 256 shifts the next run:
        // positions 0 and 256 give 0 and 1.
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    }
    return bytes;
}

TEST(Md5, Rfc1321TestSuite)
{
    const std::pair<std::string, const char*> rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : rows) {
        EXPECT_EQ(md5_of(input), expected) << input;
    }
}

TEST(Md5, MillionLetters)
{
    // 1000 is 15 blocks of 64 bytes and 40 bytes more, so a rest has to be carried from call to
    // call.
    const std::string thousand(1000, 'a');
    md5_context context;
    for (int i = 0; i < 1000; ++i) {
        context.add(thousand.data(), thousand.size());
    }
    EXPECT_EQ(context.hex_digest(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, PiecesOfAnySizeGiveTheSameDigest)
{
    const std::string bytes = pattern(1000);
    const std::string whole = md5_of(bytes);
    // Sizes on both sides of the 64-byte block and of 56, where the length field begins in the
    // last block. The final piece is shorter where the size does not divide 1000, as with 999 and
    // then 1.
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        md5_context context;
        for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
            context.add(bytes.data() + pos, std::min(piece, bytes.size() - pos));
        }
        EXPECT_EQ(context.hex_digest(), whole) << piece;
    }
}

TEST(Md5, DigestLeavesTheContextUnchanged)
{
    md5_context context;
    context.add("ab", 2);
    unsigned char first[16];
    unsigned char second[16];
    context.digest(first);
    context.digest(second);
    EXPECT_EQ(md5_hex_text(first), md5_hex_text(second));
    EXPECT_EQ(md5_hex_text(first), md5_of("ab"));

    // Goes on from ab, so the result is the digest of abc; the digests read before must not have
    // left padding in the context.
    context.add("c", 1);
    EXPECT_EQ(context.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");

    md5_context copy = context;
    copy.add("d", 1);
    EXPECT_EQ(context.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(copy.hex_digest(), md5_of("abcd"));

    // start() discards abc, and a null pointer is accepted with length 0.
    context.start();
    context.add(nullptr, 0);
    EXPECT_EQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, HexText)
{
    const unsigned char digest[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                      0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x00};
    EXPECT_EQ(md5_hex_text(digest), "0123456789abcdeffedcba9876543200");
}

// Every length around the padding boundaries, against the host's md5sum.
TEST(Md5, MatchesHostMd5sum)
{
    test_support::temp_dir dir;
    std::map<std::string, std::string> ours;
    // Covers 55 to 56, 119 to 120 and 183 to 184 bytes, where the padding starts to need one more
    // block.
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string name = "n" + std::to_string(length);
        const std::string bytes = pattern(length);
        test_support::write_file(dir.file(name), bytes);
        ours[name] = md5_of(bytes);
    }
    // Run inside the folder, md5sum prints bare names, which are the keys of ours.
    const auto r = test_support::run_host_shell("cd '" + test_support::linux_path(dir.path()) + "' && md5sum n*");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::map<std::string, std::string> host;
    std::istringstream lines(r.output);
    std::string sum;
    std::string name;
    while (lines >> sum >> name) {
        host[name] = sum;
    }
    EXPECT_EQ(host, ours);
}

} // namespace
