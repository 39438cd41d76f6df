// VxTolvaPackageListParts: what the main view is built of in the program: the toolkit's scroll view and
// table view, the package-list controller and the manager's repository description.
#pragma once

#include "app/ui/vx_tolva_main_view.h"

class VxTolvaPackageListParts : public VxTolvaMainViewParts
{
  public:
    // A new VxTolvaScrollView on window, or null when it cannot be made.
    VxTolvaNestingView *MakeScrollView(HWND window) override;
    // A new VxTolvaTableView on window, or null when it cannot be made.
    VxTolvaView *MakeTableView(HWND window) override;
    // VxTolvaTableViewController::SetTableView of the controller (made on first use).
    void SetControllerTableView(VxTolvaView *tableView) override;
    // The controller's IdleCommand.
    void ControllerIdleCommand() override;
    // VxTolvaManager::GetRepositoryURLsText, unescaped; null without a manager.
    char *GetRepositoryURLsText() override;
};
