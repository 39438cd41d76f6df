// What a click, a menu command or the command line decides for a package.
#include "app/ui/vx_tolva_table_view_controller.h"

void VxTolvaTableViewController::HandleViewEvent(VxTolvaView *) {}
void VxTolvaTableViewController::HandleCellCommand(VxTolvaView *, int) {}
void VxTolvaTableViewController::ProcessPackage(VxTolvaTableViewCell *, int) {}
void VxTolvaTableViewController::ProcessOnePackageForInstall(VxTolvaTableViewCell *, VkDynaArray<DependsEntry> *, bool) {}
bool VxTolvaTableViewController::CheckDiskSpace(VxTolvaTableViewCell *, VkDynaArray<DependsEntry> *, std::uint64_t *, std::uint64_t *) { return false; }
void VxTolvaTableViewController::ReportOutOfDiskSpace(const char *, std::uint64_t, std::uint64_t) {}
bool VxTolvaTableViewController::AreDependenciesInstalled(VxTolvaTableViewCell *) { return true; }
bool VxTolvaTableViewController::CanRemovePackage(const char *) { return true; }
void VxTolvaTableViewController::QueueDeltaRemovals(const char *) {}
void VxTolvaTableViewController::QueueBundleParts(VxTolvaTableViewCell *, bool) {}
void VxTolvaTableViewController::UpdateAll(bool) {}
void VxTolvaTableViewController::CheckMandatorySelfUpdate() {}
int VxTolvaTableViewController::InstallPackageByName(const char *) { return 0; }
int VxTolvaTableViewController::UpdatePackageByName(const char *) { return 0; }
int VxTolvaTableViewController::RemovePackageByName(const char *) { return 0; }
int VxTolvaTableViewController::InstallPackageByPath(const char *) { return 0; }
void VxTolvaTableViewController::PauseResumePackage(VxTolvaTableViewCell *, bool) {}
void VxTolvaTableViewController::MakeSureDirectoryExists(const char *) {}
VxTolvaDownloader *VxTolvaTableViewController::FindDownloaderForCell(VxTolvaTableViewCell *) { return nullptr; }
VxTolvaDownloader *VxTolvaTableViewController::GetIdleDownloader() { return nullptr; }
