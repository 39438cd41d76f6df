/*
 * Keeps one Win32 file at a time, together with its read-only mapping and view. Opening and
 * creating first drop the file held before, and success is judged by the file handle alone.
 * Failures come back as false, null, zero or -1 instead of an exception, and a failed write also
 * closes the stream.
 */
#include "package_library/foundation/zodu_fstream.h"

#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_stream {

fstream::~fstream()
{
    close();
}

namespace {

// The operating-system form of a name, or an empty text when it has none.
std::wstring native_name(const zodu_filename::uri_filename& name)
{
    // Catching everything here turns a name that cannot be converted into an ordinary failed open
    // or create.
    try {
        return name.os_filename().native_text();
    } catch (...) {
        return std::wstring();
    }
}

} // namespace

bool fstream::open(const zodu_filename::uri_filename& name)
{
    close();
    f_name = name;
    const std::wstring native = native_name(name);
    if (native.empty()) {
        return false;
    }
    f_file = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    return is_open();
}

bool fstream::create(const zodu_filename::uri_filename& name)
{
    close();
    f_name = name;
    const std::wstring native = native_name(name);
    if (native.empty()) {
        return false;
    }
    f_file = CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return is_open();
}

const void* fstream::map()
{
    if (!is_open()) {
        return nullptr;
    }
    if (f_view != nullptr) {
        return f_view;
    }
    // Zero sizes mean the file's current length, so an empty file fails here and gives null.
    f_mapping = CreateFileMappingW(f_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (f_mapping == nullptr) {
        return nullptr;
    }
    f_view = MapViewOfFile(f_mapping, FILE_MAP_READ, 0, 0, 0);
    if (f_view == nullptr) {
        // Dropping the mapping lets a later call start afresh; otherwise it would overwrite
        // f_mapping and leak the handle.
        CloseHandle(f_mapping);
        f_mapping = nullptr;
    }
    return f_view;
}

std::int64_t fstream::file_size() const
{
    LARGE_INTEGER size;
    if (!is_open() || !GetFileSizeEx(f_file, &size)) {
        return 0;
    }
    return size.QuadPart;
}

std::int32_t fstream::write_data(const void* bytes, std::int32_t count)
{
    DWORD written = 0;
    // The sign test must precede the cast, which would turn -1 into 4294967295 bytes. After a
    // failure the handle is gone, so later writes also return -1.
    if (!is_open() || count < 0 || !memfile::disk_full_trial_takes(count) ||
        !WriteFile(f_file, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        close();
        return -1;
    }
    return static_cast<std::int32_t>(written);
}

void fstream::close()
{
    if (!f_handed_over) {
        if (f_view != nullptr) {
            UnmapViewOfFile(f_view);
        }
        if (f_mapping != nullptr) {
            CloseHandle(f_mapping);
        }
        zodu_compatibility::close_handle_if_valid(f_file);
    }
    // Forgetting the handles makes a second close, such as the destructor's, do nothing.
    f_view = nullptr;
    f_mapping = nullptr;
    f_file = INVALID_HANDLE_VALUE;
}

} // namespace zodu_stream
