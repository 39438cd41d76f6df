// The worker replies: the manager's tables and progress, the installer's steps, the downloads and the
// lines of a package's progress log, shown in the package cells.
#include "app/ui/vx_tolva_table_view_controller.h"

#include <cstring>
#include <strings.h>

#include "app/core/analytics_log.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vk_file.h"
#include "app/core/vx_environment.h"
#include "app/engine/installer_codes.h"
#include "app/engine/package_downloader.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_log_watcher.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/run_services.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_ui.h"
#include "package_library/foundation/md5.h"
#include "package_library/foundation/output_sink.h"

namespace
{

// Resource shown in the progress dialog when StartConfigurationProgress finds that the cell has no
// icon bitmap of its own.
constexpr int kDefaultPicture = 500;
// The downloaded file is hashed in pieces of this size; the window is repainted at most this often.
constexpr std::size_t kVerifyPiece = 1024 * 1024;
// In milliseconds, the unit of GetTickCount64: 100 allows about ten repaints a second, however
// fast the pieces are hashed.
constexpr ULONGLONG kVerifyRepaintPeriod = 100;

// Whether the queue item of a download key still waits for its download: queued, waiting for others,
// paused or downloading; not when it is downloaded, installing, to be removed or gone.
bool awaits_download(VxTolvaQueue *queue, const char *key)
{
    // The state is read once, so that the tests below all judge the same value. The error state is
    // compared as a whole, while Installing is a bit that can stand beside others and has to be
    // masked out.
    const std::uint32_t state = queue->GetState(key);
    return state != kQueueState_Error && !VxTolvaQueue::IsDownloadedState(state) &&
           !VxTolvaQueue::IsRemovingState(state) && (state & kQueueState_Installing) == 0;
}

// Passing a null pointer for %s is undefined in the printf family, so names that may be missing go
// through here before they reach a log or analytics format.
const char *text_or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// Gives null when there is no UI instance, so callers test the result. VerifyDownload, for one,
// then goes on hashing without repainting.
HWND main_window()
{
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    return ui != nullptr ? ui->GetWindow() : nullptr;
}

VxTolvaProgressDialog *progress_dialog()
{
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    return ui != nullptr ? ui->GetProgressDialog() : nullptr;
}

void show_progress_dialog(bool show)
{
    if (VxTolvaUI *ui = VxTolvaUI::PeekInstance()) {
        ui->ShowProgressDialog(show);
    }
}

// A copy of the MD5 text of the package's row, or null when the row gives none.
char *copy_row_md5(VxPackageTable *table, const char *name)
{
    if (table == nullptr || name == nullptr) {
        return nullptr;
    }
    // The guard covers the lookup as well as the copy: the row index and the md5 pointer are only
    // used while it is held. The caller gets a string of its own and frees it with vkFree.
    VxPackageTableGuard guard(table);
    const int index = table->FindRow(name);
    if (index < 0) {
        return nullptr;
    }
    const char *md5 = (*table)[index].packageMd5;
    // An empty text counts as a missing one. The copy is made before the guard is destroyed,
    // because the return value is evaluated first.
    return md5 != nullptr && md5[0] != '\0' ? vkDuplicateString(md5) : nullptr;
}

} // namespace

// ---- The manager ----

