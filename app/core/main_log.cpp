#include "app/core/main_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/log_files.h"
#include "app/core/utf16_text.h"

namespace
{

constexpr std::size_t kPrefixSize = 32;

// Everything below is guarded by the lock, so each line reaches the file and the console whole.
SRWLOCK main_log_lock = SRWLOCK_INIT;
int main_log = -1;
HANDLE console = nullptr;
bool console_is_terminal = false; // asked once per handle: each question is a server call under Wine
bool attached = false;
std::time_t prefix_time = -1;
char prefix[kPrefixSize] = {};
std::size_t prefix_length = 0;

// The local time prefix, formatted once a second (the local time is slow to compute under Wine).
void update_prefix()
{
    const std::time_t now = std::time(nullptr);
    if (now == prefix_time) {
        return;
    }
    prefix_time = now;
    prefix_length = vkFormatTime(now, false, "%Y/%m/%d %H:%M:%S: ", prefix, sizeof(prefix));
}

void open_main_log()
{
    char path[kVkLog_PathSize];
    if (vkGetLogFilePath("Parcelry", "VorlexParcelry.log", path, sizeof(path))) {
        main_log = OpenLogFile(path);
    }
}

void write_console(const char *text, std::size_t length)
{
    if (console == nullptr) {
        attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0 || attached;
        console = GetStdHandle(STD_OUTPUT_HANDLE);
        if (console == nullptr) {
            return;
        }
        DWORD mode;
        console_is_terminal = console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0;
    }
    if (console == INVALID_HANDLE_VALUE) {
        return;
    }
    if (console_is_terminal) {
        wchar_t *wide = vkUTF8ToUTF16(text);
        if (wide != nullptr) {
            DWORD written;
            WriteConsoleW(console, wide, static_cast<DWORD>(wcslen(wide)), &written, nullptr);
            vkFree(wide);
        }
        return;
    }
    DWORD written;
    WriteFile(console, text, static_cast<DWORD>(length), &written, nullptr);
}

// Writes message (length bytes, with kPrefixSize bytes of room before it for the prefix) to the log and,
// in command-line mode, to the console, then to the debug print.
void write_message(char *message, std::size_t length)
{
    const bool command_line = vkIsCommandLineMode();

    AcquireSRWLockExclusive(&main_log_lock);
    if (main_log < 0) {
        open_main_log();
    }
    if (main_log >= 0) {
        update_prefix();
        // The prefix goes right before the message, so the line is one write.
        char *start = message - prefix_length;
        std::memcpy(start, prefix, prefix_length);
        vkWriteLogBytes(main_log, start, prefix_length + length);
    }
    if (command_line) {
        write_console(message, length);
    }
    ReleaseSRWLockExclusive(&main_log_lock);

    vkDebugPrintText(message);
}

} // namespace

void LogMessage(const char *format, ...)
{
    if (format == nullptr) {
        return;
    }
    char line[kPrefixSize + kVkDebugPrint_BufferSize];
    char *message = line + kPrefixSize;
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(message, kVkDebugPrint_BufferSize, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    if (length >= kVkDebugPrint_BufferSize) {
        length = static_cast<int>(vkUTF8CutLength(message, kVkDebugPrint_BufferSize - 1));
        message[length] = '\0';
    }
    write_message(message, static_cast<std::size_t>(length));
}

void vkLogMessageText(const char *text)
{
    if (text == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(text);
    char *line = static_cast<char *>(vkAllocate(kPrefixSize + length + 1));
    if (line == nullptr) {
        return;
    }
    std::memcpy(line + kPrefixSize, text, length + 1);
    write_message(line + kPrefixSize, length);
    vkFree(line);
}

void vkCloseMainLog()
{
    AcquireSRWLockExclusive(&main_log_lock);
    CloseLogFile(main_log);
    main_log = -1;
    if (console != nullptr && console != INVALID_HANDLE_VALUE) {
        CloseHandle(console);
    }
    console = nullptr;
    if (attached) {
        FreeConsole();
        attached = false;
    }
    ReleaseSRWLockExclusive(&main_log_lock);
}
