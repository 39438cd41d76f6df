#include "app/core/debug_print.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"

namespace
{

// Whether anyone receives the debugger output: a debugger, or a monitor that announces its buffer
// with the "DBWIN_BUFFER_READY" event. The monitor is looked for at most once a second: under Wine the
// output call and the lookup each cost about five writes of a log line.
bool debug_output_wanted()
{
    if (IsDebuggerPresent()) {
        return true;
    }
    static std::atomic<ULONGLONG> next_check{0};
    static std::atomic<bool> monitor{false};
    const ULONGLONG now = GetTickCount64();
    ULONGLONG due = next_check.load();
    if (now >= due && next_check.compare_exchange_strong(due, now + 1000)) {
        const HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
        monitor.store(ready != nullptr);
        if (ready != nullptr) {
            CloseHandle(ready);
        }
    }
    return monitor.load();
}

} // namespace

void DebugPrint(const char *format, ...)
{
    if (format == nullptr) {
        return;
    }
    char buffer[kVkDebugPrint_BufferSize] = {};
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length >= static_cast<int>(sizeof(buffer))) {
        buffer[vkUTF8CutLength(buffer, sizeof(buffer) - 1)] = '\0';
    }
    vkDebugPrintText(buffer);
}

void vkDebugPrintText(const char *text)
{
    if (text == nullptr || !debug_output_wanted()) {
        return;
    }
    wchar_t *wide = vkUTF8ToUTF16(text);
    if (wide != nullptr) {
        OutputDebugStringW(wide);
        vkFree(wide);
    }
}
