// What a click, a menu command or the command line decides for a package: install through its delta,
// remove after the preflight and the question, pause, resume, cancel, Update All and the mandatory
// self-update.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_downloader.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/package_list_support.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

std::string text_of(int id)
{
    const char *text = VxEnvironment::GetString(id);
    return text != nullptr ? text : "";
}

// A question through the localised box, with the prompt flag set while it is up.
int ask_localized(VxTolvaTableViewController &c, int captionId, int textId, UINT flags)
{
    // The box runs a message loop of its own, so timers and clicks still arrive while it is up.
    // The flag makes RunDeferredRemovals and RunHandedOverCommandLines wait until it is closed.
    c.mPromptOpen = true;
    const int answer = VxEnvironment::LocalizedMessageBox(vxMainWindow(), captionId, textId, flags);
    c.mPromptOpen = false;
    return answer;
}

// A question of UTF-8 texts through the application controller, with the prompt flag set while it is up.
int ask_utf8(VxTolvaTableViewController &c, const std::string &text, const std::string &caption, UINT flags)
{
    VxTolvaAppServices *services = vkGetAppServices();
    if (services == nullptr) {
        // Without the service there is no way to ask, and the answer counts as Yes: the callers
        // then go ahead.
        return IDYES;
    }
    c.mPromptOpen = true;
    const int answer = services->MessageBoxUTF8(vxMainWindow(), text.c_str(), caption.c_str(), flags);
    c.mPromptOpen = false;
    return answer;
}

// An event may come from the cell itself or from a control inside it, whose owner is the cell.
// Only one level of ownership is followed; a view nested deeper, or null, gives null.
VxTolvaTableViewCell *cell_of_view(VxTolvaView *view)
{
    auto *cell = dynamic_cast<VxTolvaTableViewCell *>(view);
    if (cell == nullptr && view != nullptr) {
        cell = dynamic_cast<VxTolvaTableViewCell *>(view->GetOwner());
    }
    return cell;
}

VxTolvaTableHeaderCell *header_of_view(VxTolvaView *view)
{
    auto *header = dynamic_cast<VxTolvaTableHeaderCell *>(view);
    if (header == nullptr && view != nullptr) {
        header = dynamic_cast<VxTolvaTableHeaderCell *>(view->GetOwner());
    }
    return header;
}

// GetKeyState sets the high bit of its result for a key that is down, which makes the value
// negative. The cell's own mark counts as well, so either source is enough.
bool is_control_held(const VxTolvaTableViewCell *cell)
{
    return GetKeyState(VK_CONTROL) < 0 || (cell != nullptr && cell->IsControlHeld());
}

package_database *the_database()
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    return manager != nullptr ? manager->GetDatabase() : nullptr;
}

// Appends the row of a package file named on the command line (name, path and hash; every other field
// empty) to the table, when there is one.
void append_file_row(VxPackageTable *table, const char *name, const char *path, std::uint64_t hash)
{
    if (table == nullptr) {
        return;
    }
    // Zeroed first, so that the fields not set below are null or 0 and the record can be released
    // as a whole.
    PackageInfoRecord row = {};
    row.package = vkDuplicateString(name);
    row.packagePath = vkDuplicateString(path);
    row.hash = hash;
    // On success the table owns the two duplicated strings; when it refuses the row they still
    // belong to this function and are freed here.
    if (!table->AppendRow(row)) {
        VxPackageRecords::FreePackageInfoRecord(&row);
    }
    table->RowsChanged();
}

