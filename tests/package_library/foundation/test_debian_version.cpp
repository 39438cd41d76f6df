/*
 * Checks how Debian version texts are parsed, validated and ordered, along with the C-style
 * handles around them and the library's identity strings. One table of pairs serves two tests: the
 * library's own order, and the order the host's dpkg gives, which differs on purpose in some rows.
 * Generated versions and versions from the machine's package lists then show that the order is
 * consistent as a whole. Tests that compare go through parse_ok, so a text that fails to parse is
 * reported with its text.
 */
#include "package_library/foundation/debian_version.h"
#include "package_library/foundation/library_identity.h"

#include "tests/support/child_process.h"
#include "tests/support/debian_list_versions.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using namespace debian_version;

// A parse error is recorded as a failure but does not stop the test; the caller still gets the
// returned value.
parsed_version parse_ok(const std::string& text)
{
    std::string error;
    parsed_version v = parse_version_string(text, error);
    EXPECT_EQ(error, "") << text;
    return v;
}

int order(const std::string& left, const std::string& right)
{
    return compare_versions(parse_ok(left), parse_ok(right));
}

// Lies outside -1 to 1, so it cannot be taken for an order. Rows that carry it are left out of the
// dpkg script.
constexpr int not_valid_for_dpkg = 2;

// order is what compare_versions must return and dpkg_order what dpkg says for the same pair.
// Where the rules differ, both are written down: "1.0" and "1.0.0" are equal here but -1 for dpkg.
struct order_row {
    const char* left;
    const char* right;
    int order;
    int dpkg_order;
};

// Some rules the rows pin down: leading zeros do not count ("1.01" equals "1.1"), nor does a zero
// part before "~" ("1.0~rc1" equals "1.0.0~rc1"), letters compare without case ("1.0a" equals
// "1.0A"), and a semicolon ends an epoch like a colon. A change to the comparison should be
// matched by a row here, with the dpkg column taken from dpkg itself.
const order_row order_rows[] = {
    {"1.0", "1.0", 0, 0},
    {"1.0", "1.1", -1, -1},
    {"1.9", "1.10", -1, -1},
    {"1.01", "1.1", 0, 0},
    {"1.0", "1.0.0", 0, -1},
    {"1.0", "1.0.", 0, -1},
    {"1.0.0", "1.0.", 0, 0},
    {"1.0", "1.0.1", -1, -1},
    {"1.0", "0:1.0", 0, 0},
    {"1.0~rc1", "1.0", -1, -1},
    {"1.0~", "1.0", -1, -1},
    {"1.0~~", "1.0~", -1, -1},
    {"1.0~rc1", "1.0~rc2", -1, -1},
    {"1.0~rc1", "1.0.0~rc1", 0, -1},
    {"1.0~rc1", "1.0~rc1.0", 0, -1},
    {"1.0a", "1.0", 1, 1},
    {"1.0a", "1.0+", -1, -1},
    {"1.0+", "1.0.", 1, -1},
    {"1.0a", "1.0b", -1, -1},
    {"1.0.a", "1.0.0", 1, 1},
    {"1.0-1", "1.0-2", -1, -1},
    {"1.0-9", "1.0-10", -1, -1},
    {"1.0-1", "1.0", 1, 1},
    {"1.0", "1.0-0", 0, 0},
    {"1.0-1.0", "1.0-1", 0, 1},
    {"1.0-1~bpo1", "1.0-1", -1, -1},
    {"1.0-a", "1.0-b", -1, -1},
    {"1.0-rc-1", "1.0-1", 1, 1},
    {"1.0-9", "1.1-1", -1, -1},
    {"2:0.1", "1:9.9", 1, 1},
    {"1:1.0", "2.0", 1, 1},
    {"10:1", "9:1", 1, 1},
    {"1.0", "1.0A", -1, -1},
    {"1.0a", "1.0A", 0, 1},
    {"1;2.0", "1:2.0", 0, not_valid_for_dpkg},
    {"1:2:3", "1:2:4", -1, -1},
    {"1:2:3", "1:2.3", 1, 1},
    {"2147483647", "2147483646", 1, 1},
    // Digit runs of any length, by value.
    {"2.0+20221221182632-1", "2.0+20221221182631-1", 1, 1},
    {"0~git20070120091816+4229ecc-2", "0~git20101011-3.1", 1, 1},
    {"3.1.20230209161050-1", "3.1.20230209161050-1", 0, 0},
    {"1.99999999999999999999999", "1.100000000000000000000000", -1, -1},
    {"1.000000000000000000000000001", "1.1", 0, 0},
    {"1.2147483648", "1.2147483647", 1, 1},
    {"1.0-4294967296", "1.0-4294967297", -1, -1},
    // Parts that count as nothing are dropped at the end and before "~", so the order is total.
    {"1", "1.", 0, -1},
    {"1", "1a", -1, -1},
    {"1.", "1a", -1, 1},
    {"1", "1.~", -1, -1},
    {"1.0", "1.~", -1, 1},
    {"1.0~", "1", -1, 1},
    {"1.0~", "1a", -1, 1},
    {"1.0.0~rc1", "1.0+dfsg", -1, 1},
    {"2.72+dfsg-1", "2.72.0", 1, -1},
    {"1.0+dfsg", "1.0.1", -1, -1},
    {"5a0.0~", "5a0+", -1, 1},
    {"1-1", "1-.0~", 1, -1},
};

