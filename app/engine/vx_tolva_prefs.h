// VxTolvaPrefs: the application's preferences in HKLM "SOFTWARE\Vorlex\Parcelry\": the main window's
// placement ("Prefs"), the repository chosen last, whether all packages are shown and how many downloads
// run side by side. Written by the user-interface thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// The "Prefs" value: the record as stored, little-endian.
struct VxTolvaPrefsRecord {
    std::uint32_t size;    // 60
    std::uint32_t version; // 2
    WINDOWPLACEMENT placement;
    std::uint32_t reserved[2];
};
static_assert(sizeof(VxTolvaPrefsRecord) == 60, "the stored preference record is 60 bytes");

constexpr std::uint32_t kVxTolvaPrefs_RecordSize = 60;
constexpr std::uint32_t kVxTolvaPrefs_RecordVersion = 2;

namespace VxTolvaPrefs
{

// Makes the record when there is none (zeroed), sets its size, version and placement length, and clears
// the changed flag; an existing record keeps its other fields.
void DefaultPrefs();
// Reads the registry over the defaults; every failure is logged and leaves the values as they were.
void LoadPrefs();
// Writes the registry when something changed; the changed flag stays set when a write failed.
void SavePrefs();
// Applies the stored placement to window: false for null, without a stored placement or on failure.
bool RestoreMainWindowPosition(HWND window);
// Takes window's current placement into the record and marks it changed; nothing for null.
void StoreMainWindowPosition(HWND window);
// The last repository line (owned by the preferences; user-interface thread only), or null.
const char *GetLastRepoURL();
// A new copy of the last repository line (core block, freed by the caller), or null: for other threads.
char *CopyLastRepoURL();
// Replaces the last repository line with a copy of line (null clears it) and marks it changed.
void SetLastRepoURL(const char *line);
// Whether all packages are shown.
bool GetShowAllPackages();
// The stored number of parallel downloads; 0 when absent.
std::uint32_t GetNumberOfDownloads();

} // namespace VxTolvaPrefs
