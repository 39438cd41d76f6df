// VxTolvaTableViewController: the package-list controller. It turns the manager's package table into the
// rows of the main window's table view and takes every decision about downloading, installing, updating
// and removing packages. One object, made on first use, living on the user-interface thread.
//
// Its work is split over several files:
//   vx_tolva_table_view_controller.cpp           the object, start, data source, cells, presentations
//   vx_tolva_table_view_controller_decisions.cpp what a click or a command decides
//   vx_tolva_table_view_controller_queue.cpp     scheduling and the worker replies
//   vx_tolva_table_view_controller_errors.cpp    error reports and error-map files
//   vx_tolva_table_view_controller_commands.cpp  the command line
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/core/dyna_array.h"
#include "app/engine/package_info_record.h"

class VxPackageTable;
class VxTolvaDownloader;
class VxTolvaTableHeaderCell;
class VxTolvaTableView;
class VxTolvaTableViewCell;
class VxTolvaView;
class VxTolvaTextButton;
struct DownloadRequest;
struct InstallerError;
struct InstallReply;
struct InstallRequest;
struct WatcherProgress;

// The process button's menu commands of a package cell.
constexpr int kVxTolvaCellCommand_First = 1002;
constexpr int kVxTolvaCellCommand_Remove = 1003;
constexpr int kVxTolvaCellCommand_Last = 1004;

// Exit codes of the command line (the process's exit code after a command-line run):
//   0   every command succeeded (a "-checkForUpdates" without updates too)
//   1   an unknown command ("-instal"), or "uninstall" without a package name
//   25  a named package not found, not installed or not an update; a package file that does not exist
//   n   "-checkForUpdates" in command-line mode: the number n of available updates
// The first command that answers a code other than 0 ends the processing and its code is the exit code.
constexpr int kVxTolvaExit_Success = 0;
constexpr int kVxTolvaExit_UnknownCommand = 1;
constexpr int kVxTolvaExit_PackageNotFound = 25;
// Failures of the work a command line queued. Each is set only while the exit code is still 0, so the
// first failure of a run is the one reported; the commands' own codes (above) are never replaced.
//   code  when
//   30    a download failed (an HTTP error such as 404, no connection, a wrong MD5); the item stays paused
//   31    an installation or a removal failed or its request was refused; the item is dropped
//   32    the package collection failed before the first package table arrived: no command ran
//   33    the run was closed (the window closed, a console event, the session's end) with queued work left
//   34    the program updated itself and restarted: the queued work left goes on in the restarted program
// The work a second instance handed over is that instance's: its failures set none of them.
constexpr int kVxTolvaExit_DownloadFailed = 30;
constexpr int kVxTolvaExit_TransactionFailed = 31;
constexpr int kVxTolvaExit_NoPackageTable = 32;
constexpr int kVxTolvaExit_ClosedWithWorkLeft = 33;
constexpr int kVxTolvaExit_RestartedWithWorkLeft = 34;

constexpr int kVxTolvaController_MaxDownloaders = 8;

// Presentation states of a cell's process button.
constexpr int kVxTolvaButtonState_Working = 0; // "Installing" / "Removing", disabled
constexpr int kVxTolvaButtonState_Resume = 1;  // "Resume"
constexpr int kVxTolvaButtonState_Pause = 2;   // "Pause"

class VxTolvaTableViewController
{
  public:
    // The one controller, made on first use.
    static VxTolvaTableViewController *GetInstance();

    VxTolvaTableViewController();
    VxTolvaTableViewController(const VxTolvaTableViewController &) = delete;
    VxTolvaTableViewController &operator=(const VxTolvaTableViewController &) = delete;

    // ---- Called by the main window (in this order of slots) ----
    virtual int Init();
    virtual void SetTableView(VxTolvaTableView *tableView);
    virtual void HandleViewEvent(VxTolvaView *view);
    virtual void HandleCellCommand(VxTolvaView *view, int commandId);
    virtual void HandleCommandLine(const char *text);
    virtual void HoldQueue();
    virtual void QuitWhenIdle();
    virtual void ManagerCallback(WPARAM code, LPARAM record);
    virtual void InstallerCallback(WPARAM code, LPARAM record);
    virtual void DownloaderCallback(WPARAM code, DownloadRequest *request);
    virtual void WatcherCallback(WPARAM code, WatcherProgress *record);
    virtual bool IsBusy();
    virtual bool IsProcessing();
    virtual void Tick();
    virtual void IdleCommand();
    virtual ~VxTolvaTableViewController();