TEST(DebianVersionOrder, TableBothWays)
{
    for (const auto& r : order_rows) {
        EXPECT_EQ(order(r.left, r.right), r.order) << r.left << " vs " << r.right;
        // The swapped pair must give the negated result, so rows with 0 have to be equal in both
        // directions.
        EXPECT_EQ(order(r.right, r.left), -r.order) << r.right << " vs " << r.left;
    }
}

TEST(DebianVersionOrder, TableAgainstHostDpkg)
{
    std::ostringstream script;
    // dpkg answers only through its exit status, so the function asks for "lt", then "eq", and
    // prints -1, 0 or 1. All rows go into one script, which starts the host shell once.
    script << "cmp() { if dpkg --compare-versions \"$1\" lt \"$2\"; then echo -1;"
              " elif dpkg --compare-versions \"$1\" eq \"$2\"; then echo 0; else echo 1; fi; }\n";
    // The output carries no labels and is matched by position, two lines for each row, so this
    // list must hold exactly the rows written to the script, in the same order.
    std::vector<const order_row*> asked;
    for (const auto& r : order_rows) {
        if (r.dpkg_order != not_valid_for_dpkg) {
            // The single quotes keep the shell from acting on characters such as "~"; a row
            // containing a single quote would break the script.
            script << "cmp '" << r.left << "' '" << r.right << "'\n";
            script << "cmp '" << r.right << "' '" << r.left << "'\n";
            asked.push_back(&r);
        }
    }
    const auto result = test_support::run_host_shell(script.str());
    ASSERT_EQ(result.exit_code, 0) << result.output;
    std::istringstream lines(result.output);
    for (const order_row* r : asked) {
        // 99 is no order, so if the output ends early the values stay there and the row fails.
        int forward = 99;
        int backward = 99;
        lines >> forward >> backward;
        EXPECT_EQ(forward, r->dpkg_order) << r->left << " vs " << r->right;
        EXPECT_EQ(backward, -r->dpkg_order) << r->right << " vs " << r->left;
    }
}

// Checks antisymmetry on every pair and transitivity on every triple of versions.
void expect_total_order(const std::vector<std::string>& texts)
{
    std::vector<parsed_version> versions;
    for (const std::string& text : texts) {
        versions.push_back(parse_ok(text));
    }
    const std::size_t n = versions.size();
    // Results are stored with the pair i, j at i * n + j, so the triple loop only looks up
    // numbers. With 300 versions that is 90,000 comparisons for 27 million triples. The name hides
    // the function order inside this function.
    std::vector<int> order(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            order[i * n + j] = compare_versions(versions[i], versions[j]);
        }
    }
    // Counted over both checks; the loops end after five, as one wrong rule can break thousands of
    // triples.
    int failures = 0;
    for (std::size_t i = 0; i < n && failures < 5; ++i) {
        for (std::size_t j = 0; j < n && failures < 5; ++j) {
            // With i equal to j this also demands that a version equals itself, as only 0 is its
            // own negation.
            if (order[i * n + j] != -order[j * n + i]) {
                ADD_FAILURE() << "not antisymmetric: " << texts[i] << " vs " << texts[j];
                ++failures;
            }
            for (std::size_t k = 0; k < n && failures < 5; ++k) {
                const int ij = order[i * n + j];
                const int jk = order[j * n + k];
                const int ik = order[i * n + k];
                // If i <= j and j <= k, then i <= k must hold, and two equalities must give a
                // third. A triple of -1, 0 and 0 passes here but is caught as i, k, j, where two
                // zeros meet a -1.
                if (ij <= 0 && jk <= 0 && (ik > 0 || (ij == 0 && jk == 0 && ik != 0))) {
                    ADD_FAILURE() << "not transitive: " << texts[i] << " " << ij << " " << texts[j] << " " << jk << " "
                                  << texts[k] << " but " << ik;
                    ++failures;
                }
            }
        }
    }
}

