/*
 * Keeps the preferences in namespace-level variables and moves them between there and the
 * registry. LoadPrefs first makes a default record if there is none, then lays the stored values
 * over it; SavePrefs writes them back only while the changed flag is set. Storing the window
 * placement or the repository line touches memory and sets that flag, so nothing reaches the
 * registry until SavePrefs runs. The repository line is the one value under a lock, because other
 * threads may copy it; the rest relies on staying on one thread.
 */
#include "app/engine/vx_tolva_prefs.h"

#include <algorithm>
#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"

namespace
{

constexpr const wchar_t *kPrefsKey = L"SOFTWARE\\Vorlex\\Parcelry\\";

VxTolvaPrefsRecord *record = nullptr;
char *last_repo_url = nullptr;
bool show_all_packages = false;
// Set by LoadPrefs alone; SavePrefs does not write it back.
std::uint32_t number_of_downloads = 0;
bool changed = false;
// Guards last_repo_url against its replacement while another thread copies it.
SRWLOCK line_lock = SRWLOCK_INIT;

// Takes ownership of line. The old text can be freed after the lock is released because
// CopyLastRepoURL holds the shared lock for its whole copy: once the exclusive lock has been held,
// no such copy can still be reading the old pointer.
void replace_line(char *line)
{
    AcquireSRWLockExclusive(&line_lock);
    char *old = last_repo_url;
    last_repo_url = line;
    ReleaseSRWLockExclusive(&line_lock);
    vkFree(old);
}

// Reads "Prefs" into a scratch block of the value's own size, so a larger value cannot overrun the
// record, and copies at most the record's size.
void read_record(HKEY key)
{
    DWORD size = 0;
    // The first query has no buffer and only asks for the size. If the value grows before the
    // second query, that one fails with ERROR_MORE_DATA and the record stays as it was.
    LONG result = RegQueryValueExW(key, L"Prefs", nullptr, nullptr, nullptr, &size);
    void *scratch = nullptr;
    if (result == ERROR_SUCCESS) {
        scratch = vkAllocateZeroed(size + 1);
        result = scratch == nullptr
                     ? ERROR_NOT_ENOUGH_MEMORY
                     : RegQueryValueExW(key, L"Prefs", nullptr, nullptr, static_cast<BYTE *>(scratch), &size);
    }
    if (result != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::LoadPrefs:RegQueryValueEx: failed to read preferences: %d\n",
                   static_cast<int>(result));
        vkFree(scratch);
        return;
    }
    // A short value replaces only the front of the record: with 52 stored bytes, the 8 bytes after
    // the placement keep what they had. Of an 80-byte value the first 60 are taken.
    std::memcpy(record, scratch, size < kVxTolvaPrefs_RecordSize ? size : kVxTolvaPrefs_RecordSize);
    vkFree(scratch);
    if (size != kVxTolvaPrefs_RecordSize) {
        LogMessage("VxTolvaPrefs::LoadPrefs:RegQueryValueEx: preference sizes don't match, some values will be "
                   "defaults: (got: %d, wanted: %d)\n",
                   static_cast<int>(size), static_cast<int>(kVxTolvaPrefs_RecordSize));
    }
}

void read_last_repo_url(HKEY key)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, L"LastRepoURL", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return;
    }
    replace_line(nullptr);
    // Room for a terminator the stored text may lack.
    wchar_t *wide = static_cast<wchar_t *>(vkAllocateZeroed(size + 2 * sizeof(wchar_t)));
    // The query is told of size bytes only, so the four extra bytes stay zero. The text abc stored
    // without a terminator is 6 bytes in a block of 10, and the conversion below stops at the
    // zeros.
    const LONG result = wide == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                                        : RegQueryValueExW(key, L"LastRepoURL", nullptr, nullptr,
                                                           reinterpret_cast<BYTE *>(wide), &size);
    if (result != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::LoadPrefs:RegQueryValueEx: failed to get last repo URL: %d\n",
                   static_cast<int>(result));
    } else {
        replace_line(vkUTF16ToUTF8(wide));
    }
    vkFree(wide);
}

