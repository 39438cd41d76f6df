/*
 * Pins the behaviour of the UTF-8 decoder and encoder, the conversions to and from UTF-16, and the
 * comparison that ignores the case of ASCII letters. Tables pair inputs with their outcome, and
 * the ordering rows run through the plain, inline and function-object forms at once. The keyed
 * form is then held against the inline one, whose results that table fixes. Last come the
 * operators of nocase_string and its use as a map key.
 */
#include "package_library/foundation/libutf8.h"

#include <map>

#include <gtest/gtest.h>

namespace {

using libutf8::utf8_compare_nocase;

// result is the length of the sequence, 0 for empty input and -1 for bad bytes. consumed counts on
// failure too, since the caller goes on from there.
struct decode_row {
    std::string bytes;
    int result;
    std::uint32_t code_point;
    std::size_t consumed;
};

TEST(Utf8Decode, Table)
{
    // The lead byte gives the length and the top bits, each later byte six more: E2 82 AC is 2 <<
    // 12 | 2 << 6 | 2C = 20AC. Forms of five and six bytes are accepted, up to 7FFFFFFF. Literals
    // are split where A or B would be read as part of the hex escape before it.
    const decode_row rows[] = {
        {"", 0, 0, 0},
        {"A", 1, 0x41, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", 5, 0x200000, 5},
        {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000, 6},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF, 6},
        // Too few bytes: the continuation bytes that follow are skipped.
        {"\xE2\x82", -1, 0, 2},
        // A byte that is not a continuation stops decoding and is left for the next call.
        {"\xE2"
         "A"
         "\x82",
         -1, 0, 1},
        // Bytes that cannot start a character are skipped up to one that can.
        {"\x80\x81"
         "B",
         -1, 0, 2},
        {"\xFE\xFF\xC3\xA9", -1, 0, 2},
    };
    for (const auto& r : rows) {
        std::uint32_t cp = 99;
        const char* pos = r.bytes.data();
        std::size_t count = r.bytes.size();
        EXPECT_EQ(libutf8::utf8_decode_next(cp, pos, count), r.result) << testing::PrintToString(r.bytes);
        if (r.result >= 0) {
            EXPECT_EQ(cp, r.code_point);
        }
        EXPECT_EQ(static_cast<std::size_t>(pos - r.bytes.data()), r.consumed);
        EXPECT_EQ(count, r.bytes.size() - r.consumed);
    }
}

TEST(Utf8Encode, RoundTripsEveryLength)
{
    // The first and last code point of each length, where a wrong limit would show as one byte too
    // many or too few.
    const std::uint32_t points[] = {0,       0x7F,     0x80,     0x7FF,     0x800,     0xFFFF,
                                    0x10000, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
    const int lengths[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    for (std::size_t i = 0; i < std::size(points); ++i) {
        char buffer[8] = {};
        const int n = libutf8::utf8_from_code_point(buffer, points[i]);
        EXPECT_EQ(n, lengths[i]);
        EXPECT_EQ(buffer[n], '\0');
        std::uint32_t cp;
        const char* pos = buffer;
        std::size_t count = static_cast<std::size_t>(n);
        // A NUL byte is a character of length 1; the result 0 is kept for a count of zero.
        EXPECT_EQ(libutf8::utf8_decode_next(cp, pos, count), points[i] == 0 ? 1 : n);
        EXPECT_EQ(cp, points[i]);
    }
}

TEST(Utf16, SurrogatePairsBothWays)
{
    // 1F600 less 10000 is F600; its upper ten bits, 3D, give D83D and its lower ten, 200, give
    // DE00.
    const std::wstring wide = libutf8::utf8_to_wide("\xF0\x9F\x98\x80");
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0xD83Du);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xDE00u);
    EXPECT_EQ(libutf8::wide_to_utf8(wide), "\xF0\x9F\x98\x80");
}

TEST(Utf16, DropsWhatCannotConvert)
{
    // The bad byte alone goes and the text on both sides stays. The literal is split because b is
    // a hex digit.
    EXPECT_EQ(libutf8::utf8_to_wide("a\x80"
                                    "b"),
              L"ab");
    // One past 10FFFF, the last code point a surrogate pair can hold, so the whole character is
    // dropped.
    EXPECT_EQ(libutf8::utf8_to_wide("\xF4\x90\x80\x80"
                                    "x"),
              L"x"); // 0x110000
    // A high surrogate needs a low one right after it; without one it is dropped, and the unit
    // that follows is still converted.
    EXPECT_EQ(libutf8::wide_to_utf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "ab");
    EXPECT_EQ(libutf8::wide_to_utf8(std::wstring{wchar_t(0xDC00), L'c'}), "c");
    EXPECT_EQ(libutf8::wide_to_utf8(std::wstring{L'a', wchar_t(0xD800)}), "a");
    // A NUL unit ends the conversion although the string goes on.
    EXPECT_EQ(libutf8::wide_to_utf8(std::wstring{L'a', 0, L'b'}), "a");
    EXPECT_EQ(libutf8::wide_to_utf8(L"caf\u00e9"), "caf\xC3\xA9");
}

TEST(CompareNocase, Order)
{
    struct row {
        const char* lhs;
        const char* rhs;
        int expected;
    };
    // Letters fold to upper case, which matters for the bytes between the two alphabets: _ is
    // above A but would be below a. UTF-16 order also differs from byte order, as F0 is above EF
    // but D83D is below FFFF.
    const row rows[] = {
        {"Package", "package", 0},
        {"PACKAGE", "package", 0},
        {"abc", "ABD", -1},
        {"abc", "abcd", -1},
        {"ABD", "abc", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"\xC3\x89", "\xC3\xA9", -1},             // only ASCII letters fold
        {"_", "a", 1},                            // '_' (5F) against 'A' (41) after folding
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBF", -1}, // compared as UTF-16 units: D83D < FFFF
        // An ASCII start, then characters: the units after the common start decide.
        {"Name\xC3\xA9", "nAME\xC3\xA9", 0},
        {"name\xC3\xA9", "NAME\xC3\x89", 1},
        {"nameZ", "NAME\xC3\xA9", -1},
        {"name\xF0\x9F\x98\x80", "NAME\xEF\xBF\xBF", -1},
        {"Ab\xC3\xA9x", "aB\xC3\xA9", 1},
        // A difference or an end before bad bytes decides without reading them.
        {"a\x80", "b\x80", -1},
        {"ab", "ab\x80", -1},
        {"ab\xC3\xA9", "ab\xC3\xA8\x80", 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(utf8_compare_nocase(r.lhs, r.rhs), r.expected) << r.lhs << " vs " << r.rhs;
        // Swapping the sides has to flip the sign, or sorted containers could lose keys.
        EXPECT_EQ(utf8_compare_nocase(r.rhs, r.lhs), -r.expected) << r.rhs << " vs " << r.lhs;
        EXPECT_EQ(libutf8::compare_nocase_inline(r.lhs, r.rhs), r.expected) << "inline: " << r.lhs << " vs " << r.rhs;
        EXPECT_EQ(libutf8::nocase_less()(r.lhs, r.rhs), r.expected < 0) << "less: " << r.lhs << " vs " << r.rhs;
    }
}

// The keyed comparison gives every pair what the plain one gives, its exception included: names
// around the eighth byte, the bytes beside the letters, NUL, and bytes other than ASCII before,
// at and after the eighth.
TEST(CompareNocase, KeyedAsPlain)
{
    using namespace std::string_literals;
    // The s suffix keeps NULs inside the names. The characters @, [, ` and { are the neighbours of
    // the letter ranges, where a loose fold goes wrong. Package has seven letters, so the byte
    // after it is the eighth, and the one after Packages is the ninth.
    const std::string names[] = {
        ""s,
        "a"s,
        "A"s,
        "@"s,
        "["s,
        "`"s,
        "{"s,
        "_"s,
        "z"s,
        "Z"s,
        "a\0"s,
        "a\0b"s,
        "Depends"s,
        "DEPENDSX"s,
        "Description"s,
        "description-MD5"s,
        "Descript"s,
        "DESCRIPTIO"s,
        "Build-Depends"s,
        "Build-Depends-Indep"s,
        "Package\x80"s,
        "PACKAGE\xC3\xA9"s,
        "Packages\x80"s,
        "PACKAGES\xC3\xA9"s,
        "Packages\xC3\xA9"s,
        "\xC3\xA9"s,
        "a\x80"s,
        "ab\x80"s,
        "abcdefgh"s,
        "ABCDEFGH\0"s,
        "abcdefg\x7f"s,
    };
    for (const std::string& lhs : names) {
        for (const std::string& rhs : names) {
            std::string plain;
            std::string keyed;
            // The number or the exception's text goes into one string, so a throw on one side only
            // is a mismatch as well.
            try {
                plain = std::to_string(libutf8::compare_nocase_inline(lhs, rhs));
            } catch (const libutf8::libutf8_exception_decoding& e) {
                plain = e.what();
            }
            try {
                keyed = std::to_string(libutf8::compare_nocase_keyed(libutf8::nocase_order_key(lhs), lhs,
                                                                     libutf8::nocase_order_key(rhs), rhs));
            } catch (const libutf8::libutf8_exception_decoding& e) {
                keyed = e.what();
            }
            EXPECT_EQ(keyed, plain) << lhs << " vs " << rhs;
        }
    }
}

TEST(CompareNocase, InvalidInputNamesTheSide)
{
    struct row {
        std::string lhs;
        std::string rhs;
        const char* message;
    };
    // In each row the strings agree, apart from case, up to the faulty character, so the
    // comparison has to read it. The sequences of five and six bytes decode, yet no UTF-16 form
    // exists for them.
    const row rows[] = {
        {"a\x80", "ab", "the lhs string includes invalid UTF-8 bytes"},
        {"a", "\x80", "the rhs string includes invalid UTF-8 bytes"},
        {"\xFC\x84\x80\x80\x80\x80", "a", "characters over 20 bits, found in lhs, are not supported by MS-Windows"},
        {"a", "\xF8\x88\x80\x80\x80", "characters over 20 bits, found in rhs, are not supported by MS-Windows"},
        {"Package\x80", "PACKAGE\xC3\xA9", "the lhs string includes invalid UTF-8 bytes"},
        {"Package\xC3\xA9", "PACKAGE\x80", "the rhs string includes invalid UTF-8 bytes"},
    };
    for (const auto& r : rows) {
        try {
            utf8_compare_nocase(r.lhs, r.rhs);
            ADD_FAILURE() << "no throw for " << r.message;
        } catch (const libutf8::libutf8_exception_decoding& e) {
            EXPECT_STREQ(e.what(), r.message);
            EXPECT_EQ(e.code(), 0);
        }
    }
}

TEST(NocaseString, EveryOperatorIgnoresCase)
{
    const nocase_string name("Depends");
    const std::string lower = "depends";
    EXPECT_TRUE(name == lower);
    EXPECT_TRUE(lower == name);
    EXPECT_TRUE(name == "DEPENDS");
    EXPECT_TRUE("DEPENDS" == name);
    EXPECT_FALSE(name != lower);
    EXPECT_FALSE(lower != name);
    EXPECT_FALSE(name != "dEpEnDs");
    EXPECT_FALSE("dEpEnDs" != name);
    EXPECT_FALSE(name < lower);
    EXPECT_FALSE(name > lower);
    EXPECT_TRUE(name <= lower);
    EXPECT_TRUE(name >= "DEPENDS");
    EXPECT_TRUE(nocase_string("abc") < nocase_string("ABD"));
    EXPECT_TRUE(nocase_string("ABD") > "abc");
    EXPECT_TRUE("abc" < nocase_string("ABD"));
    EXPECT_TRUE((nocase_string("a") <=> std::string("A")) == 0);
    // Seen as std::string the comparison is exact again, so this also shows that the spelling is
    // kept.
    const std::string& as_plain = name;
    EXPECT_EQ(as_plain, "Depends"); // still a standard string
}

TEST(NocaseString, MapLookupIgnoresCase)
{
    std::map<nocase_string, int> fields;
    fields["Package"] = 1;
    fields["VERSION"] = 2;
    // Finds the entry made as Package: the value changes, the size stays 2 and the key keeps its
    // first spelling.
    fields["package"] = 3;
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields.at("PACKAGE"), 3);
    EXPECT_NE(fields.find(std::string("version")), fields.end());
    EXPECT_EQ(fields.begin()->first, "package");
}

} // namespace
