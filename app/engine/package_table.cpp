#include "app/engine/package_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "app/core/core_memory.h"

namespace
{

bool in_group(const PackageInfoRecord &row, VxPackageGroup group, bool visibleOnly)
{
    if (visibleOnly && row.hidden != 0) {
        return false;
    }
    switch (group) {
    case VxPackageGroup::Updatable:
        return row.updateAvailable != nullptr;
    case VxPackageGroup::Installed:
        return row.installed != 0 && row.updateAvailable == nullptr;
    case VxPackageGroup::Available:
        return row.installed == 0 && row.updateAvailable == nullptr;
    }
    return false;
}

// The name between two double quotes, as conflicts texts hold it; null when no memory.
char *quoted_name(const char *name)
{
    const std::size_t length = std::strlen(name);
    char *quoted = static_cast<char *>(vkAllocateZeroed(length + 3));
    if (quoted != nullptr) {
        quoted[0] = '"';
        std::memcpy(quoted + 1, name, length);
        quoted[length + 1] = '"';
    }
    return quoted;
}

bool text_names(const char *conflicts, const char *quoted)
{
    return conflicts != nullptr && std::strstr(conflicts, quoted) != nullptr;
}

} // namespace

bool VxPackageTable::AppendRow(const PackageInfoRecord &row)
{
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    const int count = GetCount();
    *this << row;
    return GetCount() > count;
}

namespace
{

// Parts from this many rows on are sorted in two halves at once, down to quarters of the table.
constexpr std::ptrdiff_t kHalvedSort = 4096;
constexpr int kHalvings = 2;

using RowLess = bool (*)(const PackageInfoRecord &, const PackageInfoRecord &);

// std::stable_sort's order: the first half sorted on a thread of its own while this one sorts the
// second, each halved again while big enough, then both merged, the first half's rows first among
// equals. Every comparison of a big table's natural sort asks the shell.
void SortStably(PackageInfoRecord *begin, PackageInfoRecord *end, RowLess less, int halvings = kHalvings)
{
    if (halvings == 0 || end - begin < kHalvedSort) {
        std::stable_sort(begin, end, less);
        return;
    }
    PackageInfoRecord *middle = begin + (end - begin) / 2;
    std::thread first;
    try {
        first = std::thread([=] { SortStably(begin, middle, less, halvings - 1); });
    } catch (const std::system_error &) {
        std::stable_sort(begin, end, less);
        return;
    }
    SortStably(middle, end, less, halvings - 1);
    first.join();
    std::inplace_merge(begin, middle, end, less);
}

} // namespace

void VxPackageTable::SortRows(bool (*less)(const PackageInfoRecord &, const PackageInfoRecord &))
{
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    PackageInfoRecord *rows = Lock(0);
    if (rows != nullptr) {
        SortStably(rows, rows + GetCount(), less);
    }
    Unlock();
    RowsChanged();
    SetSorted(true);
}

void VxPackageTable::RowsChanged()
{
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    for (auto &group : mCursors) {
        for (Cursor &cursor : group) {
            cursor = Cursor();
        }
    }
}

int VxPackageTable::FindRow(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    // The lock count keeps an append from moving the block while the scan reads it.
    const PackageInfoRecord *rows = Lock(0);
    int found = -1;
    for (int i = 0; rows != nullptr && i < GetCount(); ++i) {
        if (rows[i].package != nullptr && std::strcmp(rows[i].package, name) == 0) {
            found = i;
            break;
        }
    }
    Unlock();
    return found;
}

bool VxPackageTable::RowsConflict(const char *a, const char *b)
{
    const int first = FindRow(a);
    const int second = FindRow(b);
    if (first < 0 || second < 0) {
        return false;
    }
    char *quotedA = quoted_name(a);
    char *quotedB = quoted_name(b);
    const PackageInfoRecord *rows = Lock(0);
    const bool clash = rows != nullptr && quotedA != nullptr && quotedB != nullptr &&
                       (text_names(rows[first].conflicts, quotedB) || text_names(rows[second].conflicts, quotedA));
    Unlock();
    vkFree(quotedA);
    vkFree(quotedB);
    return clash;
}

int VxPackageTable::CountRows(VxPackageGroup group, bool visibleOnly)
{
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    const PackageInfoRecord *rows = Lock(0);
    int count = 0;
    for (int i = 0; rows != nullptr && i < GetCount(); ++i) {
        count += in_group(rows[i], group, visibleOnly) ? 1 : 0;
    }
    Unlock();
    return count;
}