// Whether a row of the table has the package path; the caller holds the table's lock.
bool has_row_of_path(VxPackageTable *table, const char *path)
{
    // The comparison is exact, case included, so two spellings of one Windows path count as
    // different rows.
    for (int i = 0; i < table->GetCount(); ++i) {
        const char *other = (*table)[i].packagePath;
        if (other != nullptr && std::strcmp(other, path) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// A click on the header means Update All. A click on a cell depends on its queue state: not queued
// starts the package's action, queued with Ctrl held asks about cancelling, and queued without
// Ctrl switches between pause and resume. Views that belong to neither are ignored.
void VxTolvaTableViewController::HandleViewEvent(VxTolvaView *view)
{
    VxTolvaTableViewCell *cell = cell_of_view(view);
    if (cell == nullptr) {
        if (header_of_view(view) == nullptr) {
            return;
        }
        if (HasPausedUpdates()) {
            const int answer = ask_localized(*this, kPackageListText_PausedCaption, kPackageListText_PausedQuestion,
                                             MB_ICONQUESTION | MB_YESNO);
            // No does not cancel the click: UpdateAll then leaves the paused items as they are and
            // still queues the updates that are not in the queue yet.
            UpdateAll(answer == IDYES);
        } else {
            const int n = CountVisibleUpdates();
            if (n > 1) {
                const std::string caption = text_of(kPackageListText_UpdateAllCaption);
                const char *question = VxEnvironment::GetString(kPackageListText_UpdateAllQuestion, n);
                if (ask_utf8(*this, question != nullptr ? question : "", caption, MB_ICONQUESTION | MB_YESNO) !=
                    IDYES) {
                    // The button's state is refreshed after a No as well, since the click has
                    // already reached it.
                    UpdateUpdateAllButton();
                    return;
                }
            }
            UpdateAll(false);
        }
        UpdateUpdateAllButton();
        return;
    }

    // A package that updates through a delta is queued under the delta's path, so state,
    // downloader and display are looked up with that cell. ProcessPackage below gets the original
    // cell because it finds the delta itself.
    VxTolvaTableViewCell *delta = GetDeltaPackageCell(cell);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    const std::uint32_t state = queue->GetState(delta->GetPackagePath());
    if (state == 0) {
        ProcessPackage(cell, 0);
    } else if (is_control_held(cell)) {
        const int answer = ask_localized(*this, kPackageListText_CancelCaption, kPackageListText_CancelQuestion,
                                         MB_ICONQUESTION | MB_YESNO);
        // Three cases follow: a download is told to cancel, the package being installed right now
        // is left alone, and an item that is merely waiting is finished at once.
        if (answer == IDYES) {
            VxTolvaDownloader *downloader = FindDownloaderForCell(delta);
            if (downloader != nullptr) {
                // The cancelling mark is shown only for a busy downloader, which has a transfer to
                // wind down; an idle one that still holds the download is cancelled without it.
                if (downloader->IsBusy()) {
                    ShowCanceling(delta);
                }
                downloader->Cancel();
            } else if (mCurrentCell != nullptr && (cell == mCurrentCell || delta == mCurrentCell)) {
                LogMessage("VxTolvaTableViewController::HandleViewEvent: got a cancel event for the current install.  "
                           "Ignoring it...\n");
            } else {
                // The item that is queued is the delta's when the base installs through one.
                ShowFinished(delta, 16);
            }
        }
        // Ctrl may have been released while the box had the keyboard, in which case this window
        // did not see the key go up.
        VxTolvaUI *ui = VxTolvaUI::PeekInstance();
        if (ui != nullptr) {
            ui->RefreshModifierKeys();
        }
    } else {
        // The second argument is the wanted state, so a paused item gets false and resumes, and
        // one that is not paused gets true.
        PauseResumePackage(delta, !VxTolvaQueue::IsPausedState(state));
    }
    UpdateUpdateAllButton();
}

void VxTolvaTableViewController::HandleCellCommand(VxTolvaView *view, int commandId)
{
    VxTolvaTableViewCell *cell = cell_of_view(view);
    // Ids outside the cell command range are dropped, as ProcessPackage would treat an unknown id
    // like a plain click.
    if (cell != nullptr && commandId >= kVxTolvaCellCommand_First && commandId <= kVxTolvaCellCommand_Last) {
        ProcessPackage(cell, commandId);
    }
}

// Queues the confirmed removal of the package named so: its installed deltas first, then itself and,
// for a bundle, its parts.
static void queue_removal(VxTolvaTableViewController &c, const char *name, const char *key)
{
    // The cell is looked up afresh by name, since RunDeferredRemovals gets here long after the
    // request. A package that has left the list is not queued.
    VxTolvaTableViewCell *named = c.FindCellByName(name);
    if (named == nullptr) {
        return;
    }
    c.QueueDeltaRemovals(name);
    // The first argument is false for a removal and true for an install. It comes after the deltas
    // because they build on this package and have to leave before it. A null key means the path of
    // the cell just found.
    VxTolvaQueue::GetInstance()->AddPackage(false, key != nullptr ? key : named->GetPackagePath(), false);
    c.ShowWaiting(named);
    if (named->HasBundleParts()) {
        c.QueueBundleParts(named, false);
    }
    c.KickoffQueueInstall();
}

static void report_files_in_use(VxTolvaTableViewController &c, const char *title, const char *key)
{
    // The message is formatted from wide text; if the conversion gives nothing, an empty title is
    // used so that the formatter does not get a null pointer.
    VkWideText wide(title != nullptr ? title : "");
    const std::string caption = text_of(kPackageListText_FilesInUseCaption);
    const char *message = VxEnvironment::GetString(kPackageListText_FilesInUseMessage, wide.get() ? wide.get() : L"");
    const std::string text = message != nullptr ? message : "";
    // The removal is refused: a command-line run says so in its exit code.
    c.SetFailureExitCode(kVxTolvaExit_TransactionFailed, key);
    c.ReportError(caption.c_str(), text.c_str(), false);
}

// Chooses between install and removal. Not installed, or installed with an update, and no remove
// command: install. Everything else is a removal, so a plain click (0) on an installed package
// that is up to date asks to uninstall it, and the remove command wins over a waiting update.
void VxTolvaTableViewController::ProcessPackage(VxTolvaTableViewCell *cell, int commandId)
{
    if (cell == nullptr) {
        return;
    }
    // A cell without a package name has a title but nothing that could be queued; the user is told
    // so.
    if (cell->GetPackageName() == nullptr) {
        LogMessage("VxTolvaTableViewController::ProcessPackage: cannot add \"%s\" as it is not available!\n",
                   cell->GetTitle() != nullptr ? cell->GetTitle() : "");
        const std::string caption = text_of(kPackageListText_PhantomCaption);
        const std::string message = text_of(kPackageListText_PhantomMessage);
        ReportError(caption.c_str(), message.c_str(), false);
        return;
    }
    if ((!cell->IsInstalled() || cell->IsUpdateAvailable()) && commandId != kVxTolvaCellCommand_Remove) {
        VxTolvaTableViewCell *delta = GetDeltaPackageCell(cell);
        if (delta == nullptr) {
            return;
        }
        // Space and dependencies are judged for the delta, as that is what will be downloaded and
        // installed.
        VkDynaArray<DependsEntry> *depends = delta->GetDepends();
        // The free space is checked in both modes: a command line that installs needs the room as much.
        std::uint64_t needed = 0;
        std::uint64_t available = 0;
        // A true result means that there is too little room; the two numbers are then shown in the
        // report and nothing is queued.
        if (CheckDiskSpace(delta, depends, &needed, &available)) {
            const char *title =
                delta->GetTitle() != nullptr ? delta->GetTitle() : GetDisplayName(delta->GetPackageName());
            ReportOutOfDiskSpace(title != nullptr ? title : delta->GetPackageName(), needed, available);
            return;
        }
        // The last argument is true only when no command line is being processed; UpdateAll passes
        // false for its rows as well. The queue is started afterwards, once the package and its
        // dependencies are in it.
        ProcessOnePackageForInstall(delta, depends, !mProcessingCommandLine);
        KickoffQueueInstall();
        return;
    }

    const std::string name = cell->GetPackageName();
    const std::string title = cell->GetTitle() != nullptr ? cell->GetTitle() : name;
    // The preflight reads the package database, which a running transaction is changing: then it waits
    // until the transaction has ended (RunDeferredRemovals), while the question is asked now.
    const bool deferred = mCurrentCell != nullptr;
    // A package with a service item skips the preflight, here and in RunDeferredRemovals alike.
    if (!deferred && !cell->HasServiceItem() && !CanRemovePackage(name.c_str())) {
        report_files_in_use(*this, title.c_str(), cell->GetPackagePath());
        return;
    }
    if (!mProcessingCommandLine) {
        VkWideText wide(title.c_str());
        const std::string caption = text_of(kPackageListText_UninstallCaption);
        const char *question =
            VxEnvironment::GetString(kPackageListText_UninstallQuestion, wide.get() ? wide.get() : L"");
        if (ask_utf8(*this, question != nullptr ? question : "", caption, MB_ICONQUESTION | MB_YESNO) != IDYES) {
            return;
        }
    }
    if (deferred) {
        // A package that already waits is not added twice, so asking again during the same
        // transaction has no further effect.
        for (int i = 0; i < mDeferredRemovals.GetCount(); ++i) {
            if (name == mDeferredRemovals[i]) {
                return;
            }
        }
        char *copy = vkDuplicateString(name.c_str());
        // The list is compared by count because appending reports no error. If it did not grow,
        // the copy still belongs to this function and is freed; otherwise the list owns it until
        // RunDeferredRemovals frees it.
        const int before = mDeferredRemovals.GetCount();
        mDeferredRemovals << copy;
        if (mDeferredRemovals.GetCount() == before) {
            vkFree(copy);
            return;
        }
        VxTolvaTableViewCell *named = FindCellByName(name.c_str());
        if (named != nullptr) {
            ShowWaiting(named);
        }
        return;
    }
    const std::string key = cell->GetPackagePath() != nullptr ? cell->GetPackagePath() : "";
    // An empty path is passed as null, which makes queue_removal take the path of the cell it
    // finds by name.
    queue_removal(*this, name.c_str(), key.empty() ? nullptr : key.c_str());
}

// Carries out the removals that were confirmed during a transaction. It does nothing while a
// package is being installed or a question is open; the names stay in the list for the next call.
void VxTolvaTableViewController::RunDeferredRemovals()
{
    if (mCurrentCell != nullptr || mPromptOpen) {
        return;
    }
    // Taken out first: an error report below lays the table out again and runs the deferred work.
    std::vector<std::string> names;
    for (int i = 0; i < mDeferredRemovals.GetCount(); ++i) {
        names.emplace_back(mDeferredRemovals[i]);
        vkFree(mDeferredRemovals[i]);
    }
    // Clears the pointers just freed before anything below can read the list again.
    mDeferredRemovals.Remove(0, mDeferredRemovals.GetCount());
    for (const std::string &name : names) {
        // The list may have changed since the request, so the cell is found again by name, and a
        // package that is gone is passed over.
        VxTolvaTableViewCell *cell = FindCellByName(name.c_str());
        if (cell == nullptr) {
            continue;
        }
        // This is the preflight that ProcessPackage put off. A package in use is reported and
        // skipped, and the remaining ones are still tried. The uninstall question is not repeated,
        // because it was settled when the removal was requested.
        if (!cell->HasServiceItem() && !CanRemovePackage(name.c_str())) {
            const std::string title = cell->GetTitle() != nullptr ? cell->GetTitle() : name;
            report_files_in_use(*this, title.c_str(), cell->GetPackagePath());
            continue;
        }
        queue_removal(*this, name.c_str(), nullptr);
    }
}

// True only if the package and its installed deltas all pass the preflight, since they are removed
// together. A null name gives false.
bool VxTolvaTableViewController::CanRemovePackage(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    VkDynaArray<char *> *deltas = VxTolvaInstaller::GetInstalledDeltaPackages(the_database(), name);
    bool free = true;
    for (int i = 0; deltas != nullptr && free && i < deltas->GetCount(); ++i) {
        const char *delta = (*deltas)[i];
        // A delta without a cell is not tested. QueueDeltaRemovals skips the same ones, so the
        // check covers exactly what will be queued; the two conditions have to stay alike.
        if (FindCellByName(delta) != nullptr && !VxTolvaInstaller::PreflightRemove(delta)) {
            free = false;
        }
    }
    vkDeleteStringArray(deltas);
    return free && VxTolvaInstaller::PreflightRemove(name);
}

// Has to be called before the base package is added, so that the deltas stand ahead of it in the
// queue. It does not start the queue; that is left to the caller.
void VxTolvaTableViewController::QueueDeltaRemovals(const char *name)
{
    VkDynaArray<char *> *deltas = VxTolvaInstaller::GetInstalledDeltaPackages(the_database(), name);
    for (int i = 0; deltas != nullptr && i < deltas->GetCount(); ++i) {
        VxTolvaTableViewCell *cell = FindCellByName((*deltas)[i]);
        if (cell != nullptr) {
            VxTolvaQueue::GetInstance()->AddPackage(false, cell->GetPackagePath(), false);
        }
    }
    vkDeleteStringArray(deltas);
}

// A part belongs to the bundle when its bundle name equals the main cell's package name. Nothing
// happens for a bundle without a name, and starting the queue is left to the caller.
void VxTolvaTableViewController::QueueBundleParts(VxTolvaTableViewCell *mainCell, bool install)
{
    if (mainCell == nullptr || mainCell->GetPackageName() == nullptr) {
        return;
    }
    const std::string mainName = mainCell->GetPackageName();
    // Collected first and queued afterwards, so the walk over mCells is finished before the
    // display of any part is changed.
    std::vector<VxTolvaTableViewCell *> parts;
    for (int i = 0; i < mCells.GetCount(); ++i) {
        VxTolvaTableViewCell *part = mCells[i];
        if (part != nullptr && part != mainCell && part->GetBundlePartName() != nullptr &&
            mainName == part->GetBundlePartName()) {
            parts.push_back(part);
        }
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (VxTolvaTableViewCell *part : parts) {
        if (install) {
            // A part that is installed and up to date needs no work, so installing a bundle queues
            // only its missing or outdated parts.
            if (part->IsInstalled() && !part->IsUpdateAvailable()) {
                continue;
            }
            VxTolvaTableViewCell *delta = GetDeltaPackageCell(part);
            queue->AddPackage(true, delta->GetPackagePath(), false);
        } else {
            QueueDeltaRemovals(part->GetPackageName());
            queue->AddPackage(false, part->GetPackagePath(), false);
        }
        // The mark goes on the part, which is the row the user sees, even when the queued item is
        // its delta.
        ShowWaiting(part);
    }
}

// Works in two passes over the visible updates: the first adds up the space they need, the second
// queues them. Nothing is queued if the total does not fit. With resumePaused false, items that
// are paused stay paused.
void VxTolvaTableViewController::UpdateAll(bool resumePaused)
{
    // Paths are kept instead of cells because queueing can change the list; each pass finds its
    // cell again and skips one that is gone.
    std::vector<std::string> keys;
    for (const UpdateRowKeys &row : VisibleUpdateRows()) {
        if (row.hasPath) {
            keys.push_back(row.path);
        }
    }
    const int n = static_cast<int>(keys.size());
    if (n == 0) {
        return;
    }
    LogAnalyticsEvent("Analytics.Application.UpdateAll", "\"UpdateCount\":\"%d\"", n);

    std::uint64_t sum = 0;
    std::uint64_t available = 0;
    for (const std::string &key : keys) {
        VxTolvaTableViewCell *cell = FindCellByURL(key.c_str());
        if (cell == nullptr) {
            continue;
        }
        std::uint64_t needed = 0;
        VxTolvaTableViewCell *delta = GetDeltaPackageCell(cell);
        // The result is ignored because it judges one package alone; the total counts here. Two
        // updates that need 300 and 500 with 600 free would each pass, but their sum of 800 is
        // refused below.
        CheckDiskSpace(delta, delta->GetDepends(), &needed, &available);
        sum += needed;
    }
    // A total that exactly equals the free space is accepted.
    if (available < sum) {
        ReportOutOfDiskSpace(text_of(kPackageListText_UpdateAll).c_str(), sum, available);
        return;
    }

    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (const std::string &key : keys) {
        VxTolvaTableViewCell *cell = FindCellByURL(key.c_str());
        if (cell == nullptr) {
            continue;
        }
        // A row that updates through its delta is judged by the delta's item, the one that gets queued.
        VxTolvaTableViewCell *delta = GetDeltaPackageCell(cell);
        // The row's own item is looked for first and the delta's only when there is none, so a
        // package queued under either path is not queued a second time.
        std::uint32_t state = queue->GetState(key.c_str());
        if (state == 0 && delta != cell) {
            state = queue->GetState(delta->GetPackagePath());
        }
        if (VxTolvaQueue::IsPausedState(state)) {
            if (resumePaused) {
                // Resumes the cell whose path is really in the queue: the row itself if it has an
                // item, otherwise its delta.
                PauseResumePackage(queue->GetState(key.c_str()) != 0 ? cell : delta, false);
            }
        } else if (state == 0) {
            // Reached only for rows without an item. Items in any other state that is not paused
            // are already on their way and are left alone.
            ProcessOnePackageForInstall(delta, nullptr, false);
        }
    }
    KickoffQueueInstall();
}

// Acts only if the program's own package is listed, visible, marked as a forced update, and either
// not installed or outdated. It then blocks the window with the progress dialog, queues the
// package, and takes the dialog down again if nothing was queued.
void VxTolvaTableViewController::CheckMandatorySelfUpdate()
{
    VxTolvaTableViewCell *cell = FindCellByName(kPackageList_OwnPackage);
    if (cell == nullptr || !cell->IsForceUpdate() || !cell->IsVisible() ||
        (cell->IsInstalled() && !cell->IsUpdateAvailable())) {
        return;
    }
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    // A command-line run shows no dialog but performs the same update.
    if (!vkIsCommandLineMode() && ui != nullptr) {
        VxTolvaProgressDialog *dialog = ui->GetProgressDialog();
        if (dialog != nullptr) {
            dialog->SetTitle(text_of(kPackageListText_SelfUpdateTitle).c_str());
            dialog->SetMessage(text_of(kPackageListText_SelfUpdateMessage).c_str());
            dialog->SetProgressVisible(true);
            dialog->SetProgress(-1.0f);
            if (cell->GetIconBitmap() != nullptr) {
                dialog->SetIconBitmap(cell->GetIconBitmap());
            } else {
                dialog->SetIconResource(kVxTolvaCell_DefaultIcon);
            }
            ui->ShowProgressDialog(true);
        }
    }
    // Set before the install is requested, because EndSelfUpdate does nothing without it and could
    // then not take the dialog down.
    mSelfUpdateActive = true;
    InstallPackageByName(kPackageList_OwnPackage);
    // Disk short, a version problem or a cancelled question queue nothing: the dialog must not stay up.
    VxTolvaTableViewCell *own = FindCellByName(kPackageList_OwnPackage);
    VxTolvaTableViewCell *delta = GetDeltaPackageCell(own);
    // The package may be queued under its own path or its delta's; the update counts as not
    // started only if neither has a state.
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    if (own == nullptr || (queue->GetState(own->GetPackagePath()) == 0 &&
                           (delta == nullptr || queue->GetState(delta->GetPackagePath()) == 0))) {
        EndSelfUpdate();
    }
    KickoffQueueInstall();
}

void VxTolvaTableViewController::EndSelfUpdate()
{
    // Makes the call harmless when no self-update is active and lets only the first of several
    // calls restore the window.
    if (!mSelfUpdateActive) {
        return;
    }
    mSelfUpdateActive = false;
    LogMessage("VxTolvaTableViewController::EndSelfUpdate: the mandatory update no longer waits, the window is given "
               "back\n");
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    if (ui != nullptr) {
        // Hidden whatever the modal mark says meanwhile: a box shown over the dialog can leave it cleared.
        ui->SetModal(true);
        ui->ShowProgressDialog(false);
    }
}

// Accepts a package that is new or has an update. Success means that it was found and passed to
// ProcessPackage, which may still refuse it, for example for lack of disk space.
int VxTolvaTableViewController::InstallPackageByName(const char *name)
{
    VxTolvaTableViewCell *cell = FindCellByName(name);
    if (cell == nullptr || (cell->IsInstalled() && !cell->IsUpdateAvailable())) {
        LogMessage("VxTolvaTableViewController::InstallPackageByName: %s is not in the list or is already installed "
                   "and is not an update\n",
                   name != nullptr ? name : "");
        return kVxTolvaExit_PackageNotFound;
    }
    ProcessPackage(cell, 0);
    return kVxTolvaExit_Success;
}

// Stricter than InstallPackageByName: a listed package that has no update, including one that is
// not installed, gives kVxTolvaExit_PackageNotFound.
int VxTolvaTableViewController::UpdatePackageByName(const char *name)
{
    VxTolvaTableViewCell *cell = FindCellByName(name);
    if (cell == nullptr || !cell->IsUpdateAvailable()) {
        LogMessage("VxTolvaTableViewController::UpdatePackageByName: %s is not in the list or is not an update\n",
                   name != nullptr ? name : "");
        return kVxTolvaExit_PackageNotFound;
    }
    ProcessPackage(cell, 0);
    return kVxTolvaExit_Success;
}

int VxTolvaTableViewController::RemovePackageByName(const char *name)
{
    VxTolvaTableViewCell *cell = FindCellByName(name);
    if (cell == nullptr || !cell->IsInstalled()) {
        LogMessage("VxTolvaTableViewController::RemovePackageByName: %s is not in the list or is not installed\n",
                   name != nullptr ? name : "");
        return kVxTolvaExit_PackageNotFound;
    }
    // The explicit command is needed because an installed package with an update would otherwise
    // be updated instead of removed.
    ProcessPackage(cell, kVxTolvaCellCommand_Remove);
    return kVxTolvaExit_Success;
}

int VxTolvaTableViewController::InstallPackageByPath(const char *path)
{
    if (path == nullptr || !vkFileExists(path)) {
        LogMessage("VxTolvaTableViewController::InstallPackageByPath: %s is not found\n", path != nullptr ? path : "");
        return kVxTolvaExit_PackageNotFound;
    }
    // A file named before already has a cell and is reused while it is not installed, so naming it
    // twice adds no second row.
    VxTolvaTableViewCell *cell = FindCellByURL(path);
    if (cell == nullptr || cell->IsInstalled()) {
        // The package's own name, whatever the file is called ("noversion.deb" has no "_").
        std::string name = vxControlPackageName(path);
        if (name.empty()) {
            name = vxPackageNameOfFile(path);
        }
        if (name.empty()) {
            return kVxTolvaExit_Success;
        }
        cell = new (std::nothrow) VxTolvaTableViewCell(nullptr);
        if (cell == nullptr) {
            return kVxTolvaExit_Success;
        }
        cell->SetPackageName(name.c_str());
        cell->SetPackagePath(path);
        // The hash is more than a label: FindDownloaderForCell uses it to match a cell with its
        // download, and treats 0 as having none.
        cell->SetHash(vkHashString(name.c_str()));
        cell->SetInstalled(false);
        cell->SetIconResource(kVxTolvaCell_DefaultIcon);
        const int before = mCells.GetCount();
        mCells << cell;
        // As the append reports no error, an unchanged count shows that the list did not take the
        // cell, which must then be deleted here.
        if (mCells.GetCount() == before) {
            delete cell;
            return kVxTolvaExit_Success;
        }
        // The table gets a matching row with the same hash, so the package is known there as well
        // as in mCells. KeepQueuedFileRows later copies such rows into a new table.
        append_file_row(mPackageTable, name.c_str(), path, cell->GetHash());
    }
    ProcessPackage(cell, 0);
    return kVxTolvaExit_Success;
}

// Carries rows of local package files from one table to another, since a freshly collected table
// need not contain them. A row is copied if its path is no web address, its queue state is not
// kQueueState_Error and the target lacks it. The strings are duplicated, so the old table can be
// released afterwards.
void VxTolvaTableViewController::KeepQueuedFileRows(VxPackageTable *from, VxPackageTable *to)
{
    if (from == nullptr || to == nullptr || from == to) {
        return;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // Both tables stay held for the whole loop: the row is read by reference from the first, and
    // has_row_of_path expects the second to be locked.
    VxPackageTableGuard holdFrom(from);
    VxPackageTableGuard holdTo(to);
    for (int i = 0; i < from->GetCount(); ++i) {
        const PackageInfoRecord &row = (*from)[i];
        const char *path = row.packagePath;
        if (path != nullptr && !VxTolvaDownloader::StartsWithHTTP(path) && queue->GetState(path) != kQueueState_Error &&
            !has_row_of_path(to, path)) {
            append_file_row(to, row.package, path, row.hash);
        }
    }
}

// With a downloader the request goes to it. Without one, resuming puts the item back to queued and
// starts the queue, while pausing has no effect because there is no transfer to stop.
void VxTolvaTableViewController::PauseResumePackage(VxTolvaTableViewCell *cell, bool pause)
{
    if (cell == nullptr) {
        return;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    VxTolvaDownloader *downloader = FindDownloaderForCell(cell);
    if (downloader != nullptr) {
        if (!pause) {
            // The download folder may have disappeared during the pause, so it is restored before
            // the transfer writes to it again.
            MakeSureDirectoryExists(queue->GetPath(cell->GetPackagePath()));
        }
        downloader->PauseResume(pause);
        return;
    }
    if (!pause) {
        queue->SetQueued(cell->GetPackagePath());
        KickoffQueueInstall();
    }
}

// Takes the path of a file and makes sure that the folder it lies in exists. An empty folder or
// one that is present needs nothing.
void VxTolvaTableViewController::MakeSureDirectoryExists(const char *filePath)
{
    const std::string folder = vxFolderOfPath(filePath);
    if (folder.empty() || vkIsDirectory(folder.c_str())) {
        return;
    }
    LogMessage("VxTolvaTableViewController::MakeSureDirectoryExists: temp directory was blown away, recreating it.\n");
    // Every missing folder on the way, in case more than the last one went.
    for (std::size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
        vkCreateDirectory(folder.substr(0, at).c_str());
    }
    vkCreateDirectory(folder.c_str());
}

VxTolvaDownloader *VxTolvaTableViewController::FindDownloaderForCell(VxTolvaTableViewCell *cell)
{
    if (cell == nullptr) {
        return nullptr;
    }
    if (cell->GetHash() == 0) {
        return nullptr;
    }
    // Downloads are identified by the hash carried in a pointer-sized context. The cast keeps only
    // the low half on a 32-bit build, so whoever starts a download has to form the context in the
    // same way.
    void *context = reinterpret_cast<void *>(static_cast<std::uintptr_t>(cell->GetHash()));
    // A finished request stays current until the next one; it holds nothing that could be resumed.
    for (int i = 0; i < mDownloaderCount; ++i) {
        if (mDownloaders[i] != nullptr && mDownloaders[i]->HoldsDownload(context)) {
            return mDownloaders[i];
        }
    }
    return nullptr;
}

// Returns the first downloader that is not busy, or null when none is free, so the caller has to
// be ready to wait. An idle one can still hold a finished request.
VxTolvaDownloader *VxTolvaTableViewController::GetIdleDownloader()
{
    for (int i = 0; i < mDownloaderCount; ++i) {
        if (mDownloaders[i] != nullptr && !mDownloaders[i]->IsBusy()) {
            return mDownloaders[i];
        }
    }
    return nullptr;
}
