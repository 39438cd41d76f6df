// The program's early switches, run as the real test build: exact output, full exit codes and the source
// stored in the registry, against the vendor's tree on nginx (loopback) and with nginx stopped.
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::program_result;
using test_support::run_program;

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
        // A first start's missing preferences key is no failure: no line of it comes before the answer.
        {"-help", kHelp},
        {"-version", "Vorlex Parcelry\r\nVersion " PARCELRY_VERSION_TEXT "\n"},
        // The first switch found decides.
        {"-help -version", kHelp},
        {"-version -help", kHelp},
        // An empty queue has nothing to dump; in window mode ("-interactive") nothing is written at all.
        {"-dumpQueue", ""},
        {"-dumpQueue -interactive", ""},
    };
    for (const auto &c : cases) {
        const program_result r = run_program(c.arguments);
        EXPECT_EQ(r.exit_code, 0) << c.arguments << ", output:\n" << r.output;
        EXPECT_EQ(r.output, c.output) << c.arguments << ": exit code " << r.exit_code;
    }
}

// A switch is a whole word: "foo-helper" is a package name, not "-help" (which would end the run with 0).
TEST_F(EarlySwitches, ASwitchInsideAWordIsNotTheSwitch)
{
    test_support::wait_for_closed_vendor_port();
    // With no server the run goes on to the package collection, which fails: no command ran. A word that
    // holds "-interactive" does not choose window mode either (which writes nothing to the console).
    for (const char *arguments : {"-install foo-helper", "-install x-interactive"}) {
        test_support::reset_program_state();
        const program_result r = run_program(arguments);
        // 32 without a server; 25 (the package is not listed) when another build tree on this machine
        // served the vendor port meanwhile. Either way the command ran, or was meant to, in command-line mode.
        EXPECT_TRUE(r.exit_code == 32 || r.exit_code == 25)
            << arguments << ": exit code " << r.exit_code << ", output:\n"
            << r.output;
        EXPECT_EQ(r.output.find("Command line interface help"), std::string::npos)
            << "exit code " << r.exit_code << ", output:\n"
            << r.output;
        EXPECT_NE(r.output.find("VxTolvaManager::IsInternetAvailable"), std::string::npos)
            << "exit code " << r.exit_code << ", output:\n"
            << r.output;
    }
}

// The stored source line (HKLM "SOFTWARE\\Vorlex\\Parcelry" "LastRepoURL"), "<none>" without one.
std::string stored_source()
{
    wchar_t value[2048] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlex\\Parcelry", L"LastRepoURL",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return "<none>";
    }
    return libutf8::wide_to_utf8(value);
}

// The vendor's remote list of two sources on nginx; sources.names as an earlier run left it in the core folder.
class SourceSwitches : public EarlySwitches
{
  protected:
    SourceSwitches()
    {
        f_vendor = std::make_unique<test_support::vendor_tree>();
        EXPECT_TRUE(f_vendor->serving());
        alpha = "zodu " + f_vendor->url("/repos/alpha") + " stable";
        beta = "zodu " + f_vendor->url("/repos/beta") + " stable";
        f_vendor->write("parcelry/sources/remote-sources.list", alpha + "\r\n" + beta + "\n");
        const std::string core = test_support::program_cache_folder() + "\\core";
        zodu_filename::uri_filename(core).mkdir_p(0755);
        test_support::write_file(core + "\\sources.names",
                                 f_vendor->url("/repos/alpha/stable") + "\nAlpha Repository\n");
    }
    // Runs the program and drops the line that does not belong to the switch: the manager's of a machine
    // without SMBIOS data (Wine keeps none in the registry).
    test_support::program_result run(const std::string &arguments)
    {
        test_support::program_result r = run_program(arguments);
        const std::size_t at = r.output.find(kNoHardware);
        if (at != std::string::npos) {
            r.output.erase(at, kNoHardware.size());
        }
        return r;
    }

    const std::string kNoHardware =
        "VxTolvaManager::IsRunningOnFerrand: Cannot determine hardware!  (Quillet and Brisket not checked)\n";
    std::unique_ptr<test_support::vendor_tree> f_vendor;
    std::string alpha;
    std::string beta;
};

TEST_F(SourceSwitches, TheSourcesAreListedChosenByNumberAndStored)
{
    const std::string betaURL = f_vendor->url("/repos/beta/stable");
    struct {
        std::string arguments;
        long long code;
        std::string output;
        std::string stored;
    } const cases[] = {
        {"-listSources", 0, "1: Alpha Repository\n2: " + betaURL + "\n", "<none>"},
        // Nothing stored yet: the source a first start uses, the first of the list (it printed nothing).
        {"-currentSource", 0, "1: Alpha Repository\n", "<none>"},
        {"-switchSource", 1, "-switchSource command requires a valid index\n", "<none>"},
        {"-switchSource abc", 1, "-switchSource command requires a valid index\n", "<none>"},
        {"-switchSource 0", 10, "-switchSource: using 0 to clear the current selected repo isn't implemented yet...\n",
         "<none>"},
        {"-switchSource 3", 3, "-switchSource: 3 is out of bounds\n", "<none>"},
        {"-switchSource -1", 3, "-switchSource: -1 is out of bounds\n", "<none>"},
        {"-switchSource 2", 0, "Source set to 2: " + betaURL + "\n", beta},
        {"-currentSource", 0, "2: " + betaURL + "\n", beta},
        {"-switchSource    1", 0, "Source set to 1: Alpha Repository\n", alpha},
        // "-listSources" is looked for first, wherever it stands.
        {"-currentSource -listSources", 0, "1: Alpha Repository\n2: " + betaURL + "\n", alpha},
    };
    for (const auto &c : cases) {
        const test_support::program_result r = run(c.arguments);
        EXPECT_EQ(r.exit_code, c.code) << c.arguments << ", output:\n" << r.output;
        EXPECT_EQ(r.output, c.output) << c.arguments << ": exit code " << r.exit_code;
        EXPECT_EQ(stored_source(), c.stored) << c.arguments;
    }
}

// Nothing reachable and nothing local: no list. Choosing from it says why and fails.
TEST_F(SourceSwitches, WithTheServerStoppedThereIsNoListAndChoosingFails)
{
    f_vendor.reset();
    test_support::wait_for_closed_vendor_port();
    const test_support::program_result list = run("-listSources");
    if (list.output.find("CollectRemoteSources: Exception:") == std::string::npos) {
        GTEST_SKIP() << "another build tree served the vendor port during the run:\n" << list.output;
    }
    EXPECT_EQ(list.exit_code, 0) << list.output;
    EXPECT_EQ(list.output.find("1: "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("VxTolvaManager::CollectRemoteSources: Exception:"), std::string::npos) << list.output;
    const test_support::program_result choice = run("-switchSource 1");
    if (choice.output.find("CollectRemoteSources: Exception:") == std::string::npos) {
        GTEST_SKIP() << "another build tree served the vendor port during the run:\n" << choice.output;
    }
    EXPECT_EQ(choice.exit_code, 2) << choice.output;
    EXPECT_NE(choice.output.find("-switchSource: no source list is available"), std::string::npos) << choice.output;
    EXPECT_EQ(stored_source(), "<none>");
}

} // namespace
