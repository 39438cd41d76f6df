// Queue scheduling: one transaction at a time, the downloads, and every worker reply.
#include "app/ui/vx_tolva_table_view_controller.h"

void VxTolvaTableViewController::HoldQueue() { mQueueHeld = true; }
void VxTolvaTableViewController::QuitWhenIdle() { mQuitWhenIdle = true; }
void VxTolvaTableViewController::ManagerCallback(WPARAM, LPARAM) {}
void VxTolvaTableViewController::InstallerCallback(WPARAM, LPARAM) {}
void VxTolvaTableViewController::DownloaderCallback(WPARAM, DownloadRequest *) {}
void VxTolvaTableViewController::WatcherCallback(WPARAM, WatcherProgress *) {}
bool VxTolvaTableViewController::IsBusy() { return IsProcessing(); }
bool VxTolvaTableViewController::IsProcessing() { return mCurrentCell != nullptr || mProcessingCommandLine; }
void VxTolvaTableViewController::KickoffQueueInstall() {}
void VxTolvaTableViewController::DoInstall(VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::DoRemove(VxTolvaTableViewCell *) {}
bool VxTolvaTableViewController::IsQueueDone() { return true; }
void VxTolvaTableViewController::HideProgressDialog() {}
void VxTolvaTableViewController::ShowUnpackProgress(void *, std::int64_t, std::int64_t, VxTolvaTableViewCell *) {}
void VxTolvaTableViewController::HandleCellCallback(WPARAM, InstallReply *) {}
void VxTolvaTableViewController::SetFailureExitCode(int) {}
bool VxTolvaTableViewController::IsPackageTableComplete() { return false; }
bool VxTolvaTableViewController::VerifyDownload(VxTolvaTableViewCell *, const char *) { return true; }
void VxTolvaTableViewController::HandleMissingQueueItem(const char *) {}