    // ---- The package list (vx_tolva_table_view_controller.cpp) ----
    void RefreshPackageInfo();
    void ChangeRepository();
    void ApplyPackageTable();
    void DisableCellButtons();
    void LogInstalledPackages();
    // The table view's data source; userData is the controller (it is made when null).
    static std::int64_t TableDataSource(VxTolvaTableView *table, int request, int section, int row, void *userData);
    int CountSections();
    VxTolvaTableViewCell *MakeCellForRow(int section, int row);
    void FillCellFromRow(const PackageInfoRecord *row, VxTolvaTableViewCell *cell, bool installedSection,
                         bool updateSection);
    void GroupBundlePart(const PackageInfoRecord *row, VxTolvaTableViewCell *cell);
    void ExpandBundle(VxTolvaTableViewCell *mainCell);
    // The bundle of a package about to be downloaded or installed: its own parts, or its main package's.
    void ExpandBundleOf(VxTolvaTableViewCell *cell);
    void ShowQueueStateInCell(const PackageInfoRecord *row, VxTolvaTableViewCell *cell);
    void MakeHiddenCells();
    void DeleteHiddenCells();
    VxTolvaTableHeaderCell *MakeHeaderCell();
    void UpdateHeaderCell();
    bool CanUpdateAll();
    void UpdateUpdateAllButton();
    bool HasPausedUpdates();
    int CountVisibleUpdates();
    // The package name and path of every visible update row, in table order, copied under the table's lock
    // (hasPath false for a row without a path).
    struct UpdateRowKeys {
        std::string name;
        std::string path;
        bool hasPath;
    };
    std::vector<UpdateRowKeys> VisibleUpdateRows();
    static bool ComparePackageRows(const PackageInfoRecord &a, const PackageInfoRecord &b);
    void SortPackageTable();

    // Cell presentations; each applies to the base cell of the given cell.
    void ShowButtonState(VxTolvaTableViewCell *cell, int state);
    void ShowBusy(VxTolvaTableViewCell *cell, const char *text, float value, int buttonState);
    void ShowWaiting(VxTolvaTableViewCell *cell);
    void ShowDownloaded(VxTolvaTableViewCell *cell);
    void ShowWaitingForOthers(VxTolvaTableViewCell *cell);
    void ShowPaused(VxTolvaTableViewCell *cell);
    void ShowDownloadFailed(VxTolvaTableViewCell *cell, int result, int httpStatus);
    void ShowCanceling(VxTolvaTableViewCell *cell);
    void ShowFinished(VxTolvaTableViewCell *cell, int result);
    // The downloaded file of the cell's queue item, or of the queue item of key, once nothing needs it.
    void DeleteDownloadedFile(VxTolvaTableViewCell *cell);
    void DeleteDownloadedItemFile(const char *key);
    // Takes the item of key out of the queue, with its downloaded file.
    void DropQueueItem(const char *key);
    // At the end of a run whose queue is not kept: the downloaded files of its items, which no run resumes.
    void DeleteUnsavedDownloads();

    // Lookups.
    VxTolvaTableViewCell *FindCellByName(const char *name);
    VxTolvaTableViewCell *FindCellByURL(const char *url);
    bool IsCellListed(const VxTolvaTableViewCell *cell);
    VxTolvaTableViewCell *GetBasePackageCell(VxTolvaTableViewCell *cell);
    VxTolvaTableViewCell *GetDeltaPackageCell(VxTolvaTableViewCell *cell);
    const char *GetDisplayName(const char *name);
    const char *GetVersion(const char *name);
    const char *GetAvailableVersion(const char *name);
    long GetInstalledSize(const char *name);
    bool FindDependentPackage(const char *name);

