// The package table: the rows of one package-information collection, shared between threads by an
// interlocked share count, with the queries the package list counts and pages with.
#pragma once

#include <mutex>

#include "app/core/vk_mutex.h"
#include "app/engine/package_info_record.h"

// The three groups that partition the rows.
enum class VxPackageGroup { Updatable = 0, Installed = 1, Available = 2 };

// The rows and their lock. Once the table is shared, whoever reads or changes rows (the sort, the icon
// store, the lookup, the conflict check, the queries) holds the lock; the share count is the array's
// reference count.
class VxPackageTable : public VkDynaArray<PackageInfoRecord>
{
  public:
    // Takes or drops the table's lock; it may be taken again by the thread that holds it.
    void LockRows() { mRowLock.lock(); }
    void UnlockRows() { mRowLock.unlock(); }
    // Appends a row under the lock: false when the array cannot grow (the row stays the caller's).
    bool AppendRow(const PackageInfoRecord &row);
    // Sorts the rows in place under the lock.
    void SortRows(bool (*less)(const PackageInfoRecord &, const PackageInfoRecord &));
    // Forgets the paging positions: for a writer that changed a row's group or hidden flag.
    void RowsChanged();
    // The index of the first row whose package is name byte for byte, or -1; the caller holds the lock.
    int FindRow(const char *name);
    // Whether the conflicts text of the first row named a names b, or that of b names a (false when
    // either has no row); the caller holds the lock.
    bool RowsConflict(const char *a, const char *b);
    // The number of rows of the group (hidden rows left out when visibleOnly).
    int CountRows(VxPackageGroup group, bool visibleOnly);
    // The index of the n-th row of the group (n from 0); 0 when fewer rows match. Asking for n, n + 1, ...
    // in turn costs one walk over the table in all.
    int GetRowIndex(VxPackageGroup group, int n, bool visibleOnly);

  private:
    struct Cursor {
        int n = -1;
        int index = -1;
    };
    std::recursive_mutex mRowLock;
    Cursor mCursors[3][2];
};

// Holds a table's lock for a scope; null holds nothing.
class VxPackageTableGuard
{
  public:
    explicit VxPackageTableGuard(VxPackageTable *table) : mTable(table)
    {
        if (mTable != nullptr) {
            mTable->LockRows();
        }
    }
    ~VxPackageTableGuard()
    {
        if (mTable != nullptr) {
            mTable->UnlockRows();
        }
    }
    VxPackageTableGuard(const VxPackageTableGuard &) = delete;
    VxPackageTableGuard &operator=(const VxPackageTableGuard &) = delete;

  private:
    VxPackageTable *mTable;
};

// The manager's side of the table: the table operations and its current table, guarded by its mutex.
class VxPackageTables : public VxPackageRecords
{
  public:
    // A new empty table with a share count of 1; null when no memory.
    static VxPackageTable *CreatePackageTable();
    // Raises the share count by one (interlocked): the table; null for null.
    static VxPackageTable *RetainPackageTable(VxPackageTable *table);
    // Drops one reference; the last one frees every row and the table. Null is ignored.
    static void ReleasePackageTable(VxPackageTable *table);

    // Counts and n-th indexes of the three groups; a null table counts 0 and answers index 0.
    static int CountUpdatablePackages(VxPackageTable *table, bool visibleOnly);
    static int GetUpdatablePackageIndex(VxPackageTable *table, int n, bool visibleOnly);
    static int CountInstalledPackages(VxPackageTable *table, bool visibleOnly);
    static int GetInstalledPackageIndex(VxPackageTable *table, int n, bool visibleOnly);
    static int CountAvailablePackages(VxPackageTable *table, bool visibleOnly);
    static int GetAvailablePackageIndex(VxPackageTable *table, int n, bool visibleOnly);

    // Makes table (with the one reference handed over, or null) the current table and drops the old one.
    void ReplacePackageTable(VxPackageTable *table);
    // The current table with one more reference for the caller, or null.
    VxPackageTable *RetainCurrentPackageTable();
    // Index of the first row of the current table whose package is name; -1 for none, no table or no name.
    int FindPackageIndex(const char *name);
    // True when the package may be installed next to the installed packages of the current table; false
    // when it has no row or a conflicts text of either side names the other. ownConflicts, when given, is
    // the package's own conflicts text (MakeConflictsText) in place of its row's: that of the package file
    // being installed.
    bool CheckConflicts(const char *name, const char *ownConflicts = nullptr);

  protected:
    VxPackageTables() = default;
    // Drops the current table's reference.
    ~VxPackageTables();

    VkMutex mMutex;                   // the manager's mutex; guards mTable
    VxPackageTable *mTable = nullptr; // one reference
};
