/*
 * Checks date parsing and printing, URI validation, md5sums loading and version comparison against
 * fixed tables and two independent references. One reference is a brute-force prefix search over
 * the strict date parser, the other the host's date command. Printed dates are fed back through
 * the parser, so the two directions check each other. The time zone test starts itself again in a
 * child process. Failure cases also check what is left behind: an untouched output value or the
 * map entries loaded so far.
 */
#include "package_library/foundation/zodu_util.h"

#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/rfc2822_date.h"
#include "tests/support/child_process.h"

namespace {

using zodu_util::format_rfc2822_time;

TEST(Rfc2822Date, ParsesWithTheZoneApplied)
{
    // The offset is subtracted from the clock time to reach UTC: 01:00:00 +0100 and 05:30:00
    // +05:30 on 2 January are both midnight UTC, and 19:00:00 -0500 on 1 January is five hours
    // later, the same midnight, 86400. The last row gives -1, so a negative result is a valid time
    // and failure has to be read from the return value.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"Fri, 02 Jan 1970 00:00:00 +0000", 86400},
        {"Fri, 02 Jan 1970 01:00:00 +0100", 86400},
        {"Thu, 01 Jan 1970 19:00:00 -0500", 86400},
        {"Fri, 02 Jan 1970 05:30:00 +05:30", 86400},
        {"Tue, 15 Dec 2026 20:05:09 GMT", 1797365109},
        {"tue, 15 DEC 2026 20:05:09 UTC", 1797365109},
        {"Tuesday, 15 December 2026 20:05:09 Z", 1797365109},
        {"Thu, 29 Feb 2024 12:00:00 +0000", 1709208000},
        {"Wed, 31 Dec 1969 23:59:59 +0000", -1},
    };
    for (const auto& [text, seconds] : cases) {
        // No row expects 7, so a parse that returns true without storing a result fails the
        // comparison.
        std::int64_t parsed = 7;
        EXPECT_TRUE(rfc2822_date::parse_rfc2822_date(text, parsed)) << text;
        EXPECT_EQ(parsed, seconds) << text;
    }
    // Texts the strict parser must refuse: empty, no weekday, no zone, day 32, an unknown month,
    // hour 24, a zone name other than GMT, UTC or Z, and text after the zone.
    for (const char* bad :
         {"", "15 Dec 2026 20:05:09 GMT", "Tue, 15 Dec 2026 20:05:09", "Tue, 32 Dec 2026 20:05:09 GMT",
          "Tue, 15 Dez 2026 20:05:09 GMT", "Tue, 15 Dec 2026 24:05:09 GMT", "Tue, 15 Dec 2026 20:05:09 EST",
          "Tue, 15 Dec 2026 20:05:09 GMT junk"}) {
        std::int64_t parsed = 7;
        EXPECT_FALSE(rfc2822_date::parse_rfc2822_date(bad, parsed)) << bad;
        // A refused text leaves the caller's value as it was.
        EXPECT_EQ(parsed, 7) << bad;
    }
}

// Whether some prefix of text is a whole date: what strptime() accepts, read the slow way.
bool some_prefix_parses(const std::string& text)
{
    std::int64_t seconds = 0;
    // Goes from the longest prefix down and stops before length zero, so empty text gives false
    // without a call to the parser.
    for (std::size_t length = text.size(); length > 0; --length) {
        if (rfc2822_date::parse_rfc2822_date(text.substr(0, length), seconds)) {
            return true;
        }
    }
    return false;
}

