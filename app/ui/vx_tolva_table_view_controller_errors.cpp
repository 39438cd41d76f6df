// Error reports of failed package operations, with the packages' own messages from their error-map files.
#include "app/ui/vx_tolva_table_view_controller.h"

void VxTolvaTableViewController::ReportError(const char *, const char *, bool) {}
void VxTolvaTableViewController::ShowInstallError(const char *, const char *, int) {}
bool VxTolvaTableViewController::LookupErrorMap(int, const char *, char *) { return false; }
void VxTolvaTableViewController::ShowDownloadError(const char *, int, int) {}
