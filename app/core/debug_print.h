// The debug print: every diagnostic line of the application goes to the debugger output.
#pragma once

// Formats printf-style into 4096 bytes (longer texts are cut at a character boundary) and sends the
// text, as UTF-16, to the debugger output when a debugger or an output monitor is there to receive it;
// no line feed is added.
void DebugPrint(const char *format, ...) __attribute__((format(gnu_printf, 1, 2)));
// Sends text unchanged (no formatting) to the debugger output; null is ignored.
void vkDebugPrintText(const char *text);

// Size of the debug print's text buffer, terminator included.
constexpr int kVkDebugPrint_BufferSize = 4096;
