/*
 * Builds log paths under the program data folder, opens logs for appending and keeps old ones from
 * piling up. Opening first renames an oversized log to a stamped name; a per-run log gets its
 * stamp before it is opened. Either way, stamped files are then pruned to a fixed number.
 * Descriptors come from the C runtime, but writes go straight to the system handle behind them, so
 * a record is appended in one piece. Nothing is remembered between calls: age is read from the
 * file names alone.
 */
#include "app/core/log_files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/core/utf16_text.h"
#include "package_library/foundation/ascii_digits.h"

namespace
{

// "%Y%m%d%H%M%S" of now, local or UTC; empty when it cannot be formatted.
std::string time_stamp(bool utc)
{
    char text[32];
    return std::string(text, vkFormatTime(std::time(nullptr), utc, "%Y%m%d%H%M%S", text, sizeof(text)));
}

// Offset where a stamp goes in path: its name's last dot, else the end.
std::size_t stamp_offset(const std::string &path)
{
    // A dot in a folder name must not count: in "a.b\log" the dot at 1 lies before the separator
    // at 3, so the stamp goes to the end, offset 7.
    const std::size_t separator = path.find_last_of("\\/");
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && (separator == std::string::npos || dot > separator) ? dot : path.size();
}

bool is_stamp(const std::string &text)
{
    return text.size() == 14 && std::all_of(text.begin(), text.end(), ascii_digits::is_digit);
}

} // namespace

std::size_t vkFormatTime(std::time_t when, bool utc, const char *format, char *buffer, std::size_t size)
{
    std::tm parts;
    if ((utc ? gmtime_s(&parts, &when) : localtime_s(&parts, &when)) != 0) {
        return 0;
    }
    return std::strftime(buffer, size, format, &parts);
}

bool vkGetLogFilePath(const char *folderName, const char *fileName, char *buffer, std::size_t size)
{
    if (folderName == nullptr || fileName == nullptr || buffer == nullptr || size == 0) {
        return false;
    }
    char data[kVkLog_PathSize * 4];
    if (vkGetProgramDataPath(data, sizeof(data)) != 0) {
        return false;
    }
    // The 16 covers what is added around the three strings: one backslash, "Vorlex\" (7), "Logs\"
    // (5), the backslash after folderName and the terminator make 15. The strcpy and strcat calls
    // below check no size and rely on this.
    if (size < std::strlen(fileName) + std::strlen(folderName) + std::strlen(data) + 16) {
        return false;
    }
    std::strcpy(buffer, data);
    std::strcat(buffer, "\\");
    if (!vkAppendFolder(buffer, size, "Vorlex") || !vkAppendFolder(buffer, size, "Logs") ||
        !vkAppendFolder(buffer, size, folderName)) {
        return false;
    }
    std::strcat(buffer, fileName);
    return true;
}

bool vkInsertStamp(const char *path, const char *stamp, char *buffer, std::size_t size)
{
    if (path == nullptr || stamp == nullptr || buffer == nullptr) {
        return false;
    }
    std::string stamped = path;
    stamped.insert(stamp_offset(stamped), stamp);
    // The terminator counts: with size 260, a 14-digit stamp fits a path of up to 245 bytes. On
    // failure buffer is left untouched.
    if (stamped.size() + 1 > size) {
        return false;
    }
    std::memcpy(buffer, stamped.c_str(), stamped.size() + 1);
    return true;
}

