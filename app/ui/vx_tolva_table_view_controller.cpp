// The package-list controller: the object, its start, the arrival of package tables, the sort and the
// lookups by name.
#include "app/ui/vx_tolva_table_view_controller.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/json_fields.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_downloader.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/ui/package_list_support.h"
#include "app/ui/run_services.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_ui.h"

// Keeps the list of package cells in step with the table the manager collects. RefreshPackageInfo
// and ChangeRepository only ask the manager for work; ApplyPackageTable later sorts the table, has
// the view lay out its cells and then starts what waited for them. Collections and repository
// changes asked for while a prompt is open are noted in flags, which Tick works off once it has
// closed. Cells are found by a linear search of mCells, rows under the table's lock. A cell
// pointer must not be kept across a layout, so a running package is carried over by its path.
VxTolvaTableViewController *VxTolvaTableViewController::GetInstance()
{
    // Built on the first call. The static is a bare pointer, so the end of the program does not
    // run the destructor by itself.
    static VxTolvaTableViewController *instance = new VxTolvaTableViewController();
    return instance;
}

VxTolvaTableViewController::VxTolvaTableViewController()
{
    const std::uint32_t downloads = VxTolvaPrefs::GetNumberOfDownloads();
    // A number out of range gives the maximum, not the nearest limit: 0 becomes
    // kVxTolvaController_MaxDownloaders, not 1. The test is made on the unsigned value, so a huge
    // one cannot turn negative in the cast first.
    mDownloaderCount = downloads >= 1 && downloads <= kVxTolvaController_MaxDownloaders
                           ? static_cast<int>(downloads)
                           : kVxTolvaController_MaxDownloaders;
}

VxTolvaTableViewController::~VxTolvaTableViewController()
{
    // The cells leave the list before the tables are released below, since cells can point into a
    // table's rows.
    mCells.Remove(0, mCells.GetCount());
    for (VxTolvaDownloader *&downloader : mDownloaders) {
        // Init fills only the first mDownloaderCount slots and may leave null in one of those, so
        // each slot is tested.
        if (downloader != nullptr) {
            downloader->PauseResume(true);
            delete downloader;
            downloader = nullptr;
        }
    }
    // The array holds bare pointers to texts this object owns; removing the entries alone would
    // not free them.
    for (int i = 0; i < mExpandedBundles.GetCount(); ++i) {
        vkFree(mExpandedBundles[i]);
    }
    for (int i = 0; i < mDeferredRemovals.GetCount(); ++i) {
        vkFree(mDeferredRemovals[i]);
    }
    // A retired table is still held here when no ApplyPackageTable has run since it was replaced.
    VxTolvaManager::ReleasePackageTable(mRetiredPackageTable);
    VxTolvaManager::ReleasePackageTable(mPackageTable);
}

// A downloader that cannot be allocated leaves its slot null and is only logged; the first
// collection starts all the same and the result is 0.
int VxTolvaTableViewController::Init()
{
    const HWND window = vxMainWindow();
    for (int i = 0; i < mDownloaderCount; ++i) {
        mDownloaders[i] = new (std::nothrow) VxTolvaDownloader(window, false);
        if (mDownloaders[i] == nullptr) {
            DebugPrint("Failed to create downloader!\n");
        }
    }
    RefreshPackageInfo();
    return 0;
}

// The view gets this object as its callback's user data, so the controller must live as long as
// the view asks for rows. Null is accepted: ApplyPackageTable then skips the layout.
void VxTolvaTableViewController::SetTableView(VxTolvaTableView *tableView)
{
    mTableView = tableView;
    if (tableView != nullptr) {
        tableView->SetDataSource(&VxTolvaTableViewController::TableDataSource, this);
    }
}

void VxTolvaTableViewController::Tick()
{
    if (mPromptOpen) {
        return;
    }
    if (mDeferredCollection) {
        // Cleared before the call, because RefreshPackageInfo sets the flag again if it has to put
        // the work off; clearing it afterwards would lose that request. The flags below follow the
        // same order.
        mDeferredCollection = false;
        RefreshPackageInfo();
    }
    if (mDeferredRepositoryChange) {
        mDeferredRepositoryChange = false;
        ChangeRepository();
    }
    if (mDeferredTableUpdate) {
        mDeferredTableUpdate = false;
        ApplyPackageTable();
    }
    // Removals wait until no package is being processed.
    if (mCurrentCell == nullptr && mDeferredRemovals.GetCount() > 0) {
        RunDeferredRemovals();
    }
    RunHandedOverCommandLines();
}

