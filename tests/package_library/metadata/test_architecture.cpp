/*
 * Checks how an architecture text is split into OS, vendor and processor, and how two such
 * triplets match. The first tests build an arch_triplet from one text and look at its parts, its
 * pattern flag or the exception it throws. The later ones match pairs, first as triplets and then
 * as plain texts through arch_pattern_matches, which can answer before it parses. The last test
 * feeds rows of the lookup tables back to the parser, so a change to those tables has to keep both
 * sides in step.
 */
#include "package_library/metadata/architecture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/metadata/architecture_tables.h"

namespace {

using zodu_architecture::arch_pattern_matches;
using zodu_architecture::arch_triplet;
using zodu_architecture::zodu_architecture_exception_invalid;

// A text and the three parts it must give after parsing. A missing vendor shows up as the word
// unknown, not as an empty string.
struct parse_row {
    const char* text;
    const char* os;
    const char* vendor;
    const char* processor;
};

TEST(ArchTriplet, ParsesIntoCanonicalParts)
{
    // Two parts are read as OS and processor, so any-i386 gives any, unknown, i386: the vendor
    // left out stays unknown even in a pattern. Three parts put the vendor in the middle. The
    // first part may be an abbreviation, as win32-k4vnd-i386 gives mswindows. A lone word goes by
    // its own rules: amd64 implies linux, and source gives all, all, source.
    const std::vector<parse_row> rows = {
        {"", "", "", ""},
        {"all", "all", "all", "all"},
        {"source", "all", "all", "source"},
        {"src", "all", "all", "source"},
        {"any", "any", "any", "any"},
        {"win32", "mswindows", "unknown", "i386"},
        {"win64", "mswindows", "unknown", "amd64"},
        {"i386", "linux", "unknown", "i386"},
        {"amd64", "linux", "unknown", "amd64"},
        {"darwinppc", "darwin", "unknown", "powerpc"},
        {"sunos64", "solaris", "unknown", "amd64"},
        {"sparc64", "solaris", "unknown", "sparc64"},
        {"freebsd64", "freebsd", "unknown", "amd64"},
        {"win64-amd64", "mswindows", "unknown", "amd64"},
        {"win32-k4vnd-i386", "mswindows", "k4vnd", "i386"},
        {"mswindows-k4vnd-amd64", "mswindows", "k4vnd", "amd64"},
        {"mswindows-any", "mswindows", "unknown", "any"},
        {"any-i386", "any", "unknown", "i386"},
        {"any-any-any", "any", "any", "any"},
        {"linux-my+vnd.1-arm", "linux", "my+vnd.1", "arm"},
        {"uclinux-sh4eb", "uclinux", "unknown", "sh4eb"},
    };
    for (const parse_row& row : rows) {
        SCOPED_TRACE(row.text);
        arch_triplet const arch(row.text);
        EXPECT_EQ(arch.os(), row.os);
        EXPECT_EQ(arch.vendor(), row.vendor);
        EXPECT_EQ(arch.processor(), row.processor);
    }
}

TEST(ArchTriplet, ProcessorAliasesBecomeTableNames)
{
    // Different spellings end up as one name, so that later comparisons need no alias rules: i486
    // and pentium both become i386. Byte order is kept apart, as armv5teb becomes armeb but armel
    // becomes arm.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"i386", "i386"},     {"i486", "i386"},     {"i586", "i386"},   {"i686", "i386"},      {"pentium", "i386"},
        {"aarch64", "arm64"}, {"arm64", "arm64"},   {"ppc", "powerpc"}, {"armv5teb", "armeb"}, {"armeb", "armeb"},
        {"armel", "arm"},     {"armhf", "arm"},     {"arm", "arm"},     {"alphaev6", "alpha"}, {"hppa2.0", "hppa"},
        {"mipseb", "mips"},   {"mipsel", "mipsel"}, {"s390x", "s390x"}, {"amd64", "amd64"},    {"ppc64", "ppc64"},
    };
    for (const auto& [processor, canonical] : rows) {
        SCOPED_TRACE(processor);
        // The linux- prefix forces the two-part form. A lone word may imply another OS, as sparc64
        // gives solaris.
        EXPECT_EQ(arch_triplet(std::string("linux-") + processor).processor(), canonical);
    }
}

