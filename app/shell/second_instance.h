// What a second start of the program does while the first one runs: it hands its command line to the
// running instance's window, or says that another instance runs, and brings that window forward.
#pragma once

#include <windows.h>

// The running instance's window of class "VxTolva", looked for every pollMs until waitMs have passed;
// null when it did not appear.
HWND vkFindInstanceWindow(DWORD waitMs, DWORD pollMs);
// Sends the UTF-8 command line (with its NUL) to the window as WM_COPYDATA code 154, waiting at most
// timeoutMs for the window to take it: false when the send failed or timed out.
bool vkSendCommandLine(HWND window, const char *commandLine, UINT timeoutMs);
// The second instance's whole run: the process's exit code (0, or 12 when a command line found no window
// to take it).
int vkRunSecondInstance(const char *commandLine);
