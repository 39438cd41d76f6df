/*
 * Feeds short texts to the sources.list parser, to the lookup that adds a password to a location,
 * and to the one-line form of an update index record, then compares the results with literal
 * values. Parsed entries come from the parse helper, and the password test passes them on to
 * with_source_password. Malformed input is expected to raise didize_exception_invalid, and the
 * tables of bad lines compare its whole message, so rewording a message means changing its row
 * here.
 */
#include "package_library/database/sources_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/database/update_index.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/zodu_exception.h"

namespace {

// Goes through a memory_file because parse_sources_list reads from one rather than from a string.
// An exception from the parser passes straight through to the caller, which BadLines relies on.
std::vector<source_entry_t> parse(const std::string& text)
{
    memfile::memory_file file;
    file.create(memfile::format_other);
    file.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    std::vector<source_entry_t> entries;
    didize::parse_sources_list(file, entries);
    return entries;
}

TEST(SourcesList, LinesAndOptions)
{
    const auto entries = parse("deb http://r.example/debian stable main contrib # comment\n"
                               "   \n# only a comment\n"
                               "zodu [arch=amd64 trusted] http://a/ d/\n"
                               "zodu [ arch=amd64 ]http://a/ d\n"
                               "zodu C:\\My Repo  local\n"
                               "zodu C:\\NoBlank\n");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type(), "deb");
    EXPECT_EQ(entries[0].uri(), "http://r.example/debian");
    EXPECT_EQ(entries[0].distribution(), "stable");
    EXPECT_EQ(entries[0].components(), (std::vector<std::string>{"main", "contrib"}));
    EXPECT_TRUE(entries[0].options().empty());
    // An option without an equals sign is kept as a key with an empty value.
    EXPECT_EQ(entries[1].options(), (source_entry_t::options_t{{"arch", "amd64"}, {"trusted", ""}}));
    EXPECT_EQ(entries[1].distribution(), "d/");
    // Blanks inside the brackets are dropped, and the URI may follow the closing bracket directly.
    EXPECT_EQ(entries[2].options(), (source_entry_t::options_t{{"arch", "amd64"}}));
    EXPECT_EQ(entries[2].uri(), "http://a/");
    // The blank inside the path stays in the URI, while the two blanks before "local" belong to
    // neither part.
    EXPECT_EQ(entries[3].uri(), "C:\\My Repo");
    EXPECT_EQ(entries[3].distribution(), "local");
    EXPECT_EQ(entries[3].component_count(), 0u);
}