TEST(ArchTriplet, InvalidTextsThrowWithTheirText)
{
    // Case matters, so Win32 fails where win32 parses. An empty part fails in each position
    // (-i386, linux--i386, mswindows-k4vnd-), and so does a fourth part. The words all and source
    // are refused as one part of a longer text, while any is allowed there.
    const std::vector<const char*> rows = {
        "linux-i786",
        "Linux-i386",
        "mswindows-Xyz-i386",
        "-i386",
        "mswindows-",
        "mswindows-k4vnd-amd64-x",
        "nonsense",
        "Win32",
        "all-i386",
        "linux-all",
        "linux-source",
        "linux--i386",
        "linux-v_d-i386",
        "linux-I386",
        "linux-i3*6",
        "win32-",
        "mswindows-k4vnd-",
        "i386-",
        "linux-i 386",
        "linux-.",
        "linux-..",
        "linux-+",
        "linux-arm/b",
        "linux-xarm",
        "linux-con",
        "linux-nul.x",
        "mswindows-k4vnd-com1",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        try {
            arch_triplet const arch(text);
            // Reached only if the constructor took the text. ADD_FAILURE does not leave the test,
            // so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const zodu_architecture_exception_invalid& e) {
            // The message quotes the whole text as given, not just the part at fault.
            EXPECT_EQ(std::string(e.what()), std::string("\"") + text + "\" is an invalid architecture.");
            EXPECT_EQ(e.code(), 1011);
        }
    }
}

TEST(ArchTriplet, PatternsAreValuesWithAnAnyPart)
{
    // One any is enough, whether it is the OS, the vendor or the processor. The vendor unknown
    // does not count, so win32 is no pattern although its vendor can act as a wildcard in a match.
    EXPECT_TRUE(arch_triplet("any").is_pattern());
    EXPECT_TRUE(arch_triplet("any-i386").is_pattern());
    EXPECT_TRUE(arch_triplet("mswindows-any").is_pattern());
    EXPECT_TRUE(arch_triplet("mswindows-any-i386").is_pattern());
    EXPECT_FALSE(arch_triplet("win32").is_pattern());
    EXPECT_FALSE(arch_triplet("all").is_pattern());
    EXPECT_FALSE(arch_triplet("").is_pattern());
}

// A pair of texts and the answer expected whichever side asks. The ignore_vendor flag goes to the
// triplet of a alone.
struct match_row {
    const char* a;
    const char* b;
    bool ignore_vendor;
    bool expected;
};

TEST(ArchTriplet, MatchesInBothDirections)
{
    // Parts are compared after parsing: linux-i686 and i386 both become linux, unknown, i386 and
    // match. By the same rule source (all, all, source) differs from all (all, all, all) in its
    // processor.
    const std::vector<match_row> rows = {
        // Neither a pattern: one "unknown" vendor is a wildcard.
        {"win32", "mswindows-k4vnd-i386", false, true},
        {"win32", "win64", false, false},
        {"mswindows-k4vnd-i386", "mswindows-other-i386", false, false},
        {"mswindows-k4vnd-i386", "mswindows-other-i386", true, true},
        {"linux-i686", "i386", false, true},
        {"linux-i386", "win32", false, false},
        // A pattern against a concrete value.
        {"any-i386", "mswindows-k4vnd-i386", false, true},
        {"any-i386", "linux-i386", false, true},
        {"any-i386", "mswindows-amd64", false, false},
        {"mswindows-any", "win32", false, true},
        {"mswindows-any", "mswindows-k4vnd-amd64", false, true},
        {"mswindows-any", "linux-amd64", false, false},
        {"any-any-amd64", "mswindows-k4vnd-amd64", false, true},
        {"mswindows-any-any", "mswindows-k4vnd-amd64", false, true},
        // The pattern's vendor must be any, unknown or equal; the concrete "unknown" is no wildcard.
        {"any-k4vnd-i386", "win32", false, false},
        {"any-k4vnd-i386", "win32", true, true},
        {"any-k4vnd-i386", "mswindows-k4vnd-i386", false, true},
        {"any-other-i386", "mswindows-k4vnd-i386", false, false},
        // Both patterns: parts compared as they are.
        {"any-i386", "any-amd64", false, false},
        {"any-i386", "any-i386", false, true},
        {"any", "mswindows-any", false, false},
        // The special words.
        {"all", "all", false, true},
        {"all", "any", false, true},
        {"all", "win32", false, false},
        {"all", "linux-amd64", false, false},
        {"source", "all", false, false},
    };
    for (const match_row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b + (row.ignore_vendor ? " ignoring vendor" : ""));
        // The flag is carried by the triplet of a, which is the caller here and the argument on
        // the next line, so setting it on one side must be enough in both directions.
        EXPECT_EQ(arch_triplet(row.a, row.ignore_vendor).matches(arch_triplet(row.b)), row.expected);
        EXPECT_EQ(arch_triplet(row.b).matches(arch_triplet(row.a, row.ignore_vendor)), row.expected);
    }
}

