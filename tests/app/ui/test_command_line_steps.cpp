// The steps of a command line: commands with their parameters, uninstall requests at their place,
// quoted parameters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/ui/command_line_steps.h"

namespace
{

// "-install(a,b) uninstall:x uninstall?" for the steps of text.
std::string shown(const char *text)
{
    std::string out;
    for (const VxCommandLineStep &step : vkSplitCommandLine(text)) {
        if (!out.empty()) {
            out += ' ';
        }
        if (step.uninstall) {
            out += step.missingName ? "uninstall?" : "uninstall:" + step.text;
            continue;
        }
        out += step.text + "(";
        for (std::size_t i = 0; i < step.parameters.size(); ++i) {
            out += (i > 0 ? "," : "") + step.parameters[i];
        }
        out += ")";
    }
    return out;
}

struct StepCase {
    const char *line;
    const char *steps;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.line;
}

class CommandLineSteps : public testing::TestWithParam<StepCase>
{
};

TEST_P(CommandLineSteps, Split)
{
    EXPECT_EQ(shown(GetParam().line), GetParam().steps) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSteps,
    testing::Values(
        StepCase{"", ""}, StepCase{" \t\r\n ", ""}, StepCase{"-install a -remove b", "-install(a) -remove(b)"},
        StepCase{"-install\ta\r\nb  c", "-install(a,b,c)"},
        StepCase{"-listAll -listInstalled", "-listAll() -listInstalled()"},
        // Words before the first command belong to no command.
        StepCase{"stray words -install a", "-install(a)"},
        // An uninstall runs where it stands, before the command still collecting its parameters.
        StepCase{"-install a uninstall x b", "uninstall:x -install(a,b)"}, StepCase{"uninstall x", "uninstall:x"},
        StepCase{"uninstall -install", "uninstall:-install"},
        StepCase{"-install a uninstall", "uninstall? -install(a)"},
        // A quoted parameter spans words, joined by single blanks.
        StepCase{"-install \"C:\\Program   Files\\alpha_1.0_all.deb\"",
                 "-install(C:\\Program Files\\alpha_1.0_all.deb)"},
        StepCase{"-install \"one\" two", "-install(one,two)"},
        StepCase{"-install \"a b\" \"c d\"", "-install(a b,c d)"}, StepCase{"-install \"\" b", "-install(,b)"},
        // An unclosed quote is dropped; a command word inside one still opens its command.
        StepCase{"-install a \"b c", "-install(a)"}, StepCase{"-install \"a -remove b\"", "-install() -remove(a b)"},
        StepCase{"-install \"a uninstall x b\"", "uninstall:x -install(a b)"},
        // Case matters: only the exact word is an uninstall.
        StepCase{"-remove Uninstall", "-remove(Uninstall)"}));

TEST(CommandLineStepsNull, NoSteps)
{
    EXPECT_TRUE(vkSplitCommandLine(nullptr).empty());
}

} // namespace