TEST(DebianVersionOrder, TotalOnGeneratedVersions)
{
    // Short versions over the characters whose parts count as nothing, "~", a letter and "+".
    const char alphabet[] = "01.~a+";
    // The fixed seed gives the same versions on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Hand-picked versions from the table come first, so they are compared with all the generated
    // ones.
    std::vector<std::string> texts = {"1", "1.", "1.0", "1a", "1.~", "1.0~", "1.0.0~rc1", "1.0+dfsg", "1-1", "1-.0~"};
    while (texts.size() < 300) {
        std::string text = "1";
        const std::size_t length = random() % 6;
        for (std::size_t i = 0; i < length; ++i) {
            // The array also holds a terminating zero as its seventh element; the remainder by 6
            // keeps it out of the text.
            text += alphabet[random() % 6];
        }
        if (random() % 4 == 0) {
            text += "-";
            text += alphabet[random() % 6];
            text += alphabet[random() % 6];
        }
        // parse_ok would report an invalid text as a failure, so only valid ones join the list.
        if (validate_version_text(text.c_str(), nullptr, 0) == 1) {
            texts.push_back(text);
        }
    }
    expect_total_order(texts);
}

TEST(DebianVersionOrder, TotalOnVersionsOfTheMachinesLists)
{
    const std::vector<std::string> all = test_support::debian_list_versions();
    if (all.empty()) {
        GTEST_SKIP() << "no package list under /var/lib/apt/lists";
    }
    std::mt19937 random(13);
    std::vector<std::string> sample;
    for (int i = 0; i < 300; ++i) {
        // Draws with repetition, so a short list works too. The sample stays at 300 because the
        // check grows with the cube of its size.
        sample.push_back(all[random() % all.size()]);
    }
    expect_total_order(sample);
}

TEST(DebianVersionParse, EveryVersionOfTheMachinesListsParses)
{
    const std::vector<std::string> versions = test_support::debian_list_versions();
    if (versions.empty()) {
        GTEST_SKIP() << "no package list under /var/lib/apt/lists";
    }
    int refused = 0;
    for (const std::string& text : versions) {
        char error[128] = {};
        if (validate_version_text(text.c_str(), error, sizeof error) != 1) {
            ADD_FAILURE() << text << ": " << error;
            // Stops after 20 refusals to keep the output readable.
            if (++refused == 20) {
                break;
            }
        }
    }
    std::cout << versions.size() << " distinct versions\n";
    // A list that yields only a few versions fails here instead of passing with little checked.
    EXPECT_GT(versions.size(), 1000u);
}

