// The package list's data source: the sections of a package table, the cells made from its rows,
// bundle parts, the window-less cells of hidden packages and the header with its status.
#include <cstring>
#include <new>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/package_list_support.h"
#include "app/ui/vx_tolva_table_footer_cell.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_text_button.h"

namespace
{

// Feeds the table view its sections, rows, cells, header and footer, all through the request
// switch in TableDataSource. The section count comes first, because CountSections sets the three
// flags by which later requests turn a section number into a kind. MakeCellForRow then fills a
// cell from its table row, groups it with its bundle and overlays the state its queue item has.
// Once the layout is done, hidden packages get cells without a window, so mCells covers them too;
// these are deleted before the view clears, and the other pointers are dropped afterwards. The
// header methods choose the status text and use the queue to decide whether "update all" has
// anything left to start.
enum class SectionKind { None, Updates, Available, Installed };

// The cell of the delta package that the cell of name names, or null.
VxTolvaTableViewCell *named_delta_cell(VxTolvaTableViewController &c, const std::string &name)
{
    VxTolvaTableViewCell *cell = c.FindCellByName(name.c_str());
    // Null covers three cases: no cell for the name, a cell that names no delta, and a delta that
    // has no cell itself. Callers treat them alike and go by the package's own queue state.
    return cell != nullptr && cell->GetDeltaName() != nullptr ? c.FindCellByName(cell->GetDeltaName()) : nullptr;
}

constexpr std::int64_t kRowHeight = 110;
constexpr std::int64_t kFirstTitleHeight = 100;
constexpr std::int64_t kTitleHeight = 45;
constexpr std::int64_t kFooterHeight = 30;

// The kind of section a among those present: updates, available, installed, in this order.
SectionKind section_kind(const VxTolvaTableViewController &c, int section)
{
    // The order here must match that of present below; the two arrays are read with the same
    // index.
    const SectionKind kinds[] = {SectionKind::Updates, SectionKind::Available, SectionKind::Installed};
    const bool present[] = {c.mHasUpdates, c.mHasAvailable, c.mHasInstalled};
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        // n advances only for kinds that are present, because && skips the increment otherwise.
        // Without updates but with available and installed packages, section 0 gives Available (n
        // is 0 at k = 1) and section 1 gives Installed (n is 1 at k = 2).
        if (present[k] && n++ == section) {
            return kinds[k];
        }
    }
    return SectionKind::None;
}

// The count must use the same table function family and the same last argument as
// section_row_index, since the view's row numbers 0 to count - 1 are passed there as n.
int section_rows(VxPackageTable *table, SectionKind kind)
{
    switch (kind) {
    case SectionKind::Updates:
        return VxPackageTables::CountUpdatablePackages(table, true);
    case SectionKind::Available:
        return VxPackageTables::CountAvailablePackages(table, true);
    case SectionKind::Installed:
        return VxPackageTables::CountInstalledPackages(table, true);
    default:
        return 0;
    }
}

int section_row_index(VxPackageTable *table, SectionKind kind, int n)
{
    switch (kind) {
    case SectionKind::Updates:
        return VxPackageTables::GetUpdatablePackageIndex(table, n, true);
    case SectionKind::Available:
        return VxPackageTables::GetAvailablePackageIndex(table, n, true);
    // None ends up here as well, but section_rows reports 0 rows for it, so a view that keeps to
    // the counts does not ask for one.
    default:
        return VxPackageTables::GetInstalledPackageIndex(table, n, true);
    }
}

const char *section_title(SectionKind kind)
{
    switch (kind) {
    case SectionKind::Updates:
        return VxEnvironment::GetString(kPackageListText_UpdatesSection);
    case SectionKind::Available:
        return VxEnvironment::GetString(kPackageListText_AvailableSection);
    case SectionKind::Installed:
        return VxEnvironment::GetString(kPackageListText_InstalledSection);
    default:
        return nullptr;
    }
}

