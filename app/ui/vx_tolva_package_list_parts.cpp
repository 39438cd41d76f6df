/*
 * Binds the main view to the toolkit's concrete classes and passes its other calls on to the table
 * controller and the manager. No state is kept here: a view that is made belongs to the caller,
 * and a failed allocation comes back as null instead of throwing.
 */
#include "app/ui/vx_tolva_package_list_parts.h"

#include <new>

#include "app/engine/vx_tolva_manager.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_controller.h"

VxTolvaNestingView *VxTolvaPackageListParts::MakeScrollView(HWND window)
{
    return new (std::nothrow) VxTolvaScrollView(window);
}

VxTolvaView *VxTolvaPackageListParts::MakeTableView(HWND window)
{
    return new (std::nothrow) VxTolvaTableView(window);
}

void VxTolvaPackageListParts::SetControllerTableView(VxTolvaView *tableView)
{
    // Made by MakeTableView: always a table view.
    VxTolvaTableViewController::GetInstance()->SetTableView(static_cast<VxTolvaTableView *>(tableView));
}

void VxTolvaPackageListParts::ControllerIdleCommand()
{
    VxTolvaTableViewController::GetInstance()->IdleCommand();
}

char *VxTolvaPackageListParts::GetRepositoryURLsText()
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    return manager != nullptr ? manager->GetRepositoryURLsText(false) : nullptr;
}
