// Package-table rows: the record of one package, its parsed Depends list and its conflicts text.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/dyna_array.h"

// One item of a Depends list; the numbers are 0 when the item gives no version.
struct DependsEntry {
    char *name;      // owned
    std::int32_t op; // 0 none, 1 "=", 2 ">", 3 ">=", 4 "<", 5 "<="
    std::int32_t major;
    std::int32_t minor;
    std::int32_t patch;
};

// Operators of a DependsEntry.
constexpr std::int32_t kDependsOp_None = 0;
constexpr std::int32_t kDependsOp_Equal = 1;
constexpr std::int32_t kDependsOp_Greater = 2;
constexpr std::int32_t kDependsOp_GreaterEqual = 3;
constexpr std::int32_t kDependsOp_Less = 4;
constexpr std::int32_t kDependsOp_LessEqual = 5;

// One package of the table. Strings are owned UTF-8 core blocks, null when absent; a copy of a row owns
// nothing.
struct PackageInfoRecord {
    char *package;     // the key of every lookup, compared byte for byte
    char *packageName; // display name
    char *packagePath; // database folder (installed) or download address (repository)
    char *group;
    char *vendor;
    char *versionText; // detail text shown under the name
    char *version;     // installed or offered version
    char *baseVersion; // delta package: the version it upgrades from
    char *delta;       // delta package upgrading version to updateAvailable
    char *description;
    char *updateAvailable; // newer offered version of an installed package, or null
    char *launchTarget;
    char *launchArgs;
    char *releaseNotesUrl;
    char *appLocale;
    char *conflicts; // made by MakeConflictsText
    char *progressLogFile;
    char *errorMapFile;
    char *bundlePart;
    char *installSize;                  // "Installed-Size" unchanged
    char *machineIds;                   // comma-separated hardware-model characters
    VkDynaArray<DependsEntry> *depends; // owned, or null
    std::uint64_t hash;                 // vkHashString of the name (installed) or of packagePath (repository)
    std::uint8_t installed;
    std::uint8_t disablePreflight;
    std::uint8_t modalInstall;
    std::uint8_t requiresReboot;
    std::uint8_t hidden;
    std::uint8_t forceUpdate;
    std::uint8_t restartApp;
    HBITMAP icon;     // owned, or null
    char *packageMd5; // 32 hexadecimal digits, or null
};

// The row operations that need no table.
class VxPackageRecords
{
  public:
    // A new conflicts text: blanks removed, each name between double quotes, separated by commas; null
    // for null or when no memory.
    static char *MakeConflictsText(const char *value);
    // A new list of the value's comma-separated items (empty items skipped, an item of blanks kept with an
    // empty name); null for null or no memory.
    static VkDynaArray<DependsEntry> *ParseDependsList(const char *value);
    // Fills a zeroed entry from one item: name, then "(op version)" when present.
    static void ParseDependsEntry(const char *item, DependsEntry *entry);
    // Reads "(op version" into entry's operator and numbers: false (entry's numbers untouched) when the
    // text does not open with "(", the operator is unknown or no version number is there.
    static bool ParseDependsVersion(const char *text, DependsEntry *entry);
    // True when version satisfies entry; true for a null entry, null text or a text without numbers.
    static bool CompareDependsVersion(const DependsEntry *entry, const char *version);
    // "=", ">", ">=", "<" or "<=" for 1 to 5; "" otherwise.
    static const char *GetDependsOperatorText(std::int32_t op);
    // Frees every entry's name, then the list; null is ignored.
    static void DeleteDependsList(VkDynaArray<DependsEntry> *list);
    // Frees what the row owns (strings, icon, depends) and clears it; null is ignored.
    static void FreePackageInfoRecord(PackageInfoRecord *record);
};
