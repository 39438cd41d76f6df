/*
 * Measures log growth by comparing two looks at the same folder. Construction stores the size of
 * each matching log by file name; text() lists the folder again and keeps the bytes past each
 * stored size, and count_lines() searches that result. The stored sizes are not moved forward, so
 * repeated calls report from the same starting point.
 */
#include "tests/support/analytics_tail.h"

#include <windows.h>

#include "app/core/log_files.h"
#include "package_library/foundation/libutf8.h"

namespace test_support {

namespace {

std::string log_folder()
{
    char path[kVkLog_PathSize];
    if (!vkGetLogFilePath("Parcelry", "VorlexParcelryAnalytics.log", path, sizeof(path))) {
        return std::string();
    }
    const std::string full = path;
    // The trailing separator is kept so that callers can append a file name directly:
    // "C:\Logs\a.log" gives "C:\Logs\".
    const std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

std::map<std::string, std::uint64_t> analytics_logs(const std::string& folder)
{
    std::map<std::string, std::uint64_t> logs;
    WIN32_FIND_DATAW found = {};
    const HANDLE search =
        FindFirstFileW(libutf8::utf8_to_wide(folder + "VorlexParcelryAnalytics*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return logs;
    }
    do {
        // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
        logs[libutf8::wide_to_utf8(found.cFileName)] =
            (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return logs;
}

// The bytes of a log that the program may still be writing.
std::string shared_read(const std::string& path)
{
    const HANDLE file =
        CreateFileW(libutf8::utf8_to_wide(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof(block), &got, nullptr) && got > 0) {
        bytes.append(block, got);
    }
    CloseHandle(file);
    return bytes;
}

} // namespace

analytics_tail::analytics_tail() : f_sizes(analytics_logs(log_folder())) {}

std::string analytics_tail::text() const
{
    const std::string folder = log_folder();
    std::string gained;
    for (const auto& log : analytics_logs(folder)) {
        const auto old = f_sizes.find(log.first);
        const std::uint64_t from = old != f_sizes.end() ? old->second : 0;
        const std::string bytes = shared_read(folder + log.first);
        // A log that grew from 100 to 130 bytes adds its last 30. One that shrank is skipped,
        // since substr throws when the start lies past the end.
        if (bytes.size() > from) {
            gained += bytes.substr(static_cast<std::size_t>(from));
        }
    }
    return gained;
}

int analytics_tail::count_lines(const std::string& part) const
{
    const std::string gained = text();
    int count = 0;
    std::size_t start = 0;
    while (start < gained.size()) {
        std::size_t end = gained.find('\n', start);
        // A last line without a line break still counts, and setting end to the size ends the
        // loop.
        if (end == std::string::npos) {
            end = gained.size();
        }
        if (gained.substr(start, end - start).find(part) != std::string::npos) {
            ++count;
        }
        start = end + 1;
    }
    return count;
}

} // namespace test_support