void VxTolvaTableViewController::IdleCommand() {}

namespace
{

// The header's "looking" status: text, indicator and the header itself shown. Its "Update All" stays as
// it was: hidden without updates (showing the header with its parts would show it, greyed, while nothing
// can be updated).
void show_looking(VxTolvaTableHeaderCell *header)
{
    if (header == nullptr) {
        return;
    }
    header->SetText(VxEnvironment::GetString(kPackageListText_Looking));
    header->SetActivityVisible(true);
    header->SetTextVisible(true);
    // The qualified call bypasses the header's own override, so only the base view's flag changes
    // and the button keeps its state.
    header->VxTolvaView::SetVisible(true);
}

} // namespace

// Only starts the collection; the result is shown by ApplyPackageTable. Several calls during one
// prompt end in a single collection, as the flag does not count them.
void VxTolvaTableViewController::RefreshPackageInfo()
{
    if (mPromptOpen) {
        mDeferredCollection = true;
        return;
    }
    // The collection at the end of the transaction that a quit waited for looks for nothing the user
    // will see: the window quits when its table arrives.
    if (!mQuitWhenIdle) {
        show_looking(mHeaderCell);
    }
    if (mPackageTable == nullptr && mHeaderCell != nullptr) {
        mHeaderCell->SetButtonVisible(false); // nothing to update before the first table
    }
    VxTolvaManager *manager = VxTolvaManager::GetInstance();
    if (manager != nullptr) {
        // False only for a collection in window mode before the first ApplyPackageTable has
        // finished, such as the one from Init; later refreshes and command-line runs pass true.
        manager->CollectPackageInfo(vkIsCommandLineMode() || mInitialCollectionDone);
    }
}

void VxTolvaTableViewController::ChangeRepository()
{
    if (mPromptOpen) {
        mDeferredRepositoryChange = true;
        return;
    }
    show_looking(mHeaderCell);
    // The buttons are greyed before the manager is told, so no row of the outgoing list can be
    // started from its button meanwhile.
    DisableCellButtons();
    VxTolvaManager *manager = VxTolvaManager::GetInstance();
    if (manager != nullptr) {
        manager->RepositoryChanged();
    }
}

void VxTolvaTableViewController::DisableCellButtons()
{
    if (mHeaderCell != nullptr) {
        mHeaderCell->SetButtonEnabled(false);
    }
    for (int i = 0; i < mCells.GetCount(); ++i) {
        VxTolvaTableViewCell *cell = mCells[i];
        if (cell != nullptr && cell->IsVisible()) {
            // For a visible delta cell it is the base package's button that is disabled. The
            // lookup gives back the cell itself when it is no delta or its base is not listed, so
            // the result is not null here.
            GetBasePackageCell(cell)->SetProcessButtonEnabled(false);
        }
    }
}

void VxTolvaTableViewController::ApplyPackageTable()
{
    // The table ends the transaction that waits for it. One that started after the table was asked for
    // (the next one after a cancel) goes on, with its cell of the new layout.
    char *runningKey = mCurrentCell != nullptr && !mTransactionAwaitsTable
                           ? vkDuplicateString(mCurrentCell->GetPackagePath())
                           : nullptr;
    // The layout may destroy this cell. With a running transaction the pointer is set again from
    // the new cells below, and stays null if its path is no longer listed.
    mCurrentCell = nullptr;
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    // A transaction still running keeps its progress dialog and holds back a pending quit.
    if (ui != nullptr && runningKey == nullptr) {
        ui->ShowProgressDialog(false);
        if (mQuitWhenIdle) {
            ui->SetQuitting();
            ui->Quit();
        }
    }
    if (mPackageTable != nullptr) {
        // Sorting comes before the layout, so the cells are made from rows already in their final
        // order.
        SortPackageTable();
        if (mTableView != nullptr) {
            mTableView->LayoutTable();
            mTableView->Invalidate(nullptr);
        }
        if (ui != nullptr) {
            ui->Invalidate(nullptr);
        }
    }
    if (runningKey != nullptr) {
        mCurrentCell = FindCellByURL(runningKey);
        vkFree(runningKey);
    }
    // The cells that pointed into the replaced table are gone now; so may it be.
    VxTolvaManager::ReleasePackageTable(mRetiredPackageTable);
    // Cleared so that neither the next call nor the destructor releases the same table twice.
    mRetiredPackageTable = nullptr;
    if (mPackageTable != nullptr) {
        // The flag is still false only on the first pass, so the log entry and the self-update
        // check are not repeated at each refresh.
        if (!mInitialCollectionDone) {
            LogInstalledPackages();
            CheckMandatorySelfUpdate();
        }
        if (mDeferredRemovals.GetCount() > 0) {
            RunDeferredRemovals();
        }
        KickoffQueueInstall();
        UpdateUpdateAllButton();
    }
    // Set before the command lines are handled, so a refresh started by one of them already counts
    // as a later collection.
    mInitialCollectionDone = true;
    VxTolvaRunServices *services = vkGetRunServices();
    if (services != nullptr && services->HasPendingCommandLine()) {
        HandleCommandLine(services->GetCommandLineText());
    }
    RunHandedOverCommandLines();
}