    // ---- Decisions (vx_tolva_table_view_controller_decisions.cpp) ----
    void ProcessPackage(VxTolvaTableViewCell *cell, int commandId);
    void ProcessOnePackageForInstall(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends, bool prompt);
    bool CheckDiskSpace(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends, std::uint64_t *needed,
                        std::uint64_t *available);
    void ReportOutOfDiskSpace(const char *name, std::uint64_t needed, std::uint64_t available);
    bool AreDependenciesInstalled(VxTolvaTableViewCell *cell);
    // What installing a package brings along, read from the package table: the packages installed with it
    // and the first problem of each kind the walk met.
    struct InstallSet {
        std::vector<VxTolvaTableViewCell *> members; // each once, the package itself not among them
        std::string missing;                         // a dependency that no cell offers
        const DependsEntry *unsatisfied = nullptr;   // a dependency that no version to be had satisfies
        std::string loop;                            // "a -> b -> a": packages to install that need each other
    };
    // Follows the package's Depends list (depends, else its own) through the cells: a dependency installed
    // in a satisfying version is met there; any other comes along in the version offered (an installed
    // package's update), which must satisfy it, and its own list is followed.
    InstallSet PlanInstallSet(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends);
    // Two packages of the set (the package, its members, the installed packages) whose conflicts texts
    // name one another: "a and b"; empty when there are none.
    std::string FindSetConflict(VxTolvaTableViewCell *cell, const InstallSet &set);
    // Refuses, before anything is queued, a package whose set has a loop, an unsatisfiable version or a
    // conflict: one report and, in command-line mode, exit code 31. False when it was refused.
    bool AcceptInstallSet(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends, bool prompt);
    // Whether the downloaded package may be installed now: every member of its set is downloaded too, and
    // no other queued package brings it along (that one installs it). members receives the set's members.
    bool IsInstallSetReady(VxTolvaTableViewCell *cell, std::vector<VxTolvaTableViewCell *> *members);
    bool CanRemovePackage(const char *name);
    void QueueDeltaRemovals(const char *name);
    void QueueBundleParts(VxTolvaTableViewCell *mainCell, bool install);
    void UpdateAll(bool resumePaused);
    void CheckMandatorySelfUpdate();
    int InstallPackageByName(const char *name);
    int UpdatePackageByName(const char *name);
    int RemovePackageByName(const char *name);
    int InstallPackageByPath(const char *path);
    // Copies into a new table the rows that InstallPackageByPath added to the one before for files whose
    // items the queue still holds: a table of the manager lists no package file named on the command line.
    void KeepQueuedFileRows(VxPackageTable *from, VxPackageTable *to);
    void PauseResumePackage(VxTolvaTableViewCell *cell, bool pause);
    void MakeSureDirectoryExists(const char *filePath);
    VxTolvaDownloader *FindDownloaderForCell(VxTolvaTableViewCell *cell);
    VxTolvaDownloader *GetIdleDownloader();
    // Removals asked for while a transaction ran: their preflight and queuing wait until it has ended.
    void RunDeferredRemovals();
    // Hides the mandatory self-update's progress dialog (enabling the main window) and lets the queue
    // install other packages again.
    void EndSelfUpdate();
    // Package names of the removals that wait for the installer to be idle (heap copies).
    VkDynaArray<char *> mDeferredRemovals;
    // Set while the mandatory self-update is queued under its progress dialog.
    bool mSelfUpdateActive = false;

    // ---- Scheduling and worker replies (vx_tolva_table_view_controller_queue.cpp) ----
    void KickoffQueueInstall();
    // The downloads of one scheduling pass, slot by slot: true when the pass must start over (an item was
    // dropped or a local file became Downloaded).
    bool StartDownloads();
    void DoInstall(VxTolvaTableViewCell *cell);
    void DoRemove(VxTolvaTableViewCell *cell);
    bool IsQueueDone();
    void HideProgressDialog();
    void ShowUnpackProgress(void *file, std::int64_t done, std::int64_t total, VxTolvaTableViewCell *cell);
    // The installer replies 8 to 14; the reply (and its request reference) is released here.
    void HandleCellCallback(WPARAM code, InstallReply *reply);
    void HandleMissingQueueItem(const char *key);
    // Whether the reply's request is the running transaction's: a reply of one that has ended (its
    // failure reported) must not end or report the next one.
    bool IsRunningTransaction(const InstallRequest *request);
    // The installer's error reply (a cancel, or a failure reported once); frees the record.
    void HandleInstallerError(InstallerError *error, const char *name);
    // The end of an installation or removal step: the cell shows it finished and the item leaves the queue.
    void FinishTransactionStep(VxTolvaTableViewCell *cell, const InstallRequest *request, int result);
    // The running transaction's queue items and their downloads dropped: those of its cell and of the
    // members of its set that have not finished.
    void DropTransactionItems();
    // The cell (and, for a modal package, the progress dialog) show the configuration; its log is followed.
    void StartConfigurationProgress(VxTolvaTableViewCell *cell);
    // A finished download: cancelled, checked and Downloaded, or reported as failed (left paused).
    void FinishDownload(VxTolvaTableViewCell *cell, DownloadRequest *request);
    // In command-line mode, sets one of the kVxTolvaExit_* failure codes unless an exit code is set already
    // or the failure is of the work a second instance handed over (key, the queue key, in mHandedOverWork).
    void SetFailureExitCode(int code, const char *key = nullptr);
    // Queue keys of the work that handed-over command lines queued.
    std::set<std::string> mHandedOverWork;
    // The key of a request that DoInstall or DoRemove refused, while its refusal is reported.
    std::string mRefusedKey;
    // Whether the current package table lists every package the repository offers (a table is there and a
    // repository index was fetched): only then does a queue item without a cell name a vanished package.
    bool IsPackageTableComplete();
    // Whether the downloaded file matches the MD5 of the package's row (true when the row gives none); the
    // cell shows the check's progress.
    bool VerifyDownload(VxTolvaTableViewCell *cell, const char *path);

