// The package-list controller's command line in this process: the answers of the commands, the end of a
// processing, a command line handed over meanwhile, and listings written whole through the main log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_table.h"
#include "app/ui/package_record_text.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/main_log_tail.h"

namespace
{

// The stand-in controller with the pending mark and the exit code; a "-checkForUpdates" stops the
// watchdog, which here may hand a command line over while the first one is processing.
class command_line_services : public test_support::fake_app_services
{
  public:
    explicit command_line_services(bool command_line_mode) : fake_app_services(command_line_mode) {}

    void SetCommandLine(const char *text) override
    {
        fake_app_services::SetCommandLine(text);
        pending = text != nullptr;
    }
    bool HasPendingCommandLine() override { return pending; }
    void SetPendingCommandLine(bool on) override { pending = on; }
    void SetExitCode(int code) override { exit_code = code; }
    int GetExitCode() override { return exit_code; }
    void StopWatchdog() override
    {
        if (hand_over != nullptr) {
            controller->TakeHandedOverCommandLine(hand_over);
        }
    }

    bool pending = false;
    int exit_code = 0;
    const char *hand_over = nullptr;
    VxTolvaTableViewController *controller = nullptr;
};

// A controller after its first package table, with a table of its own (rows added by the test).
struct controller_fixture {
    explicit controller_fixture(bool command_line_mode) : app(command_line_mode)
    {
        VxEnvironment::init();
        controller.mInitialCollectionDone = true;
        controller.mPackageTable = VxPackageTables::CreatePackageTable();
        app.controller = &controller;
    }
    ~controller_fixture()
    {
        VxPackageTables::ReleasePackageTable(controller.mPackageTable);
        controller.mPackageTable = nullptr;
        // A command-line run that is done posts WM_QUIT to this thread.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    void add_row(const char *name, const std::string &description, bool installed)
    {
        PackageInfoRecord row;
        std::memset(&row, 0, sizeof(row));
        row.package = vkDuplicateString(name);
        row.description = vkDuplicateString(description.c_str());
        row.installed = installed ? 1 : 0;
        ASSERT_TRUE(controller.mPackageTable->AppendRow(row));
    }

    command_line_services app;
    VxTolvaTableViewController controller;
};

std::string without_carriage_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct AnswerCase {
    const char *command;
    int answer;
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.command << " -> " << c.answer;
}

class CommandAnswers : public testing::TestWithParam<AnswerCase>
{
};

// Unknown words are refused with 1 (a misspelt switch must not pass for success); the switches the
// application controller answers at start-up are known and do nothing here.
TEST_P(CommandAnswers, Answer)
{
    controller_fixture f(false);
    test_support::main_log_tail log;
    VkDynaArray<char *> none;
    EXPECT_EQ(f.controller.ProcessCommand(GetParam().command, &none), GetParam().answer) << GetParam().command;
    const bool logged = log.contains(std::string("ProcessCommand: unknown command: ") + GetParam().command);
    EXPECT_EQ(logged, GetParam().answer == kVxTolvaExit_UnknownCommand) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandAnswers,
                         testing::Values(AnswerCase{"-instal", 1}, AnswerCase{"-Install", 1}, AnswerCase{"install", 1},
                                         AnswerCase{"-", 1}, AnswerCase{"-interactive", 0},
                                         AnswerCase{"-listSources", 0}, AnswerCase{"-switchSource", 0},
                                         AnswerCase{"-dumpQueue", 0}, AnswerCase{"-listAll", 0},
                                         AnswerCase{"-checkForUpdates", 0}));

TEST(CommandLineController, AnUnknownCommandEndsTheProcessingWithOne)
{
    controller_fixture f(true);
    f.add_row("alpha", "first", false);
    f.app.SetCommandLine("-instal x -listAll");
    test_support::main_log_tail log;
    f.controller.HandleCommandLine(f.app.GetCommandLineText());
    const std::string text = log.text();
    EXPECT_EQ(f.app.exit_code, kVxTolvaExit_UnknownCommand);
    EXPECT_NE(text.find("command: -instal with parameter count: 1, failed: 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"package\" : \"alpha\""), std::string::npos) << text;
    EXPECT_FALSE(f.app.pending);
    EXPECT_FALSE(f.controller.mProcessingCommandLine);
}

TEST(CommandLineController, UninstallWithoutANameAnswersOne)
{
    controller_fixture f(true);
    f.controller.HandleCommandLine("-listAll uninstall");
    EXPECT_EQ(f.app.exit_code, kVxTolvaExit_UnknownCommand);
}

// A command line handed over while another is processing waits for the tick after the processing (and
// after any open box), then runs once.
TEST(CommandLineController, AHandedOverCommandLineRunsFromTheTimer)
{
    controller_fixture f(true);
    f.app.hand_over = "-listAll";
    f.add_row("alpha", "first", false);
    f.app.SetCommandLine("-checkForUpdates");
    test_support::main_log_tail log;
    f.controller.HandleCommandLine(f.app.GetCommandLineText());
    f.app.hand_over = nullptr;
    ASSERT_EQ(f.controller.mHandedOverLines.size(), 1u) << "the hand-over was dropped";
    EXPECT_EQ(log.text().find("\"package\" : \"alpha\""), std::string::npos);

    f.controller.mPromptOpen = true;
    f.controller.RunHandedOverCommandLines();
    EXPECT_EQ(f.controller.mHandedOverLines.size(), 1u) << "ran while a box was open";
    f.controller.mPromptOpen = false;
    f.controller.RunHandedOverCommandLines();
    EXPECT_TRUE(f.controller.mHandedOverLines.empty());
    EXPECT_NE(log.text().find("\"package\" : \"alpha\""), std::string::npos);
    f.controller.RunHandedOverCommandLines();
    EXPECT_EQ(log.text().find("HandleCommandLine: -listAll"), std::string::npos) << "ran twice";
}

// A hand-over that comes before the first package table waits behind the run's own command line, which it
// replaced (the run's own commands were lost): both run, the run's own first, and the hand-over's failure
// leaves the run's exit code alone.
TEST(CommandLineController, AHandOverBeforeTheFirstTableRunsAfterTheRunsOwnCommandLine)
{
    controller_fixture f(true);
    f.controller.mInitialCollectionDone = false;
    f.add_row("alpha", "first", false);
    f.app.SetCommandLine("-listAll");
    f.controller.TakeHandedOverCommandLine("-install nosuch");
    EXPECT_TRUE(f.app.pending);
    EXPECT_EQ(std::string(f.app.GetCommandLineText()), "-listAll");
    test_support::main_log_tail log;
    f.controller.ApplyPackageTable();
    const std::string text = log.text();
    const std::size_t own = text.find("HandleCommandLine: -listAll");
    const std::size_t handed = text.find("HandleCommandLine: -install nosuch");
    ASSERT_NE(own, std::string::npos) << text;
    ASSERT_NE(handed, std::string::npos) << text;
    EXPECT_LT(own, handed);
    EXPECT_NE(text.find("\"package\" : \"alpha\""), std::string::npos);
    EXPECT_EQ(f.app.exit_code, 0);
    EXPECT_TRUE(f.controller.mHandedOverLines.empty());
}

// Each record reaches the log whole, however long, after one time prefix; the last one closes with "}".
TEST(CommandLineController, ListingsAreWrittenWhole)
{
    controller_fixture f(true);
    const std::string long_text(6000, 'x');
    f.add_row("alpha", long_text, false);
    f.add_row("beta", "second", true);
    test_support::main_log_tail log;
    VkDynaArray<char *> none;
    ASSERT_EQ(f.controller.ProcessCommand("-listAll", &none), 0);
    const std::string text = without_carriage_returns(log.text());
    PackageInfoRecord *rows = f.controller.mPackageTable->Lock(0);
    const std::string first = vkFormatPackageRecord(rows[0], true);
    const std::string second = vkFormatPackageRecord(rows[1], false);
    f.controller.mPackageTable->Unlock();
    const std::size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.substr(at - 2, 2), ": ") << "no time prefix before the record";
    EXPECT_NE(text.find(": " + second, at + first.size()), std::string::npos);

    // The other listings pick their rows by group.
    test_support::main_log_tail installed;
    ASSERT_EQ(f.controller.ProcessCommand("-listInstalled", &none), 0);
    const std::string only = without_carriage_returns(installed.text());
    EXPECT_NE(only.find("\"package\" : \"beta\""), std::string::npos);
    EXPECT_EQ(only.find("\"package\" : \"alpha\""), std::string::npos);
    EXPECT_NE(only.find("}\n"), std::string::npos);
    EXPECT_EQ(only.find("},\n"), std::string::npos);
}

} // namespace
