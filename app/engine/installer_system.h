// The Windows calls of the installer's additions and housekeeping: registry values and keys, the system
// PATH value, the replacement of a service, folder trees, exclusive opens and file replacement. Paths
// and names are UTF-8; every call goes to the W function.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The key below HKEY_LOCAL_MACHINE that holds the system "Path".
constexpr const wchar_t *kVxSystemEnvironmentKey = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Longest wait for a deleted service to be gone before it is created again, in milliseconds.
constexpr DWORD kVxServiceGoneWaitMs = 30000;

// Writes a REG_SZ value (UTF-8 name and data) into the open key: the registry call's status.
LONG SetRegistryValue(HKEY key, const char *name, const char *data);
// Writes a REG_DWORD value: the registry call's status.
LONG SetRegistryValue(HKEY key, const char *name, DWORD data);
// Deletes the key path below parent when it holds neither sub-keys nor values: ERROR_SUCCESS, the
// status of the open or the delete, or ERROR_DIR_NOT_EMPTY when something is left in it.
LONG vxDeleteKeyIfEmpty(HKEY parent, const std::wstring &path);

// Whether the key path below HKLM exists; with a value name, whether that value or a sub-key of that
// name exists in it (an empty name: the key's default value).
bool vxRegistryEntryExists(const std::string &path, const std::string &valueName);
bool vxRegistryKeyExists(const std::string &path);
// Whether the system "Path" holds an entry equal to folder (UTF-8).
bool vxSystemPathHolds(const std::string &folder);

// Reads the string value name of the open key into text: ERROR_SUCCESS, or the status of the query
// (ERROR_FILE_NOT_FOUND when there is none).
LONG vxReadRegistryText(HKEY key, const wchar_t *name, std::wstring &text);
// Writes text as REG_EXPAND_SZ: the registry call's status.
LONG vxWriteExpandText(HKEY key, const wchar_t *name, const std::wstring &text);

// Whether the service exists: ERROR_SUCCESS when it does, ERROR_SERVICE_DOES_NOT_EXIST when not, or
// the error of opening the service manager.
DWORD vxServiceStatus(const char *name);
// Waits, bounded by timeoutMs, until no service of the name exists (a deleted service lingers while
// it stops or is still open): true once it is gone.
bool vxWaitServiceGone(const char *name, DWORD timeoutMs);

// Deletes the folder with its content, never entering a link or junction (only the link itself goes,
// when the system lets it). Each file goes through deleteFile (its UTF-8 path) when given. Failures leave
// what could not be deleted.
void vxRemoveDirectoryTree(const char *folder, const std::function<void(const std::string &)> &deleteFile = nullptr);

// Removes the folders holding file (UTF-8) that are left empty, innermost first, up to but not
// including root; none when file does not lie below root.
void vxRemoveEmptiedFolders(const std::string &file, const std::string &root);

// Opens an existing file for writing without sharing and closes it: 0 when that worked or the file
// does not exist, else the system error code.
DWORD vxTryOpenExclusively(const char *path);
// Whether a failed exclusive open means that another process holds the file open.
bool vxIsInUseError(DWORD error);

// Writes bytes to a new file beside target and moves it over target: true when target holds them.
bool vxReplaceFileContents(const char *target, const std::string &bytes);
// Reads a whole file: false when it cannot be opened or read.
bool vxReadWholeFile(const char *path, std::string &bytes);
