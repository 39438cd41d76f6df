// The stale temporary folder of earlier runs, and the per-run folders: their mark and the clean-up of
// those of earlier runs.
#include "app/shell/temp_folders.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/core/utf16_text.h"

namespace
{

bool is_absolute(const char *path)
{
    const bool drive =
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' && path[2] == '\\';
    const bool share = path[0] == '\\' && path[1] == '\\' && path[2] != '\0' && path[2] != '\\';
    return drive || share;
}

// The creation time of the process as one number (0 when unknown).
unsigned long long creation_time(HANDLE process)
{
    FILETIME created = {};
    FILETIME exited = {};
    FILETIME kernel = {};
    FILETIME user = {};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<unsigned long long>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

std::wstring wide(const char *text)
{
    const VkWideText converted(text);
    return converted.get() != nullptr ? std::wstring(converted.get()) : std::wstring();
}

// The name is simply appended, so the folder has to end in a backslash.
std::wstring mark_path(const std::wstring &folder)
{
    return folder + wide(kRunFolderMarkName);
}

// Whether the run named by the folder's mark still runs: a mark that cannot be read names no run.
bool run_is_alive(const std::wstring &folder)
{
    const HANDLE file = CreateFileW(mark_path(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // One byte fewer than the zeroed buffer is read, so sscanf finds a terminated text.
    char text[64] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, text, sizeof(text) - 1, &got, nullptr) != 0;
    CloseHandle(file);
    unsigned long id = 0;
    unsigned long long created = 0;
    if (!read || std::sscanf(text, "%lu %llu", &id, &created) != 2) {
        return false;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // A process that cannot be looked at (another user's) may be the run.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    // Windows reuses process ids, so the id alone does not prove that the run goes on: if the mark
    // holds 4120 and 1330 but process 4120 was created at 1400, the run has ended. The exit code
    // is checked as well, because an ended process can still be opened while someone holds a
    // handle to it.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE && creation_time(process) == created;
    CloseHandle(process);
    return alive;
}

// Only the digits 0 to 9 pass: 4120 does, while 12a and an empty name do not.
bool is_number(const wchar_t *name)
{
    if (name[0] == L'\0') {
        return false;
    }
    for (const wchar_t *c = name; *c != L'\0'; ++c) {
        if (*c < L'0' || *c > L'9') {
            return false;
        }
    }
    return true;
}

bool is_dot_entry(const wchar_t *name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// The entries of a folder (a path ending in '\'), without "." and "..".
std::vector<WIN32_FIND_DATAW> entries_of(const std::wstring &folder)
{
    // The whole listing is taken before it is returned, so callers can delete files while they go
    // through it. A folder that cannot be listed gives no entries.
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        if (!is_dot_entry(data.cFileName)) {
            entries.push_back(data);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

// Case is ignored, as Windows file names normally do.
bool is_mark(const WIN32_FIND_DATAW &entry)
{
    return CompareStringOrdinal(entry.cFileName, -1, wide(kRunFolderMarkName).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The mark and the folder go when the folder holds nothing else.
void remove_if_only_marked(const std::wstring &folder)
{
    // A subfolder or a kept file counts as other content and leaves both the folder and its mark
    // in place.
    for (const WIN32_FIND_DATAW &entry : entries_of(folder)) {
        if (!is_mark(entry)) {
            return;
        }
    }
    const std::wstring mark = mark_path(folder);
    // A read-only file cannot be deleted, so the attributes are reset first. The mark must then go
    // before the folder, because RemoveDirectoryW takes only an empty one.
    SetFileAttributesW(mark.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(mark.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Whole paths are compared as text, so a kept path must be spelled as the sweep builds it; a short
// 8.3 form of the same file would not match.
bool is_kept(const std::wstring &path, const std::vector<std::wstring> &kept)
{
    for (const std::wstring &keep : kept) {
        if (CompareStringOrdinal(path.c_str(), -1, keep.c_str(), -1, TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

} // namespace

bool vkStaleTempFolder(const char *temporaryFolder, char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // Emptied before the other checks, so each later failure leaves an empty string.
    buffer[0] = '\0';
    if (temporaryFolder == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(temporaryFolder);
    if (length < 3 || !is_absolute(temporaryFolder) || temporaryFolder[length - 1] != '\\') {
        return false;
    }
    static const char kTail[] = "Vorlex\\Parcelry\\";
    if (length + sizeof(kTail) > size) {
        return false;
    }
    std::memcpy(buffer, temporaryFolder, length);
    std::memcpy(buffer + length, kTail, sizeof(kTail));
    return true;
}

bool vkMarkRunFolder(const char *folder)
{
    if (folder == nullptr || folder[0] == '\0') {
        return false;
    }
    const HANDLE process = GetCurrentProcess();
    char text[64];
    // The format must stay the one run_is_alive reads back: process id, blank, creation time. Two
    // numbers of at most 10 and 20 digits fit easily.
    const int length = std::snprintf(text, sizeof(text), "%lu %llu\n",
                                     static_cast<unsigned long>(GetCurrentProcessId()), creation_time(process));
    // CREATE_ALWAYS replaces an earlier mark, but fails on an existing hidden file unless the
    // hidden attribute is given again.
    const HANDLE file = CreateFileW(mark_path(wide(folder)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // A mark written only in part counts as a failure.
    const bool whole = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) != 0 &&
                       written == static_cast<DWORD>(length);
    CloseHandle(file);
    return whole;
}

void vkRemoveRunFolder(const char *folder)
{
    if (folder != nullptr && folder[0] != '\0') {
        remove_if_only_marked(wide(folder));
    }
}

int vkSweepRunFolders(const char *parent, const std::vector<std::string> &kept)
{
    if (parent == nullptr || parent[0] == '\0') {
        return 0;
    }
    const std::wstring base = wide(parent);
    std::vector<std::wstring> keptPaths;
    for (const std::string &path : kept) {
        keptPaths.push_back(wide(path.c_str()));
    }
    int deleted = 0;
    for (const WIN32_FIND_DATAW &folder : entries_of(base)) {
        if ((folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !is_number(folder.cFileName)) {
            continue;
        }
        const std::wstring path = base + folder.cFileName + L"\\";
        // The mark is tested first because run_is_alive also answers false when there is none;
        // without this test, a numbered folder of another program would be swept.
        if (GetFileAttributesW(mark_path(path).c_str()) == INVALID_FILE_ATTRIBUTES || run_is_alive(path)) {
            continue;
        }
        // Files only: the program makes no folders there.
        for (const WIN32_FIND_DATAW &entry : entries_of(path)) {
            // The mark is left to remove_if_only_marked, so a folder that still holds files stays
            // recognizable for a later sweep.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || is_mark(entry)) {
                continue;
            }
            const std::wstring file = path + entry.cFileName;
            // A file that cannot be deleted, such as one still open elsewhere, is not counted and
            // keeps its folder in place.
            if (!is_kept(file, keptPaths) && DeleteFileW(file.c_str())) {
                ++deleted;
            }
        }
        remove_if_only_marked(path);
    }
    return deleted;
}