void VxTolvaTableViewController::ManagerCallback(WPARAM code, LPARAM record)
{
    // What record points to depends on the code, and this handler takes it over: a table is kept
    // as mPackageTable, a progress record is deleted, an icon request goes back through
    // FreeIconRequest. CollectionError and DatabaseReady make no use of it.
    switch (code) {
    case kVxTolvaManager_PackageInfoReady: {
        mCollectionAnswered = true;
        // This needs the outgoing table and the new one side by side, so it has to run before
        // mPackageTable is replaced below.
        KeepQueuedFileRows(mPackageTable, reinterpret_cast<VxPackageTable *>(record));
        // The cells point into the rows of the table they were made from: that table stays alive until the
        // apply has rebuilt them, while a table that never got applied is released at once.
        if (mRetiredPackageTable == nullptr) {
            // Example: the cells show table A and a box is open when B arrives, so A is retired
            // and B becomes current. If C arrives before the apply, A stays retired because the
            // cells still use it, B is released because no cell was made from it, and C becomes
            // current.
            mRetiredPackageTable = mPackageTable;
        } else {
            VxTolvaManager::ReleasePackageTable(mPackageTable);
        }
        mPackageTable = reinterpret_cast<VxPackageTable *>(record);
        // Applying rebuilds the cells, and the code that opened the box still holds some of them.
        // While it is open only the flag is set, and the new table waits in mPackageTable.
        if (mPromptOpen) {
            mDeferredTableUpdate = true;
        } else {
            ApplyPackageTable();
        }
        break;
    }
    case kVxTolvaManager_CollectionError: {
        LogMessage("VxTolvaTableViewController::ManagerCallback:kVxTolvaManager_CollectionError\n");
        mCollectionAnswered = true;
        // The member is cleared before the layout below, so that the view is laid out without a
        // table, but the old table itself is kept in a local until the cells no longer point into
        // its rows.
        VxPackageTable *old = mPackageTable;
        mPackageTable = nullptr;
        // This also ends the running transaction: with no current cell IsRunningTransaction
        // answers false, so a Done or Installed reply that still arrives is logged and released
        // without touching the queue.
        mCurrentCell = nullptr;
        HideProgressDialog();
        if (mPromptOpen) {
            // The open box's caller still holds cells: they and their rows stay until the next layout.
            if (mRetiredPackageTable == nullptr) {
                mRetiredPackageTable = old;
            } else {
                VxTolvaManager::ReleasePackageTable(old);
            }
        } else {
            if (mTableView != nullptr) {
                mTableView->LayoutTable();
                mTableView->Invalidate(nullptr);
            }
            // Must stay after LayoutTable. Released earlier, the cells of the old layout would
            // point into freed rows while the view is being laid out.
            VxTolvaManager::ReleasePackageTable(old);
            if (mRetiredPackageTable != nullptr && mTableView != nullptr) {
                VxTolvaManager::ReleasePackageTable(mRetiredPackageTable);
                mRetiredPackageTable = nullptr;
            }
        }
        // Only the first collection is decisive. If a later one fails during a command-line run,
        // control falls through to KickoffQueueInstall, and the queue can still finish or end the
        // run.
        if (vkIsCommandLineMode() && !mInitialCollectionDone) {
            // No table will come to run the command line on: the run ends here, and says so.
            LogMessage("VxTolvaTableViewController::ManagerCallback: no package information, the command line "
                       "cannot run\n");
            // The quit message below carries 0, so the failure has to be recorded here first. The
            // break then skips KickoffQueueInstall, as there is no table to install from.
            SetFailureExitCode(kVxTolvaExit_NoPackageTable);
            PostQuitMessage(0);
            break;
        }
        // A transaction the error ended, or downloads still to start: the queue goes on (and a command-line
        // run can end).
        KickoffQueueInstall();
        break;
    }
    case kVxTolvaManager_Progress: {
        auto *progress = reinterpret_cast<ManagerProgress *>(record);
        if (progress != nullptr) {
            ShowUnpackProgress(progress->file, static_cast<std::int64_t>(progress->done),
                               static_cast<std::int64_t>(progress->total),
                               static_cast<VxTolvaTableViewCell *>(progress->userData));
        }
        // Stands outside the test because delete accepts null.
        delete progress;
        break;
    }
    case kVxTolvaManager_DatabaseReady:
        if (VxTolvaUI *ui = VxTolvaUI::PeekInstance()) {
            ui->LoadRepoMenu();
        }
        break;
    case kVxTolvaManager_IconReady: {
        auto *icon = reinterpret_cast<IconRequest *>(record);
        if (icon == nullptr) {
            break;
        }
        // The reply is matched by name, not by a cell pointer, since the cells may have been
        // rebuilt or the package may have left the list since the icon was asked for.
        if (VxTolvaTableViewCell *cell = FindCellByName(icon->packageName)) {
            cell->SetIconBitmap(icon->bitmap);
        }
        icon->bitmap = nullptr;
        VxTolvaManager::FreeIconRequest(icon);
        break;
    }
    default:
        break;
    }
}

