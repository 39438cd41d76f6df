/*
 * Walks one directory through the Win32 find API and hands out its entries one by one, with an
 * optional look ahead. The constructor opens the search, and fetch() moves it on one record at a
 * time into f_data, from which the name and the status are then built. upcoming() parks records in
 * f_ahead, and both read_next_name() forms empty that queue before they fetch again, so looking
 * ahead changes neither the order nor the content of the listing. Copies of an os_dir share one
 * implementation object, so reading through one advances the others.
 */
#include "package_library/foundation/os_dir.h"

#include <windows.h>

#include <cwchar>
#include <deque>
#include <exception>
#include <utility>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_filename {

namespace {

bool is_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Joins the two 32-bit halves Windows uses for sizes and file times: high 1 and low 5 give
// 4294967301. The widening comes before the shift because shifting a 32-bit value by 32 is
// undefined.
std::int64_t value(DWORD high, DWORD low)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

} // namespace

class os_dir_impl {
public:
    uri_filename f_directory;
    HANDLE f_find = INVALID_HANDLE_VALUE;
    // True while f_data holds the record that opening the search delivered and fetch() has not yet
    // consumed; without it the first entry would be overwritten by the second.
    bool f_first_pending = false;
    WIN32_FIND_DATAW f_data{};
    // Entries read ahead of the caller, and the failure met reading the one after them.
    std::deque<os_dir::entry> f_ahead;
    std::exception_ptr f_failure;

    ~os_dir_impl() { close(); }
    void close()
    {
        if (f_find != INVALID_HANDLE_VALUE) {
            FindClose(f_find);
            f_find = INVALID_HANDLE_VALUE;
        }
    }

    // The next record but "." and ".." into f_data; false at the end. Throws zodu_filename_exception_io.
    bool fetch()
    {
        // After the end, or when the directory was missing, the handle stays invalid, so further
        // calls keep answering false.
        if (f_find == INVALID_HANDLE_VALUE) {
            return false;
        }
        for (;;) {
            if (f_first_pending) {
                f_first_pending = false;
            } else if (!FindNextFileW(f_find, &f_data)) {
                const DWORD error = GetLastError();
                // A directory that disappears during the listing counts as its end, not as an
                // error.
                if (error != ERROR_NO_MORE_FILES && !is_missing(error)) {
                    throw zodu_filename_exception_io("I/O error while reading directory");
                }
                close();
                return false;
            }
            if (std::wcscmp(f_data.cFileName, L".") != 0 && std::wcscmp(f_data.cFileName, L"..") != 0) {
                return true;
            }
        }
    }
    uri_filename fetched_name() const { return f_directory.joined_with(libutf8::wide_to_utf8(f_data.cFileName)); }
    // Describes the record now in f_data, so it must run before the next fetch() replaces it.
    status_record fetched_status(const uri_filename& name) const
    {
        return name.attribute_status(
            f_data.dwFileAttributes, value(f_data.nFileSizeHigh, f_data.nFileSizeLow),
            value(f_data.ftLastAccessTime.dwHighDateTime, f_data.ftLastAccessTime.dwLowDateTime),
            value(f_data.ftLastWriteTime.dwHighDateTime, f_data.ftLastWriteTime.dwLowDateTime));
    }
};

os_dir::os_dir(const uri_filename& directory) : f_impl(std::make_shared<os_dir_impl>())
{
    f_impl->f_directory = directory;
    f_impl->f_first_pending = true;
    if (directory.input_text().empty()) {
        throw zodu_filename_exception_parameter("a directory path cannot be an empty string");
    }
    const std::wstring pattern = directory.joined_with("*").os_filename().native_text();
    // No short names (nothing reads them, and each one is computed), entries fetched in large batches.
    f_impl->f_find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &f_impl->f_data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (f_impl->f_find == INVALID_HANDLE_VALUE) {
        f_impl->f_first_pending = false;
        // Read before the message is built, since later system calls may replace the thread's last
        // error.
        const DWORD error = GetLastError();
        if (!is_missing(error) && error != ERROR_NO_MORE_FILES) {
            throw zodu_filename_exception_io("cannot access specified directory \"" +
                                             directory.input_text_without_password() + "\"");
        }
    }
}

os_dir::~os_dir() = default;

bool os_dir::read_next_name(uri_filename& name, status_record& status)
{
    os_dir_impl& impl = *f_impl;
    // Noted before the name is read, because that call may pop the last queued entry.
    const bool read_ahead = !impl.f_ahead.empty();
    if (read_ahead) {
        status = impl.f_ahead.front().status;
    }
    if (!read_next_name(name)) {
        return false;
    }
    if (!read_ahead) {
        // Nothing was queued, so the name came straight from fetch() and f_data still holds the
        // same record.
        status = impl.fetched_status(name);
    }
    return true;
}

bool os_dir::read_next_name(uri_filename& name)
{
    os_dir_impl& impl = *f_impl;
    if (!impl.f_ahead.empty()) {
        name = std::move(impl.f_ahead.front().name);
        impl.f_ahead.pop_front();
        return true;
    }
    if (impl.f_failure != nullptr) {
        // The exchange clears the failure, so it is thrown once; the next call goes back to
        // fetch().
        std::rethrow_exception(std::exchange(impl.f_failure, nullptr));
    }
    if (!impl.fetch()) {
        return false;
    }
    name = impl.fetched_name();
    return true;
}

// A failure is kept in the place of the entry it stopped, so the caller meets it where it would have.
const os_dir::entry* os_dir::upcoming(std::size_t ahead)
{
    os_dir_impl& impl = *f_impl;
    // With one entry queued and ahead 2, two more are fetched, leaving indexes 0 to 2 filled.
    while (impl.f_ahead.size() <= ahead) {
        if (impl.f_failure != nullptr) {
            return nullptr;
        }
        try {
            if (!impl.fetch()) {
                return nullptr;
            }
            uri_filename name = impl.fetched_name();
            const status_record status = impl.fetched_status(name);
            impl.f_ahead.push_back({std::move(name), status});
        } catch (...) {
            impl.f_failure = std::current_exception();
            return nullptr;
        }
    }
    return &impl.f_ahead[ahead];
}

} // namespace zodu_filename
