// The controller's plain pieces: whole-word switches, the mode of a run, the stale temporary folder, the
// guarded run and the text of the relaunch script.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/command_line_switches.h"
#include "app/shell/guarded_run.h"
#include "app/shell/relaunch_script.h"
#include "app/shell/temp_folders.h"
#include "tests/support/taken_text.h"

namespace
{

using test_support::taken;

// A word is bounded by spaces, tabs or the ends of the string, and must match in full and in the
// same case. Quotes group characters into one word and are dropped before the comparison, so a
// quoted -help matches while "foo -help" in quotes is a different word. Null arguments hold no
// switch.
TEST(ShellSwitches, ASwitchIsAWholeWord)
{
    struct {
        const char *arguments;
        const char *name;
        bool found;
    } const cases[] = {
        {"-help", "-help", true},           {"  -install x -help  ", "-help", true},
        {"-install\t-help", "-help", true}, {"-install foo-helper", "-help", false},
        {"-helpme", "-help", false},        {"x-help", "-help", false},
        {"\"-help\"", "-help", true},       {"\"foo -help\"", "-help", false}, // one quoted word
        {"-Help", "-help", false},          {"", "-help", false},
        {nullptr, "-help", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkHasSwitch(c.arguments, c.name), c.found) << (c.arguments ? c.arguments : "<null>");
    }
}

// A run is in command-line mode when the arguments hold at least one word and none of them is
// exactly -interactive. Blank or null arguments therefore mean window mode, while -interactively
// is just another word and gives command-line mode.
TEST(ShellSwitches, TheModeComesFromAWholeInteractiveWord)
{
    struct {
        const char *arguments;
        bool commandLine;
    } const cases[] = {
        {"", false},
        {"   ", false},
        {nullptr, false},
        {"-interactive", false},
        {"-install x -interactive", false},
        {"-install x", true},
        {"-install non-interactive-tool", true},
        {"-install x-interactive", true},
        {"-interactively", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkIsCommandLineRun(c.arguments), c.commandLine) << (c.arguments ? c.arguments : "<null>");
    }
}

// The result tells whether the switch is present, not whether a value follows it: a trailing
// -switchSource gives true with an empty value. The next word is taken even when it starts with a
// dash, as -1 does.
TEST(ShellSwitches, TheWordAfterASwitchIsItsArgument)
{
    struct {
        const char *arguments;
        bool found;
        const char *value;
    } const cases[] = {
        {"-switchSource 2", true, "2"},     {"-switchSource    -1 -x", true, "-1"}, {"-switchSource", true, ""},
        {"-switchSource abc", true, "abc"}, {"-switchSources 2", false, ""},        {"-listAll", false, ""},
    };
    for (const auto &c : cases) {
        // The filler shows that the buffer is overwritten with an empty string when there is no
        // value, also when the switch is absent.
        char value[8] = "junk";
        EXPECT_EQ(vkSwitchArgument(c.arguments, "-switchSource", value, sizeof(value)), c.found) << c.arguments;
        EXPECT_STREQ(value, c.value) << c.arguments;
    }
    // Three bytes hold two characters and the NUL, so 12345 is cut to 12 and the call still
    // returns true.
    char small[3];
    EXPECT_TRUE(vkSwitchArgument("-switchSource 12345", "-switchSource", small, sizeof(small)));
    EXPECT_STREQ(small, "12");
}

// A folder that is not absolute would be taken relative to the current folder: nothing is deleted then.
TEST(ShellTempFolders, OnlyAnAbsoluteTemporaryFolderHasAStaleFolder)
{
    // Accepted folders start with a drive and a backslash or with a UNC prefix, and end with a
    // backslash. Without that last one, appending to C:\Temp would name C:\TempVorlex\Parcelry\, a
    // different folder.
    struct {
        const char *folder;
        const char *stale; // null: none
    } const cases[] = {
        {"C:\\users\\me\\Temp\\", "C:\\users\\me\\Temp\\Vorlex\\Parcelry\\"},
        {"z:\\tmp\\", "z:\\tmp\\Vorlex\\Parcelry\\"},
        {"\\\\server\\share\\tmp\\", "\\\\server\\share\\tmp\\Vorlex\\Parcelry\\"},
        {"", nullptr},
        {nullptr, nullptr},
        {"Temp\\", nullptr},
        {".\\", nullptr},
        {"\\Temp\\", nullptr},
        {"C:Temp\\", nullptr},
        {"C:\\Temp", nullptr},
    };
    for (const auto &c : cases) {
        char buffer[64] = "junk";
        EXPECT_EQ(vkStaleTempFolder(c.folder, buffer, sizeof(buffer)), c.stale != nullptr)
            << (c.folder ? c.folder : "<null>");
        EXPECT_STREQ(buffer, c.stale != nullptr ? c.stale : "") << (c.folder ? c.folder : "<null>");
    }
    // The array size counts the NUL: 21 characters need 22 bytes. With 21 bytes the call fails and
    // empties the buffer; unlike a switch's value, a path is not cut short, as it would then name
    // another folder.
    char tight[sizeof("C:\\T\\Vorlex\\Parcelry\\")];
    EXPECT_TRUE(vkStaleTempFolder("C:\\T\\", tight, sizeof(tight)));
    EXPECT_FALSE(vkStaleTempFolder("C:\\T\\", tight, sizeof(tight) - 1));
    EXPECT_STREQ(tight, "");
}

TEST(ShellGuardedRun, AnEscapedExceptionEndsTheRunAsAStartupFailure)
{
    // The throwing lambdas need their explicit int return type: it would otherwise be deduced as
    // void, and they would not convert to this pointer type. Throwing a plain int checks that the
    // guard also catches what does not derive from std::exception.
    struct {
        int (*run)(void *);
        int code;
    } const cases[] = {
        {[](void *) { return 7; }, 7},
        {[](void *) { return 0; }, 0},
        {[](void *) -> int { throw std::runtime_error("broken"); }, 13},
        {[](void *) -> int { throw 0; }, 13},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkRunGuarded(c.run, nullptr), c.code);
    }
}