// Text and number parts alternate, starting with a text that may be empty. Here the upstream is
// "", 1, ".", 20, "a~b" and the revision is "x", 2. A text part has -1 as its number.
TEST(DebianVersionParse, Parts)
{
    const parsed_version v = parse_ok("3:1.20a~b-x2");
    EXPECT_EQ(v.f_epoch, 3);
    ASSERT_EQ(v.upstream().size(), 5u);
    EXPECT_EQ(v.text_of(v.upstream()[0]), "");
    EXPECT_EQ(v.upstream()[0].f_number, -1);
    EXPECT_EQ(v.upstream()[1].f_number, 1);
    EXPECT_EQ(v.text_of(v.upstream()[1]), "1");
    EXPECT_EQ(v.text_of(v.upstream()[2]), ".");
    EXPECT_EQ(v.upstream()[3].f_number, 20);
    EXPECT_EQ(v.text_of(v.upstream()[4]), "a~b");
    ASSERT_EQ(v.revision().size(), 2u);
    EXPECT_EQ(v.text_of(v.revision()[0]), "x");
    EXPECT_EQ(v.revision()[1].f_number, 2);

    const parsed_version semicolon = parse_ok("1;2.0");
    EXPECT_EQ(semicolon.f_epoch, 1);
    EXPECT_EQ(semicolon.upstream().size(), 4u);

    // Only the first colon ends the epoch; the second stays in the upstream as a text part.
    const parsed_version colons = parse_ok("1:2:3");
    EXPECT_EQ(colons.f_epoch, 1);
    ASSERT_EQ(colons.upstream().size(), 4u);
    EXPECT_EQ(colons.text_of(colons.upstream()[2]), ":");

    // The last dash starts the revision, so the earlier one belongs to the text part "-rc".
    const parsed_version dashes = parse_ok("1.0-rc-1");
    EXPECT_EQ(dashes.upstream().size(), 5u);
    EXPECT_EQ(dashes.text_of(dashes.upstream()[4]), "-rc");
    EXPECT_EQ(dashes.revision().size(), 2u);

    EXPECT_EQ(parse_ok("2147483647:1").f_epoch, 2147483647);
    EXPECT_EQ(parse_ok("1.2147483647").upstream()[3].f_number, 2147483647);

    // A digit run keeps its digits without leading zeros; its number saturates.
    const parsed_version long_run = parse_ok("1.000020221221182632-0");
    // The number is capped at the largest 32-bit int, so long runs can be told apart only by these
    // digits.
    EXPECT_EQ(long_run.text_of(long_run.upstream()[3]), "20221221182632");
    EXPECT_EQ(long_run.upstream()[3].f_number, 2147483647);
    // A zero consists of leading zeros alone, so its text is empty and only the number 0 marks it.
    EXPECT_EQ(long_run.text_of(long_run.revision()[1]), "");
    EXPECT_EQ(long_run.revision()[1].f_number, 0);

    // Many parts and long texts are kept on the heap; copies keep them.
    std::string many = "1";
    // Each round adds one text and one number part: with the leading "" and 1 that makes 2 + 80 =
    // 82, and the last number is 39.
    for (int i = 0; i < 40; ++i) {
        many += ".longer-text" + std::to_string(i);
    }
    const parsed_version big = parse_ok(many + "-1");
    // Starts out small, so the assignment has to replace a short version with one that has many
    // parts.
    parsed_version copy = parse_ok("1");
    copy = big;
    const parsed_version small = parse_ok("1.0");
    const parsed_version small_copy(small);
    ASSERT_EQ(copy.upstream().size(), 82u);
    EXPECT_EQ(copy.text_of(copy.upstream()[81]), "39");
    EXPECT_EQ(copy.text_of(copy.upstream()[80]), ".longer-text");
    EXPECT_EQ(compare_versions(copy, big), 0);
    EXPECT_EQ(compare_versions(small_copy, copy), -1);
    EXPECT_EQ(small_copy.text_of(small_copy.upstream()[2]), ".");
}

TEST(DebianVersionParse, Failures)
{
    // Some neighbouring rows mark a limit. A colon is allowed in the upstream after an epoch but
    // not in a revision. The epoch 2147483648 is one above the largest accepted in Parts, and
    // 4294967296 would wrap to 0 in 32 bits, so it must be refused and not read as no epoch.
    const std::pair<const char*, const char*> rows[] = {
        {"", "invalid version, digit expected as first character"},
        {"A.1", "invalid version, digit expected as first character"},
        {"1:", "invalid version, digit expected as first character"},
        {"-1", "invalid version, digit expected as first character"},
        {"1_0", "invalid character in version"},
        {"1.0 ", "invalid character in version"},
        {"1.0-", "empty revision"},
        {":1.0", "empty epoch"},
        {"x:1.0", "non-decimal epoch"},
        {"1x:1.0", "non-decimal epoch"},
        {"1.0-1_2", "invalid character in revision"},
        {"1.0-1=2", "invalid character in revision"},
        {"1:2.0-a:b", "invalid character in revision"},
        {"1:2.0-a;b", "invalid character in revision"},
        {"1.0\xc3\xa9", "invalid character in version"},
        {"1.0-\xff", "invalid character in revision"},
        {"4294967296:1.0", "invalid decimal epoch"},
        {"2147483648:1.0", "invalid decimal epoch"},
        {"5000000000:1.0", "invalid decimal epoch"},
    };
    for (const auto& [text, message] : rows) {
        std::string error;
        parse_version_string(text, error);
        EXPECT_EQ(error, message) << text;
    }
}