bool is_listed(VkDynaArray<char *> &names, const char *name)
{
    // A null name counts as not listed; the test sits in the loop condition, so strcmp never
    // receives it.
    for (int i = 0; name != nullptr && i < names.GetCount(); ++i) {
        if (std::strcmp(names[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// The "More" button of a bundle's main cell: the cell is the button's parent.
bool expand_bundle_clicked(VxTolvaTextButton *button, void *userData)
{
    auto *controller = static_cast<VxTolvaTableViewController *>(userData);
    // The cast gives null when the button's parent is not a package cell, and the click is then
    // reported as not handled.
    auto *cell = button != nullptr ? dynamic_cast<VxTolvaTableViewCell *>(button->GetParent()) : nullptr;
    if (controller == nullptr || cell == nullptr) {
        return false;
    }
    controller->ExpandBundle(cell);
    return true;
}

} // namespace

std::int64_t VxTolvaTableViewController::TableDataSource(VxTolvaTableView *, int request, int section, int row,
                                                         void *userData)
{
    // The pointer must be the controller itself, as the cast from void* is unchecked.
    auto *c = userData != nullptr ? static_cast<VxTolvaTableViewController *>(userData) : GetInstance();
    const bool table = c->mPackageTable != nullptr;
    switch (request) {
    case kVxTolvaTable_SectionCount:
        // Without a package table the view still gets one section. It has no rows and no title but
        // the tall first title height, and the header view can be asked for as usual.
        return table ? c->CountSections() : 1;
    case kVxTolvaTable_RowCount:
        return table ? section_rows(c->mPackageTable, section_kind(*c, section)) : 0;
    case kVxTolvaTable_RowHeight:
        return kRowHeight;
    case kVxTolvaTable_SectionHeaderHeight:
        return !table || section == 0 ? kFirstTitleHeight : kTitleHeight;
    case kVxTolvaTable_SectionTitle:
        // Titles, cells and views travel to the table view as pointers inside the 64-bit result,
        // with 0 standing for none.
        return table ? reinterpret_cast<std::int64_t>(section_title(section_kind(*c, section))) : 0;
    case kVxTolvaTable_Cell:
        return table ? reinterpret_cast<std::int64_t>(c->MakeCellForRow(section, row)) : 0;
    case kVxTolvaTable_HeaderView:
        return reinterpret_cast<std::int64_t>(c->MakeHeaderCell());
    case kVxTolvaTable_FooterHeight:
        return kFooterHeight;
    case kVxTolvaTable_FooterView:
        return reinterpret_cast<std::int64_t>(new (std::nothrow) VxTolvaTableFooterCell(vxMainWindow()));
    case kVxTolvaTable_LayoutDone:
        c->MakeHiddenCells();
        return 0;
    case kVxTolvaTable_WillClear:
        // Hidden cells must go before the clear is finished: DidClear empties mCells, which holds
        // the pointer MakeHiddenCells stored, and they were never handed to the table view.
        c->DeleteHiddenCells();
        return 0;
    case kVxTolvaTable_DidClear:
        // Only the pointers are dropped here, nothing is deleted. Resetting mHeaderCell makes the
        // next MakeHeaderCell build a new header instead of using the old one.
        c->mHeaderCell = nullptr;
        c->mCells.Remove(0, c->mCells.GetCount());
        return 0;
    default:
        return 0;
    }
}

int VxTolvaTableViewController::CountSections()
{
    // The flags are rebuilt from nothing on every count, so a kind that has vanished from the
    // table loses its section.
    mHasUpdates = mHasAvailable = mHasInstalled = false;
    VxPackageTableGuard hold(mPackageTable);
    for (int i = 0; mPackageTable != nullptr && i < mPackageTable->GetCount(); ++i) {
        const PackageInfoRecord &row = (*mPackageTable)[i];
        if (row.hidden) {
            continue;
        }
        if (!row.installed) {
            mHasAvailable = true;
        } else {
            mHasInstalled = true;
        }
        // This test is separate from the installed one, so a row can set two flags: a table with a
        // single visible installed package that has an update gives 2 sections.
        if (row.updateAvailable != nullptr) {
            mHasUpdates = true;
        }
    }
    return int(mHasUpdates) + int(mHasAvailable) + int(mHasInstalled);
}

VxTolvaTableViewCell *VxTolvaTableViewController::MakeCellForRow(int section, int row)
{
    auto *cell = new (std::nothrow) VxTolvaTableViewCell(vxMainWindow());
    if (cell == nullptr) {
        return nullptr;
    }
    const SectionKind kind = section_kind(*this, section);
    if (kind == SectionKind::Available) {
        // FillCellFromRow sets a button title only for the installed and update sections, so the
        // one for available packages is set here.
        cell->SetProcessButtonTitle(VxEnvironment::GetString(kPackageListText_Install));
    }
    // While this flag is set, ShowQueueStateInCell does its work and ExpandBundle does not start
    // another layout from within the current one.
    mFillingCells = true;
    {
        VxPackageTableGuard hold(mPackageTable);
        const int index = section_row_index(mPackageTable, kind, row);
        // The record points into the table and is used only between Lock and Unlock. A null record
        // leaves the cell unfilled, but it is still listed and returned.
        const PackageInfoRecord *record = mPackageTable->Lock(index);
        if (record != nullptr) {
            FillCellFromRow(record, cell, kind == SectionKind::Installed, kind == SectionKind::Updates);
            GroupBundlePart(record, cell);
            // This comes after the fill because the queue's presentation has to replace the plain
            // button set for the section.
            ShowQueueStateInCell(record, cell);
        }
        mPackageTable->Unlock();
    }
    mFillingCells = false;
    // The cell is listed only after it has been filled and grouped; ExpandBundle finds the parts
    // of a bundle through this list.
    mCells << cell;
    return cell;
}

void VxTolvaTableViewController::FillCellFromRow(const PackageInfoRecord *row, VxTolvaTableViewCell *cell,
                                                 bool installedSection, bool updateSection)
{
    if (row == nullptr || cell == nullptr) {
        return;
    }
    if (installedSection) {
        cell->SetProcessButtonTitle(VxEnvironment::GetString(kPackageListText_Uninstall));
        // Uninstall is disabled as long as FindDependentPackage reports a package for this one;
        // the menu command in the update branch follows the same rule.
        cell->SetProcessButtonEnabled(!FindDependentPackage(row->package));
    } else if (updateSection) {
        cell->SetUpdateAvailable(true);
        cell->SetProcessButtonTitle(VxEnvironment::GetString(kPackageListText_Update));
        // The main button of an update row is taken by "Update", so removal moves to the button's
        // menu. The row whose package is kPackageList_OwnPackage gets no such command.
        if (row->package == nullptr || std::strcmp(row->package, kPackageList_OwnPackage) != 0) {
            cell->AddProcessMenuItem(VxEnvironment::GetString(kPackageListText_Uninstall), kVxTolvaCellCommand_Remove);
            cell->EnableProcessMenuItem(!FindDependentPackage(row->package), kVxTolvaCellCommand_Remove);
        }
    }
    cell->SetTitle(row->packageName);
    if (row->group != nullptr) {
        cell->SetSubtitle(row->group);
    }
    cell->SetDateText(row->versionText);
    cell->SetDescription(row->description);
    cell->SetPackageName(row->package);
    cell->SetPackagePath(row->packagePath);
    cell->SetInstalled(row->installed != 0);
    cell->SetLaunchTarget(row->launchTarget, row->launchArgs);
    cell->SetHash(row->hash);
    cell->SetServiceItem(row->disablePreflight != 0);
    cell->SetReleaseNotesURL(row->releaseNotesUrl);
    cell->SetDepends(row->depends);
    cell->SetProgressLog(row->progressLogFile);
    cell->SetModalInstall(row->modalInstall != 0);
    cell->SetErrorMapFile(row->errorMapFile);
    // This is a first value only: GroupBundlePart runs later and may hide the cell of a collapsed
    // bundle part. It may replace the subtitle as well.
    cell->SetVisible(row->hidden == 0);
    cell->SetDeltaName(row->delta);
    cell->SetForceUpdate(row->forceUpdate != 0);
    if (row->icon != nullptr) {
        cell->SetIconBitmap(row->icon);
    } else {
        cell->SetIconResource(kVxTolvaCell_DefaultIcon);
    }
}

void VxTolvaTableViewController::GroupBundlePart(const PackageInfoRecord *row, VxTolvaTableViewCell *cell)
{
    if (row == nullptr || cell == nullptr || row->bundlePart == nullptr) {
        return;
    }
    // The name is recorded before the checks below, so a part that is not grouped still knows its
    // bundle, and ExpandBundle and ExpandBundleOf can find it by that name.
    cell->SetBundlePartName(row->bundlePart);
    VxTolvaTableViewCell *main = FindCellByName(row->bundlePart);
    // A part whose main package has no cell yet, or a row that names itself, stays an ordinary
    // row.
    if (main == nullptr || main == cell) {
        return;
    }
    // A part goes under its main package only when both are in the same situation, so that they
    // belong to the same section. If the main package has an update and the installed part has
    // none, all three tests are false and the part keeps its own row.
    const bool bothUpdates = cell->IsUpdateAvailable() && main->IsUpdateAvailable();
    const bool bothInstalled =
        cell->IsInstalled() && main->IsInstalled() && !cell->IsUpdateAvailable() && !main->IsUpdateAvailable();
    const bool neitherInstalled = !cell->IsInstalled() && !main->IsInstalled();
    if (!bothUpdates && !bothInstalled && !neitherInstalled) {
        return;
    }
    cell->SetBundleSubRow(true);
    main->SetHasBundleParts(true);
    main->SetMoreCallback(&expand_bundle_clicked, this);
    const bool expanded = is_listed(mExpandedBundles, row->package);
    // One collapsed part is enough to show the "More" button. An expanded part leaves the button
    // alone, because another part of the bundle may still need it.
    if (!expanded) {
        main->SetMoreButtonVisible(true);
    }
    cell->SetVisible(expanded);
    // Name and version are joined by two spaces: "Tools" and "1.2" give "Tools  1.2". Null fields
    // become empty text, since a std::string must not be built from a null pointer.
    const std::string subtitle = std::string(row->packageName != nullptr ? row->packageName : "") + "  " +
                                 (row->version != nullptr ? row->version : "");
    cell->SetSubtitle(subtitle.c_str());
}

// Shows every listed part that names this main package and remembers the parts, not the main
// package, in mExpandedBundles. GroupBundlePart looks there when the cells are made again, so an
// opened bundle stays open after a rebuild.
void VxTolvaTableViewController::ExpandBundle(VxTolvaTableViewCell *mainCell)
{
    if (mainCell == nullptr || mainCell->GetPackageName() == nullptr) {
        return;
    }
    bool found = false;
    for (int i = 0; i < mCells.GetCount(); ++i) {
        VxTolvaTableViewCell *part = mCells[i];
        if (part == nullptr || part->GetBundlePartName() == nullptr ||
            std::strcmp(part->GetBundlePartName(), mainCell->GetPackageName()) != 0) {
            continue;
        }
        found = true;
        part->SetVisible(true);
        if (part->GetPackageName() != nullptr && !is_listed(mExpandedBundles, part->GetPackageName())) {
            // The list needs its own copy of the name, because it outlives the cell. A name
            // already listed is not added again.
            char *name = vkDuplicateString(part->GetPackageName());
            const int before = mExpandedBundles.GetCount();
            mExpandedBundles << name;
            // An unchanged count means that the append failed, so the copy still belongs to this
            // method and is freed here.
            if (mExpandedBundles.GetCount() == before) {
                vkFree(name);
            }
        }
    }
    if (found && mTableView != nullptr) {
        mainCell->SetMoreButtonVisible(false);
        // During filling the view is already asking for cells; the new visibility is then left to
        // that pass.
        if (!mFillingCells) {
            mTableView->UpdateLayout();
        }
    }
}

void VxTolvaTableViewController::ExpandBundleOf(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr) {
        return;
    }
    // The flag is set on a main cell once a part has been grouped under it. A part takes the other
    // branch and opens the whole bundle through its main cell, or does nothing if that cell is not
    // found.
    if (cell->HasBundleParts()) {
        ExpandBundle(cell);
    } else if (cell->HasBundlePartName()) {
        VxTolvaTableViewCell *main = FindCellByName(cell->GetBundlePartName());
        if (main != nullptr) {
            ExpandBundle(main);
        }
    }
}

void VxTolvaTableViewController::ShowQueueStateInCell(const PackageInfoRecord *row, VxTolvaTableViewCell *cell)
{
    // Outside a fill this does nothing. It restores the presentation of cells that were just made,
    // for queue items that outlived the previous cells.
    if (!mFillingCells || row == nullptr || cell == nullptr) {
        return;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // The queue is asked by package path, not by package name. A state that matches no branch
    // leaves the button as FillCellFromRow set it.
    const std::uint32_t state = queue->GetState(row->packagePath);
    if (VxTolvaQueue::IsQueuedState(state) || VxTolvaQueue::IsRemovingState(state)) {
        ShowWaiting(cell);
    } else if (VxTolvaQueue::IsDownloadedState(state)) {
        ShowDownloaded(cell);
    } else if (VxTolvaQueue::IsDependenciesState(state)) {
        ShowWaitingForOthers(cell);
    } else if (VxTolvaQueue::IsPausedState(state)) {
        ShowPaused(cell);
    } else if (VxTolvaQueue::IsDownloadingState(state)) {
        // The progress is read from the queue too, so a rebuilt cell continues at the value
        // reached and not at zero.
        ShowBusy(cell, VxEnvironment::GetString(kPackageListText_Downloading), queue->GetProgress(row->packagePath),
                 kVxTolvaButtonState_Pause);
    }
}

// Gives each hidden row a cell made with a null parent. The table view never receives these cells:
// mCells holds them until DeleteHiddenCells runs. They are not grouped into bundles.
void VxTolvaTableViewController::MakeHiddenCells()
{
    if (mPackageTable == nullptr) {
        return;
    }
    mFillingCells = true;
    VxPackageTableGuard hold(mPackageTable);
    for (int i = 0; i < mPackageTable->GetCount(); ++i) {
        const PackageInfoRecord *row = mPackageTable->Lock(i);
        if (row != nullptr && row->hidden) {
            auto *cell = new (std::nothrow) VxTolvaTableViewCell(nullptr);
            if (cell != nullptr) {
                FillCellFromRow(row, cell, row->installed != 0, row->updateAvailable != nullptr);
                ShowQueueStateInCell(row, cell);
                const int before = mCells.GetCount();
                mCells << cell;
                // If the append failed, nothing else would hold the cell, so it is deleted at
                // once.
                if (mCells.GetCount() == before) {
                    delete cell;
                }
            }
        }
        // Unlock pairs with the Lock of every pass, including those where the row was null or not
        // hidden.
        mPackageTable->Unlock();
    }
    mFillingCells = false;
}

void VxTolvaTableViewController::DeleteHiddenCells()
{
    for (;;) {
        int found = -1;
        for (int i = 0; i < mCells.GetCount(); ++i) {
            VxTolvaTableViewCell *cell = mCells[i];
            // Being invisible is not enough to be chosen: the cell of a collapsed bundle part is
            // invisible too, but it was handed to the table view. The missing title is the second
            // condition.
            if (cell != nullptr && !cell->IsVisible() && cell->GetTitle() == nullptr) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            return;
        }
        // The search starts again from the beginning after each removal, because Remove changes
        // the list it was walking. The cell is deleted first, while its index still holds.
        delete mCells[found];
        mCells.Remove(found, 1);
    }
}

// The header is made once and reused until DidClear resets the pointer; each request also
// refreshes its text and button.
VxTolvaTableHeaderCell *VxTolvaTableViewController::MakeHeaderCell()
{
    if (mHeaderCell == nullptr) {
        mHeaderCell = new (std::nothrow) VxTolvaTableHeaderCell(vxMainWindow());
        if (mHeaderCell == nullptr) {
            return nullptr;
        }
    }
    UpdateHeaderCell();
    return mHeaderCell;
}

// The cases are tested in order and the first match decides: no table, no usable index, updates,
// nothing to say. Updates in the table are therefore not announced while the index status is other
// than 1.
void VxTolvaTableViewController::UpdateHeaderCell()
{
    VxTolvaTableHeaderCell *header = mHeaderCell;
    if (header == nullptr) {
        return;
    }
    if (mPackageTable == nullptr) {
        // Until the first answer the list is still being looked for; only a failed one has no software.
        header->SetText(
            VxEnvironment::GetString(mCollectionAnswered ? kPackageListText_NoSoftware : kPackageListText_Looking));
        header->SetActivityVisible(!mCollectionAnswered);
        header->SetTextVisible(true);
        header->SetButtonVisible(false);
        return;
    }
    if (VxTolvaManager::GetIndexUpdateStatus() != 1) {
        const char *offline = VxEnvironment::GetString(kPackageListText_CannotConnect);
        LogMessage("VxTolvaTableViewController::UpdateHeaderCell: %s\n", offline != nullptr ? offline : "");
        header->SetText(offline);
        header->SetTextVisible(true);
        header->SetActivityVisible(false);
        header->SetButtonVisible(false);
        return;
    }
    if (CountVisibleUpdates() > 0) {
        header->SetText(VxEnvironment::GetString(kPackageListText_UpdatesAvailable));
        header->SetTextVisible(true);
        header->SetActivityVisible(false);
        header->SetButtonVisible(true);
        // The button is shown whenever there are updates, but it is enabled only if at least one
        // of them can still be started or resumed.
        header->SetButtonEnabled(CanUpdateAll());
        return;
    }
    // With a table, a usable index and no updates there is nothing to report, so the whole header
    // is hidden, not just its text.
    header->SetVisible(false);
    header->SetButtonVisible(false);
}

std::vector<VxTolvaTableViewController::UpdateRowKeys> VxTolvaTableViewController::VisibleUpdateRows()
{
    std::vector<UpdateRowKeys> rows;
    // The guard spans the count and all the index lookups, so that position n still means the same
    // row when it is looked up.
    VxPackageTableGuard hold(mPackageTable);
    const int count = CountVisibleUpdates();
    for (int n = 0; n < count; ++n) {
        const PackageInfoRecord *row =
            mPackageTable->Lock(VxPackageTables::GetUpdatablePackageIndex(mPackageTable, n, true));
        // A row that cannot be locked still yields an entry with empty texts and hasPath false, so
        // the result has exactly as many entries as were counted.
        UpdateRowKeys keys{"", "", false};
        if (row != nullptr) {
            keys.name = row->package != nullptr ? row->package : "";
            keys.hasPath = row->packagePath != nullptr;
            // The strings are copies, so callers can use them after the table has been released or
            // replaced. An absent path becomes empty text, and hasPath tells the two apart.
            keys.path = keys.hasPath ? row->packagePath : "";
        }
        mPackageTable->Unlock();
        rows.push_back(std::move(keys));
    }
    return rows;
}

// True as soon as one visible update is neither queued nor under way, or is paused. With no
// visible updates the loop does not run and the answer is false.
bool VxTolvaTableViewController::CanUpdateAll()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (const UpdateRowKeys &row : VisibleUpdateRows()) {
        VxTolvaTableViewCell *delta = named_delta_cell(*this, row.name);
        if (delta != nullptr) {
            const std::uint32_t state = queue->GetState(delta->GetPackagePath());
            // A delta in the queue that is not paused already carries out this update, so the row
            // is skipped without looking at the full package. If the delta is paused or not
            // queued, the full package's own state decides.
            if (state != 0 && !VxTolvaQueue::IsPausedState(state)) {
                continue;
            }
        }
        const std::uint32_t own = queue->GetState(row.path.c_str());
        if (own == 0 || VxTolvaQueue::IsPausedState(own)) {
            return true;
        }
    }
    return false;
}

// Sets only the button's enabled state, for use after queue changes; text and visibility stay as
// UpdateHeaderCell left them.
void VxTolvaTableViewController::UpdateUpdateAllButton()
{
    if (mHeaderCell != nullptr) {
        mHeaderCell->SetButtonEnabled(CanUpdateAll());
    }
}

bool VxTolvaTableViewController::HasPausedUpdates()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (const UpdateRowKeys &row : VisibleUpdateRows()) {
        VxTolvaTableViewCell *delta = named_delta_cell(*this, row.name);
        // An update may be queued as its delta or as the full package, so either one being paused
        // counts. This differs from CanUpdateAll, which also accepts updates that were never
        // queued.
        if ((delta != nullptr && VxTolvaQueue::IsPausedState(queue->GetState(delta->GetPackagePath()))) ||
            VxTolvaQueue::IsPausedState(queue->GetState(row.path.c_str()))) {
            return true;
        }
    }
    return false;
}

int VxTolvaTableViewController::CountVisibleUpdates()
{
    return VxPackageTables::CountUpdatablePackages(mPackageTable, true);
}
