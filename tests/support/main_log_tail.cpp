#include "tests/support/main_log_tail.h"

#include <windows.h>

#include "app/core/log_files.h"
#include "package_library/foundation/libutf8.h"

namespace test_support {

namespace {

HANDLE open_shared(const std::string& path)
{
    return CreateFileW(libutf8::utf8_to_wide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

main_log_tail::main_log_tail()
{
    char path[kVkLog_PathSize];
    if (vkGetLogFilePath("Parcelry", "VorlexParcelry.log", path, sizeof(path))) {
        f_path = path;
    }
    const HANDLE file = open_shared(f_path);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        if (GetFileSizeEx(file, &size)) {
            f_offset = static_cast<std::uint64_t>(size.QuadPart);
        }
        CloseHandle(file);
    }
}

std::string main_log_tail::text()
{
    std::string added;
    const HANDLE file = open_shared(f_path);
    if (file == INVALID_HANDLE_VALUE) {
        return added;
    }
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(f_offset);
    SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        added.append(buffer, got);
    }
    CloseHandle(file);
    f_offset += added.size();
    return added;
}

bool main_log_tail::contains(const std::string& part)
{
    f_seen += text();
    return f_seen.find(part) != std::string::npos;
}

} // namespace test_support
