/*
 * Checks the name, path, quoting and environment helpers with lists of accepted and refused
 * inputs. The rules differ in strictness: a filename segment may hold a colon, a contained member
 * name may not, and a link target is judged together with the place of its link. The cases share
 * no state except the process environment, which the last test changes and clears again. A failing
 * row prints its input, so the lists can grow without separate assertions.
 */
#include "package_library/foundation/name_rules.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using namespace zodu_util;

TEST(NameRules, PackageNames)
{
    for (const char* valid : {"ab", "a-b", "g+x", "lib.x", "tmpx", "con1", "0ad", "libc6"}) {
        EXPECT_TRUE(is_valid_package_name(valid)) << valid;
    }
    // Length, case, punctuation and device names are covered. Punctuation may not end a name or
    // stand next to other punctuation, so "g++" fails where "g+x" passes. A reserved word counts
    // only as the whole part before the first period: "tmp" fails, "tmpx" passes, and "aux.x"
    // fails.
    for (const char* invalid :
         {"", "a", "-ab", "ab-", "g++", "a-.b", "a..b", "Ab", "a_b", "tmp", "con", "aux.x", "nul.x.y", ".ab", "a b"}) {
        EXPECT_FALSE(is_valid_package_name(invalid)) << invalid;
    }
}

// MS-Windows opens a device for everything before the first "." (trailing blanks ignored).
TEST(NameRules, ReservedDeviceNames)
{
    for (const char* reserved :
         {"con", "CON", "COM1.txt", "nul.tar", "con.tar.gz", "NUL.txt", "lpt9", "Aux.a.b", "con .txt", "prn  ", "com5.",
          "CONIN$", "conout$.txt", "COM\xC2\xB9", "lpt\xC2\xB3.log"}) {
        EXPECT_TRUE(is_reserved_device_name(reserved)) << reserved;
    }
    // Only the digits 1 to 9 make a port name, with the superscript forms C2 B9 and C2 B3 counted
    // as digits too. C2 B4 is an accent and not a digit, and a further character after the digit,
    // as in "com10", makes the name ordinary. A leading blank does as well, unlike a trailing one.
    for (const char* ordinary : {"", "com10", "com0", "lpt", "console", ".con", "xcon", " con", "c on", "nul-x.txt",
                                 "conin", "com\xC2\xB4", "com\xC2\xB9x"}) {
        EXPECT_FALSE(is_reserved_device_name(ordinary)) << ordinary;
    }
}

TEST(NameRules, FilenameSegments)
{
    // The empty segment is valid, and so are ":" and "*?"; a caller that needs a name the file
    // system accepts must check more than this. White space is refused only at the ends, so "a b"
    // passes.
    for (const char* valid : {"", "a", "a b", "x.deb", "a:b", "*?", "\xC3\xA9t\xC3\xA9"}) {
        EXPECT_TRUE(is_valid_filename_segment(valid)) << valid;
    }
    for (const char* invalid :
         {"a\"b", "a/b", "a<b", "a>b", "a\\b", "a|b", " a", "a ", "\ta", "a\r", "a\n", "\v", "a\f"}) {
        EXPECT_FALSE(is_valid_filename_segment(invalid)) << invalid;
    }
}

TEST(NameRules, PlainRelativePaths)
{
    for (const char* plain : {"a", "a.b", "..a", "sub/x.ctrl", "a/b/c"}) {
        EXPECT_TRUE(is_plain_relative_path(plain)) << plain;
    }
    // A "." or ".." segment is refused wherever it stands, even where the path as a whole would
    // stay inside, while "..a" above is an ordinary name. Empty segments, backslashes and drive
    // letters are refused too.
    for (const char* climbing :
         {"", ".", "..", "../x", "a/../../x", "a/./x", "/x", "a//x", "a/", "a\\b", "c:x", "c:/x"}) {
        EXPECT_FALSE(is_plain_relative_path(climbing)) << climbing;
    }
}

// Archive member names from the hostile table of the unpack: each would write outside the folder
// (or onto a device, a stream, a stripped name, the user's folder).
TEST(NameRules, ContainedMemberNames)
{
    // One leading "./" is accepted, as archives commonly write it, but a second one or a later "."
    // segment is not. A backslash separates segments just like a slash, and "~" is refused only as
    // a whole first segment, so "a~/x" passes.
    for (const char* inside : {"./", ".", "x", "./x", "./usr/share/", "a/b\\c", "..a/x", "a~/x", "./a.b/c d"}) {
        EXPECT_TRUE(is_contained_member_name(inside)) << inside;
    }
    for (const char* outside : {"",       "../x",     "./../x",        "a/../../x", "a\\..\\x",
                                "/x",     "\\x",      "C:\\x",         "c:x",       "\\\\host\\share\\x",
                                "con",    "./CONIN$", "a/COM\xC2\xB9", "a:stream",  "dir./x",
                                "dir /x", "~/x",      "./~/x",         "~",         "a//x",
                                "././x",  "a/./x"}) {
        EXPECT_FALSE(is_contained_member_name(outside)) << outside;
    }
}

