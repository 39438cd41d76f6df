/*
 * Feeds dependency texts such as "ab (>= 1.0) [i386]" to parse_dependency_list() and checks the
 * entries that come out, then prints entries and parses the result again. Malformed text goes
 * through two paths that must agree: the parser throws, and dependency_list_error() returns the
 * same message, or null for a valid list. An invalid architecture name makes both of them throw
 * another exception type. Relations are plain numbers shared by the parser, the entry constructor
 * and operator_to_string(): 0 for no version, 1 "<<", 2 "<=", 3 "=", 5 ">=" and 6 ">>".
 */
#include "package_library/metadata/dependency_list.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/metadata/architecture.h"

namespace {

using zodu_dependencies::dependency_entry;
using zodu_dependencies::dependency_list;
using zodu_dependencies::operator_to_string;
using zodu_dependencies::parse_dependency_list;
using zodu_dependencies::zodu_dependencies_exception_invalid;

// Keeps the list order, so one comparison checks the number of entries, their names and their
// sequence.
std::vector<std::string> names_of(const dependency_list& list)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.entry_count(); ++i) {
        names.push_back(list.entry_at(i).package_name());
    }
    return names;
}

TEST(DependencyList, SplitsEntriesAtCommas)
{
    // An empty or blank text is a valid list without entries, not an error.
    EXPECT_EQ(parse_dependency_list("").entry_count(), 0);
    EXPECT_EQ(parse_dependency_list(" \t\r\n\v\f").entry_count(), 0);
    // A comma at the end adds no empty entry, whereas a leading or doubled comma is refused as an
    // empty name further down.
    EXPECT_EQ(names_of(parse_dependency_list("ab,")), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(names_of(parse_dependency_list("ab, cd")), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(names_of(parse_dependency_list("\tab\n,\n cd+e.f-g ")), (std::vector<std::string>{"ab", "cd+e.f-g"}));
}

TEST(DependencyList, FlagsAlternatives)
{
    // The flag sits on the entry before the bar. A group of alternatives therefore runs up to and
    // including the first entry without the flag: here ab with cd, then ef with gh.
    dependency_list const list = parse_dependency_list("ab | cd, ef|gh");
    ASSERT_EQ(list.entry_count(), 4);
    EXPECT_TRUE(list.entry_at(0).alternative_follows());
    EXPECT_FALSE(list.entry_at(1).alternative_follows());
    EXPECT_TRUE(list.entry_at(2).alternative_follows());
    EXPECT_FALSE(list.entry_at(3).alternative_follows());

    // A bar at the end is accepted and still sets the flag, so code that follows the flag must
    // check that a next entry exists.
    dependency_list const trailing = parse_dependency_list("ab |");
    ASSERT_EQ(trailing.entry_count(), 1);
    EXPECT_TRUE(trailing.entry_at(0).alternative_follows());
}

// The version stays empty when relation is 0, the code of a bare package name.
struct relation_row {
    const char* value;
    std::int32_t relation;
    const char* version;
};

TEST(DependencyList, ReadsEveryRelation)
{
    // A version without an operator means the same as ">=": "ab (1.0)" and "ab (>= 1.0)" both give
    // code 5. The space before the parenthesis and the one after the operator are optional.
    const std::vector<relation_row> rows = {
        {"ab", 0, ""},
        {"ab (1.0)", 5, "1.0"},
        {"ab (>= 1.0)", 5, "1.0"},
        {"ab (>=1.0)", 5, "1.0"},
        {"ab (>> 1.0)", 6, "1.0"},
        {"ab (<< 2.0)", 1, "2.0"},
        {"ab (<= 2.0)", 2, "2.0"},
        {"ab (= 1:2.0-1)", 3, "1:2.0-1"},
        {"ab(=1.0~rc1+b2)", 3, "1.0~rc1+b2"},
        {"ab ( 1.0 )", 5, "1.0"},
        {"ab (<=\t1.0\t)", 2, "1.0"},
    };
    for (const relation_row& row : rows) {
        SCOPED_TRACE(row.value);
        dependency_list const list = parse_dependency_list(row.value);
        // The count is asserted first because entry_at(0) needs an entry; on failure the test ends
        // here.
        ASSERT_EQ(list.entry_count(), 1);
        EXPECT_EQ(list.entry_at(0).package_name(), "ab");
        EXPECT_EQ(list.entry_at(0).relation(), row.relation);
        EXPECT_EQ(list.entry_at(0).version(), row.version);
    }
}

TEST(DependencyList, ReadsArchitectureLists)
{
    // The "!" is not kept in the stored names. It becomes one flag for the whole list, so "!win32"
    // is stored as "win32" with architectures_negated() true. Spaces and tabs both separate names.
    dependency_list const list =
        parse_dependency_list("ab [i386 amd64], cd (>= 1.0) [ !win32\t!mswindows-any ] | ef [any]");
    ASSERT_EQ(list.entry_count(), 3);
    EXPECT_FALSE(list.entry_at(0).architectures_negated());
    EXPECT_EQ(list.entry_at(0).architectures(), (std::vector<std::string>{"i386", "amd64"}));
    EXPECT_TRUE(list.entry_at(1).architectures_negated());
    EXPECT_EQ(list.entry_at(1).architectures(), (std::vector<std::string>{"win32", "mswindows-any"}));
    EXPECT_EQ(list.entry_at(1).relation(), 5);
    EXPECT_TRUE(list.entry_at(1).alternative_follows());
    EXPECT_EQ(list.entry_at(2).architectures(), (std::vector<std::string>{"any"}));
    // Names are kept as written, not canonical.
    EXPECT_EQ(parse_dependency_list("ab [linux-i686]").entry_at(0).architectures(),
              (std::vector<std::string>{"linux-i686"}));
}

struct error_row {
    const char* value;
    const char* message;
};

const char* const k_not_equal = "'not equal' (!= or <>) as a dependency relationship operator is not acceptable";
// An entry has a single negation flag, which could not describe a list where only some names carry
// "!".
const char* const k_mix = "when specifying architectures using the not (!) operator, either all or none of the "
                          "entries use the not operator, a mix is not acceptable.";
const char* const k_bad_arch_list = "invalid architecture list in control file";
const char* const k_separator = "invalid dependency list, comma (,) or end of list expected";

TEST(DependencyList, RefusesMalformedValuesWithTheirMessage)
{
    // The message shows which step refused the text. "ab)" fails as a name because the parenthesis
    // is taken as part of it, and "a" fails although "ab" is accepted. In "ab ( >= 1.0)" the space
    // after the parenthesis means that no operator is read, so ">=" is refused as a version. The
    // order is fixed too: a version placed after the architecture list gives the separator
    // message.
    const std::vector<error_row> rows = {
        {", ab", "invalid dependency name (empty)"},
        {"ab,,cd", "invalid dependency name (empty)"},
        {"ab | | cd", "invalid dependency name (empty)"},
        {"(>= 1.0)", "invalid dependency name (empty)"},
        {"[i386]", "invalid dependency name (empty)"},
        {"Ab", "a dependency package name is not valid"},
        {"a", "a dependency package name is not valid"},
        {"ab)", "a dependency package name is not valid"},
        {"ab (< 1.0)", "invalid dependency relationship operator ('<' by itself is not accepted by zodu, use '<=' "
                       "instead)"},
        {"ab (<", "invalid dependency relationship operator ('<' by itself is not accepted by zodu, use '<=' "
                  "instead)"},
        {"ab (> 1.0)", "invalid dependency relationship operator ('>' by itself is not accepted by zodu, use '>=' "
                       "instead)"},
        {"ab (!= 1.0)", k_not_equal},
        {"ab (<> 1.0)", k_not_equal},
        {"ab ( >= 1.0)", "invalid dependency version"},
        {"ab (>= )", "invalid dependency version"},
        {"ab ()", "invalid dependency version"},
        {"ab (", "invalid dependency version"},
        {"ab (== 1.0)", "invalid dependency version"},
        {"ab (>= 1.0-)", "invalid dependency version"},
        {"ab (>= 1.0", "invalid dependency version: missing ')'"},
        {"ab (>= 1.0, cd", "invalid dependency version: missing ')'"},
        {"ab (>= 1.0 | cd", "invalid dependency version: missing ')'"},
        {"ab (>= 1.0 x)", "invalid dependency version string"},
        {"ab (>= 1.0]", "invalid dependency version string"},
        {"ab [!i386 amd64]", k_mix},
        {"ab [i386 !amd64]", k_mix},
        {"ab []", k_bad_arch_list},
        {"ab [ ]", k_bad_arch_list},
        {"ab [!]", k_bad_arch_list},
        {"ab [!i386 !]", k_bad_arch_list},
        {"ab [", k_bad_arch_list},
        {"ab [i386", k_bad_arch_list},
        {"ab [!i386", k_bad_arch_list},
        {"ab [i386] (>= 1.0)", k_separator},
        {"ab (>= 1.0) (>= 2.0)", k_separator},
        {"ab [i386] [amd64]", k_separator},
        {"ab cd", k_separator},
        {"ab (>= 1.0) cd", k_separator},
    };
    for (const error_row& row : rows) {
        SCOPED_TRACE(row.value);
        try {
            parse_dependency_list(row.value);
            // Without this, a value that parses without throwing would let the row pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const zodu_dependencies_exception_invalid& e) {
            EXPECT_STREQ(e.what(), row.message);
            EXPECT_EQ(e.code(), 1014);
        }
        // The check of a field gets the same text without an exception.
        const char* error = zodu_dependencies::dependency_list_error(row.value);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, row.message);
    }
    EXPECT_EQ(zodu_dependencies::dependency_list_error("ab (>= 1.0) [i386] | cd, ef"), nullptr);
    EXPECT_EQ(zodu_dependencies::dependency_list_error(""), nullptr);
}

// Unlike the malformed texts above, these make dependency_list_error() throw as well, so its
// callers must be ready for an exception besides the returned text. Only one "!" is removed from a
// name, so "!!i386" is reported as "!i386", and a comma does not separate names inside the
// brackets.
TEST(DependencyList, InvalidArchitectureNamesThrowTheArchitectureKind)
{
    const std::vector<error_row> rows = {
        {"ab [nonsense]", "\"nonsense\" is an invalid architecture."},
        {"ab [!i386 !Amd64]", "\"Amd64\" is an invalid architecture."},
        {"ab [!!i386]", "\"!i386\" is an invalid architecture."},
        {"ab [i386,amd64]", "\"i386,amd64\" is an invalid architecture."},
    };
    for (const error_row& row : rows) {
        SCOPED_TRACE(row.value);
        // The first pass goes through the parser, the second through the check alone; both must
        // throw the same text and code.
        for (const bool build : {true, false}) {
            try {
                if (build) {
                    parse_dependency_list(row.value);
                } else {
                    zodu_dependencies::dependency_list_error(row.value);
                }
                ADD_FAILURE() << "accepted";
            } catch (const zodu_architecture::zodu_architecture_exception_invalid& e) {
                EXPECT_STREQ(e.what(), row.message);
                EXPECT_EQ(e.code(), 1011);
            }
        }
    }
}

TEST(DependencyList, OperatorTextsOfEveryCode)
{
    EXPECT_EQ(operator_to_string(1), "<<");
    EXPECT_EQ(operator_to_string(2), "<=");
    EXPECT_EQ(operator_to_string(3), "=");
    // Code 5 has an empty text because it is the relation of a version written without an
    // operator.
    EXPECT_EQ(operator_to_string(5), "");
    EXPECT_EQ(operator_to_string(6), ">>");
    // Code 0 is refused here although entries without a version carry it, so the relation must be
    // tested before asking for its text. 7 and -1 are outside the known codes and get a message
    // that names no operator.
    const std::vector<std::pair<std::int32_t, const char*>> refused = {
        {0, "unexpected operator \"any\" for a dependency in operator_to_string()"},
        {4, "unexpected operator \"ne\" for a dependency in operator_to_string()"},
        {7, "unexpected operator for a dependency in operator_to_string()"},
        {-1, "unexpected operator for a dependency in operator_to_string()"},
    };
    for (const auto& [code, message] : refused) {
        SCOPED_TRACE(code);
        try {
            operator_to_string(code);
            ADD_FAILURE() << "accepted";
        } catch (const zodu_dependencies_exception_invalid& e) {
            EXPECT_STREQ(e.what(), message);
            EXPECT_EQ(e.code(), 1014);
        }
    }
}

// Printing normalizes the text: ">= 1.0" comes out as "(1.0)", one space is put after other
// operators, and runs of spaces between architectures shrink to one. The bar after an entry is not
// printed, so code that prints a whole list has to add the separators itself.
TEST(DependencyList, PrintsEntries)
{
    const std::vector<std::vector<const char*>> rows = {
        // value, text, text without architectures
        {"ab", "ab", "ab"},
        {"ab (1.0)", "ab (1.0)", "ab (1.0)"},
        {"ab (>= 1.0)", "ab (1.0)", "ab (1.0)"},
        {"ab (<< 2.0)", "ab (<< 2.0)", "ab (<< 2.0)"},
        {"ab(<=2.0)", "ab (<= 2.0)", "ab (<= 2.0)"},
        {"ab (>>2.0)", "ab (>> 2.0)", "ab (>> 2.0)"},
        {"ab (= 1:2.0-1)", "ab (= 1:2.0-1)", "ab (= 1:2.0-1)"},
        {"ab (>= 1.0) [!i386]", "ab (1.0) [!i386]", "ab (1.0)"},
        {"ab [ i386   mswindows-any ]", "ab [i386 mswindows-any]", "ab"},
        {"ab [!win32 !win64] |", "ab [!win32 !win64]", "ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        dependency_list const list = parse_dependency_list(row[0]);
        ASSERT_EQ(list.entry_count(), 1);
        // Passing true leaves out the architecture list, including its "!" marks; the version
        // stays.
        EXPECT_EQ(list.entry_at(0).dependency_text(false), row[1]);
        EXPECT_EQ(list.entry_at(0).dependency_text(true), row[2]);
    }
}

TEST(DependencyList, PrintedTextsParseBackIntoEqualEntries)
{
    // Only commas are used here: an entry followed by a bar would lose that flag when its own text
    // is parsed alone.
    dependency_list const list = parse_dependency_list(
        "ab, cd (1.0), ef (>= 1:1.0-1) [!i386 !amd64], gh (<< 2), ij (<= 2~b) [win32], kl (= 3), mn (>> 4+x) "
        "[mswindows-k4vnd-amd64 any-i386]");
    ASSERT_EQ(list.entry_count(), 7);
    for (std::int32_t i = 0; i < list.entry_count(); ++i) {
        const dependency_entry& entry = list.entry_at(i);
        SCOPED_TRACE(entry.dependency_text(false));
        dependency_list const again = parse_dependency_list(entry.dependency_text(false));
        ASSERT_EQ(again.entry_count(), 1);
        // Entries are compared, not texts, since "ef (>= 1:1.0-1)" prints without its operator and
        // still has to read back as relation 5.
        EXPECT_EQ(again.entry_at(0), entry);
    }
}

TEST(DependencyList, CopiesAddedEntries)
{
    dependency_list list;
    dependency_entry entry("ab", "1.0", 3, false, false, {"i386"});
    list.add_entry(entry);
    // The variable is overwritten after it was added. The list must still print ab, which shows
    // that it holds its own copy and not a reference to the caller's entry.
    entry = dependency_entry("cd", "", 0, false, false, {});
    ASSERT_EQ(list.entry_count(), 1);
    EXPECT_EQ(list.entry_at(0).dependency_text(false), "ab (= 1.0) [i386]");
}

} // namespace
