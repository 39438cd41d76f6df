/*
 * Wraps the Windows registry, service and file calls for callers that hold UTF-8 text. Names and
 * paths are widened on the way in, and the result comes back as a status or a bool. Nothing is
 * kept between calls: a handle opened in a function is closed in it, while a registry key passed
 * in stays the caller's to close. The test for an entry of the system path uses the list helpers
 * of the installer's text functions.
 */
#include "app/engine/installer_system.h"

#include <functional>
#include <vector>

#include "app/engine/installer_text.h"

#include "package_library/foundation/libutf8.h"

namespace
{

// A null name becomes empty, which for a registry value means the key's default value.
std::wstring wide(const char *text)
{
    return text == nullptr ? std::wstring() : libutf8::utf8_to_wide(text);
}

LONG set_value(HKEY key, const char *name, DWORD kind, const void *data, DWORD size)
{
    return RegSetValueExW(key, wide(name).c_str(), 0, kind, static_cast<const BYTE *>(data), size);
}

// The attribute marks every kind of reparse point, not just links and junctions, and all of them
// are treated as links here.
bool is_link(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Works depth first, because RemoveDirectoryW deletes only empty folders. Results are ignored: a
// file that stays makes the removal of its parent folders fail as well, so they stay with it.
void remove_tree(const std::wstring &folder, const std::function<void(const std::wstring &)> &deleteFile)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would look like a link, so it is ruled out
    // first.
    if (attributes != INVALID_FILE_ATTRIBUTES && is_link(attributes)) {
        // A link or junction: only the link itself may go, never what it points at.
        RemoveDirectoryW(folder.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Every listing holds these two names, and following them would process this folder
            // again or climb to its parent.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            // A link to a file lacks the directory attribute, so it goes to deleteFile like an
            // ordinary file.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                deleteFile(path);
            } else if (is_link(entry.dwFileAttributes)) {
                RemoveDirectoryW(path.c_str());
            } else {
                remove_tree(path, deleteFile);
            }
        } while (FindNextFileW(find, &entry));
        // The search must be closed before the folder is removed, since an open search handle
        // keeps the folder in use.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

LONG SetRegistryValue(HKEY key, const char *name, const char *data)
{
    const std::wstring text = wide(data);
    // The size is in bytes and includes the terminating null: "ab" takes (2 + 1) * 2 = 6 bytes.
    return set_value(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetRegistryValue(HKEY key, const char *name, DWORD data)
{
    return set_value(key, name, REG_DWORD, &data, sizeof(data));
}

bool vxRegistryKeyExists(const std::string &path)
{
    HKEY key = nullptr;
    // A key that exists but may not be read also gives false.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path.c_str()).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool vxRegistryEntryExists(const std::string &path, const std::string &valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path.c_str()).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring name = wide(valueName.c_str());
    // With no buffers given, the query only tells whether the value is there.
    bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    HKEY sub = nullptr;
    // An empty name is kept out because opening an empty sub-key path succeeds on the key itself
    // and would report an entry that is not there.
    if (!exists && !name.empty() && RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        RegCloseKey(sub);
        exists = true;
    }
    RegCloseKey(key);
    return exists;
}

bool vxSystemPathHolds(const std::string &folder)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVxSystemEnvironmentKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring list;
    const bool read = vxReadRegistryText(key, L"Path", list) == ERROR_SUCCESS;
    RegCloseKey(key);
    // The list is rebuilt without the folder, and a difference means that at least one entry was
    // equal to it. The comparison is exact, including case and trailing separators.
    return read && vxPathListWithout(list, wide(folder.c_str())) != list;
}

LONG vxDeleteKeyIfEmpty(HKEY parent, const std::wstring &path)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // RegDeleteKeyW refuses a key with sub-keys but deletes one that still holds values, so the
    // values must be counted here.
    if (subKeys != 0 || values != 0) {
        return ERROR_DIR_NOT_EMPTY;
    }
    return RegDeleteKeyW(parent, path.c_str());
}

LONG vxReadRegistryText(HKEY key, const wchar_t *name, std::wstring &text)
{
    DWORD kind = 0;
    DWORD size = 0;
    // This first query has no buffer and only learns the size in bytes.
    LONG status = RegQueryValueExW(key, name, nullptr, &kind, nullptr, &size);
    // The value may grow between the two calls: ask again with the larger size.
    for (int attempt = 0; attempt < 4 && status == ERROR_SUCCESS; ++attempt) {
        // The extra room covers an odd byte count and a final null that the query is never
        // offered. For 10 bytes the buffer has 7 characters and the query may fill 6, so the text
        // ends even if it was stored without a terminator.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        DWORD got = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(key, name, nullptr, &kind, reinterpret_cast<BYTE *>(buffer.data()), &got);
        if (status == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA the query has put the size it needs into got, and the next round
            // allocates by it.
            size = got;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status == ERROR_SUCCESS) {
            text.assign(buffer.data());
        }
        return status;
    }
    return status;
}

LONG vxWriteExpandText(HKEY key, const wchar_t *name, const std::wstring &text)
{
    // The expandable type lets readers of the value resolve variables such as %SystemRoot% in it.
    return RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

DWORD vxServiceStatus(const char *name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return GetLastError();
    }
    SC_HANDLE service = OpenServiceW(manager, wide(name).c_str(), SERVICE_QUERY_STATUS);
    // The error is read before any handle is closed, since closing may overwrite it.
    const DWORD status = service != nullptr ? ERROR_SUCCESS : GetLastError();
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return status;
}

bool vxWaitServiceGone(const char *name, DWORD timeoutMs)
{
    constexpr DWORD kPollMs = 100;
    for (DWORD waited = 0;; waited += kPollMs) {
        // Any other status, a refused access included, counts as still there.
        if (vxServiceStatus(name) == ERROR_SERVICE_DOES_NOT_EXIST) {
            return true;
        }
        // The check comes before the sleep, so a timeout of 0 still looks once. With 250 ms it
        // looks at 0, 100, 200 and 300 ms and then gives up.
        if (waited >= timeoutMs) {
            return false;
        }
        Sleep(kPollMs);
    }
}

void vxRemoveDirectoryTree(const char *folder, const std::function<void(const std::string &)> &deleteFile)
{
    // An empty folder would turn the search pattern into "\*", the root of the current drive, and
    // its content would be deleted.
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::wstring path = wide(folder);
    // Stopping at three characters keeps the separator of a drive root such as "C:\", without
    // which the path would mean the drive's current folder.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    remove_tree(path, [&deleteFile](const std::wstring &file) {
        if (deleteFile) {
            deleteFile(libutf8::wide_to_utf8(file));
        } else {
            DeleteFileW(file.c_str());
        }
    });
}