// Shows how far the manager's unpacking has got. The cell pointer made the trip through the worker
// as user data and may be out of date by now, so IsCellListed has to confirm it before anything is
// called on it. A negative done means that there is no amount to show yet: the cell then gets the
// unpacking text and a progress of -1.
void VxTolvaTableViewController::ShowUnpackProgress(void *, std::int64_t done, std::int64_t total,
                                                    VxTolvaTableViewCell *cell)
{
    if (cell == nullptr || !IsCellListed(cell)) {
        return;
    }
    if (done < 0) {
        ShowBusy(cell, VxEnvironment::GetString(kString_Unpacking), -1.0f, kVxTolvaButtonState_Working);
        return;
    }
    // For example, 25 of 100 gives 0.25. A total of 0 would divide by zero, so it gives -1, the
    // value used throughout for progress without a known amount. The division is done in double
    // because byte counts can exceed what a float holds exactly.
    const float fraction =
        total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : -1.0f;
    GetBasePackageCell(cell)->SetProgress(fraction, 0);
}

// ---- The installer ----

void VxTolvaTableViewController::InstallerCallback(WPARAM code, LPARAM record)
{
    // The validate, preconfigure and error replies name no package, so they are reported under the
    // base package of the current cell. Without a current cell both base and name are null.
    VxTolvaTableViewCell *base = mCurrentCell != nullptr ? GetBasePackageCell(mCurrentCell) : nullptr;
    const char *name = base != nullptr ? base->GetPackageName() : nullptr;
    const int errors = static_cast<int>(zodu_output::registered_error_count());
    switch (code) {
    case kVxTolvaInstaller_ValidateStarted:
        if (base != nullptr) {
            base->SetProgressText(VxEnvironment::GetString(kString_Validating));
        }
        break;
    // Here, and for PreconfigureDone, record is not a pointer but the result itself, with 0 for
    // success. Success needs no action, as the installer's next reply moves the cell on.
    case kVxTolvaInstaller_ValidateDone:
        if (record != 0) {
            LogMessage("VxTolvaTableViewController::InstallerCallback: validating error: %d [errCount: %d]\n",
                       static_cast<int>(record), errors);
            ShowInstallError(name, nullptr, 0);
        }
        break;
    case kVxTolvaInstaller_MorePackagesNeeded:
        // The list of needed packages is not shown, but it belongs to this handler and is freed
        // before the transaction is reported as failed.
        vkDeleteStringArray(reinterpret_cast<VkDynaArray<char *> *>(record));
        ShowInstallError(name, nullptr, 0);
        break;
    case kVxTolvaInstaller_PreconfigureDone:
        if (record != 0) {
            LogMessage("VxTolvaTableViewController::InstallerCallback: preconfiguring error: %d [errCount: %d]\n",
                       static_cast<int>(record), errors);
            ShowInstallError(name, nullptr, 0);
        }
        break;
    case kVxTolvaInstaller_Error:
        HandleInstallerError(reinterpret_cast<InstallerError *>(record), name);
        break;
    case kVxTolvaInstaller_RemoveBlocked: {
        // The report goes out under the name of the package that blocks the removal, not that of
        // the current cell. The string is owned here and must outlive the ShowInstallError call.
        char *blocking = reinterpret_cast<char *>(record);
        char detail[1024];
        vkCopyText(detail, sizeof(detail), VxEnvironment::GetString(kString_DependenciesInstalled));
        ShowInstallError(blocking, detail, 0);
        vkFree(blocking);
        break;
    }
    // These steps carry an InstallReply. HandleCellCallback releases it on each of its paths, so
    // it must not be touched after the call.
    case kVxTolvaInstaller_UnpackStarted:
    case kVxTolvaInstaller_UnpackDone:
    case kVxTolvaInstaller_ConfigureStarted:
    case kVxTolvaInstaller_ConfigureDone:
    case kVxTolvaInstaller_Installed:
    case kVxTolvaInstaller_RemoveStarted:
    case kVxTolvaInstaller_RemoveDone:
        HandleCellCallback(code, reinterpret_cast<InstallReply *>(record));
        break;
    case kVxTolvaInstaller_RestartApp:
        if (VxTolvaRunServices *services = vkGetRunServices()) {
            services->RestartApp();
        }
        break;
    default:
        break;
    }
}

