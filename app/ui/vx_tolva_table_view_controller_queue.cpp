// Queue scheduling: one transaction at a time, the downloads of the downloader slots, the power request and
// the end of a command-line run.
#include "app/ui/vx_tolva_table_view_controller.h"

#include <cstring>
#include <vector>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_downloader.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/run_services.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// The installer keeps the texts of a request without copying them, while a cell's texts go with the next
// layout of the table: the texts of the last few transactions are held here instead.
constexpr int kHeldTransactions = 4;
std::vector<char *> held_texts[kHeldTransactions];
int held_next = 0;

// Starts holding the texts of a new transaction, letting go of the oldest transaction's.
void begin_held_texts()
{
    held_next = (held_next + 1) % kHeldTransactions;
    for (char *text : held_texts[held_next]) {
        vkFree(text);
    }
    held_texts[held_next].clear();
}

// A copy of text that stays valid for the next few transactions (null for null).
const char *hold_text(const char *text)
{
    char *copy = vkDuplicateString(text);
    if (copy != nullptr) {
        held_texts[held_next].push_back(copy);
    }
    return copy;
}

// The queue's install filter: a downloaded item may be installed when its set is ready; an item without
// a cell only when the table is complete (it is then dropped as a vanished package).
bool may_install(const char *key, void *userData)
{
    auto *controller = static_cast<VxTolvaTableViewController *>(userData);
    VxTolvaTableViewCell *cell = controller->FindCellByURL(key);
    return cell != nullptr ? controller->IsInstallSetReady(cell, nullptr) : controller->IsPackageTableComplete();
}

// The key of the first item to remove that can be handled now, or null.
const char *next_removal(VxTolvaTableViewController &controller, VxTolvaQueue *queue)
{
    for (int i = 0; i < queue->GetCount(); ++i) {
        const QueueItem item = (*queue)[i];
        if (VxTolvaQueue::IsRemovingState(item.state) &&
            (controller.FindCellByURL(item.name) != nullptr || controller.IsPackageTableComplete())) {
            return item.name;
        }
    }
    return nullptr;
}

bool is_local_package(const char *key)
{
    return !VxTolvaDownloader::StartsWithHTTP(key);
}

// A refused transaction, for as long as its error is reported: its item and its downloaded file are dropped
// first (left in the queue, the next pass would choose it again: a box after every box in window mode, a
// loop without end in command-line mode), and its key tells the report whose work failed.
class refusal
{
  public:
    refusal(VxTolvaTableViewController &controller, VxTolvaTableViewCell *cell) : f_controller(controller)
    {
        const char *key = cell->GetPackagePath();
        LogMessage("VxTolvaTableViewController: dropping the refused request from the queue: %s\n",
                   key != nullptr ? key : "");
        f_controller.mRefusedKey = key != nullptr ? key : "";
        f_controller.DropQueueItem(key);
    }
    ~refusal() { f_controller.mRefusedKey.clear(); }
    refusal(const refusal &) = delete;
    refusal &operator=(const refusal &) = delete;

  private:
    VxTolvaTableViewController &f_controller;
};

// The common start of a transaction: the database's leftovers cleaned up and the library's progress
// reported to the cell.
void prepare_transaction(VxTolvaTableViewCell *cell)
{
    VxTolvaInstaller::Cleanup();
    if (VxTolvaManager *manager = VxTolvaManager::PeekInstance()) {
        manager->SetProgressCallback(cell);
    }
    VxTolvaInstaller::Reset();
}

} // namespace

void VxTolvaTableViewController::HoldQueue()
{
    mQueueHeld = true;
}

void VxTolvaTableViewController::QuitWhenIdle()
{
    mQuitWhenIdle = true;
}

bool VxTolvaTableViewController::IsProcessing()
{
    return mCurrentCell != nullptr || mProcessingCommandLine;
}

bool VxTolvaTableViewController::IsBusy()
{
    return IsProcessing() || VxTolvaQueue::GetInstance()->HasDownloadingItem();
}

bool VxTolvaTableViewController::IsPackageTableComplete()
{
    return mPackageTable != nullptr && VxTolvaManager::GetIndexUpdateStatus() == 1;
}