TEST(ArchPatternMatches, AnyTargetAndEqualTextsNeedNoParse)
{
    // The text nonsense throws when it is parsed, so a true result shows that an all-any target is
    // answered first.
    EXPECT_TRUE(arch_pattern_matches("nonsense", "any", false));
    EXPECT_TRUE(arch_pattern_matches("nonsense", "any-any", false));
    EXPECT_TRUE(arch_pattern_matches("nonsense", "any-any-any", false));
    EXPECT_TRUE(arch_pattern_matches("Bad-Text", "Bad-Text", false));
}

TEST(ArchPatternMatches, ParsesBothTextsAndMatches)
{
    // The pattern comes first and the target second. Here win64 becomes mswindows, unknown, amd64,
    // and its unknown vendor accepts k4vnd.
    EXPECT_TRUE(arch_pattern_matches("win64", "mswindows-k4vnd-amd64", false));
    EXPECT_TRUE(arch_pattern_matches("mswindows-any", "mswindows-k4vnd-amd64", false));
    EXPECT_FALSE(arch_pattern_matches("win32", "mswindows-k4vnd-amd64", false));
    // A pattern that asks for k4vnd is not met by the unknown vendor of win64, unless vendors are
    // ignored as on the next line.
    EXPECT_FALSE(arch_pattern_matches("any-k4vnd-amd64", "win64", false));
    EXPECT_TRUE(arch_pattern_matches("any-k4vnd-amd64", "win64", true));
    EXPECT_FALSE(arch_pattern_matches("mswindows-other-amd64", "mswindows-k4vnd-amd64", false));
    EXPECT_TRUE(arch_pattern_matches("mswindows-other-amd64", "mswindows-k4vnd-amd64", true));
}

TEST(ArchPatternMatches, NamesTheFirstInvalidText)
{
    // Both texts are bad, so the one named in the message tells that the pattern is parsed before
    // the target.
    try {
        arch_pattern_matches("bad1", "bad2", false);
        ADD_FAILURE() << "accepted";
    } catch (const zodu_architecture_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "\"bad1\" is an invalid architecture.");
    }
    try {
        arch_pattern_matches("win32", "bad2", false);
        ADD_FAILURE() << "accepted";
    } catch (const zodu_architecture_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "\"bad2\" is an invalid architecture.");
    }
}

TEST(ArchitectureTables, HoldTheirRowsInOrder)
{
    // Order matters as well as size: subspan(2) below skips rows by position, so all and any have
    // to stay the first two.
    auto const abbreviations = zodu_architecture::abbreviation_table();
    // ASSERT ends the test on a wrong size, before front() and back() could touch an empty table.
    ASSERT_EQ(abbreviations.size(), 17u);
    EXPECT_STREQ(abbreviations.front().abbreviation, "all");
    EXPECT_STREQ(abbreviations.back().abbreviation, "freebsd64");
    auto const oses = zodu_architecture::os_table();
    ASSERT_EQ(oses.size(), 13u);
    EXPECT_STREQ(oses.front(), "any");
    EXPECT_STREQ(oses.back(), "uclinux");
    auto const processors = zodu_architecture::processor_table();
    ASSERT_EQ(processors.size(), 24u);
    // Every abbreviation but all and any names a table OS and processor.
    for (const auto& row : abbreviations.subspan(2)) {
        SCOPED_TRACE(row.abbreviation);
        arch_triplet const arch(row.abbreviation);
        EXPECT_EQ(arch.os(), row.os);
        EXPECT_EQ(arch.processor(), row.processor);
    }
    // Every processor row parses to itself.
    for (const auto& row : processors) {
        SCOPED_TRACE(row.name);
        // Fails if the name of one row is taken for an alias of another, for instance if armeb
        // came back as arm.
        EXPECT_EQ(arch_triplet(std::string("linux-") + row.name).processor(), row.name);
    }
    EXPECT_EQ(zodu_architecture::unknown_vendor(), "unknown");
}

} // namespace