// Ends the running transaction after an installer error. A cancellation is cleaned up right here
// without a message, while other codes go through ShowInstallError. The record is freed last
// because its text is passed to the report.
void VxTolvaTableViewController::HandleInstallerError(InstallerError *error, const char *name)
{
    if (error == nullptr) {
        // No record (it could not be made): still an error of the running transaction, which must end
        // here, or the queue would wait for it for ever.
        LogMessage("VxTolvaTableViewController::InstallerCallback: installation canceled! [errCount: %d]\n",
                   static_cast<int>(zodu_output::registered_error_count()));
        ShowInstallError(name, nullptr, 0);
        return;
    }
    if (error->text != nullptr) {
        LogMessage("VxTolvaTableViewController::InstallerCallback: installation canceled! %s [err: %d]\n", error->text,
                   error->code);
    } else {
        LogMessage("VxTolvaTableViewController::InstallerCallback: installation canceled! [err: %d]\n", error->code);
    }
    // DropTransactionItems reads mCurrentCell to find the main package's queue item, so the member
    // may be cleared only after it. The refresh then brings the rows back in line with what is
    // really installed.
    if (error->code == kVxTolvaInstaller_ResultCanceled) {
        DropTransactionItems();
        mCurrentCell = nullptr;
        HideProgressDialog();
        RefreshPackageInfo();
    } else {
        // Done before the report, because ShowInstallError can end this transaction and start
        // another, after which mCurrentCell would no longer be the package that failed.
        if (error->code == kVxTolvaInstaller_ResultRunException && mCurrentCell != nullptr) {
            DeleteDownloadedFile(mCurrentCell);
        }
        ShowInstallError(name, error->text, 0);
    }
    VxTolvaInstaller::FreeErrorRecord(error);
}

