// The files of the two logs: their folder, rotation, stamped names, opening and low-level writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// A main log larger than this is set aside when it is opened.
constexpr std::uint64_t kVkLog_RotateSize = 104857600;
// How many set-aside main logs, and how many per-run analytics logs, are kept.
constexpr int kVkLog_KeepCount = 10;
// Paths of the logs are limited to this many bytes, terminator included.
constexpr std::size_t kVkLog_PathSize = 260;

// strftime of when as UTC or local time into buffer: the length, 0 when it cannot be formatted.
std::size_t vkFormatTime(std::time_t when, bool utc, const char *format, char *buffer, std::size_t size);
// Creates ProgramData\Vorlex\Logs\folderName\ and writes its path followed by fileName into buffer;
// false for a null argument, a size of 0, a too small buffer or a folder that cannot be made.
bool vkGetLogFilePath(const char *folderName, const char *fileName, char *buffer, std::size_t size);
// Writes path with stamp inserted before the last dot of its name (appended when there is none) into
// buffer; false when that would not fit in size bytes.
bool vkInsertStamp(const char *path, const char *stamp, char *buffer, std::size_t size);
// Deletes all but the newest kVkLog_KeepCount files named as path with a 14-digit stamp inserted.
void vkPruneStampedLogs(const char *path);
// Moves a log larger than kVkLog_RotateSize aside to a name stamped with the local time, then prunes.
void RotateLogFile(const char *path);
// RotateLogFile, then opens path for appending in text mode, shared: the descriptor or -1.
int OpenLogFile(const char *path);
// Inserts the UTC stamp into path (unstamped when too long), then as OpenLogFile; prunes the older
// stamped files: the descriptor or -1.
int OpenStampedLogFile(const char *path);
// Formats into a buffer of the format's length plus 4096 bytes and writes it; nothing for a negative
// descriptor or a null format.
void WriteLogText(int descriptor, const char *format, ...) __attribute__((format(gnu_printf, 2, 3)));
// Writes length bytes in one write, each line feed as CR LF: whether all were written.
bool vkWriteLogBytes(int descriptor, const char *bytes, std::size_t length);
// Closes a descriptor; negative ones are ignored.
void CloseLogFile(int descriptor);
