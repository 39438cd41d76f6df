#include "package_library/foundation/os_dir.h"

#include <windows.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_filename {

class os_dir_impl {
public:
    uri_filename f_directory;
    HANDLE f_find = INVALID_HANDLE_VALUE;
    bool f_first_pending = false;
    WIN32_FIND_DATAW f_data{};

    ~os_dir_impl() { close(); }
    void close()
    {
        if (f_find != INVALID_HANDLE_VALUE) {
            FindClose(f_find);
            f_find = INVALID_HANDLE_VALUE;
        }
    }
};

namespace {

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

} // namespace

os_dir::os_dir(const uri_filename& directory) : f_impl(std::make_shared<os_dir_impl>())
{
    f_impl->f_directory = directory;
    f_impl->f_first_pending = true;
    if (directory.input_text().empty()) {
        throw zodu_filename_exception_parameter("a directory path cannot be an empty string");
    }
    const std::wstring pattern = directory.joined_with("*").os_filename().native_text();
    // No short names (nothing reads them, and each one is computed), entries fetched in large batches.
    f_impl->f_find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &f_impl->f_data, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (f_impl->f_find == INVALID_HANDLE_VALUE) {
        f_impl->f_first_pending = false;
        const DWORD error = GetLastError();
        if (!is_missing(error) && error != ERROR_NO_MORE_FILES) {
            throw zodu_filename_exception_io("cannot access specified directory \""
                                             + directory.input_text_without_password() + "\"");
        }
    }
}

os_dir::~os_dir() = default;

bool os_dir::read_next_name(uri_filename& name, status_record& status)
{
    if (!read_next_name(name)) {
        return false;
    }
    const WIN32_FIND_DATAW& data = f_impl->f_data;
    const auto value = [](DWORD high, DWORD low) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    };
    status = name.attribute_status(data.dwFileAttributes, value(data.nFileSizeHigh, data.nFileSizeLow),
                                   value(data.ftLastAccessTime.dwHighDateTime, data.ftLastAccessTime.dwLowDateTime),
                                   value(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
    return true;
}

bool os_dir::read_next_name(uri_filename& name)
{
    os_dir_impl& impl = *f_impl;
    if (impl.f_find == INVALID_HANDLE_VALUE) {
        return false;
    }
    for (;;) {
        if (impl.f_first_pending) {
            impl.f_first_pending = false;
        } else if (!FindNextFileW(impl.f_find, &impl.f_data)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES && !is_missing(error)) {
                throw zodu_filename_exception_io("I/O error while reading directory");
            }
            impl.close();
            return false;
        }
        const std::wstring entry = impl.f_data.cFileName;
        if (entry == L"." || entry == L"..") {
            continue;
        }
        name = impl.f_directory.joined_with(libutf8::wide_to_utf8(entry));
        return true;
    }
}

} // namespace zodu_filename
