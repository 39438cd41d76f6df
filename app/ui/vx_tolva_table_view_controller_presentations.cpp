// How a package cell shows its queue state: busy, waiting, downloaded, paused, failed, canceling and
// finished; and the deletion of a downloaded package file.
#include <cstring>

#include "app/core/app_services.h"
#include "app/core/file_helpers.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_downloader.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/package_list_support.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"

namespace
{

const char *text_of(int id)
{
    return VxEnvironment::GetString(id);
}

// False for a null cell and for one without a name, so callers can pass the result of
// GetBasePackageCell unchecked and strcmp never sees a null.
bool is_own_package(const VxTolvaTableViewCell *cell)
{
    return cell != nullptr && cell->GetPackageName() != nullptr &&
           std::strcmp(cell->GetPackageName(), kPackageList_OwnPackage) == 0;
}

} // namespace

// Shows the progress view of a cell that hides it and places the rows again.
static void relayout_cell(VxTolvaTableViewController &c, VxTolvaTableViewCell *base)
{
    // Progress that is already showing needs no new layout, so repeated ShowBusy calls for the
    // same cell only update its text and bar.
    if (base->IsProgressVisible()) {
        return;
    }
    base->SetProgressVisible(true);
    base->Relayout();
    // While mFillingCells is set, only the cell itself is laid out and the table's UpdateLayout is
    // left out.
    if (!c.mFillingCells && c.mTableView != nullptr) {
        c.mTableView->UpdateLayout();
    }
}

// Everything visible is set on the base cell, while the queue is asked about the cell passed in as
// well, since the two can have different package paths. Callers therefore pass their own cell on
// rather than the base they have already looked up.
void VxTolvaTableViewController::ShowButtonState(VxTolvaTableViewCell *cell, int state)
{
    VxTolvaTableViewCell *base = GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    switch (state) {
    case kVxTolvaButtonState_Working: {
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        // Either key in a removing state makes this a removal. Failing that, the installed state
        // decides: an installed package without an update counts as being removed, while one with
        // an update, or one not installed at all, shows "Installing".
        const bool removing = VxTolvaQueue::IsRemovingState(queue->GetState(cell->GetPackagePath())) ||
                              VxTolvaQueue::IsRemovingState(queue->GetState(base->GetPackagePath())) ||
                              (base->IsInstalled() && !base->IsUpdateAvailable());
        base->SetProcessButtonTitle(text_of(removing ? kPackageListText_Removing : kPackageListText_Installing));
        base->SetProcessButtonEnabled(false);
        base->SetCancelAllowed(false);
        break;
    }
    case kVxTolvaButtonState_Resume:
        base->SetProcessButtonTitle(text_of(kPackageListText_Resume));
        base->SetProcessButtonEnabled(true);
        base->SetCancelAllowed(true);
        break;
    case kVxTolvaButtonState_Pause:
        base->SetProcessButtonTitle(text_of(kPackageListText_Pause));
        base->SetProcessButtonEnabled(true);
        base->SetCancelAllowed(true);
        break;
    // A state without a case leaves title, enabling and cancel permission as they were.
    default:
        break;
    }
}

void VxTolvaTableViewController::ShowBusy(VxTolvaTableViewCell *cell, const char *text, float value, int buttonState)
{
    VxTolvaTableViewCell *base = GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    // Null text keeps the line already shown, so a caller can move the bar alone; an empty string
    // would clear it.
    if (text != nullptr) {
        base->SetProgressText(text);
    }
    base->SetActivityVisible(true);
    base->SetProgress(value, 0);
    ShowButtonState(cell, buttonState);
    relayout_cell(*this, base);
}

// Waiting and its two variants: no activity, open-ended, the text, a disabled "Installing"/"Removing"
// button that a Control-click turns into "Cancel".
static void show_waiting_text(VxTolvaTableViewController &c, VxTolvaTableViewCell *cell, int textId)
{
    VxTolvaTableViewCell *base = c.GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    base->SetActivityVisible(false);
    base->SetProgress(-1.0f, 0);
    base->SetProgressText(text_of(textId));
    c.ShowButtonState(cell, kVxTolvaButtonState_Working);
    // Has to follow ShowButtonState, whose Working case has just forbidden canceling; in the other
    // order a waiting item could not be canceled.
    base->SetCancelAllowed(true);
    relayout_cell(c, base);
}

void VxTolvaTableViewController::ShowWaiting(VxTolvaTableViewCell *cell)
{
    show_waiting_text(*this, cell, kPackageListText_Waiting);
}

void VxTolvaTableViewController::ShowDownloaded(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr) {
        return;
    }
    show_waiting_text(*this, cell, kPackageListText_WaitingToInstall);
    // The queue state is recorded under the cell's own path, not the base cell's, because that
    // path is the key of the queue item.
    VxTolvaQueue::GetInstance()->SetDownloaded(cell->GetPackagePath());
}

void VxTolvaTableViewController::ShowWaitingForOthers(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr) {
        return;
    }
    show_waiting_text(*this, cell, kPackageListText_WaitingForOthers);
    VxTolvaQueue::GetInstance()->SetDependencies(cell->GetPackagePath());
}