namespace
{

// The text escaped as the inside of a JSON string ("" for null).
std::string json_string_text(const char *text)
{
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    std::string escaped(length * 6 + 1, '\0');
    escaped.resize(vkEscapeJSONString(escaped.data(), escaped.size(), text));
    return escaped;
}

} // namespace

void VxTolvaTableViewController::LogInstalledPackages()
{
    std::string list;
    {
        // The inner block ends the lock before the manager is asked for its URLs and the event is
        // logged.
        VxPackageTableGuard hold(mPackageTable);
        const int count = mPackageTable != nullptr ? mPackageTable->GetCount() : 0;
        for (int i = 0; i < count; ++i) {
            const PackageInfoRecord &row = (*mPackageTable)[i];
            if (!row.installed) {
                continue;
            }
            // Tests the list, not the index: with row 0 not installed, row 1 is the first entry
            // and must have no comma before it.
            if (!list.empty()) {
                list += ",";
            }
            list += "{\"Package\":\"";
            list += json_string_text(row.package);
            list += "\",\"Version\":\"";
            list += json_string_text(row.version);
            list += "\"}";
        }
    }
    // The list goes in as built (outside quotes); the locations, one a line, are escaped inside theirs.
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    char *urls = manager != nullptr ? manager->GetRepositoryURLsText(false) : nullptr;
    LogAnalyticsEvent("Analytics.Application.InstalledPackages", "\"Repository\":\"%s\",\"PackageList\":[%s]",
                      urls != nullptr ? urls : "", list.c_str());
    // The URL text belongs to this method and is freed only after the log call has read it.
    vkFree(urls);
}

// Rows without a group count as group "" and stand together. Within one group the display name
// decides. Equal rows give false both ways, as a sort's "less than" must.
bool VxTolvaTableViewController::ComparePackageRows(const PackageInfoRecord &a, const PackageInfoRecord &b)
{
    const char *groupA = a.group != nullptr ? a.group : "";
    const char *groupB = b.group != nullptr ? b.group : "";
    if (std::strcmp(groupA, groupB) != 0) {
        return vxCompareNatural(groupA, groupB) < 0;
    }
    return vxCompareNatural(a.packageName, b.packageName) < 0;
}

void VxTolvaTableViewController::SortPackageTable()
{
    // The manager thread may store an icon in a row meanwhile: SortRows holds the rows' lock, as does
    // the icon store.
    if (mPackageTable != nullptr) {
        mPackageTable->SortRows(&VxTolvaTableViewController::ComparePackageRows);
    }
}

// ---- Lookups ----

VxTolvaTableViewCell *VxTolvaTableViewController::FindCellByName(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < mCells.GetCount(); ++i) {
        VxTolvaTableViewCell *cell = mCells[i];
        // Exact, case-sensitive match; the first hit wins, and null or nameless cells are skipped.
        if (cell != nullptr && cell->GetPackageName() != nullptr && std::strcmp(cell->GetPackageName(), name) == 0) {
            return cell;
        }
    }
    return nullptr;
}

VxTolvaTableViewCell *VxTolvaTableViewController::FindCellByURL(const char *url)
{
    if (url == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < mCells.GetCount(); ++i) {
        VxTolvaTableViewCell *cell = mCells[i];
        // The url must be spelled just as the cell keeps its path, which holds for the copy
        // ApplyPackageTable makes before the layout.
        if (cell != nullptr && cell->GetPackagePath() != nullptr && std::strcmp(cell->GetPackagePath(), url) == 0) {
            return cell;
        }
    }
    return nullptr;
}