// Takes one step reply of a package through the transaction: it finds the cell, turns away replies
// of transactions already over, updates the row and ends with ReleaseReply. The name and text used
// on the way come from the reply, so nothing may use them after that.
void VxTolvaTableViewController::HandleCellCallback(WPARAM code, InstallReply *reply)
{
    if (reply == nullptr || reply->request == nullptr) {
        VxTolvaInstaller::ReleaseReply(reply);
        return;
    }
    const InstallRequest *request = reply->request;
    const char *name = request->packageName;
    const int result = reply->result;
    VxTolvaTableViewCell *cell = FindCellByName(name);
    if (cell == nullptr) {
        DebugPrint("VxTolvaTableViewController::HandleCellCallback: couldn't find cell via FindCellByName: %s\n",
                   text_or_empty(name));
    }
    // Kept as a fallback for UnpackDone: if the failed package has no cell any more, the error is
    // reported under the current base package, and only without that under the name in the
    // request.
    VxTolvaTableViewCell *currentBase = mCurrentCell != nullptr ? GetBasePackageCell(mCurrentCell) : nullptr;
    // Started replies pass unchecked, as they only change what is shown. The others can end a
    // transaction: if A has failed and B is running, a late Installed reply of A would otherwise
    // count down B's mTransactionPending and end B too early.
    if (code != kVxTolvaInstaller_UnpackStarted && code != kVxTolvaInstaller_ConfigureStarted &&
        code != kVxTolvaInstaller_RemoveStarted && !IsRunningTransaction(request)) {
        // Its transaction has ended with a report already: the running one (if any) is not this one's.
        LogMessage("VxTolvaTableViewController::HandleCellCallback: reply %d of an ended transaction of %s: %d\n",
                   static_cast<int>(code), text_or_empty(name), result);
        VxTolvaInstaller::ReleaseReply(reply);
        return;
    }
    switch (code) {
    case kVxTolvaInstaller_UnpackStarted:
        if (cell != nullptr) {
            ShowBusy(cell, VxEnvironment::GetString(kString_Installing), -1.0f, kVxTolvaButtonState_Working);
        }
        LogAnalyticsEvent("Analytics.Application.InstallStarted", "\"Package\":\"%s\"", text_or_empty(name));
        break;
    case kVxTolvaInstaller_UnpackDone:
        if (result != 0) {
            LogMessage("VxTolvaTableViewController::HandleCellCallback[%p]: %s unpack failed: %d\n", request->cell,
                       text_or_empty(name), result);
            // A package of a set is reported by its own name; a delta by its base's.
            VxTolvaTableViewCell *failed = cell != nullptr ? GetBasePackageCell(cell) : currentBase;
            ShowInstallError(failed != nullptr ? failed->GetPackageName() : name, reply->text, 0);
        }
        break;
    case kVxTolvaInstaller_ConfigureStarted:
        if (cell != nullptr) {
            StartConfigurationProgress(cell);
        }
        break;
    case kVxTolvaInstaller_ConfigureDone:
        if (cell != nullptr) {
            // The counterpart of StartConfigurationProgress, on the same conditions: a watcher was
            // started only for a package with a progress log, and the dialog was shown only for a
            // modal install.
            if (cell->GetProgressLog() != nullptr) {
                VxTolvaLogWatcher::StopWatching();
            }
            if (cell->IsModalInstall()) {
                show_progress_dialog(false);
            }
            // Success changes no more than the text. The queue item is finished by the Installed
            // reply, not here.
            if (result == 0) {
                GetBasePackageCell(cell)->SetProgressText(VxEnvironment::GetString(kString_Complete));
            } else {
                // Not configured, the package is not installed: the row says so already behind the box.
                ShowFinished(cell, result);
            }
        }
        if (result != 0) {
            LogMessage("VxTolvaTableViewController::HandleCellCallback[%p]: %s configuration failed: %d\n",
                       request->cell, text_or_empty(name), result);
            ShowInstallError(name, reply->text, result);
            // The window's rows are read again from the database, which holds the package as the failure
            // left it; not while a transaction that the report started runs, nor for a quit.
            if (!vkIsCommandLineMode() && mCurrentCell == nullptr && !mQuitWhenIdle) {
                RefreshPackageInfo();
            }
        }
        break;
    case kVxTolvaInstaller_Installed:
        LogAnalyticsEvent("Analytics.Application.InstallCompleted", "\"Package\":\"%s\", \"Code\":%d",
                          text_or_empty(name), result);
        FinishTransactionStep(cell, request, result);
        // The table is read again once the whole set is in: its arrival ends the transaction.
        if (--mTransactionPending <= 0) {
            // With a set of three the counter runs 2, 1, 0, and only the third reply gets here.
            // The flag is set before the refresh, so that it is in place whenever the new table
            // arrives.
            mTransactionAwaitsTable = true;
            RefreshPackageInfo();
        }
        break;
    case kVxTolvaInstaller_RemoveStarted:
        LogAnalyticsEvent("Analytics.Application.RemoveStarted", "\"Package\":\"%s\"", text_or_empty(name));
        if (cell != nullptr) {
            ShowBusy(cell, VxEnvironment::GetString(kString_Uninstalling), -1.0f, kVxTolvaButtonState_Working);
        }
        break;
    case kVxTolvaInstaller_RemoveDone:
        LogAnalyticsEvent("Analytics.Application.RemoveCompleted", "\"Package\":\"%s\", \"Code\":%d",
                          text_or_empty(name), result);
        FinishTransactionStep(cell, request, result);
        // A removal is not counted down like a set of installs: one success is enough to read the
        // table again, and its arrival ends the transaction. A failure brings no such table, so
        // the report has to end it.
        if (result == 0) {
            mTransactionAwaitsTable = true;
            RefreshPackageInfo();
        } else {
            LogMessage("VxTolvaTableViewController::HandleCellCallback[%p]: %s remove failed: %d\n", request->cell,
                       text_or_empty(name), result);
            ShowInstallError(name, reply->text, result);
        }
        break;
    default:
        break;
    }
    VxTolvaInstaller::ReleaseReply(reply);
}

// Compares names, the main package first and then the members of the set. Without a current cell
// no transaction is running, whatever names are still stored.
bool VxTolvaTableViewController::IsRunningTransaction(const InstallRequest *request)
{
    if (request == nullptr || mCurrentCell == nullptr) {
        return false;
    }
    if (request->packageName == mTransactionName) {
        return true;
    }
    for (const TransactionMember &member : mTransactionMembers) {
        if (request->packageName == member.name) {
            return true;
        }
    }
    return false;
}