void VxTolvaTableViewController::SetFailureExitCode(int code, const char *key)
{
    VxTolvaRunServices *services = vkGetRunServices();
    if (!vkIsCommandLineMode() || services == nullptr || services->GetExitCode() != 0) {
        return;
    }
    if (key != nullptr && mHandedOverWork.count(key) != 0) {
        LogMessage("VxTolvaTableViewController::SetFailureExitCode: %d of handed-over work, not this run's: %s\n", code,
                   key);
        return;
    }
    LogMessage("VxTolvaTableViewController::SetFailureExitCode: %d\n", code);
    services->SetExitCode(code);
}

void VxTolvaTableViewController::HandleMissingQueueItem(const char *key)
{
    if (key == nullptr) {
        return;
    }
    char *copy = vkDuplicateString(key);
    LogMessage("VxTolvaTableViewController::HandleMissingQueueItem: removing item from queue: %s\n", copy);
    DropQueueItem(copy);
    vkFree(copy);
}

bool VxTolvaTableViewController::IsQueueDone()
{
    // Never while a transaction runs, nor while removals wait for it to end: the process would end
    // in the middle of a transaction.
    if (mCurrentCell != nullptr || mDeferredRemovals.GetCount() > 0) {
        return false;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    if (queue->GetCount() == 0 || queue->AreAllItemsPaused()) {
        return true;
    }
    if (queue->HasDownloadingItem() || mIdleCount < 1) {
        return false;
    }
    queue->DumpQueue();
    return true;
}

void VxTolvaTableViewController::HideProgressDialog()
{
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    if (ui == nullptr) {
        return;
    }
    ui->ShowProgressDialog(false);
    if (mQuitWhenIdle) {
        ui->SetQuitting();
        ui->Quit();
    }
}

void VxTolvaTableViewController::DoInstall(VxTolvaTableViewCell *cell)
{
    if (VxTolvaInstaller::GetInstance() == nullptr || cell == nullptr) {
        return;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    const char *path = queue->GetPath(cell->GetPackagePath());
    if (path == nullptr) {
        LogMessage("VxTolvaTableViewController::DoInstall: no path to package in temp directory\n");
        const refusal refused(*this, cell);
        ShowInstallError(cell->GetPackageName(), nullptr, 0);
        return;
    }
    // The packages its set brings along go into the same transaction: the library validates them
    // together and installs each after those it depends on.
    std::vector<VxTolvaTableViewCell *> members;
    IsInstallSetReady(cell, &members);
    begin_held_texts();
    const char *name = hold_text(cell->GetPackageName());
    const char *heldPath = hold_text(path);
    mTransactionMembers.clear();
    for (VxTolvaTableViewCell *member : members) {
        mTransactionMembers.push_back({hold_text(member->GetPackageName()), member->GetPackagePath()});
    }
    prepare_transaction(cell);
    bool added = true;
    for (std::size_t i = 0; added && i < members.size(); ++i) {
        added = VxTolvaInstaller::AddPackage(true, mTransactionMembers[i].name,
                                             hold_text(queue->GetPath(members[i]->GetPackagePath())), members[i]);
    }
    if (!added || !VxTolvaInstaller::AddPackage(true, name, heldPath, cell)) {
        for (const TransactionMember &member : mTransactionMembers) {
            DropQueueItem(member.key.c_str());
        }
        mTransactionMembers.clear();
        const refusal refused(*this, cell);
        ShowInstallError(name, nullptr, 0);
        return;
    }
    for (const TransactionMember &member : mTransactionMembers) {
        queue->PackageInstalling(member.key.c_str());
    }
    queue->PackageInstalling(cell->GetPackagePath());
    mCurrentCell = cell;
    mTransactionName = name;
    mTransactionPending = static_cast<int>(members.size()) + 1;
    mTransactionPath = heldPath;
    mTransactionAwaitsTable = false;
    VxTolvaInstaller::StartInstall();
}

void VxTolvaTableViewController::DoRemove(VxTolvaTableViewCell *cell)
{
    if (VxTolvaInstaller::GetInstance() == nullptr || cell == nullptr) {
        return;
    }
    begin_held_texts();
    const char *name = hold_text(cell->GetPackageName());
    const char *key = hold_text(cell->GetPackagePath());
    mTransactionMembers.clear();
    prepare_transaction(cell);
    if (!VxTolvaInstaller::AddPackage(false, name, key, cell)) {
        const refusal refused(*this, cell);
        char title[512];
        vkCopyText(title, sizeof(title), VxEnvironment::GetString(kPackageListText_UninstallCaption));
        ReportError(title, VxEnvironment::GetString(kString_ContactSupport));
        return;
    }
    mCurrentCell = cell;
    mTransactionName = name;
    mTransactionPending = 0;
    mTransactionPath = key;
    mTransactionAwaitsTable = false;
    VxTolvaInstaller::StartInstall();
}

void VxTolvaTableViewController::KickoffQueueInstall()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // Each pass that starts over has dropped an item or made one Downloaded, so the passes are bounded by
    // the queue; the limit only guards against a pass that does neither.
    for (int pass = 0; pass <= 2 * queue->GetCount() + 8; ++pass) {
        bool chosen = false;
        if (mCurrentCell == nullptr && !mQueueHeld) {
            const char *key = nullptr;
            std::uint32_t state = 0;
            bool remove = false;
            if (!queue->GetNextPackageForInstall(&key, &state, may_install, this)) {
                key = next_removal(*this, queue);
                remove = key != nullptr;
            }
            if (key != nullptr) {
                chosen = true;
                mIdleCount = 0;
                VxTolvaTableViewCell *cell = FindCellByURL(key);
                if (cell == nullptr) {
                    LogMessage("VxTolvaTableViewController::KickoffQueueInstall: can't find cell for this item. "
                               "perhaps in a corrupted state?\n");
                    HandleMissingQueueItem(key);
                    continue;
                }
                ExpandBundleOf(cell);
                if (remove) {
                    DoRemove(cell);
                } else {
                    DoInstall(cell);
                }
            }
        }
        if (!chosen && mCurrentCell == nullptr) {
            ++mIdleCount;
        }
        if (StartDownloads()) {
            continue;
        }
        break;
    }
    // Saved at every change, so that a crash or a kill loses nothing of the queue.
    queue->SaveChanges();
    const DWORD power =
        queue->GetCount() > 0 ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED : ES_CONTINUOUS;
    SetThreadExecutionState(power);
    if (vkIsCommandLineMode()) {
        VxTolvaRunServices *services = vkGetRunServices();
        const bool pending = (services != nullptr && services->HasPendingCommandLine()) || !mHandedOverLines.empty();
        if (IsQueueDone() && !pending) {
            LogMessage("VxTolvaTableViewController::CheckForQuit: command line processing complete.\n");
            PostQuitMessage(0);
        }
    }
    UpdateUpdateAllButton();
}

bool VxTolvaTableViewController::StartDownloads()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // A handed-out item is Downloading and leaves the downloadable items: the next slot looks at the same
    // position again, so the slots take the items in queue order.
    int next = 0;
    for (int slot = 0; slot < mDownloaderCount; ++slot) {
        const char *key = nullptr;
        const char *path = nullptr;
        if (!queue->GetNextPackageForDownload(&key, &path, next)) {
            continue;
        }
        VxTolvaTableViewCell *cell = FindCellByURL(key);
        if (cell == nullptr) {
            // Without a complete table the package may only be missing for now (offline, a failed index
            // fetch): its item waits for a table that lists it.
            if (!IsPackageTableComplete()) {
                ++next;
                continue;
            }
            mIdleCount = 0;
            LogMessage("VxTolvaTableViewController::KickoffQueueInstall: can't find cell for this item: %s\n", key);
            HandleMissingQueueItem(key);
            return true;
        }
        mIdleCount = 0;
        if (path != nullptr) {
            MakeSureDirectoryExists(path);
        }
        if (is_local_package(key)) {
            char *copy = vkDuplicateString(key);
            queue->SetPath(copy, copy);
            ShowDownloaded(cell);
            queue->SetDownloaded(copy);
            vkFree(copy);
            return true;
        }
        ExpandBundleOf(cell);
        bool handedOut = false;
        if (VxTolvaDownloader *holder = FindDownloaderForCell(cell)) {
            handedOut = holder->PauseResume(false);
        } else if (VxTolvaDownloader *idle = GetIdleDownloader()) {
            handedOut = idle->DownloadPackage(cell->GetPackageName(), key, path,
                                              reinterpret_cast<void *>(static_cast<std::uintptr_t>(cell->GetHash())));
        }
        if (handedOut) {
            // The item belongs to its downloader from now on: the next pass, which may come before the
            // downloader's first reply, must not hand it out again.
            char *copy = vkDuplicateString(key);
            queue->SetState(copy, kQueueState_Downloading);
            vkFree(copy);
        } else {
            ++next;
        }
    }
    return false;
}