    // ---- Error reports (vx_tolva_table_view_controller_errors.cpp) ----
    // concernsTransaction: false for the reports of ProcessPackage, which leave a running transaction be.
    void ReportError(const char *title, const char *message, bool concernsTransaction = true);
    // concernsTransaction as for ReportError.
    void ShowInstallError(const char *packageName, const char *detail, int code, bool concernsTransaction = true);
    static bool LookupErrorMap(int code, const char *path, char *text /* 2048 bytes */);
    void ShowDownloadError(const char *packageName, int result, int httpStatus);

    // ---- Command line (vx_tolva_table_view_controller_commands.cpp) ----
    int ProcessCommand(const char *command, VkDynaArray<char *> *parameters);
    void PrintPackageRecord(const PackageInfoRecord *row, bool moreFollow);
    int PrintPackageFiles(const char *packageName, bool icaclsForm);
    // A second instance's command line: kept after those that wait already, and run as soon as it may be.
    // It never replaces the run's own command line, and its result is not this run's: the exit code stays,
    // and the work it queues goes to mHandedOverWork.
    void TakeHandedOverCommandLine(const char *text);
    // Runs the kept hand-overs in order while no command line is processing or pending, no box is open and
    // the first package table has been applied; called by Tick and after the first table.
    void RunHandedOverCommandLines();
    std::vector<std::string> mHandedOverLines;

    // ---- State, read by every file ----
    VxTolvaTableView *mTableView = nullptr;
    VxTolvaTableHeaderCell *mHeaderCell = nullptr;
    VxPackageTable *mPackageTable = nullptr;
    // A replaced table kept alive until the deferred apply has rebuilt the cells that point into it.
    VxPackageTable *mRetiredPackageTable = nullptr;
    VxTolvaTableViewCell *mCurrentCell = nullptr;
    // The package name handed to the installer for the transaction of mCurrentCell (a held copy: its
    // address tells that transaction's requests from those of earlier ones).
    const char *mTransactionName = nullptr;
    // The other packages of the transaction's set: their held names (as mTransactionName) and queue keys.
    struct TransactionMember {
        const char *name;
        std::string key;
    };
    std::vector<TransactionMember> mTransactionMembers;
    // The packages of the running installation whose Installed reply has not come: the last one refreshes
    // the package table, which ends the transaction.
    int mTransactionPending = 0;
    // The running transaction has succeeded and waits for the package table that ends it; a table that
    // arrives before (asked for by an earlier transaction) leaves it running.
    bool mTransactionAwaitsTable = false;
    // The package file (installation) or key (removal) handed with it: a held copy as well.
    const char *mTransactionPath = nullptr;
    VkDynaArray<VxTolvaTableViewCell *> mCells;
    VkDynaArray<char *> mExpandedBundles;
    VxTolvaDownloader *mDownloaders[kVxTolvaController_MaxDownloaders] = {};
    bool mHasUpdates = false;
    bool mHasAvailable = false;
    bool mHasInstalled = false;
    bool mInitialCollectionDone = false;
    bool mCollectionAnswered = false; // a table or a collection error has come
    bool mProcessingCommandLine = false;
    bool mPromptOpen = false;
    bool mDeferredCollection = false;
    bool mDeferredRepositoryChange = false;
    bool mDeferredTableUpdate = false;
    bool mFillingCells = false;
    bool mQueueHeld = false;
    bool mQuitWhenIdle = false;
    int mDownloaderCount = kVxTolvaController_MaxDownloaders;
    int mIdleCount = 0;
};