TEST(SourcesList, BadLines)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"zodu", "a line in a sources.list file cannot only include a type (zodu)"},
        {"debs http://a d", "unknown sources.list type \"debs\""},
        {"zodu [arch=x", "invalid option definitions in sources.list \"zodu [arch=x\""},
        {"zodu [a]", "URI missing in sources.list \"zodu [a]\""},
        {"zodu http://a", "distribution missing in sources.list \"zodu http://a\""},
        {"zodu http://a d/ main",
         "distribution ends with / and yet the line includes components in sources.list \"zodu http://a d/ main\""},
    };
    for (const auto& [line, message] : rows) {
        try {
            // A valid line comes first, so the error has to arise after an entry was read, and the
            // message must quote just the bad line.
            parse("deb http://ok stable\n" + line + "\n");
            // Reached when no exception was thrown. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << line;
        } catch (const didize::didize_exception_invalid& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// A location kept with its user only gets the password of the entry of the same scheme, user, host and port.
TEST(SourcesList, PasswordsComeFromTheEntryOfTheSameServerAndUser)
{
    // The entry of user "other" stands before that of "u" on the same host and port, so a lookup
    // that ignored the user would return pw0 where pw1 is expected.
    const auto entries = parse("zodu C:\\My Repo  local\n"
                               "zodu http://other:pw0@h:8080/r stable\n"
                               "zodu http://u:pw1@h:8080/r stable\n"
                               "zodu http://u:pw2@h/r stable\n"
                               "zodu http://nopassword@h:9/r stable\n");
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"http://u@h:8080/r/stable/a.deb", "http://u:pw1@h:8080/r/stable/a.deb"},
        {"http://u@h:8080", "http://u:pw1@h:8080"},
        {"http://u@h/r/./a.deb", "http://u:pw2@h/r/./a.deb"},
        {"http://other@h:8080/x", "http://other:pw0@h:8080/x"},
        // Another port, scheme or user, a longer host name, no entry with a password: unchanged.
        {"http://u@h:8081/r", "http://u@h:8081/r"},
        {"https://u@h:8080/r", "https://u@h:8080/r"},
        {"http://v@h:8080/r", "http://v@h:8080/r"},
        {"http://u@h:80800/r", "http://u@h:80800/r"},
        {"http://u@hh/r", "http://u@hh/r"},
        {"http://nopassword@h:9/r", "http://nopassword@h:9/r"},
        {"http://h:8080/r", "http://h:8080/r"},
        {"C:\\My Repo\\local", "C:\\My Repo\\local"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(didize::with_source_password(c.text, entries), c.expected) << c.text;
    }
}

TEST(UpdateIndexRecord, ReadsAndWritesLines)
{
    update_index_record_t record;
    record.from_text("3 ok http://a/d/main 1700000000,1700000001,1700000002,0");
    EXPECT_EQ(record.index(), 3);
    EXPECT_EQ(record.status(), update_index_record_t::status_ok);
    EXPECT_EQ(record.uri(), "http://a/d/main");
    EXPECT_EQ(record.last_success(), 1700000002);
    EXPECT_EQ(record.to_text(), "3 ok http://a/d/main 1700000000,1700000001,1700000002,0");

    // Numbers are read as 32-bit values: beyond the range they saturate (times after 2038, a huge index,
    // a time below the range, which is then refused as negative).
    record.from_text("1 failed http://a 4102444800,0,99999999999999999999,2147483648");
    EXPECT_EQ(record.first_check(), 2147483647);
    EXPECT_EQ(record.last_success(), 2147483647);
    EXPECT_EQ(record.last_failure(), 2147483647);
    EXPECT_EQ(record.to_text(), "1 failed http://a 2147483647,0,2147483647,2147483647");
    // 4294967297 is 2^32 + 1: cut to its low 32 bits it would pass as index 1, so the expected
    // 2147483647 tells saturation from truncation.
    record.from_text("4294967297 ok http://a 2147483647,1,2,3");
    EXPECT_EQ(record.index(), 2147483647);
    EXPECT_EQ(record.first_check(), 2147483647);
    update_index_record_t below;
    // The low 32 bits of -4294967296 are all zero, so truncation would turn it into the acceptable
    // time 0.
    EXPECT_THROW(below.from_text("1 ok http://a 1,-4294967296,3,4"), didize::didize_exception_invalid);

    // The URI may contain a blank: it runs from after the status up to the last field, which holds
    // the times.
    record.from_text("2 unknown C:/My Repo/local 1,2,3,4");
    EXPECT_EQ(record.uri(), "C:/My Repo/local");
    EXPECT_EQ(record.last_failure(), 4);
}

TEST(UpdateIndexRecord, BadLines)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"1 ok http://a", "an index entry line must include 4 entries"},
        {"1 ok http://a 1,2,3", "the times in an index entry line must include 4 entries"},
        {"0 ok http://a 1,2,3,4", "index cannot be negative or null"},
        {"x ok http://a 1,2,3,4", "index is not a valid number"},
        {"1 done http://a 1,2,3,4", "index status \"done\" not understood"},
        {"1 ok http://a 1,2,x,4", "Unix time is not a valid number"},
        {"1 ok http://a 1,-2,3,4", "Unix time cannot be negative"},
    };
    for (const auto& [line, message] : rows) {
        // A new record for each row keeps anything left by a failed read out of the next one.
        update_index_record_t record;
        try {
            record.from_text(line);
            ADD_FAILURE() << line;
        } catch (const didize::didize_exception_invalid& e) {
            EXPECT_EQ(std::string(e.what()), message) << line;
        }
    }
    update_index_record_t fresh;
    EXPECT_THROW(fresh.set_index(0), didize::didize_exception_invalid);
    fresh.set_index(4);
    // Once set, an index cannot be changed to another number by set_index, whereas from_text above
    // replaces the index of a record already in use.
    EXPECT_THROW(fresh.set_index(5), didize::didize_exception_invalid);
}

} // namespace