void vxRemoveEmptiedFolders(const std::string &file, const std::string &root)
{
    std::wstring folder = wide(file.c_str());
    std::wstring top = wide(root.c_str());
    while (!top.empty() && (top.back() == L'\\' || top.back() == L'/')) {
        top.pop_back();
    }
    // The first round cuts off the file name and each later one a folder. For "C:\app\x\y.txt"
    // below "C:\app" it removes "C:\app\x" and stops at "C:\app". The separator test keeps
    // "C:\application" from counting as below "C:\app", and RemoveDirectoryW ends the walk at the
    // first folder that is not empty.
    for (;;) {
        const std::size_t cut = folder.find_last_of(L"\\/");
        if (cut == std::wstring::npos) {
            return;
        }
        folder.resize(cut);
        // Only folders strictly below the root, compared without regard to case as the file system does.
        if (folder.size() <= top.size() + 1 ||
            CompareStringOrdinal(folder.c_str(), static_cast<int>(top.size()), top.c_str(),
                                 static_cast<int>(top.size()), TRUE) != CSTR_EQUAL ||
            (folder[top.size()] != L'\\' && folder[top.size()] != L'/') || !RemoveDirectoryW(folder.c_str())) {
            return;
        }
    }
}

DWORD vxTryOpenExclusively(const char *path)
{
    // Share mode 0 makes the open fail while another handle has the file open for reading or
    // writing. OPEN_EXISTING keeps the probe from creating a file.
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file or folder cannot block a later write, so it counts as free.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    CloseHandle(file);
    return 0;
}

bool vxIsInUseError(DWORD error)
{
    // Other errors, such as a denied access, do not show that the file is open elsewhere.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool vxReplaceFileContents(const char *target, const std::string &bytes)
{
    const std::wstring path = wide(target);
    // The new file lies in the same folder and so on the same volume, where the move is a rename
    // and not a copy.
    const std::wstring fresh = path + L".new";
    const HANDLE file =
        CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // The flush puts the bytes on disk before the old file is replaced.
    const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size() && FlushFileBuffers(file);
    // The file was opened without sharing, so it must be closed before it can be moved.
    CloseHandle(file);
    if (!wrote || !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // After a failure the partial new file goes and the target keeps its former content.
        DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}

bool vxReadWholeFile(const char *path, std::string &bytes)
{
    // Sharing for write as well lets a file be read that another process is still writing to.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size;
    // The limit keeps the size within the DWORD that ReadFile takes.
    bool read = GetFileSizeEx(file, &size) && size.QuadPart < 0x7fffffff;
    if (read) {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file is read successfully without a call. A short read fails, and bytes must
        // then not be used.
        read = bytes.empty() ||
               (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    return read;
}
