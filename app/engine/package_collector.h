// The rows of one package-information collection, built into the manager's current table: installed
// rows, repository rows, update rows with their delta links, the model filter, the program's own package
// and the rows' icons. Manager thread only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <windows.h>

#include "app/engine/package_info_record.h"
#include "app/engine/package_name_index.h"

class VxTolvaManager;
class VxPackageTable;
class index_item_t;
class package_database;

class VxPackageCollector
{
  public:
    // Works on the manager's database and current table (both set); iconPath is a buffer of
    // kVxTolvaManager_PathSize bytes, or null (no icon is loaded or queued then).
    VxPackageCollector(VxTolvaManager &manager, bool skipIcons, char *iconPath);

    // One installed row per package of the names in state installed; a package whose fields fail is
    // logged and left out.
    void AddInstalledPackages(const std::vector<std::string> &names);
    // A repository row for an item whose name has no row yet, an update row for a newer version of an
    // installed one; an item whose fields fail is logged and left out. The items are used up: each
    // block of them is freed once its rows are made, so that a big index and its rows need not fit in
    // memory together.
    void AddIndexItems(std::vector<index_item_t> &&items);
    // The row of a package name, or -1.
    int FindRow(const char *name) const { return mRows.Find(name); }

    // A new copy of the field of the installed package, its "-xx" form of the user's language first;
    // null when it has neither.
    char *GetLocalizedPackageField(const char *name, const char *field);
    // The same for a repository item.
    char *GetLocalizedItemField(const index_item_t &item, const char *field);

  private:
    void AddInstalledRow(const std::string &name);
    void FillInstalledRow(const std::string &name, PackageInfoRecord &row);
    void AddIndexItem(const index_item_t &item);
    void AddRepositoryRow(const index_item_t &item);
    void FillRepositoryRow(const index_item_t &item, PackageInfoRecord &row);
    void LoadOrQueueIcon(const index_item_t &item, bool iconKnown, PackageInfoRecord &row);
    void MakeUpdateRow(int index, const index_item_t &item);
    void LinkDeltaPackage(PackageInfoRecord &row);
    // Appends the row and records its name; a row the table cannot take is freed.
    void AppendRow(PackageInfoRecord &row);
    // The "-xx" field name of the user's language, or empty.
    std::string LocalizedName(const char *field) const;
    // Lists the icon cache once (lower-case file names).
    void ListCachedIcons();
    // The cached icon of the package at mIconPath, or null; only a listed file is read.
    HBITMAP LoadCachedIcon(const char *name);

    VxTolvaManager &mManager;
    package_database &mDatabase;
    VxPackageTable &mTable;
    bool mSkipIcons;
    char *mIconPath;
    std::string mLanguage; // empty for English or when unknown
    VxPackageNameIndex mRows;
    std::string mIconFolder; // empty without an icon path
    std::unordered_set<std::string> mCachedIcons;
};