// Pages go forward from the last answer of the same query, so listing a group row by row is linear
// overall; rows only ever being appended keeps that position true until a sort or a change of a group.
int VxPackageTable::GetRowIndex(VxPackageGroup group, int n, bool visibleOnly)
{
    if (n < 0) {
        return 0;
    }
    const std::lock_guard<std::recursive_mutex> hold(mRowLock);
    Cursor &cursor = mCursors[static_cast<int>(group)][visibleOnly ? 1 : 0];
    int index = 0;
    int seen = 0;
    if (cursor.n >= 0 && cursor.n <= n && cursor.index < GetCount()) {
        index = cursor.index;
        seen = cursor.n;
    }
    const PackageInfoRecord *rows = Lock(0);
    int answer = 0;
    for (; rows != nullptr && index < GetCount(); ++index) {
        if (!in_group(rows[index], group, visibleOnly)) {
            continue;
        }
        if (seen == n) {
            cursor.n = n;
            cursor.index = index;
            answer = index;
            break;
        }
        ++seen;
    }
    Unlock();
    return answer;
}

VxPackageTable *VxPackageTables::CreatePackageTable()
{
    auto *table = new (std::nothrow) VxPackageTable();
    if (table != nullptr) {
        InterlockedIncrement(table->GetRefCountAddress());
    }
    return table;
}

VxPackageTable *VxPackageTables::RetainPackageTable(VxPackageTable *table)
{
    if (table != nullptr) {
        InterlockedIncrement(table->GetRefCountAddress());
    }
    return table;
}

void VxPackageTables::ReleasePackageTable(VxPackageTable *table)
{
    if (table == nullptr) {
        return;
    }
    // Decided on the decrement's own result: of two releases at once exactly one sees 0.
    if (InterlockedDecrement(table->GetRefCountAddress()) > 0) {
        return;
    }
    PackageInfoRecord *rows = table->Lock(0);
    for (int i = 0; rows != nullptr && i < table->GetCount(); ++i) {
        FreePackageInfoRecord(&rows[i]);
    }
    table->Unlock();
    delete table;
}

int VxPackageTables::CountUpdatablePackages(VxPackageTable *table, bool visibleOnly)
{
    return table != nullptr ? table->CountRows(VxPackageGroup::Updatable, visibleOnly) : 0;
}

int VxPackageTables::GetUpdatablePackageIndex(VxPackageTable *table, int n, bool visibleOnly)
{
    return table != nullptr ? table->GetRowIndex(VxPackageGroup::Updatable, n, visibleOnly) : 0;
}

int VxPackageTables::CountInstalledPackages(VxPackageTable *table, bool visibleOnly)
{
    return table != nullptr ? table->CountRows(VxPackageGroup::Installed, visibleOnly) : 0;
}

int VxPackageTables::GetInstalledPackageIndex(VxPackageTable *table, int n, bool visibleOnly)
{
    return table != nullptr ? table->GetRowIndex(VxPackageGroup::Installed, n, visibleOnly) : 0;
}

int VxPackageTables::CountAvailablePackages(VxPackageTable *table, bool visibleOnly)
{
    return table != nullptr ? table->CountRows(VxPackageGroup::Available, visibleOnly) : 0;
}

int VxPackageTables::GetAvailablePackageIndex(VxPackageTable *table, int n, bool visibleOnly)
{
    return table != nullptr ? table->GetRowIndex(VxPackageGroup::Available, n, visibleOnly) : 0;
}

void VxPackageTables::ReplacePackageTable(VxPackageTable *table)
{
    mMutex.Lock();
    VxPackageTable *old = mTable;
    mTable = table;
    mMutex.Unlock();
    // Freed outside the mutex: it is never held while another lock is taken.
    ReleasePackageTable(old);
}

VxPackageTable *VxPackageTables::RetainCurrentPackageTable()
{
    mMutex.Lock();
    VxPackageTable *table = RetainPackageTable(mTable);
    mMutex.Unlock();
    return table;
}

int VxPackageTables::FindPackageIndex(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    VxPackageTable *table = RetainCurrentPackageTable();
    const int index = table != nullptr ? table->FindRow(name) : -1;
    ReleasePackageTable(table);
    return index;
}

bool VxPackageTables::CheckConflicts(const char *name, const char *ownConflicts)
{
    VxPackageTable *table = RetainCurrentPackageTable();
    if (table == nullptr || name == nullptr) {
        ReleasePackageTable(table);
        return false;
    }
    bool allowed = false;
    {
        // One lock over the lookup and the scan: a sort cannot move the row found in between.
        const VxPackageTableGuard hold(table);
        const int index = table->FindRow(name);
        char *quoted = index >= 0 ? quoted_name(name) : nullptr;
        const PackageInfoRecord *rows = table->Lock(0);
        if (quoted != nullptr && rows != nullptr) {
            const char *own = ownConflicts != nullptr ? ownConflicts : rows[index].conflicts;
            allowed = true;
            for (int i = 0; allowed && i < table->GetCount(); ++i) {
                if (rows[i].installed == 0 || rows[i].package == nullptr) {
                    continue;
                }
                char *other = quoted_name(rows[i].package);
                allowed = other != nullptr && !text_names(rows[i].conflicts, quoted) && !text_names(own, other);
                vkFree(other);
            }
        }
        table->Unlock();
        vkFree(quoted);
    }
    ReleasePackageTable(table);
    return allowed;
}

VxPackageTables::~VxPackageTables()
{
    ReleasePackageTable(mTable);
    mTable = nullptr;
}