// Ends the queue item of one package of the transaction. With a listed cell ShowFinished does it.
// Otherwise the item is looked up by the member's key, and a package that is no member is taken to
// be the current one.
void VxTolvaTableViewController::FinishTransactionStep(VxTolvaTableViewCell *cell, const InstallRequest *request,
                                                       int result)
{
    if (cell != nullptr) {
        ShowFinished(cell, result);
        return;
    }
    // The package left the list meanwhile: its item (and its download) still ends with the transaction.
    for (const TransactionMember &member : mTransactionMembers) {
        if (request->packageName == member.name) {
            DropQueueItem(member.key.c_str());
            // Returning here keeps the current cell's item in the queue when only another member
            // of its set has finished.
            return;
        }
    }
    if (mCurrentCell != nullptr) {
        DropQueueItem(mCurrentCell->GetPackagePath());
    }
}

void VxTolvaTableViewController::DropTransactionItems()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    if (mCurrentCell != nullptr) {
        DropQueueItem(mCurrentCell->GetPackagePath());
    }
    // Members installed before the failure have left the queue already.
    for (const TransactionMember &member : mTransactionMembers) {
        // A state of 0 stands for a key that the queue does not hold, so members that are already
        // done are passed over.
        if (queue->GetState(member.key.c_str()) != 0) {
            DropQueueItem(member.key.c_str());
        }
    }
    // Cleared together with the counter, so that the next transaction does not inherit names or a
    // count from this one.
    mTransactionMembers.clear();
    mTransactionPending = 0;
}

// Switches the display to the configuration step. The cell always turns busy; a package with a
// progress log also gets a watcher, whose lines come back through WatcherCallback, and a modal
// install gets the progress dialog on top.
void VxTolvaTableViewController::StartConfigurationProgress(VxTolvaTableViewCell *cell)
{
    const char *configuring = VxEnvironment::GetString(kString_Configuring);
    ShowBusy(cell, configuring, -1.0f, kVxTolvaButtonState_Working);
    if (const char *log = cell->GetProgressLog()) {
        // The order matters: a log left by an earlier run has to go before the watching starts, or
        // its old lines would be shown as progress of this one. The package name goes along
        // because WatcherCallback finds the cell by it.
        vkDeleteFile(log);
        VxTolvaLogWatcher::WatchFile(log, cell->GetPackageName());
    }
    if (!cell->IsModalInstall()) {
        return;
    }
    if (VxTolvaProgressDialog *dialog = progress_dialog()) {
        dialog->SetTitle(cell->GetTitle());
        dialog->SetMessage(VxEnvironment::GetString(kString_Configuring));
        dialog->SetProgress(-1.0f);
        // The dialog is filled in completely before it is shown, so it does not appear with the
        // title or picture of the previous package.
        if (HBITMAP icon = cell->GetIconBitmap()) {
            dialog->SetIconBitmap(icon);
        } else {
            dialog->SetIconResource(kDefaultPicture);
        }
        show_progress_dialog(true);
    }
}

// ---- The downloaders ----

