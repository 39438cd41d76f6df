// The relaunch script: a VBScript that waits, through WMI, until no process of the program's file name
// runs any more, then starts the program again.
#pragma once

// New text of the script (core block, freed by the caller) for the program's file name, its full path
// and its arguments (" -resume" or ""); null for a null input or when it cannot be allocated.
char *vkMakeRelaunchScript(const char *programFileName, const char *modulePath, const char *arguments);
// New text: the value written inside a quoted WQL string, with ' and \ escaped by a backslash; null for null.
char *vkEscapeWQLString(const char *text);
