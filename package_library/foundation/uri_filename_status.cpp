// The status of a file in Unix terms, read over a handle, with the volume serials cached per folder.
#include "package_library/foundation/uri_filename.h"

#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_filename {

namespace {

int errno_of_open_error(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
           : error == ERROR_ACCESS_DENIED                                 ? EPERM
                                                                          : EINVAL;
}

std::int64_t file_size_value(DWORD high, DWORD low)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

std::int64_t filetime_value(const FILETIME& time)
{
    return file_size_value(time.dwHighDateTime, time.dwLowDateTime);
}

// FILETIME (100 ns since 1601) in Unix seconds and nanoseconds.
status_record::time_value unix_time(std::int64_t time)
{
    const auto f = static_cast<std::uint64_t>(time);
    status_record::time_value value;
    value.seconds = static_cast<std::int64_t>(f / 10000000) - 11644473600LL;
    value.nanoseconds = static_cast<std::int64_t>((f % 10000000) * 100);
    return value;
}

std::int32_t unix_mode(DWORD attributes, const std::string& extension)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return 040777;
    }
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const bool executable =
        extension == "bat" || extension == "com" || extension == "dll" || extension == "exe" || extension == "ocx";
    if (executable) {
        return read_only ? 0100555 : 0100777;
    }
    return read_only ? 0100444 : 0100666;
}

// The volume serial of the files inside each folder seen so far, by the folder's absolute native name.
// Looking the serial up costs far more than the rest of a status under Wine, and every file of a folder
// lies on the folder's volume; a folder's own status fills its entry (a mount point reports the volume
// mounted there, which holds its contents).
class volume_serials {
public:
    bool find(const std::wstring& folder, DWORD& serial)
    {
        const std::lock_guard<std::mutex> lock(f_mutex);
        const auto found = f_serials.find(folder);
        if (found == f_serials.end()) {
            return false;
        }
        serial = found->second;
        return true;
    }
    void store(const std::wstring& folder, DWORD serial)
    {
        const std::lock_guard<std::mutex> lock(f_mutex);
        if (f_serials.size() >= kMaxFolders) {
            f_serials.clear();
        }
        f_serials[folder] = serial;
    }

private:
    static constexpr std::size_t kMaxFolders = 4096;
    std::mutex f_mutex;
    std::unordered_map<std::wstring, DWORD> f_serials;
};

// Never destroyed: names are still looked at by handlers that run at exit.
volume_serials& serials()
{
    static volume_serials* const cache = new volume_serials;
    return *cache;
}

bool is_absolute_native(const std::wstring& native)
{
    return (native.size() >= 3 && native[1] == L':' && (native[2] == L'/' || native[2] == L'\\')) ||
           (native.size() >= 2 && (native[0] == L'/' || native[0] == L'\\') &&
            (native[1] == L'/' || native[1] == L'\\'));
}

// The folder whose volume holds a file: the directory itself, or the file's parent; empty for
// relative names (the current folder may change) and for roots.
std::wstring volume_key(const std::wstring& native, bool directory)
{
    if (!is_absolute_native(native)) {
        return std::wstring();
    }
    std::wstring key = native;
    while (key.size() > 3 && (key.back() == L'/' || key.back() == L'\\')) {
        key.pop_back();
    }
    if (directory) {
        return key;
    }
    const std::size_t slash = key.find_last_of(L"/\\");
    return slash == std::wstring::npos || slash < 2 ? std::wstring() : key.substr(0, slash);
}

// The file index of an open file. FileIdInfo and GetFileInformationByHandle would give it too, but
// both also look the volume serial up, which costs milliseconds under Wine; the internal information
// is the index alone.
bool file_index(HANDLE handle, std::uint64_t& index)
{
    using query_function = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    static const auto query = reinterpret_cast<query_function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION internal{};
    if (query == nullptr || query(handle, &io, &internal, sizeof(internal), FileInternalInformation) < 0) {
        return false;
    }
    index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    return true;
}

// The volume serial and file index of an open file; the serial from the cache when the file's folder
// was seen, else from one full query whose serial is then cached.
bool volume_and_index(HANDLE handle, const std::wstring& native, bool directory, DWORD& serial, std::uint64_t& index)
{
    const std::wstring key = volume_key(native, directory);
    if (!key.empty() && serials().find(key, serial) && file_index(handle, index)) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    serial = info.dwVolumeSerialNumber;
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (!key.empty()) {
        serials().store(key, serial);
    }
    return true;
}

} // namespace

int uri_filename::os_file_status(status_record& status) const
{
    if (f_cached_status.valid) {
        status = f_cached_status;
        return 0;
    }
    f_cached_status = status_record();
    const std::wstring native = os_filename().native_text();
    zodu_compatibility::raii_handle_t handle(
        CreateFileW(native.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.is_valid()) {
        errno = errno_of_open_error(GetLastError());
        return -1;
    }
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof(standard))) {
        return -1;
    }
    const bool directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    DWORD serial = 0;
    std::uint64_t index = 0;
    if (!volume_and_index(handle.get(), native, directory, serial, index)) {
        return -1;
    }
    status_record record;
    record.device = serial;
    record.inode = index;
    record.link_count = standard.NumberOfLinks;
    record.size = standard.EndOfFile.QuadPart;
    record.mode = unix_mode(basic.FileAttributes, f_extension);
    record.access_time = unix_time(basic.LastAccessTime.QuadPart);
    record.modification_time = unix_time(basic.LastWriteTime.QuadPart);
    record.change_time = directory ? record.modification_time : unix_time(basic.ChangeTime.QuadPart);
    record.valid = true;
    f_cached_status = record;
    status = record;
    return 0;
}

status_record uri_filename::attribute_status(std::uint32_t attributes, std::int64_t size, std::int64_t access_time,
                                             std::int64_t write_time) const
{
    status_record status;
    status.size = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : size;
    status.mode = unix_mode(attributes, f_extension);
    status.access_time = unix_time(access_time);
    status.modification_time = unix_time(write_time);
    return status;
}

// No handle is opened: opening and closing one costs far more under Wine than this one query.
int uri_filename::os_file_attributes(status_record& status) const
{
    status = status_record();
    const std::wstring native = os_filename().native_text();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
        errno = errno_of_open_error(GetLastError());
        return -1;
    }
    status = attribute_status(data.dwFileAttributes, file_size_value(data.nFileSizeHigh, data.nFileSizeLow),
                              filetime_value(data.ftLastAccessTime), filetime_value(data.ftLastWriteTime));
    return 0;
}

} // namespace zodu_filename
