/*
 * Turns single lines of progress output into a percentage and a text, and cuts a byte stream into
 * such lines, checking both against fixed expectations. The parser cases are rows of a table
 * passed to vkParseProgressLine; the splitter cases go through the split helper, which gathers
 * what Feed reports to its callback. A splitter keeps an unfinished line between calls, so the
 * order of the Feed calls within a test matters.
 */
#include "app/engine/progress_line.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

TEST(ProgressLine, NumbersTextsAndEscapes)
{
    // In a text, \n becomes CR LF, a doubled backslash becomes one, and an unknown escape or a
    // final backslash stays as it is. A number too large for int stops at 2147483647.
    const struct {
        const char *line;
        bool parsed;
        int percent;
        std::string text;
    } cases[] = {
        {"45 Copying files", true, 45, "Copying files"},
        {"100", true, 100, ""},
        {"Done", false, 0, ""},
        {"", false, 0, ""},
        {"  -7 below", true, -7, " -7 below"}, // the text follows the first blank, wherever it is
        {"+12abc rest of it", true, 12, "rest of it"},
        {"250 over", true, 250, "over"},
        {"50 a\\nb", true, 50, "a\r\nb"},
        {"50 C:\\\\dir\\file\\", true, 50, "C:\\dir\\file\\"},
        {"60  two blanks", true, 60, " two blanks"},
        {"99999999999 big", true, 2147483647, "big"},
    };
    for (const auto &c : cases) {
        int percent = 0;
        char text[kProgressLine_BufferSize];
        EXPECT_EQ(vkParseProgressLine(c.line, &percent, text, sizeof(text)), c.parsed) << c.line;
        if (c.parsed) {
            EXPECT_EQ(percent, c.percent) << c.line;
            EXPECT_EQ(std::string(text), c.text) << c.line;
        }
    }
}

std::vector<std::pair<std::string, long long>> split(VxProgressLineSplitter &splitter, const std::string &bytes)
{
    std::vector<std::pair<std::string, long long>> lines;
    splitter.Feed(bytes.data(), bytes.size(),
                  [&](const char *line, long long length) { lines.emplace_back(line, length); });
    return lines;
}

TEST(ProgressLine, LineEndsPairUpAndPartsWait)
{
    VxProgressLineSplitter splitter;
    using lines = std::vector<std::pair<std::string, long long>>;
    // Two end bytes in a row close one line, whether they are alike or not, so none of these pairs
    // yields an empty line.
    EXPECT_EQ(split(splitter, "1 a\r\n2 b\n\r3 c\r\r4 d\n\n5 e\n"),
              (lines{{"1 a", 3}, {"2 b", 3}, {"3 c", 3}, {"4 d", 3}, {"5 e", 3}}));
    // Three ends in a row: the third starts an empty line of its own.
    EXPECT_EQ(split(splitter, "6\n\n\n7\n"), (lines{{"6", 1}, {"", 0}, {"7", 1}}));
    EXPECT_EQ(split(splitter, "8 hal"), lines{});
    EXPECT_EQ(split(splitter, "f\r"), (lines{{"8 half", 6}}));
    // The LF of a CR LF cut between two reads still belongs to the first line end.
    EXPECT_EQ(split(splitter, "\n9\n"), (lines{{"9", 1}}));
}

TEST(ProgressLine, LongLinesKeepTheirLengthButNotTheirBytes)
{
    VxProgressLineSplitter splitter;
    const std::string long_line(3000, '7');
    const auto found = split(splitter, long_line + "\n10 next\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second, 3000);
    // The reported length is the full 3000, but the stored text leaves one byte of the buffer for
    // its terminator.
    EXPECT_EQ(found[0].first.size(), static_cast<std::size_t>(kProgressLine_BufferSize - 1));
    EXPECT_EQ(found[1].first, "10 next");
}

} // namespace