TEST(ShellRelaunchScript, TheScriptWaitsForTheProgramToEndAndStartsItAgain)
{
    // The loop has to come before Run, so that the new start does not meet the old process. Error
    // handling is relaxed only after the loop, which lets a failed Run still reach Quit with its
    // error number. chr(34) puts quotes around the path, keeping one with spaces in one piece.
    const std::string expected =
        "Dim WinScriptHost, wmi, bRunning, colProcesses, errorCode\n"
        "Set WinScriptHost = CreateObject( \"WScript.Shell\" )\n"
        "Set wmi = GetObject( \"winmgmts:{impersonationLevel=impersonate}!\\\\.\\root\\cimv2\" )\n"
        "bRunning = true\n"
        "Do While bRunning\n"
        "    Set colProcesses = wmi.ExecQuery( \"SELECT CreationDate From Win32_Process WHERE "
        "Name='Parcelry.exe'\", \"WQL\", wbemFlagForwardOnly )\n"
        "    If colProcesses.Count = 0 Then\n"
        "        bRunning = false\n"
        "    Else\n"
        "        WScript.Sleep 500\n"
        "    End If\n"
        "Loop\n"
        "On Error Resume Next\n"
        "errorCode = WinScriptHost.Run( chr(34) & \"C:\\Program Files\\Vorlex\\Parcelry.exe\" & chr(34) & \" "
        "-resume\", 1, false )\n"
        "If Err.Number <> 0 Then errorCode = Err.Number\n"
        "Set WinScriptHost = Nothing\n"
        "WScript.Quit(errorCode)\n";
    EXPECT_EQ(taken(vkMakeRelaunchScript("Parcelry.exe", "C:\\Program Files\\Vorlex\\Parcelry.exe", " -resume")),
              expected);
    // The third argument is appended as it stands: the space before -resume came from the caller,
    // and empty arguments leave nothing after the closing quote.
    const std::string windowMode = taken(vkMakeRelaunchScript("Parcelry.exe", "C:\\P.exe", ""));
    EXPECT_NE(windowMode.find("Run( chr(34) & \"C:\\P.exe\" & chr(34) & \"\", 1, false )\n"), std::string::npos);
    EXPECT_EQ(vkMakeRelaunchScript(nullptr, "C:\\P.exe", ""), nullptr);
    EXPECT_EQ(vkMakeRelaunchScript("P.exe", nullptr, ""), nullptr);
}

// The file name sits inside the quotes of a WQL string: a quote must not end it.
TEST(ShellRelaunchScript, TheFileNameIsEscapedInsideTheQuery)
{
    // A backslash goes before each quote and each backslash, so two quotes become four characters.
    struct {
        const char *name;
        const char *escaped;
    } const cases[] = {
        {"Parcelry.exe", "Parcelry.exe"},
        {"it's.exe", "it\\'s.exe"},
        {"a\\b.exe", "a\\\\b.exe"},
        {"''", "\\'\\'"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(taken(vkEscapeWQLString(c.name)), c.escaped) << c.name;
        const std::string script = taken(vkMakeRelaunchScript(c.name, "C:\\it's\\P.exe", ""));
        // The search text runs on to the closing quote and "WQL", which proves that the string
        // ends right after the escaped name, even when the name is empty.
        EXPECT_NE(script.find(std::string("WHERE Name='") + c.escaped + "'\", \"WQL\""), std::string::npos) << c.name;
        // The path is a VBScript string: it stays as it is.
        EXPECT_NE(script.find("chr(34) & \"C:\\it's\\P.exe\" & chr(34)"), std::string::npos) << c.name;
    }
    // Null gives null, whereas an empty name gives an empty string.
    EXPECT_EQ(vkEscapeWQLString(nullptr), nullptr);
}

} // namespace
