// The text of the relaunch script.
#include "app/shell/relaunch_script.h"

#include <string>

#include "app/core/core_memory.h"

namespace
{

const char kScriptHead[] =
    "Dim WinScriptHost, wmi, bRunning, colProcesses, errorCode\n"
    "Set WinScriptHost = CreateObject( \"WScript.Shell\" )\n"
    "Set wmi = GetObject( \"winmgmts:{impersonationLevel=impersonate}!\\\\.\\root\\cimv2\" )\n"
    "bRunning = true\n"
    "Do While bRunning\n"
    "    Set colProcesses = wmi.ExecQuery( \"SELECT CreationDate From Win32_Process WHERE Name='";
const char kScriptWait[] = "'\", \"WQL\", wbemFlagForwardOnly )\n"
                           "    If colProcesses.Count = 0 Then\n"
                           "        bRunning = false\n"
                           "    Else\n"
                           "        WScript.Sleep 500\n"
                           "    End If\n"
                           "Loop\n"
                           "On Error Resume Next\n"
                           "errorCode = WinScriptHost.Run( chr(34) & \"";
const char kScriptQuote[] = "\" & chr(34) & \"";
const char kScriptTail[] = "\", 1, false )\n"
                           "If Err.Number <> 0 Then errorCode = Err.Number\n"
                           "Set WinScriptHost = Nothing\n"
                           "WScript.Quit(errorCode)\n";

std::string escaped(const char *text)
{
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\'' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out;
}

} // namespace

char *vkEscapeWQLString(const char *text)
{
    return text != nullptr ? vkDuplicateString(escaped(text).c_str()) : nullptr;
}

// The file name sits inside the single quotes of a WQL string: a quote in the name would end the string
// (and a backslash would start an escape), so both are escaped; the path is a VBScript string, in which
// neither is special, and a Windows path cannot hold a double quote.
char *vkMakeRelaunchScript(const char *programFileName, const char *modulePath, const char *arguments)
{
    if (programFileName == nullptr || modulePath == nullptr || arguments == nullptr) {
        return nullptr;
    }
    const std::string text = std::string(kScriptHead) + escaped(programFileName) + kScriptWait + modulePath +
                             kScriptQuote + arguments + kScriptTail;
    return vkDuplicateString(text.c_str());
}