TEST(Rfc2822Date, LeadingDateIgnoresWhatFollowsTheZone)
{
    std::int64_t parsed = 7;
    EXPECT_TRUE(rfc2822_date::parse_leading_rfc2822_date("Fri, 02 Jan 1970 01:00:00 +0100 (CET) junk", parsed));
    EXPECT_EQ(parsed, 86400);
    // With 99 refused as minutes, the zone is +01 alone: one hour off 01:00:00 gives 86400 again.
    EXPECT_TRUE(rfc2822_date::parse_leading_rfc2822_date("Fri, 02 Jan 1970 01:00:00 +0199", parsed));
    EXPECT_EQ(parsed, 86400) << "minutes beyond 59 are text after the zone";
    // Every date of the table, cut and extended in every way, against the prefix rule.
    const std::vector<std::string> dates = {"Fri, 02 Jan 1970 05:30:00 +05:30",     "Tue, 15 Dec 2026 20:05:09 UTC",
                                            "Tuesday, 15 December 2026 20:05:09 Z", "Thu, 01 Jan 1970 19:00:00 -0500",
                                            "Mon, 1 Jan 2024 1:2:3 +01:99",         "Mon, 01 Jan 2024 10:00:00 +2400"};
    const std::vector<std::string> tails = {"", " ", "x", "0", "9", ":", ":7", "59", "60", "C", " GMT", "+0000"};
    int checked = 0;
    for (const std::string& date : dates) {
        for (std::size_t length = 0; length <= date.size(); ++length) {
            for (const std::string& tail : tails) {
                // A tail can also complete a cut date: the first date cut after 05:30:00 and
                // followed by " GMT" is whole again. Just the yes or no answers are compared, not
                // the seconds.
                const std::string text = date.substr(0, length) + tail;
                std::int64_t seconds = 0;
                EXPECT_EQ(rfc2822_date::parse_leading_rfc2822_date(text, seconds), some_prefix_parses(text)) << text;
                ++checked;
            }
        }
    }
    // The six dates have 193 cuts in all, and twelve tails make 2316 texts. The bound catches
    // loops that ran over too little.
    EXPECT_GT(checked, 1000);
}

TEST(FormatRfc2822Time, MatchesTheHostDateCommand)
{
    // Zero is left out because format_rfc2822_time() takes it as the current time. A negative time
    // and a leap day are included.
    const std::vector<std::int64_t> times = {86400,  1,         951782400 /* 2000-02-29 */, 1797365109, 4102444800,
                                             -86400, 1234567890};
    for (std::int64_t t : times) {
        // LC_ALL=C keeps the day and month names English, -u selects UTC and -R the mail date
        // format. The command ends its output with a newline, which is added to the text before
        // comparing.
        const auto oracle = test_support::run_host_shell("LC_ALL=C date -u -R -d @" + std::to_string(t));
        ASSERT_EQ(oracle.exit_code, 0) << oracle.output;
        const std::string text = format_rfc2822_time(t);
        EXPECT_EQ(text + "\n", oracle.output) << t;
        std::int64_t back = 0;
        EXPECT_TRUE(rfc2822_date::parse_rfc2822_date(text, back)) << text;
        EXPECT_EQ(back, t);
    }
    // A fixed text, so one result is checked without relying on the host command.
    EXPECT_EQ(format_rfc2822_time(86400), "Fri, 02 Jan 1970 00:00:00 +0000");
}

TEST(FormatRfc2822Time, ZeroIsNowAndTheZoneIsIgnored)
{
    // The child started at the end of this test enters here and must return, or it would start a
    // child of its own.
    if (test_support::in_child_test()) {
        // Run again under another time zone: the text stays UTC.
        EXPECT_EQ(format_rfc2822_time(86400), "Fri, 02 Jan 1970 00:00:00 +0000");
        return;
    }
    // Taken before formatting, so the printed time cannot be earlier. The upper bound leaves 60
    // seconds for a slow machine.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::string now = format_rfc2822_time(0);
    // The exact shape is checked apart from the parser, which also accepts full day names and
    // other zone spellings.
    EXPECT_TRUE(std::regex_match(now, std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000")))
        << now;
    std::int64_t parsed = 0;
    ASSERT_TRUE(rfc2822_date::parse_rfc2822_date(now, parsed));
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, before + 60);

    test_support::expect_child_passes("FormatRfc2822Time.ZeroIsNowAndTheZoneIsIgnored", {{"TZ", "EST5EDT"}});
}

// Without a second argument the default schemes apply, which include http and sftp but not gopher.
// A given scheme replaces them instead of adding to them: http is refused when ftp is given.
TEST(ValidateUriText, DefaultAndGivenSchemes)
{
    EXPECT_TRUE(zodu_util::validate_uri_text("http://www.example.com/pool/x.deb"));
    EXPECT_TRUE(zodu_util::validate_uri_text("sftp://files.example.org/x"));
    EXPECT_FALSE(zodu_util::validate_uri_text("gopher://www.example.com/x"));
    EXPECT_TRUE(zodu_util::validate_uri_text("gopher://www.example.com/x", "gopher"));
    EXPECT_FALSE(zodu_util::validate_uri_text("http://www.example.com/x", "ftp"));
    EXPECT_FALSE(zodu_util::validate_uri_text("http://localhost/x"));
    EXPECT_FALSE(zodu_util::validate_uri_text(""));
}

} // namespace

