/*
 * Exercises the functions that split raw text into source lines, look lines and names up in it,
 * and build or join such lines. Lists are copied into vectors by lines_of before they are
 * compared, and single allocated strings go through taken. Inputs are passed as a pointer with a
 * size, so several cases end the size before or exactly at the end of the text.
 */
#include "app/engine/source_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/taken_text.h"

namespace
{

// A null list gives an empty vector, so a comparison with {} cannot tell null from an empty list;
// the first test checks the pointer as well.
std::vector<std::string> lines_of(VkDynaArray<char *> *list)
{
    std::vector<std::string> lines;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        lines.emplace_back((*list)[i]);
    }
    return lines;
}

using test_support::taken;

TEST(SourceLines, LineEndsEmptyLinesAndLongLines)
{
    // The text has 2050 characters: 2047 fill the first line, the X after them is dropped, and
    // "bb" becomes a line of its own.
    const std::string longLine = std::string(2047, 'a') + "Xbb";
    const struct {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"zodu http://a x\r\nzodu http://b y\r\n", {"zodu http://a x", "zodu http://b y"}},
        {"one\n\n\r\rtwo", {"one", "two"}},
        {"\r\n\r\n", {}},
        {"", {}},
        {longLine + "\n", {std::string(2047, 'a'), "bb"}},
    };
    for (const auto &c : cases) {
        VkDynaArray<char *> *list = vkMakeSourceLineList(c.data.data(), c.data.size());
        EXPECT_EQ(lines_of(list), c.lines) << c.data.substr(0, 40);
        EXPECT_EQ(list == nullptr, c.lines.empty());
        vkDeleteStringArray(list);
    }
}

TEST(SourceLines, ReadsStopAtTheGivenSize)
{
    // A mapped file is not terminated: what follows its bytes must never become part of a line.
    const char bytes[] = "zodu http://127.0.0.1/r stable!garbage";
    EXPECT_EQ(taken(vkFirstSourceLine(bytes, 23)), "zodu http://127.0.0.1/r");
    EXPECT_EQ(taken(vkFirstSourceLine("\r\n\r\nsecond\n", 11)), "second");
    EXPECT_EQ(taken(vkFirstSourceLine("\n\n", 2)), "<null>");
    const char names[] = "http://a/x\nName A\nhttp://b/y\nName B";
    // The size leaves out the terminator and the last two characters, " B", so the name found is
    // "Name".
    EXPECT_EQ(taken(vkLookupSourceName(names, sizeof(names) - 3, "http://b/y")), "Name");
}

TEST(SourceLines, LocalLinesAndLookups)
{
    // The doubled backslash becomes two spaces, while single ones stay.
    EXPECT_EQ(taken(vkMakeLocalSourceLine("C:\\Program Files\\Vorlex\\\\repo1")),
              "zodu C:\\Program Files\\Vorlex  repo1");
    EXPECT_EQ(taken(vkMakeLocalSourceLine("repo")), "zodu repo");
    EXPECT_TRUE(vkStartsWithHTTP("HTTP://127.0.0.1"));
    EXPECT_TRUE(vkStartsWithHTTP("hTtPs://x"));
    EXPECT_FALSE(vkStartsWithHTTP("htt"));
    EXPECT_FALSE(vkStartsWithHTTP("C:\\http"));
    EXPECT_FALSE(vkStartsWithHTTP(nullptr));

    const std::string names = "http://a/x\r\n\r\nName A\r\nhttp://b/y\nName B\nhttp://c/z\n";
    EXPECT_EQ(taken(vkLookupSourceName(names.data(), names.size(), "http://a/x")), "Name A");
    EXPECT_EQ(taken(vkLookupSourceName(names.data(), names.size(), "http://b/y")), "Name B");
    EXPECT_EQ(taken(vkLookupSourceName(names.data(), names.size(), "http://c/z")), "<null>");
    EXPECT_EQ(taken(vkLookupSourceName(names.data(), names.size(), "http://a")), "<null>");

    const std::string data = "a\nb\nc\n";
    VkDynaArray<char *> *list = vkMakeSourceLineList(data.data(), data.size());
    EXPECT_EQ(vkFindSourceLine("b", list), 1);
    EXPECT_EQ(vkFindSourceLine("B", list), -1);
    EXPECT_EQ(vkFindSourceLine("b", nullptr), -1);
    VkDynaArray<char *> *copy = vkCopySourceLineList(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE((*copy)[0], (*list)[0]); // strings of its own
    // The original goes first, so a copy that shared its strings would now read freed memory.
    vkDeleteStringArray(list);
    EXPECT_EQ(lines_of(copy), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(vkCopySourceLineList(nullptr), nullptr);
    vkDeleteStringArray(copy);
}

TEST(SourceLines, JoinedRepositoryTexts)
{
    const std::string two = "http://127.0.0.1:1/a/x\nhttp://127.0.0.1:1/b/y\n";
    VkDynaArray<char *> *list = vkMakeSourceLineList(two.data(), two.size());
    EXPECT_EQ(taken(vkJoinRepositoryTexts(list, false)), two);
    // With true, each line end is written as a backslash and an n.
    EXPECT_EQ(taken(vkJoinRepositoryTexts(list, true)), "http://127.0.0.1:1/a/x\\nhttp://127.0.0.1:1/b/y\\n");
    vkDeleteStringArray(list);
    const std::string one = "http://127.0.0.1:1/a/x";
    list = vkMakeSourceLineList(one.data(), one.size());
    EXPECT_EQ(taken(vkJoinRepositoryTexts(list, true)), one);
    vkDeleteStringArray(list);
    EXPECT_EQ(vkJoinRepositoryTexts(nullptr, false), nullptr);
}

} // namespace