// A REG_DWORD value: ERROR_SUCCESS and the value, or the error.
LONG read_dword(HKEY key, const wchar_t *name, DWORD *value)
{
    DWORD size = sizeof(*value);
    const LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
    // A shorter value is read without an error from the registry, so the size is checked as well:
    // 2 stored bytes give ERROR_INVALID_DATA instead of a half-filled number.
    return result == ERROR_SUCCESS && size != sizeof(*value) ? ERROR_INVALID_DATA : result;
}

} // namespace

namespace VxTolvaPrefs
{

void DefaultPrefs()
{
    if (record == nullptr) {
        record = static_cast<VxTolvaPrefsRecord *>(vkAllocateZeroed(sizeof(VxTolvaPrefsRecord)));
        if (record == nullptr) {
            LogMessage("VxTolvaPrefs::DefaultPrefs: failed to allocate preference record\n");
            return;
        }
    }
    record->size = kVxTolvaPrefs_RecordSize;
    record->version = kVxTolvaPrefs_RecordVersion;
    // SetWindowPlacement fails unless the length is right, so even a record with no stored
    // placement carries it.
    record->placement.length = sizeof(WINDOWPLACEMENT);
    changed = false;
}

void LoadPrefs()
{
    if (record == nullptr) {
        DefaultPrefs();
        if (record == nullptr) {
            LogMessage("VxTolvaPrefs::LoadPrefs: failed to default preferences\n");
            return;
        }
    }
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrefsKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        // No key yet is the first start, not a failure: a line for the debugger only.
        if (opened == ERROR_FILE_NOT_FOUND) {
            DebugPrint("VxTolvaPrefs::LoadPrefs:RegOpenKeyEx: failed to open preferences: %d\n",
                       static_cast<int>(opened));
        } else {
            LogMessage("VxTolvaPrefs::LoadPrefs:RegOpenKeyEx: failed to open preferences: %d\n",
                       static_cast<int>(opened));
        }
        return;
    }
    read_record(key);
    read_last_repo_url(key);

    DWORD value = 0;
    number_of_downloads = read_dword(key, L"NumberOfDownloads", &value) == ERROR_SUCCESS ? value : 0;
    value = 0;
    const LONG result = read_dword(key, L"ShowAllPackages", &value);
    if (result != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::LoadPrefs:RegQueryValueEx: failed to get show all packages setting: %d\n",
                   static_cast<int>(result));
        value = 0;
    }
    show_all_packages = value != 0;
    RegCloseKey(key);
    changed = false;
}

void SavePrefs()
{
    if (record == nullptr) {
        LogMessage("VxTolvaPrefs::SavePrefs: no preferences to save ???\n");
        return;
    }
    if (!changed) {
        return;
    }
    HKEY key = nullptr;
    // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights; when this call is
    // refused, changed stays set and a later save tries again.
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrefsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                         nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::SavePrefs:RegCreateKeyEx: failed to create/open preferences: %d\n",
                   static_cast<int>(created));
        return;
    }
    bool failed = false;
    LONG result = RegSetValueExW(key, L"Prefs", 0, REG_RESOURCE_LIST, reinterpret_cast<const BYTE *>(record),
                                 kVxTolvaPrefs_RecordSize);
    if (result != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::SavePrefs:RegSetValue: failed to write binary preferences: %d\n",
                   static_cast<int>(result));
        failed = true;
    }
    if (last_repo_url != nullptr) {
        wchar_t *wide = vkUTF8ToUTF16(last_repo_url);
        // The size is in bytes and counts the terminator: abc is stored as (3 + 1) * 2 = 8 bytes.
        result = wide == nullptr
                     ? ERROR_NOT_ENOUGH_MEMORY
                     : RegSetValueExW(key, L"LastRepoURL", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(wide),
                                      static_cast<DWORD>((wcslen(wide) + 1) * sizeof(wchar_t)));
        vkFree(wide);
        if (result != ERROR_SUCCESS) {
            LogMessage("VxTolvaPrefs::SavePrefs:RegSetValue: failed to write URL preference: %d\n",
                       static_cast<int>(result));
            failed = true;
        }
    }
    const DWORD show_all = show_all_packages ? 1 : 0;
    result = RegSetValueExW(key, L"ShowAllPackages", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&show_all),
                            sizeof(show_all));
    if (result != ERROR_SUCCESS) {
        LogMessage("VxTolvaPrefs::SavePrefs:RegSetValue: failed to write show all packages preference: %d\n",
                   static_cast<int>(result));
        failed = true;
    }
    RegCloseKey(key);
    // What could not be written is tried again at the next save.
    changed = failed;
}