// Compares addresses and never reads through cell, so a pointer kept from before a layout can be
// tested even if its cell is gone. True says only that a listed cell has this address.
bool VxTolvaTableViewController::IsCellListed(const VxTolvaTableViewCell *cell)
{
    for (int i = 0; cell != nullptr && i < mCells.GetCount(); ++i) {
        if (mCells[i] == cell) {
            return true;
        }
    }
    return false;
}

// Null comes back only for null: a delta without a listed base is logged and returned itself.
VxTolvaTableViewCell *VxTolvaTableViewController::GetBasePackageCell(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr || !vxIsDeltaPackageName(cell->GetPackageName())) {
        return cell;
    }
    const std::string base = vxDeltaBasePackageName(cell->GetPackageName());
    VxTolvaTableViewCell *baseCell = FindCellByName(base.c_str());
    if (baseCell == nullptr) {
        DebugPrint("VxTolvaTableViewController::GetBasePackageCell: could not find base package for delta: %s!!\n",
                   cell->GetPackageName());
        return cell;
    }
    return baseCell;
}

// The reverse of GetBasePackageCell, going by the delta name kept in the base cell. Without a
// name, or without a cell for it, the caller gets its own cell back.
VxTolvaTableViewCell *VxTolvaTableViewController::GetDeltaPackageCell(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr || cell->GetDeltaName() == nullptr || cell->GetDeltaName()[0] == '\0') {
        return cell;
    }
    VxTolvaTableViewCell *delta = FindCellByName(cell->GetDeltaName());
    if (delta == nullptr) {
        DebugPrint("VxTolvaTableViewController::GetDeltaPackageCell: %s available but not found!!\n",
                   cell->GetDeltaName());
        return cell;
    }
    return delta;
}

namespace
{

// The first row of the table named so, under its lock; the field read by pick (null without a row).
template <typename Pick> auto find_row_field(VxPackageTable *table, const char *name, Pick pick)
{
    // Held over both search and read; otherwise a sort in between could move another row to the
    // found index.
    VxPackageTableGuard hold(table);
    const int index = table != nullptr && name != nullptr ? table->FindRow(name) : -1;
    const PackageInfoRecord *row = index >= 0 ? table->Lock(index) : nullptr;
    // Runs with a null row too, so each pick must handle that. A pointer it returns leaves the
    // lock uncopied.
    auto value = pick(row);
    if (index >= 0) {
        table->Unlock();
    }
    return value;
}

} // namespace

// The text belongs to the row: use it only while the table lives, and copy it to keep it longer.
// Null means no such row or no text in it.
const char *VxTolvaTableViewController::GetDisplayName(const char *name)
{
    return find_row_field(mPackageTable, name,
                          [](const PackageInfoRecord *row) { return row != nullptr ? row->packageName : nullptr; });
}

const char *VxTolvaTableViewController::GetVersion(const char *name)
{
    return find_row_field(mPackageTable, name,
                          [](const PackageInfoRecord *row) { return row != nullptr ? row->version : nullptr; });
}

// The field is a text, not a flag; null means that no row or no value was found.
const char *VxTolvaTableViewController::GetAvailableVersion(const char *name)
{
    return find_row_field(mPackageTable, name,
                          [](const PackageInfoRecord *row) { return row != nullptr ? row->updateAvailable : nullptr; });
}

long VxTolvaTableViewController::GetInstalledSize(const char *name)
{
    return find_row_field(mPackageTable, name, [](const PackageInfoRecord *row) {
        // Reads leading decimal digits only: "1234 KB" gives 1234. A missing row, a missing size
        // and a text without digits all give 0, and as long has 32 bits on Windows, larger values
        // stop at 2147483647.
        return row != nullptr && row->installSize != nullptr ? std::strtol(row->installSize, nullptr, 10) : 0L;
    });
}

bool VxTolvaTableViewController::FindDependentPackage(const char *name)
{
    if (name == nullptr || mPackageTable == nullptr) {
        return false;
    }
    VxPackageTableGuard hold(mPackageTable);
    for (int i = 0; i < mPackageTable->GetCount(); ++i) {
        const PackageInfoRecord &row = (*mPackageTable)[i];
        // A package that lists itself does not count, nor does one that is not installed.
        if (!row.installed || row.package == nullptr || std::strcmp(row.package, name) == 0 || row.depends == nullptr) {
            continue;
        }
        for (int d = 0; d < row.depends->GetCount(); ++d) {
            const DependsEntry &entry = (*row.depends)[d];
            // Only direct dependencies are seen: if A needs B and B needs C, asking for C finds B,
            // not A. Versions play no part.
            if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) {
                return true;
            }
        }
    }
    return false;
}
