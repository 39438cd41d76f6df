// The relaunch after a self-update: RestartApp in a stand-in program writes the script (compared byte for
// byte) and starts it; once the stand-in has ended, the script run with wscript finds no such process
// through WMI and starts the program again with "-resume". Under Wine WScript.Sleep ends a script at once,
// so the script is run only after the old process is gone.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::file_exists;
using test_support::read_file;
using test_support::run_process;
using test_support::temp_dir;

std::string windows(std::string path)
{
    for (char &c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string fixture_path()
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    return windows("Z:" + std::string(build != nullptr ? build : "build") + "/tests/relaunch_fixture.exe");
}

std::string expected_script(const std::string &queryName, const std::string &path)
{
    return "Dim WinScriptHost, wmi, bRunning, colProcesses, errorCode\n"
           "Set WinScriptHost = CreateObject( \"WScript.Shell\" )\n"
           "Set wmi = GetObject( \"winmgmts:{impersonationLevel=impersonate}!\\\\.\\root\\cimv2\" )\n"
           "bRunning = true\n"
           "Do While bRunning\n"
           "    Set colProcesses = wmi.ExecQuery( \"SELECT CreationDate From Win32_Process WHERE Name='" +
           queryName +
           "'\", \"WQL\", wbemFlagForwardOnly )\n"
           "    If colProcesses.Count = 0 Then\n"
           "        bRunning = false\n"
           "    Else\n"
           "        WScript.Sleep 500\n"
           "    End If\n"
           "Loop\n"
           "On Error Resume Next\n"
           "errorCode = WinScriptHost.Run( chr(34) & \"" +
           path +
           "\" & chr(34) & \" -resume\", 1, false )\n"
           "If Err.Number <> 0 Then errorCode = Err.Number\n"
           "Set WinScriptHost = Nothing\n"
           "WScript.Quit(errorCode)\n";
}

// Waits until the marker holds a line, bounded.
std::string wait_for_marker(const std::string &marker)
{
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        if (file_exists(marker)) {
            const std::string text = read_file(marker);
            if (text.find('\n') != std::string::npos) {
                return text;
            }
        }
        Sleep(100);
    }
    return {};
}

class Relaunch : public ::testing::Test
{
  protected:
    temp_dir f_temp;    // the user's temporary folder of the stand-in: the script goes there
    temp_dir f_program; // a folder for copies of the stand-in under other names
};

// The script is written and started before the run gives anything up; then the queue is held, the window
// marked quitting and the loop told to end. The script itself brings the program back once it is gone.
TEST_F(Relaunch, TheScriptRestartsTheProgramWithResumeOnceItHasEnded)
{
    struct {
        std::string fileName; // the stand-in copied under this name ("" runs it where it was built)
        std::string queryName;
        bool run; // whether Wine's WMI can run the script's query
    } const cases[] = {
        {"", "relaunch_fixture.exe", true},
        // A quote in the file name would end the WQL string: it is escaped as WQL escapes it. Wine's WQL
        // parser knows no escapes (the query fails there and the script ends without a start), so only
        // the text is checked.
        {"it's relaunch.exe", "it\\'s relaunch.exe", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.queryName);
        std::string program = fixture_path();
        if (!c.fileName.empty()) {
            program = windows(f_program.file(c.fileName));
            ASSERT_TRUE(CopyFileW(libutf8::utf8_to_wide(fixture_path()).c_str(), libutf8::utf8_to_wide(program).c_str(),
                                  FALSE));
        }
        const std::string folder = windows(f_temp.path()) + "\\";
        const std::string marker = folder + "marker-" + std::to_string(&c - cases) + ".txt";
        const test_support::process_result r = run_process(
            "\"" + program + "\"", {{"TMP", folder}, {"TEMP", folder}, {"PARCELRY_RELAUNCH_MARKER", marker}}, 60000);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("init 41 restart 0 quitting 1 quit 1"), std::string::npos) << r.output;
        const std::string script = folder + "tolvaRelaunchScript.vbs";
        ASSERT_TRUE(file_exists(script));
        EXPECT_EQ(read_file(script), expected_script(c.queryName, program));
        if (!c.run) {
            continue;
        }

        const test_support::process_result run = run_process(
            "wscript.exe //B \"" + script + "\"", {{"PARCELRY_RELAUNCH_MARKER", marker}, {"TMP", folder}}, 60000);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(wait_for_marker(marker).find("started -resume\n"), std::string::npos);
    }
}

// A command-line run that restarts with work still queued ends with 34: its caller saw 0 while the work
// was still to be done, by a restarted program whose end it does not see. The saved queue hands the work
// over; without work left the code stays 0.
TEST_F(Relaunch, TheExitCodeTellsThatQueuedWorkGoesOnInTheRestartedProgram)
{
    const std::string core = test_support::program_cache_folder() + "\\core";
    std::string made;
    for (std::size_t at = core.find('\\', 3);; at = core.find('\\', at + 1)) {
        made = core.substr(0, at);
        CreateDirectoryW(libutf8::utf8_to_wide(made).c_str(), nullptr);
        if (at == std::string::npos) {
            break;
        }
    }
    const std::string saved = core + "\\state.queue";
    const std::string folder = windows(f_temp.path()) + "\\";
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "work left" : "nothing left");
        test_support::environment_list environment = {{"TMP", folder}, {"TEMP", folder}};
        if (queued) {
            environment.push_back({"PARCELRY_RELAUNCH_QUEUED", "http://127.0.0.1:1/pool/left_1.0_all.deb"});
        }
        const test_support::process_result r = run_process("\"" + fixture_path() + "\"", environment, 60000);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(queued ? "quit 1 code 34" : "quit 1 code 0"), std::string::npos) << r.output;
    }
    ASSERT_TRUE(file_exists(saved));
    EXPECT_NE(read_file(saved).find("/pool/left_1.0_all.deb"), std::string::npos);
    DeleteFileW(libutf8::utf8_to_wide(saved).c_str());
}

// A script that cannot be written leaves the run as it was: no quitting mark, no end of the loop.
TEST_F(Relaunch, AScriptThatCannotBeWrittenKeepsTheProgramRunning)
{
    test_support::main_log_tail log;
    const std::string missing = windows(f_temp.path()) + "\\missing\\";
    const test_support::process_result r =
        run_process("\"" + fixture_path() + "\"", {{"TMP", missing}, {"TEMP", missing}}, 60000);
    EXPECT_EQ(r.exit_code, 39) << r.output;
    EXPECT_NE(r.output.find("init 41 restart 39 quitting 0 quit 0"), std::string::npos) << r.output;
    EXPECT_TRUE(log.contains("VxTolvaAppController::RestartApp: cannot create the restart script"));
    EXPECT_TRUE(log.contains("the program could not restart itself; it keeps running"));
    EXPECT_FALSE(log.contains("VxTolvaAppController::Restarting application"));
}

} // namespace
