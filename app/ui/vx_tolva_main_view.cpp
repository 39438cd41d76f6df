/*
 * Builds the tree of the main window from views that the parts object supplies, then routes keys
 * and frames into it. The table is linked to the controller and the scroll view only when both
 * views exist. Its own key commands are taken before the children can see them.
 */
#include "app/ui/vx_tolva_main_view.h"

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/ui/view_host.h"

VxTolvaMainView::VxTolvaMainView(HWND window, VxTolvaMainViewParts *parts) : VxTolvaNestingView(window), mParts(parts)
{
    if (mParts == nullptr) {
        return;
    }
    mScrollView = mParts->MakeScrollView(window);
    // AddSubview ignores null, so the result can be checked together with the table view below.
    AddSubview(mScrollView);
    mTableView = mParts->MakeTableView(window);
    if (mScrollView == nullptr || mTableView == nullptr) {
        // A table view without its scroll view has no parent to own it.
        delete mTableView;
        mTableView = nullptr;
        return;
    }
    // The controller is the table's data source, so it is connected before the table is asked for
    // its size.
    mParts->SetControllerTableView(mTableView);
    // Asking the size on an all-zero rectangle lays the table out once.
    RECT size = {};
    mTableView->GetPreferredSize(&size);
    mTableView->SetFrame(&size, true);
    mScrollView->AddSubview(mTableView);
}

std::int32_t VxTolvaMainView::HandleKey(const ViewEvent *event, std::uint8_t *handled)
{
    if (event != nullptr && event->type == kVxTolvaView_KeyDown) {
        // Modifiers are not looked at, and the key counts as handled even without parts.
        if (event->value == kVxTolvaMainView_IdleKey) {
            if (mParts != nullptr) {
                mParts->ControllerIdleCommand();
            }
            if (handled != nullptr) {
                *handled = 1;
            }
            return kVxTolvaView_Taken;
        }
        const std::int32_t both = kVxTolvaView_ShiftKey | kVxTolvaView_ControlKey;
        // Both bits must be set: Control+R alone goes on to the children, while a further modifier
        // does no harm.
        if (event->value == kVxTolvaMainView_RepositoryInfoKey && (event->modifiers & both) == both) {
            ShowRepositoryInfo();
            if (handled != nullptr) {
                *handled = 1;
            }
            return kVxTolvaView_Taken;
        }
    }
    return VxTolvaNestingView::HandleKey(event, handled);
}

void VxTolvaMainView::ShowRepositoryInfo()
{
    char *text = mParts != nullptr ? mParts->GetRepositoryURLsText() : nullptr;
    if (text == nullptr) {
        return;
    }
    VxTolvaAppServices *app = vkGetAppServices();
    VxTolvaViewHost *ui = vkGetViewHost();
    if (app != nullptr) {
        app->MessageBoxUTF8(ui != nullptr ? ui->GetWindow() : nullptr, text, "Repository Info", MB_ICONERROR);
    }
    // The text belongs to this method and is freed even when no box could be shown.
    vkFree(text);
}

void VxTolvaMainView::SetFrame(const RECT *frame, bool force)
{
    VxTolvaNestingView::SetFrame(frame, force);
    if (mScrollView != nullptr) {
        // The scroll view gets force as true whatever the caller passed.
        mScrollView->SetFrame(&mFrame, true);
    }
}