TEST(NameRules, ContainedLinkTargets)
{
    // The target is resolved from the folder of the link: "../../x" from "./a/b/link" climbs from
    // a/b to the root and stays inside.
    const std::pair<const char*, const char*> inside[] = {
        {"./a/link", "x"}, {"./a/link", "../x"}, {"./a/b/link", "../../x"}, {"link", "./x/./y"}};
    for (const auto& [member, target] : inside) {
        EXPECT_TRUE(is_contained_link_target(member, target)) << member << " -> " << target;
    }
    // The depth is followed step by step: from folder a, "x/../../../y" goes down to a/x, then up
    // to a, to the root and above it. The last row fails because of the member name, although its
    // target is harmless.
    const std::pair<const char*, const char*> outside[] = {
        {"./link", "../x"},   {"./a/link", "../../etc"}, {"./a/link", "/etc"}, {"./a/link", "\\etc"},
        {"./a/link", "C:/x"}, {"./a/link", "~/x"},       {"./a/link", ""},     {"./a/link", "x/../../../y"},
        {"./a/link", "nul"},  {"../link", "x"}};
    for (const auto& [member, target] : outside) {
        EXPECT_FALSE(is_contained_link_target(member, target)) << member << " -> " << target;
    }
}

TEST(NameRules, SemicolonsToColons)
{
    EXPECT_EQ(semicolons_to_colons("1;2.0-3;x"), "1:2.0-3:x");
}

TEST(NameRules, ConsoleQuoting)
{
    // A blank, tab or quote causes quoting, and a quote inside is doubled; other text comes back
    // unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"abc", "abc"},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\"\"b\""},
        {"a\tb", "\"a\tb\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
    };
    for (const auto& [text, quoted] : rows) {
        EXPECT_EQ(quote_for_console(text), quoted) << text;
    }
}

TEST(NameRules, FirstSetEnvironmentVariable)
{
    // Setting an empty value removes the variable on Windows, so both names start out unset
    // whatever the environment held.
    _wputenv_s(L"PARCELRY_NR_A", L"");
    _wputenv_s(L"PARCELRY_NR_B", L"");
    EXPECT_EQ(first_set_environment_variable("PARCELRY_NR_A,,PARCELRY_NR_B", "dflt"), "dflt");
    EXPECT_EQ(first_set_environment_variable("", "dflt"), "dflt");
    EXPECT_EQ(first_set_environment_variable(",,", "dflt"), "dflt");

    // The value is set as wide text and expected back as UTF-8: U+00FC becomes C3 BC. An ANSI read
    // would lose the Japanese characters on many systems.
    _wputenv_s(L"PARCELRY_NR_B", L"C:\\D\u00FCsseldorf\\\u65E5\u672C");
    EXPECT_EQ(first_set_environment_variable("PARCELRY_NR_A,,PARCELRY_NR_B", "dflt"),
              "C:\\D\xC3\xBCsseldorf\\\xE6\x97\xA5\xE6\x9C\xAC");

    _wputenv_s(L"PARCELRY_NR_A", L"first");
    // With both variables set the order of the list decides, and empty names between the commas
    // are skipped.
    EXPECT_EQ(first_set_environment_variable("PARCELRY_NR_A,,PARCELRY_NR_B", "dflt"), "first");
    EXPECT_EQ(first_set_environment_variable(",PARCELRY_NR_B,PARCELRY_NR_A", "dflt"),
              "C:\\D\xC3\xBCsseldorf\\\xE6\x97\xA5\xE6\x9C\xAC");

    std::string value = "untouched";
    EXPECT_TRUE(read_environment_variable("PARCELRY_NR_A", value));
    EXPECT_EQ(value, "first");
    // Clears the process-wide environment for later tests and at the same time prepares the unset
    // case.
    _wputenv_s(L"PARCELRY_NR_A", L"");
    _wputenv_s(L"PARCELRY_NR_B", L"");
    EXPECT_FALSE(read_environment_variable("PARCELRY_NR_A", value));
    EXPECT_FALSE(read_environment_variable("", value));
}

} // namespace