// A place that lies off every screen (a monitor unplugged, the resolution lowered) moves onto the nearest
// monitor's work area, made smaller where it does not fit.
static void place_on_a_monitor(RECT &place)
{
    if (MonitorFromRect(&place, MONITOR_DEFAULTTONULL) != nullptr) {
        return;
    }
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromRect(&place, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const RECT &work = monitor.rcWork;
    // The size is cut first, so that the upper limit for left is never below work.left, as
    // std::clamp requires. With a work area of 0,0 to 1920,1040, a window at 3000,100 to 3800,700
    // keeps its 800 by 600; left becomes 1920 - 800 = 1120, top stays 100, and the result is
    // 1120,100 to 1920,700.
    const LONG width = std::min(place.right - place.left, work.right - work.left);
    const LONG height = std::min(place.bottom - place.top, work.bottom - work.top);
    const LONG left = std::clamp(place.left, work.left, work.right - width);
    const LONG top = std::clamp(place.top, work.top, work.bottom - height);
    LogMessage("VxTolvaPrefs::RestoreMainWindowPosition: the stored place is off every screen, moved onto one.\n");
    place = {left, top, left + width, top + height};
}

bool RestoreMainWindowPosition(HWND window)
{
    if (window == nullptr) {
        return false;
    }
    if (record == nullptr) {
        LogMessage("VxTolvaPrefs::RestoreMainWindowPosition: no preferences  ???\n");
        return false;
    }
    // In a record that was only defaulted the rectangle is all zeros, which counts as empty and
    // means that nothing was stored.
    if (IsRectEmpty(&record->placement.rcNormalPosition)) {
        LogMessage("VxTolvaPrefs::RestoreMainWindowPosition: no stored window information available.\n");
        return false;
    }
    // The move onto a monitor changes this copy only, so the stored place is still there when the
    // missing monitor comes back.
    WINDOWPLACEMENT placement = record->placement;
    place_on_a_monitor(placement.rcNormalPosition);
    if (!SetWindowPlacement(window, &placement)) {
        LogMessage("VxTolvaPrefs::RestoreMainWindowPosition: failed to SetWindowPlacement: 0x%x.\n",
                   static_cast<unsigned>(GetLastError()));
        return false;
    }
    return true;
}

void StoreMainWindowPosition(HWND window)
{
    if (window == nullptr) {
        return;
    }
    if (record != nullptr) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(window, &placement)) {
            record->placement = placement;
        }
    }
    changed = true;
}

// The pointer dies with the next SetLastRepoURL or with a LoadPrefs that finds a stored line. No
// lock is taken, since those run on the same thread as the caller.
const char *GetLastRepoURL()
{
    return last_repo_url;
}

char *CopyLastRepoURL()
{
    AcquireSRWLockShared(&line_lock);
    char *copy = vkDuplicateString(last_repo_url);
    ReleaseSRWLockShared(&line_lock);
    return copy;
}

void SetLastRepoURL(const char *line)
{
    // The duplicate is made before the old text is freed, so passing the pointer from
    // GetLastRepoURL is allowed.
    replace_line(vkDuplicateString(line));
    changed = true;
}

bool GetShowAllPackages()
{
    return show_all_packages;
}

std::uint32_t GetNumberOfDownloads()
{
    return number_of_downloads;
}

} // namespace VxTolvaPrefs