namespace {

// A memory file holding text.
std::unique_ptr<memfile::memory_file> text_file(const std::string& text)
{
    auto file = std::make_unique<memfile::memory_file>();
    file->create(memfile::format_other);
    // Empty text leaves the file as created, with no append of zero bytes.
    if (!text.empty()) {
        file->append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    }
    return file;
}

// 32 hexadecimal digits in both cases. The loader must accept either case and store the sum
// unchanged.
const std::string kSum = "0123456789abcdef0123456789ABCDEF";

TEST(LoadMd5sumsMap, AcceptedLines)
{
    // The entry already present shows that loading adds to the map. The four lines end in a
    // newline, a carriage return with newline, a lone carriage return and nothing. The first and
    // last name the same file, so the later sum, all zeros, replaces kSum.
    std::map<std::string, std::string> map{{"kept", "x"}};
    auto file = text_file(kSum + "  usr/share/doc/a b/c\n" + std::string(32, 'f') + " *bin/tool.exe\r\n" + kSum +
                          "  z\r" + std::string(32, '0') + "  usr/share/doc/a b/c");
    zodu_util::load_md5sums_map(map, *file);
    const std::map<std::string, std::string> expected = {{"kept", "x"},
                                                         {"usr/share/doc/a b/c", std::string(32, '0')},
                                                         {"bin/tool.exe", std::string(32, 'f')},
                                                         {"z", kSum}};
    EXPECT_EQ(map, expected);
}

TEST(LoadMd5sumsMap, BadLinesStopWithTheirMessage)
{
    const std::string too_short = "input line is too short for an md5sums file";
    const std::string separator = "invalid md5sum and filename separator \"  \" or \" *\" expected";
    const std::string space = "filename cannot start/end with a space";
    // The shortest good line is 35 characters: 32 digits, two for the separator and one for the
    // name. A sum followed by " x" has 34 and is reported as too short, although its separator is
    // wrong too, so length is checked first. A tab counts as a space at the start of a name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kSum + "  ", too_short},     {kSum + " x", too_short},      {"\n", too_short},
        {kSum + "\tname", separator}, {kSum + " \tname", separator}, {kSum + "x name", separator},
        {kSum + "  name ", space},    {kSum + "   name", space},     {kSum + " *\tname", space},
    };
    for (const auto& [line, message] : cases) {
        std::map<std::string, std::string> map;
        // The bad line stands between two good ones: "first" must be loaded, and "after" must not,
        // since reading stops at the error.
        auto file = text_file(kSum + "  first\n" + line + "\n" + kSum + "  after\n");
        try {
            zodu_util::load_md5sums_map(map, *file);
            ADD_FAILURE() << "accepted: " << line;
        } catch (const zodu_util::zodu_util_exception_invalid& e) {
            EXPECT_EQ(e.what(), message) << line;
            EXPECT_EQ(e.code(), 1021);
        }
        EXPECT_EQ(map.size(), 1u) << line; // the lines before the bad one are kept
        EXPECT_EQ(map.count("first"), 1u);
    }
}

} // namespace

namespace {

// The result is -1, 0 or 1, and the epoch outweighs the rest: 2:1.0 is above 1:9.9. Invalid text
// throws instead of giving an order, and the message names the side at fault.
TEST(CompareVersionStrings, OrderAndSideOfInvalidText)
{
    EXPECT_EQ(zodu_util::compare_version_strings("1.0", "1.1"), -1);
    EXPECT_EQ(zodu_util::compare_version_strings("2:1.0", "1:9.9"), 1);
    EXPECT_EQ(zodu_util::compare_version_strings("1.0", "1.0"), 0);
    EXPECT_EQ(zodu_util::compare_version_strings("1.0-1", "1.0-2"), -1);
    // In the last row both sides are invalid and the left one is reported, which fixes the order
    // of checking.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"A.1", "1.0", "left hand side version A.1 is invalid (invalid version, digit expected as first character)"},
        {"1.0", "1.0-", "right hand side version 1.0- is invalid (empty revision)"},
        {"x:1", "1.0-", "left hand side version x:1 is invalid (non-decimal epoch)"},
    };
    for (const auto& [left, right, message] : cases) {
        try {
            zodu_util::compare_version_strings(left, right);
            ADD_FAILURE() << left << " vs " << right << " compared";
        } catch (const zodu_util::zodu_util_exception_invalid& e) {
            EXPECT_EQ(e.what(), message);
            EXPECT_EQ(e.code(), 1021);
        }
    }
}

} // namespace
