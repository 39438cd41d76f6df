// The command line: its tokens, its commands and the listings.
#include "app/ui/vx_tolva_table_view_controller.h"

void VxTolvaTableViewController::HandleCommandLine(const char *) {}
int VxTolvaTableViewController::ProcessCommand(const char *, VkDynaArray<char *> *) { return 0; }
void VxTolvaTableViewController::PrintPackageRecord(const PackageInfoRecord *, bool) {}
int VxTolvaTableViewController::PrintPackageFiles(const char *, bool) { return 0; }
void VxTolvaTableViewController::RunPendingCommandLine() {}