// Stamps sort as times, so the names sort from oldest to newest.
void vkPruneStampedLogs(const char *path)
{
    if (path == nullptr) {
        return;
    }
    const std::string text = path;
    const std::size_t separator = text.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : text.substr(0, separator + 1);
    const std::size_t offset = stamp_offset(text);
    const std::string stem = text.substr(folder.size(), offset - folder.size());
    const std::string extension = text.substr(offset);

    const VkWideText pattern((folder + stem + "*" + extension).c_str());
    if (pattern.get() == nullptr) {
        return;
    }
    std::vector<std::string> stamped;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(pattern.get(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        char name[MAX_PATH * 4];
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !vkUTF16ToUTF8Buffer(entry.cFileName, name, sizeof(name))) {
            continue;
        }
        const std::string found = name;
        // The wildcard also finds the unstamped log and names such as "run-old.log", so the shape
        // is checked exactly: for "run.log" a match has 3 + 14 + 4 = 21 bytes. The length test
        // comes first because substr throws when its start lies past the end.
        if (found.size() == stem.size() + 14 + extension.size() && found.compare(0, stem.size(), stem) == 0 &&
            is_stamp(found.substr(stem.size(), 14)) &&
            found.compare(stem.size() + 14, std::string::npos, extension) == 0) {
            stamped.push_back(found);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(stamped.begin(), stamped.end());
    // With 12 files, i = 0 and 1 pass the test and the ten newest stay. It is a sum because size()
    // - kVkLog_KeepCount would wrap around for fewer than ten files.
    for (std::size_t i = 0; i + kVkLog_KeepCount < stamped.size(); ++i) {
        const VkWideText old((folder + stamped[i]).c_str());
        if (old.get() != nullptr) {
            DeleteFileW(old.get());
        }
    }
}

void RotateLogFile(const char *path)
{
    const VkWideText wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide.get() == nullptr || !GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data)) {
        return;
    }
    const std::uint64_t size = std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    if (size <= kVkLog_RotateSize) {
        return;
    }
    const std::string stamp = time_stamp(false);
    char target[kVkLog_PathSize];
    if (stamp.empty() || !vkInsertStamp(path, stamp.c_str(), target, sizeof(target))) {
        return;
    }
    const VkWideText wide_target(target);
    // Without a replace flag, a move onto an existing name fails, as does one while another
    // process holds the log through OpenLogFile, which does not share deletion. The log then stays
    // in place and is appended to further.
    if (wide_target.get() != nullptr && MoveFileExW(wide.get(), wide_target.get(), MOVEFILE_COPY_ALLOWED)) {
        vkPruneStampedLogs(path);
    }
}

int OpenLogFile(const char *path)
{
    // Rotation has to come before the open: the handle made below would block the rename.
    RotateLogFile(path);
    const VkWideText wide(path);
    if (wide.get() == nullptr) {
        return -1;
    }
    // Append access alone: the system puts each write at the end of the file in one piece, also while
    // other processes append to it, with no seek before it.
    const HANDLE file = CreateFileW(wide.get(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // On success the descriptor owns the handle, and _close releases both; only when no descriptor
    // was made must the handle be closed here.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(file);
    }
    return descriptor;
}

int OpenStampedLogFile(const char *path)
{
    if (path == nullptr) {
        return -1;
    }
    char stamped[kVkLog_PathSize];
    const std::string stamp = time_stamp(true);
    const bool has_stamp = !stamp.empty() && vkInsertStamp(path, stamp.c_str(), stamped, sizeof(stamped));
    const int descriptor = OpenLogFile(has_stamp ? stamped : path);
    // Pruning takes the unstamped path, from which the search pattern is built, and follows the
    // open so that the new file counts among those kept.
    if (descriptor >= 0) {
        vkPruneStampedLogs(path);
    }
    return descriptor;
}

void WriteLogText(int descriptor, const char *format, ...)
{
    if (descriptor < 0 || format == nullptr) {
        return;
    }
    const std::size_t size = std::strlen(format) + 4096;
    char *text = static_cast<char *>(vkAllocateZeroed(size));
    if (text == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, size, format, args);
    va_end(args);
    if (length > 0) {
        // vsnprintf returns the length the whole text would have had, so once that reaches size
        // only size - 1 bytes are there, and the end is moved back so as not to split a UTF-8
        // character.
        const std::size_t written = static_cast<std::size_t>(length) < size ? length : vkUTF8CutLength(text, size - 1);
        vkWriteLogBytes(descriptor, text, written);
    }
    vkFree(text);
}

bool vkWriteLogBytes(int descriptor, const char *bytes, std::size_t length)
{
    if (descriptor < 0 || bytes == nullptr) {
        return false;
    }
    // Line feeds become CR LF, as in a text-mode write.
    std::size_t feeds = 0;
    for (std::size_t i = 0; i < length; ++i) {
        feeds += bytes[i] == '\n' ? 1 : 0;
    }
    const std::size_t size = length + feeds;
    if (size > MAXDWORD) {
        return false;
    }
    char local[2048];
    char *text = size <= sizeof(local) ? local : static_cast<char *>(vkAllocate(size));
    if (text == nullptr) {
        return false;
    }
    char *out = text;
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            *out++ = '\r';
        }
        *out++ = bytes[i];
    }
    // Written past the C runtime, whose text mode would turn the CR LF made above into CR CR LF.
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD written = 0;
    const bool whole = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr) && written == size;
    if (text != local) {
        vkFree(text);
    }
    return whole;
}

void CloseLogFile(int descriptor)
{
    if (descriptor >= 0) {
        _close(descriptor);
    }
}
