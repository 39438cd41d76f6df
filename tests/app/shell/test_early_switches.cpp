// The program's early switches, run as the real test build: exact output, full exit codes and the source
// stored in the registry, against the vendor's tree on nginx (loopback) and with nginx stopped.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"

namespace
{

using test_support::program_result;
using test_support::run_program;

// LoadPrefs reports the missing preferences key of a first start.
const std::string kNoPrefs = "VxTolvaPrefs::LoadPrefs:RegOpenKeyEx: failed to open preferences: 2\n";

const std::string kHelp =
    "\r\n\r\n***** Command line interface help *****\r\n"
    " -install <package ...> . . . . . . . . . . . . . . . . . Installs a package by name\r\n"
    " -installAll  . . . . . . . . . . . . . . . . . . . . . . Installs all available packages in the repository.\r\n"
    " -update <package ...>  . . . . . . . . . . . . . . . . . Perform update on package if there is an update "
    "available.\r\n"
    " -updateAll . . . . . . . . . . . . . . . . . . . . . . . Performs an update on all available updates.\r\n"
    " -remove <package ...>  . . . . . . . . . . . . . . . . . Uninstalls package from the system.\r\n"
    " -interactive . . . . . . . . . . . . . . . . . . . . . . Runs the application with default UI.\r\n"
    " -listAll . . . . . . . . . . . . . . . . . . . . . . . . Lists all packages that are in the repository.\r\n"
    " -listUpdates . . . . . . . . . . . . . . . . . . . . . . List updates that are available.\r\n"
    " -listInstalled . . . . . . . . . . . . . . . . . . . . . List installed packages.\r\n"
    " -listAvailable . . . . . . . . . . . . . . . . . . . . . List packages that are available for installation.\r\n"
    " -listSources . . . . . . . . . . . . . . . . . . . . . . Lists available sources for packages.\r\n"
    " -currentSource . . . . . . . . . . . . . . . . . . . . . Lists the current source repository.\r\n"
    " -switchSource <source index #> . . . . . . . . . . . . . Switches the repository to the source by the index.\r\n"
    " -checkForUpdates . . . . . . . . . . . . . . . . . . . . The return code indicates the number of updates "
    "available.\r\n"
    " -version . . . . . . . . . . . . . . . . . . . . . . . . Displays the application version.\r\n"
    " -help  . . . . . . . . . . . . . . . . . . . . . . . . . Displays this help information.\r\n";

class EarlySwitches : public ::testing::Test
{
  protected:
    EarlySwitches() { test_support::reset_program_state(); }
    ~EarlySwitches() override { test_support::reset_program_state(); }
};

TEST_F(EarlySwitches, HelpAndVersionAnswerTheRunWithTheirTextsAndZero)
{
    struct {
        std::string arguments;
        std::string output;
    } const cases[] = {
        {"-help", kNoPrefs + kHelp},
        {"-version", kNoPrefs + "Vorlex Parcelry\r\nVersion 0.1.0.0"},
        // The first switch found decides.
        {"-help -version", kNoPrefs + kHelp},
        {"-version -help", kNoPrefs + kHelp},
    };
    for (const auto &c : cases) {
        const program_result r = run_program(c.arguments);
        EXPECT_EQ(r.exit_code, 0) << c.arguments;
        EXPECT_EQ(r.output, c.output) << c.arguments;
    }
}

// A switch is a whole word: "foo-helper" is a package name, not "-help".
TEST_F(EarlySwitches, ASwitchInsideAWordIsNotTheSwitch)
{
    const program_result r = run_program("-install foo-helper");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.output.find("Command line interface help"), std::string::npos) << r.output;
}

} // namespace