// The caller owns each handle and gives it back through version_handle_free, which also accepts
// null.
TEST(DebianVersionHandle, CreateCompareFree)
{
    parsed_version* a = version_handle_from_text("1.0-1", nullptr, 0);
    parsed_version* b = version_handle_from_text("1:0.1", nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(version_handle_compare(a, b), -1);
    EXPECT_EQ(version_handle_compare(b, a), 1);
    EXPECT_EQ(version_handle_compare(a, a), 0);
    // -1 is also the normal answer for "less", so only errno tells a null handle apart. It is
    // cleared first because successful calls do not reset it.
    errno = 0;
    EXPECT_EQ(version_handle_compare(a, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(version_handle_compare(nullptr, b), -1);
    EXPECT_EQ(errno, EINVAL);
    version_handle_free(a);
    version_handle_free(b);
    version_handle_free(nullptr);
}

TEST(DebianVersionHandle, MessagesCopiedAndCut)
{
    char buffer[64];
    // Filled with a letter, so the comparison holds only if the call writes the terminating zero
    // itself.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(version_handle_from_text(":1", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "empty epoch");

    char small[6];
    std::memset(small, 'z', sizeof small);
    // "empty revision" is cut to five characters, which leaves the sixth byte for the terminating
    // zero.
    EXPECT_EQ(validate_version_text("1.0-", small, sizeof small), 0);
    EXPECT_STREQ(small, "empty");

    // With a size of 0 nothing may be written, not even a terminator. The next call pairs a null
    // buffer with a size above 0.
    char untouched[4] = {'q', 'q', 'q', '\0'};
    EXPECT_EQ(validate_version_text("x:1", untouched, 0), 0);
    EXPECT_STREQ(untouched, "qqq");
    EXPECT_EQ(version_handle_from_text("x:1", nullptr, 10), nullptr);

    std::memset(buffer, 'z', sizeof buffer);
    buffer[0] = '\0';
    EXPECT_EQ(validate_version_text("1:2.0~rc1-3", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
}

// The view is checked whole and nothing past it: a version inside a longer text, as a dependency holds one.
TEST(DebianVersionHandle, ErrorOfAView)
{
    const std::string text = "pkg (>= 1:2.0~rc1-3) | other";
    // Offset 8 is the "1" of the epoch, and 11 characters take in exactly "1:2.0~rc1-3". One fewer
    // ends at the dash and leaves the revision empty; one more takes in the closing bracket.
    EXPECT_EQ(version_text_error(std::string_view(text).substr(8, 11)), nullptr);
    EXPECT_STREQ(version_text_error(std::string_view(text).substr(8, 10)), "empty revision");
    EXPECT_STREQ(version_text_error(std::string_view(text).substr(8, 12)), "invalid character in revision");
    // A zero byte inside the view counts as a character and does not end the text.
    EXPECT_STREQ(version_text_error(std::string_view("1.0\0x", 5)), "invalid character in version");
    EXPECT_STREQ(version_text_error(std::string_view()), "invalid version, digit expected as first character");
}

// The architecture is the system and processor texts joined by a dash, so these three have to
// change together. A new library version needs its text changed here too.
TEST(LibraryIdentity, Texts)
{
    EXPECT_STREQ(library_identity::build_architecture(), "mswindows-amd64");
    EXPECT_STREQ(library_identity::build_os(), "mswindows");
    EXPECT_STREQ(library_identity::build_processor(), "amd64");
    EXPECT_STREQ(library_identity::build_triplet(), "mswindows-k4vnd-amd64");
    EXPECT_STREQ(library_identity::library_version_string(), "0.9.4");
}

} // namespace
