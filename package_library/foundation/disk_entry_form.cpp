/*
 * Asks Windows about a name's entry on disk, using the native wide text of the name. The three
 * queries are independent and share no state: one classifies the entry, one expands the whole
 * path, one reads the stored name of the last segment. A failed query throws with the system's
 * error number in the message, but the classifying one turns the two not-found errors into an
 * ordinary result.
 */
#include "package_library/foundation/disk_entry_form.h"

#include <windows.h>

#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_util.h"

namespace zodu_filename {

namespace {

[[noreturn]] void throw_io(const std::string& what, const uri_filename& name, DWORD error)
{
    throw zodu_filename_exception_io(what + " " + zodu_util::quoted(name.input_text_without_password()) + " (error " +
                                     std::to_string(error) + ")");
}

} // namespace

disk_entry_kind disk_entry_of(const uri_filename& name)
{
    const std::wstring wide = name.os_filename().native_text();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing parent folder gives ERROR_PATH_NOT_FOUND, and counts as a missing entry too.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return disk_entry_kind::missing;
        }
        throw_io("could not read the attributes of", name, error);
    }
    // The attributes are the link's own, not its target's, so a link to nothing is still a
    // reparse_point.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? disk_entry_kind::reparse_point : disk_entry_kind::plain;
}

std::string long_path_of(const uri_filename& name)
{
    const std::wstring wide = name.os_filename().native_text();
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A buffer that is too small makes the call return the size needed, ending null included: 300
    // against MAX_PATH (260) leads to a second call with 301.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size()) {
        throw_io("could not determine the long path of", name, GetLastError());
    }
    std::wstring text(buffer.data(), length);
    // Taken off before the separators are turned, or the backslashes would no longer match.
    if (text.compare(0, 4, L"\\\\?\\") == 0) {
        text.erase(0, 4);
    }
    for (wchar_t& c : text) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return libutf8::wide_to_utf8(text);
}

std::string stored_name_of(const uri_filename& name)
{
    const std::wstring wide = name.os_filename().native_text();
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        throw_io("could not read the stored name of", name, GetLastError());
    }
    FindClose(search);
    return libutf8::wide_to_utf8(found.cFileName);
}

} // namespace zodu_filename
