/*
 * Puts Windows file and folder calls behind UTF-8 paths; the functions that take a path to test,
 * delete or create widen it first and return false when that gives nothing. Both functions for
 * unique folders ask temporary_parent where to work, so they agree on the place as long as TMP and
 * the current folder do not change. Its result already ends in a separator, which lets callers
 * append a name directly.
 */
#include "app/core/file_helpers.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"

namespace
{

bool wide_is_directory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so without the first test a missing path would pass as a
    // folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder that holds the unique folders, ending in '\'.
std::wstring temporary_parent()
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetEnvironmentVariableW(L"TMP", buffer, MAX_PATH * 4);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small;
    // only a value in between is the length of a whole text.
    if (n > 0 && n < MAX_PATH * 4 && wide_is_directory(buffer)) {
        std::wstring folder(buffer, n);
        if (folder.back() != L'\\' && folder.back() != L'/') {
            folder += L'\\';
        }
        return folder;
    }
    n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    // "D:\work\x" gives "D:\". A network path has no colon in second place and falls through to
    // the current folder itself.
    if (n >= 2 && n < MAX_PATH * 4 && buffer[1] == L':') {
        const std::wstring root = std::wstring(buffer, 2) + L"\\";
        if (wide_is_directory(root)) {
            return root;
        }
    }
    if (n > 0 && n < MAX_PATH * 4) {
        std::wstring folder(buffer, n);
        if (folder.back() != L'\\') {
            folder += L'\\';
        }
        return folder;
    }
    return std::wstring();
}

} // namespace

bool vkDeleteFile(const char *path)
{
    const VkWideText wide(path);
    return wide.get() != nullptr && DeleteFileW(wide.get()) != 0;
}

bool vkIsDirectory(const char *path)
{
    const VkWideText wide(path);
    return wide.get() != nullptr && wide_is_directory(wide.get());
}

bool vkFileExists(const char *path)
{
    const VkWideText wide(path);
    if (wide.get() == nullptr) {
        return false;
    }
    WIN32_FIND_DATAW data;
    // The search is what makes wildcards match. Its handle must go to FindClose, not CloseHandle.
    const HANDLE find = FindFirstFileW(wide.get(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(find);
    return true;
}

bool vkCreateDirectory(const char *path)
{
    const VkWideText wide(path);
    if (wide.get() == nullptr) {
        return false;
    }
    return CreateDirectoryW(wide.get(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The names are made here: the run-time library's own temporary names differ between systems.
std::string vkGetUserTempFolder()
{
    wchar_t folder[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A result above the given size is the size needed, and the folder was not written.
    if (length == 0 || length > MAX_PATH + 1) {
        return {};
    }
    char *text = vkUTF16ToUTF8(folder);
    std::string result = text != nullptr ? text : "";
    vkFree(text);
    return result;
}

std::string vkGetTempFolderParent()
{
    const std::wstring parent = temporary_parent();
    char *text = parent.empty() ? nullptr : vkUTF16ToUTF8(parent.c_str());
    std::string result = text != nullptr ? text : "";
    vkFree(text);
    return result;
}

bool vkCreateUniqueTempDirectory(char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    const std::wstring parent = temporary_parent();
    if (parent.empty()) {
        return false;
    }
    constexpr unsigned kMaxAttempts = 100000;
    for (unsigned number = 1; number <= kMaxAttempts; ++number) {
        const std::wstring folder = parent + std::to_wstring(number);
        // Creating the folder is itself the test for a free number, so two processes cannot both
        // get the same one: the loser sees ERROR_ALREADY_EXISTS and goes on. With "1" and "2"
        // present, the result is "3".
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            if (vkUTF16ToUTF8Buffer((folder + L"\\").c_str(), buffer, size)) {
                return true;
            }
            // The caller cannot learn a path that does not fit, so the new folder is removed again
            // instead of being left behind.
            RemoveDirectoryW(folder.c_str());
            buffer[0] = '\0';
            return false;
        }
        const DWORD error = GetLastError();
        // Another error, such as denied access, would most likely repeat for each number, so the
        // search ends here.
        if (error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return false;
}

long vkGetProgramDataPath(char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    buffer[0] = '\0';
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &folder);
    if (FAILED(result)) {
        // The shell's block is to be freed after a failure as well as after success.
        CoTaskMemFree(folder);
        return result;
    }
    const bool whole = vkUTF16ToUTF8Buffer(folder, buffer, size);
    CoTaskMemFree(folder);
    if (!whole) {
        buffer[0] = '\0';
        // This code is positive, unlike a failed HRESULT, so callers must compare the result with
        // 0; FAILED would miss it.
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return 0;
}

bool vkAppendFolder(char *buffer, std::size_t size, const char *name)
{
    if (buffer == nullptr || name == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(buffer);
    const std::size_t added = std::strlen(name);
    // The 2 is for '\' and the terminator: "C:\Data\" with "Logs" needs 8 + 4 + 2 = 14 bytes. No
    // separator is put before name, so the buffer must already end in one. When the text does not
    // fit, the buffer stays unchanged.
    if (length + added + 2 > size) {
        return false;
    }
    std::memcpy(buffer + length, name, added);
    buffer[length + added] = '\\';
    buffer[length + added + 1] = '\0';
    return vkCreateDirectory(buffer);
}