// Paused and its failed variant, without the queue state.
static void show_paused_text(VxTolvaTableViewController &c, VxTolvaTableViewCell *cell, int textId)
{
    VxTolvaTableViewCell *base = c.GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    // Only an item with no progress gets its bar set, which also replaces the open-ended -1 left
    // by a waiting display. An item stopped partway, say at 0.4, keeps the bar it has.
    if (VxTolvaQueue::GetInstance()->GetProgress(cell->GetPackagePath()) == 0.0f) {
        base->SetProgress(0.0f, 0);
    }
    base->SetActivityVisible(false);
    base->SetProcessButtonEnabled(true);
    base->SetProgressVisible(true);
    base->SetProcessButtonTitle(text_of(kPackageListText_Resume));
    base->SetCancelAllowed(true);
    base->SetProgressText(text_of(textId));
}

void VxTolvaTableViewController::ShowPaused(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr) {
        return;
    }
    show_paused_text(*this, cell, kPackageListText_Paused);
    VxTolvaQueue::GetInstance()->SetPaused(cell->GetPackagePath());
}

void VxTolvaTableViewController::ShowDownloadFailed(VxTolvaTableViewCell *cell, int result, int httpStatus)
{
    if (cell == nullptr) {
        return;
    }
    show_paused_text(*this, cell, kPackageListText_Error);
    // HTTP 416 means the requested range cannot be satisfied, so continuing from the partial file
    // is not possible and it is deleted. This happens while the item is still queued, because the
    // file's path is looked up in the queue by key.
    if (result == 39 || httpStatus == 416) {
        DeleteDownloadedFile(cell);
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    const char *key = cell->GetPackagePath();
    if (mSelfUpdateActive && is_own_package(GetBasePackageCell(cell))) {
        // The failed self-update stays resumable, but no longer as the item the queue must install
        // before every other: taken out and put back, it is an ordinary paused item.
        queue->PackageFinished(key);
        queue->AddPackage(true, key, false);
        EndSelfUpdate();
    }
    // Comes last so that it also applies to the entry just added again for a self-update.
    queue->SetPaused(key);
}

// Changes the display only: the queue item keeps its state. The Working button is disabled and
// forbids canceling, so a second cancel cannot be started from it.
void VxTolvaTableViewController::ShowCanceling(VxTolvaTableViewCell *cell)
{
    VxTolvaTableViewCell *base = GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    ShowButtonState(cell, kVxTolvaButtonState_Working);
    base->SetActivityVisible(false);
    base->SetProgress(-1.0f, 0);
    base->SetProgressText(text_of(kPackageListText_Canceling));
}

void VxTolvaTableViewController::ShowFinished(VxTolvaTableViewCell *cell, int result)
{
    VxTolvaTableViewCell *base = GetBasePackageCell(cell);
    if (base == nullptr) {
        return;
    }
    base->SetProgressVisible(false);
    // Of this call only the cancel ban lasts; title and enabling are both set again below.
    ShowButtonState(cell, kVxTolvaButtonState_Working);
    // This title survives only when result is not 0, offering the action that fits the package
    // now: a failed update of an installed package shows "Update" again. On success "Finished"
    // replaces it.
    const int title = !base->IsInstalled()        ? kPackageListText_Install
                      : base->IsUpdateAvailable() ? kPackageListText_Update
                                                  : kPackageListText_Uninstall;
    base->SetProcessButtonTitle(text_of(title));
    base->SetActivityVisible(false);
    base->SetProgress(-1.0f, 0);
    if (result == 0) {
        base->SetProcessButtonEnabled(false);
        base->SetProgressText(text_of(kPackageListText_Finished));
        base->SetProcessButtonTitle(text_of(kPackageListText_Finished));
    } else {
        base->SetProcessButtonEnabled(true);
        base->SetProgressText("");
        if (mSelfUpdateActive && is_own_package(base)) {
            EndSelfUpdate();
        }
    }
    // Done on success and failure alike, and after the button state, which still reads the item's
    // state from the queue.
    DropQueueItem(cell->GetPackagePath());
}

void VxTolvaTableViewController::DeleteDownloadedFile(VxTolvaTableViewCell *cell)
{
    if (cell != nullptr) {
        DeleteDownloadedItemFile(cell->GetPackagePath());
    }
}

void VxTolvaTableViewController::DeleteDownloadedItemFile(const char *key)
{
    // Only what the program downloaded: an item fetched over HTTP, into this run's folder or an earlier
    // run's. A package file the user opened stays wherever it lies, in a temporary folder too.
    if (key == nullptr || !VxTolvaDownloader::StartsWithHTTP(key)) {
        return;
    }
    // The path is known only through the queue item, so this must run before the item is removed.
    const char *path = VxTolvaQueue::GetInstance()->GetPath(key);
    VxTolvaAppServices *services = vkGetAppServices();
    const char *temp = services != nullptr ? services->GetTempPath() : nullptr;
    if (vxIsRunFolderFile(temp, path)) {
        vkDeleteFile(path);
    }
}

// The file goes first, since its path can no longer be looked up once PackageFinished has taken
// the item out. HandleMissingQueueItem passes a copy of the key, as its key may come from the very
// entry being removed.
void VxTolvaTableViewController::DropQueueItem(const char *key)
{
    DeleteDownloadedItemFile(key);
    VxTolvaQueue::GetInstance()->PackageFinished(key);
}

void VxTolvaTableViewController::DeleteUnsavedDownloads()
{
    VxTolvaQueue *queue = VxTolvaQueue::PeekInstance();
    // A queue that is to persist keeps its files, so its items can go on from them later.
    if (queue == nullptr || queue->ShouldPersist()) {
        return;
    }
    // A file a downloader still writes cannot go now; the next start deletes it.
    for (int i = 0; i < queue->GetCount(); ++i) {
        // Only files are deleted here; the entries stay, so the index and the count remain valid
        // throughout the loop.
        DeleteDownloadedItemFile((*queue)[i].name);
    }
}