void VxTolvaTableViewController::DownloaderCallback(WPARAM code, DownloadRequest *request)
{
    // Each path after this test releases the request exactly once, so a new early return has to do
    // the same. The request's url serves as the key of the queue item.
    if (request == nullptr) {
        return;
    }
    const char *name = text_or_empty(request->packageName);
    VxTolvaTableViewCell *cell = FindCellByName(request->packageName);
    if (cell == nullptr) {
        LogMessage("VxTolvaTableViewController::DownloaderCallback[%p]: couldn't find cell via FindCellByName: %s\n",
                   static_cast<void *>(request->downloader), name);
        if (code == kVxTolvaDownloader_Finished || code == kVxTolvaDownloader_Paused) {
            // The download has stopped: its item must not stay Downloading (a command-line run would wait
            // for it for ever); it resumes once its package is listed again.
            VxTolvaQueue::GetInstance()->SetPaused(request->url);
            KickoffQueueInstall();
        }
        VxTolvaDownloader::ReleaseRequest(request);
        return;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // Finished and Paused are not filtered by state: they have to settle the item and call
    // KickoffQueueInstall, or the queue could stall.
    if ((code == kVxTolvaDownloader_Started || code == kVxTolvaDownloader_Resumed ||
         code == kVxTolvaDownloader_Progress) &&
        !awaits_download(queue, request->url)) {
        // The item of this download is no longer waiting for it (downloaded, installing, gone).
        VxTolvaDownloader::ReleaseRequest(request);
        return;
    }
    switch (code) {
    case kVxTolvaDownloader_Started:
    case kVxTolvaDownloader_Resumed: {
        const char *how = code == kVxTolvaDownloader_Started ? "started" : "resumed";
        // The queue starts at 0 while the cell shows -1, progress without a known amount, until
        // the first Progress reply brings a figure for both.
        queue->SetProgress(request->url, 0.0f);
        ShowBusy(cell, VxEnvironment::GetString(kPackageListText_Downloading), -1.0f, kVxTolvaButtonState_Pause);
        UpdateUpdateAllButton();
        LogMessage("VxTolvaTableViewController::DownloaderCallback[%p]: Download %s: %s\n",
                   static_cast<void *>(request->downloader), how, name);
        LogAnalyticsEvent("Analytics.Application.DownloadBegan",
                          "\"Package\":\"%s\", \"Version\":\"%s\", \"Update\":\"%s\", \"DownloadType\":\"%s\"", name,
                          text_or_empty(GetVersion(name)), text_or_empty(GetAvailableVersion(name)), how);
        break;
    }
    case kVxTolvaDownloader_Progress:
        queue->SetProgress(request->url, request->progress);
        GetBasePackageCell(cell)->SetProgress(request->progress, request->replyLength);
        break;
    case kVxTolvaDownloader_Finished:
        // Comes before KickoffQueueInstall, which should find this item settled when it picks what
        // to do next.
        FinishDownload(cell, request);
        KickoffQueueInstall();
        break;
    case kVxTolvaDownloader_Paused:
        ShowPaused(cell);
        KickoffQueueInstall();
        DebugPrint("VxTolvaTableViewController::DownloaderCallback[%p]: Download paused: %s\n",
                   static_cast<void *>(request->downloader), name);
        LogAnalyticsEvent("Analytics.Application.DownloadPaused", "\"Package\":\"%s\"", name);
        break;
    default:
        break;
    }
    VxTolvaDownloader::ReleaseRequest(request);
}

// Sorts a stopped download into three outcomes. A cancelled one just finishes its cell, with no
// error and no exit code. A complete one is verified and shown as downloaded. What is left is
// logged, recorded in the exit code and shown as an error.
void VxTolvaTableViewController::FinishDownload(VxTolvaTableViewCell *cell, DownloadRequest *request)
{
    const char *name = text_or_empty(request->packageName);
    int result = request->result;
    if (result == kVxTolvaDownload_Cancelled) {
        LogMessage("VxTolvaTableViewController::DownloaderCallback[%p]: Download cancelled: %s\n",
                   static_cast<void *>(request->downloader), name);
        LogAnalyticsEvent("Analytics.Application.DownloadCancelled", "\"Package\":\"%s\"", name);
        ShowFinished(cell, kVxTolvaDownload_Cancelled);
        return;
    }
    // Only a complete download is hashed. On a mismatch the file is deleted and the result becomes
    // Broken, which then takes the same failure path as a transfer error; the HTTP status logged
    // with it is still the one from the transfer.
    if (result == kVxTolvaDownload_Done && !VerifyDownload(cell, request->localPath)) {
        LogMessage("VxTolvaTableViewController::DownloaderCallback[%p]: %s does not match its MD5, deleted\n",
                   static_cast<void *>(request->downloader), name);
        vkDeleteFile(request->localPath);
        result = kVxTolvaDownload_Broken;
    }
    if (result == kVxTolvaDownload_Done) {
        ShowDownloaded(cell);
        LogAnalyticsEvent("Analytics.Application.DownloadCompleted", "\"Package\":\"%s\"", name);
        return;
    }
    LogMessage("VxTolvaTableViewController::DownloaderCallback[%p]: %s download failed: %d (%d)\n",
               static_cast<void *>(request->downloader), name, result, request->httpStatus);
    LogAnalyticsEvent("Analytics.Application.DownloadError", "\"Package\":\"%s\", \"Error\":%d, \"Code\":%d", name,
                      result, request->httpStatus);
    SetFailureExitCode(kVxTolvaExit_DownloadFailed, request->url);
    ShowDownloadError(request->packageName, result, request->httpStatus);
    ShowDownloadFailed(cell, result, request->httpStatus);
}

// Compares the file's MD5 with the one in the package's row and returns true when the row has
// none. It runs on the window's thread and returns only when the whole file is read, which is why
// it repaints the window itself.
bool VxTolvaTableViewController::VerifyDownload(VxTolvaTableViewCell *cell, const char *path)
{
    char *expected = copy_row_md5(mPackageTable, cell != nullptr ? cell->GetPackageName() : nullptr);
    if (expected == nullptr) {
        return true;
    }
    bool matches = false;
    VkFile file(path, kVkFile_Read);
    // A read open would make a missing file: a download that is gone does not match.
    if (path != nullptr && vkFileExists(path) && file.Open(nullptr) == 0) {
        unsigned char *piece = static_cast<unsigned char *>(vkAllocate(kVerifyPiece));
        const std::uint64_t size = file.GetSize();
        VxTolvaTableViewCell *base = GetBasePackageCell(cell);
        ShowBusy(cell, VxEnvironment::GetString(kString_Verifying), 0.0f, kVxTolvaButtonState_Working);
        md5_context md5;
        std::uint64_t done = 0;
        ULONGLONG repainted = 0;
        // A failed allocation is treated as a failed read: the loop is skipped and the result is
        // no match.
        bool readFailed = piece == nullptr;
        // A file of 2.5 MiB takes three reads, with progress at 0.4, 0.8 and 1.0. An empty file
        // skips the loop, which also avoids dividing by a size of 0, and is compared by the MD5 of
        // no data.
        while (!readFailed && done < size) {
            const std::size_t got = file.Read(piece, kVerifyPiece);
            // Nothing read before size is reached means an error or a file that became shorter.
            // Without this exit done would stop growing and the loop would never end.
            if (got == 0) {
                readFailed = true;
                break;
            }
            md5.add(piece, got);
            done += got;
            // The hash runs on this thread: the cell's bar shows how far it got.
            if (GetTickCount64() - repainted >= kVerifyRepaintPeriod) {
                repainted = GetTickCount64();
                base->SetProgress(static_cast<float>(static_cast<double>(done) / static_cast<double>(size)), 0);
                // No messages are processed while the loop runs, so the new progress would stay
                // unseen until the end. UpdateWindow has the pending paint done at once.
                if (HWND window = main_window()) {
                    UpdateWindow(window);
                }
            }
        }
        vkFree(piece);
        file.Close();
        // Case is ignored because the row may give the hex digits in capitals. A partial read is
        // never compared.
        matches = !readFailed && strcasecmp(md5.hex_digest().c_str(), expected) == 0;
    }
    if (!matches) {
        LogMessage("VxTolvaTableViewController::VerifyDownload: %s: expected MD5 %s\n", text_or_empty(path), expected);
    }
    vkFree(expected);
    return matches;
}

// ---- The log watcher ----

void VxTolvaTableViewController::WatcherCallback(WPARAM code, WatcherProgress *record)
{
    if (record == nullptr) {
        return;
    }
    VxTolvaTableViewCell *cell = FindCellByName(record->packageName);
    if (cell == nullptr) {
        LogMessage("VxTolvaTableViewController::WatcherCallback[%p]: couldn't find cell via FindCellByName: %s\n",
                   static_cast<void *>(record->watcher), text_or_empty(record->packageName));
    }
    if (code == kVxTolvaLogWatcher_Progress && cell != nullptr) {
        // A modal install shows its progress in the dialog, others in the cell itself. If there is
        // no dialog, the record is dropped without being shown.
        if (GetBasePackageCell(cell)->IsModalInstall()) {
            if (VxTolvaProgressDialog *dialog = progress_dialog()) {
                dialog->SetProgressVisible(true);
                dialog->SetProgress(record->progress);
                dialog->SetMessage(record->text);
            }
        } else {
            ShowBusy(cell, record->text, record->progress, kVxTolvaButtonState_Pause);
        }
    } else if (code == kVxTolvaLogWatcher_Status) {
        // Only noted in the debug output. The transaction goes on, and its outcome comes from the
        // installer's ConfigureDone reply.
        DebugPrint("VxTolvaTableViewController::WatcherCallback[%p]: Error. Package: %s, Log: %s\n",
                   static_cast<void *>(record->watcher), text_or_empty(record->packageName),
                   text_or_empty(record->logPath));
    }
    // Freed last, since the dialog, the cell and the log lines above are given the record's
    // strings.
    VxTolvaLogWatcher::FreeProgressRecord(record);
}
