// The package-list controller: the object, its start, the data source, cells and presentations.
#include "app/ui/vx_tolva_table_view_controller.h"

VxTolvaTableViewController *VxTolvaTableViewController::GetInstance()
{
    static VxTolvaTableViewController *instance = new VxTolvaTableViewController();
    return instance;
}

VxTolvaTableViewController::VxTolvaTableViewController() {}
VxTolvaTableViewController::~VxTolvaTableViewController() {}
int VxTolvaTableViewController::Init() { return 0; }
void VxTolvaTableViewController::SetTableView(VxTolvaTableView *tableView) { mTableView = tableView; }
void VxTolvaTableViewController::Tick() {}
void VxTolvaTableViewController::IdleCommand() {}
void VxTolvaTableViewController::RefreshPackageInfo() {}
void VxTolvaTableViewController::ChangeRepository() {}
void VxTolvaTableViewController::ApplyPackageTable() {}
void VxTolvaTableViewController::DisableCellButtons() {}
void VxTolvaTableViewController::LogInstalledPackages() {}
std::int64_t VxTolvaTableViewController::TableDataSource(VxTolvaTableView *, int, int, int, void *) { return 0; }
int VxTolvaTableViewController::CountSections() { return 0; }
VxTolvaTableViewCell *VxTolvaTableViewController::MakeCellForRow(int, int) { return nullptr; }
void VxTolvaTableViewController::FillCellFromRow(const PackageInfoRecord *, VxTolvaTableViewCell *, bool, bool) {}
void VxTolvaTableViewController::GroupBundlePart(const PackageInfoRecord *, VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ExpandBundle(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ExpandBundleOf(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowQueueStateInCell(const PackageInfoRecord *, VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::MakeHiddenCells() {}
void VxTolvaTableViewController::DeleteHiddenCells() {}
VxTolvaTableHeaderCell *VxTolvaTableViewController::MakeHeaderCell() { return nullptr; }
void VxTolvaTableViewController::UpdateHeaderCell() {}
bool VxTolvaTableViewController::CanUpdateAll() { return false; }
void VxTolvaTableViewController::UpdateUpdateAllButton() {}
bool VxTolvaTableViewController::HasPausedUpdates() { return false; }
int VxTolvaTableViewController::CountVisibleUpdates() { return 0; }
bool VxTolvaTableViewController::ComparePackageRows(const PackageInfoRecord &, const PackageInfoRecord &) { return false; }
void VxTolvaTableViewController::SortPackageTable() {}
void VxTolvaTableViewController::ShowButtonState(VxTolvaTableViewCell *, int) {}
void VxTolvaTableViewController::ShowBusy(VxTolvaTableViewCell *, const char *, float, int) {}
void VxTolvaTableViewController::ShowWaiting(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowDownloaded(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowWaitingForOthers(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowPaused(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowDownloadFailed(VxTolvaTableViewCell *, int, int) {}
void VxTolvaTableViewController::ShowCanceling(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::ShowFinished(VxTolvaTableViewCell *, int) {}
void VxTolvaTableViewController::DeleteDownloadedFile(VxTolvaTableViewCell *) {}
VxTolvaTableViewCell *VxTolvaTableViewController::FindCellByName(const char *) { return nullptr; }
VxTolvaTableViewCell *VxTolvaTableViewController::FindCellByURL(const char *) { return nullptr; }
bool VxTolvaTableViewController::IsCellListed(const VxTolvaTableViewCell *) { return false; }
VxTolvaTableViewCell *VxTolvaTableViewController::GetBasePackageCell(VxTolvaTableViewCell *cell) { return cell; }
VxTolvaTableViewCell *VxTolvaTableViewController::GetDeltaPackageCell(VxTolvaTableViewCell *cell) { return cell; }
const char *VxTolvaTableViewController::GetDisplayName(const char *) { return nullptr; }
const char *VxTolvaTableViewController::GetVersion(const char *) { return nullptr; }
const char *VxTolvaTableViewController::GetAvailableVersion(const char *) { return nullptr; }
long VxTolvaTableViewController::GetInstalledSize(const char *) { return 0; }
bool VxTolvaTableViewController::FindDependentPackage(const char *) { return false; }
