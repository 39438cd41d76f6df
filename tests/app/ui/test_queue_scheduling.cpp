// The package-list controller's scheduling and worker replies in-process: window-less cells, the real
// queue, real files and the recorded services of the application controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_downloader.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"
#include "tests/support/byte_strings.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::temp_dir;

// The application controller's exit code and pending command line, as the controller sees them.
class recording_services : public test_support::fake_app_services
{
  public:
    explicit recording_services(bool commandLine) : fake_app_services(commandLine) {}
    void SetExitCode(int code) override { f_exit = code; }
    int GetExitCode() override { return f_exit; }
    bool HasPendingCommandLine() override { return false; }
    int exit_code() const { return f_exit; }

  private:
    int f_exit = 0;
};

// Whether a quit message was posted to this thread (it is taken out of the queue).
bool quit_posted()
{
    MSG message;
    bool posted = false;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        posted = true;
    }
    return posted;
}

DownloadRequest *finished_download(const char *name, const char *url, const std::string &localPath, int result,
                                   int status)
{
    auto *request = static_cast<DownloadRequest *>(vkAllocateZeroed(sizeof(DownloadRequest)));
    request->refCount = 1;
    request->packageName = vkDuplicateString(name);
    request->url = vkDuplicateString(url);
    request->localPath = vkDuplicateString(localPath.c_str());
    request->result = result;
    request->httpStatus = status;
    return request;
}

class Scheduling : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(VxEnvironment::init());
        quit_posted();
    }

    void TearDown() override
    {
        controller.mCurrentCell = nullptr;
        controller.mCells.Remove(0, controller.mCells.GetCount());
        for (VxTolvaTableViewCell *cell : cells) {
            delete cell;
        }
        if (controller.mPackageTable != nullptr) {
            VxTolvaManager::ReleasePackageTable(controller.mPackageTable);
            controller.mPackageTable = nullptr;
        }
        // Command-line mode: the queue is forgotten, not saved.
        services.set_command_line_mode(true);
        VxTolvaQueue::DestroyInstance();
        quit_posted();
    }

    // A window-less cell of the package, listed by the controller.
    VxTolvaTableViewCell *add_cell(const char *name, const char *key)
    {
        auto *cell = new VxTolvaTableViewCell(nullptr);
        cell->SetPackageName(name);
        cell->SetPackagePath(key);
        controller.mCells << cell;
        cells.push_back(cell);
        return cell;
    }

    // A package table of one row with the package's MD5 text.
    void set_table_row(const char *name, const char *md5)
    {
        VxPackageTable *table = VxPackageTables::CreatePackageTable();
        PackageInfoRecord row = {};
        row.package = vkDuplicateString(name);
        row.packageMd5 = md5 != nullptr ? vkDuplicateString(md5) : nullptr;
        ASSERT_TRUE(table->AppendRow(row));
        controller.mPackageTable = table;
    }

    static std::uint32_t state(const char *key) { return VxTolvaQueue::GetInstance()->GetState(key); }

    static void clear_queue()
    {
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        while (queue->GetCount() > 0) {
            queue->PackageFinished((*queue)[0].name);
        }
    }

    recording_services services{true};
    VxTolvaTableViewController controller;
    std::vector<VxTolvaTableViewCell *> cells;
};

// A request the installer refuses (no local file to install, no name to remove) is dropped before it is
// reported: chosen again, it made one report after another without end.
TEST_F(Scheduling, RefusedRequestIsReportedOnceAndDropped)
{
    struct Case {
        const char *what;
        bool commandLine;
        bool remove;
    };
    static const Case cases[] = {{"install, command line", true, false},
                                 {"install, window", false, false},
                                 {"remove, command line", true, true},
                                 {"remove, window", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        services.set_command_line_mode(c.commandLine);
        const std::size_t boxes = services.message_boxes().size();
        test_support::main_log_tail log;
        // A local package file has no download path in the queue; a removal's cell without a name is refused.
        const char *key = c.remove ? "http://127.0.0.1:1/pool/nameless_1.0.deb" : "C:\\packages\\alpha_1.0.deb";
        add_cell(c.remove ? nullptr : "alpha", key);
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        ASSERT_TRUE(queue->AddPackage(!c.remove, key, false));
        if (!c.remove) {
            queue->SetDownloaded(key);
        }
        controller.KickoffQueueInstall();
        EXPECT_EQ(queue->GetCount(), 0);
        EXPECT_EQ(controller.mCurrentCell, nullptr);
        const std::string logged = log.text();
        if (c.commandLine) {
            EXPECT_EQ(services.exit_code(), kVxTolvaExit_TransactionFailed);
            EXPECT_TRUE(quit_posted()) << "the run ends once the queue is empty";
            const char *report = c.remove ? "Uninstall - An installation error occurred." : "Installation Error - An";
            const std::size_t first = logged.find(report);
            EXPECT_NE(first, std::string::npos) << logged;
            EXPECT_EQ(logged.find(report, first + 1), std::string::npos) << "reported once\n" << logged;
        } else {
            ASSERT_EQ(services.message_boxes().size(), boxes + 1);
            EXPECT_EQ(services.message_boxes().back().caption, c.remove ? "Uninstall" : "Installation Error");
            EXPECT_FALSE(controller.mPromptOpen);
        }
        controller.mCells.Remove(0, controller.mCells.GetCount());
        clear_queue();
        services.SetExitCode(0);
    }
}

// An item dropped without a transaction takes its downloaded file along: an installation refused (its
// cell has no name) and an item whose package the table no longer lists.
TEST_F(Scheduling, ADroppedItemsDownloadGoesWithIt)
{
    const char *refused = "http://127.0.0.1:1/pool/nameless_1.0.deb";
    const char *vanished = "http://127.0.0.1:1/pool/vanished_1.0.deb";
    add_cell(nullptr, refused);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    std::vector<std::string> files;
    for (const char *key : {refused, vanished}) {
        ASSERT_TRUE(queue->AddPackage(true, key, false));
        ASSERT_NE(queue->GetPath(key), nullptr);
        files.emplace_back(queue->GetPath(key));
        ASSERT_EQ(files.back().rfind(services.GetTempPath(), 0), 0u) << files.back();
        test_support::write_file(files.back(), "!<arch>\n");
        queue->SetDownloaded(key);
    }
    controller.HandleMissingQueueItem(vanished);
    EXPECT_FALSE(test_support::file_exists(files[1]));
    controller.KickoffQueueInstall();
    EXPECT_EQ(queue->GetCount(), 0);
    EXPECT_FALSE(test_support::file_exists(files[0])) << "the refused installation's download stayed";
}

// Without a complete table (none yet, or no repository index fetched) a package may be missing only for
// now: its items wait. They vanished, so an offline start lost every pending installation.
TEST_F(Scheduling, ItemsWithoutCellsWaitForACompleteTable)
{
    const char *queued = "http://127.0.0.1:1/pool/gone_1.0.deb";
    const char *downloaded = "http://127.0.0.1:1/pool/later_2.0.deb";
    const char *removing = "/var/lib/zodu/packages/old";
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, queued, false));
    ASSERT_TRUE(queue->AddPackage(true, downloaded, false));
    queue->SetDownloaded(downloaded);
    ASSERT_TRUE(queue->AddPackage(false, removing, false));
    for (bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "a table without a fetched index" : "no table");
        if (withTable) {
            set_table_row("other", nullptr);
        }
        controller.mIdleCount = 0;
        controller.KickoffQueueInstall();
        EXPECT_EQ(state(queued), kQueueState_Queued);
        EXPECT_EQ(state(downloaded), kQueueState_Downloaded);
        EXPECT_EQ(state(removing), kQueueState_Removing);
        EXPECT_EQ(controller.mCurrentCell, nullptr);
        // Nothing could start: the pass counts as idle, so a command-line run can end.
        EXPECT_EQ(controller.mIdleCount, 1);
        EXPECT_TRUE(quit_posted());
    }
}

// An error reply without its record still ends the transaction: the queue waited for it for ever.
TEST_F(Scheduling, ErrorReplyWithoutRecordEndsTheTransaction)
{
    test_support::main_log_tail log;
    const char *key = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    VxTolvaTableViewCell *cell = add_cell("alpha", key);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, key, false));
    queue->PackageInstalling(key);
    controller.mCurrentCell = cell;
    controller.InstallerCallback(kVxTolvaInstaller_Error, 0);
    EXPECT_EQ(controller.mCurrentCell, nullptr);
    EXPECT_EQ(queue->GetCount(), 0);
    EXPECT_EQ(services.exit_code(), kVxTolvaExit_TransactionFailed);
    EXPECT_TRUE(quit_posted());
    const std::string logged = log.text();
    EXPECT_NE(logged.find("InstallerCallback: installation canceled! [errCount: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("Installation Error - An installation error occurred. Please contact Support with logs."),
              std::string::npos)
        << logged;
}

// A cancelled transaction is no failure: its item goes, the exit code stays.
TEST_F(Scheduling, CancelledTransactionDropsItsItemQuietly)
{
    const char *key = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    controller.mCurrentCell = add_cell("alpha", key);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, key, false));
    queue->PackageInstalling(key);
    controller.InstallerCallback(kVxTolvaInstaller_Error,
                                 reinterpret_cast<LPARAM>(VxTolvaInstaller::NewErrorRecord(16, nullptr)));
    EXPECT_EQ(controller.mCurrentCell, nullptr);
    EXPECT_EQ(queue->GetCount(), 0);
    EXPECT_EQ(services.exit_code(), 0);
}

// A package table asked for before the running transaction started (by a cancelled one) does not end it:
// only the table its own success asked for does.
TEST_F(Scheduling, ATableAskedForBeforeATransactionLeavesItRunning)
{
    VxTolvaTableViewCell *cell = add_cell("beta", "http://127.0.0.1:1/pool/beta_1.0.deb");
    controller.mCurrentCell = cell;
    controller.mTransactionAwaitsTable = false;
    controller.ManagerCallback(kVxTolvaManager_PackageInfoReady,
                               reinterpret_cast<LPARAM>(VxPackageTables::CreatePackageTable()));
    EXPECT_EQ(controller.mCurrentCell, cell);
    controller.mTransactionAwaitsTable = true;
    controller.ManagerCallback(kVxTolvaManager_PackageInfoReady,
                               reinterpret_cast<LPARAM>(VxPackageTables::CreatePackageTable()));
    EXPECT_EQ(controller.mCurrentCell, nullptr);
}

// A collection error before the first table ends a command-line run with its own code: no table would
// ever come to run the commands on. After the first table it only lets the queue go on.
TEST_F(Scheduling, CollectionErrorBeforeTheFirstTableEndsACommandLineRun)
{
    struct Case {
        const char *what;
        bool commandLine;
        bool initialDone;
        int exitCode;
        bool quits;
    };
    static const Case cases[] = {{"command line, no table yet", true, false, kVxTolvaExit_NoPackageTable, true},
                                 {"command line, after the first table", true, true, 0, true},
                                 {"window, no table yet", false, false, 0, false}};
    const char *key = "http://127.0.0.1:1/pool/waiting_1.0.deb";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        services.set_command_line_mode(c.commandLine);
        services.SetExitCode(0);
        ASSERT_TRUE(VxTolvaQueue::GetInstance()->AddPackage(true, key, false));
        controller.mInitialCollectionDone = c.initialDone;
        set_table_row("waiting", nullptr);
        controller.ManagerCallback(kVxTolvaManager_CollectionError, 0);
        EXPECT_EQ(controller.mPackageTable, nullptr);
        EXPECT_EQ(services.exit_code(), c.exitCode);
        EXPECT_EQ(quit_posted(), c.quits);
        EXPECT_EQ(state(key), kQueueState_Queued) << "kept for a later table";
        VxTolvaQueue::GetInstance()->PackageFinished(key);
    }
}

// The first failed download sets the run's exit code; a later failure, or a code the commands set, stays.
TEST_F(Scheduling, FailedDownloadSetsTheFirstExitCode)
{
    temp_dir folder;
    const char *key = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    add_cell("alpha", key);
    ASSERT_TRUE(VxTolvaQueue::GetInstance()->AddPackage(true, key, false));
    test_support::main_log_tail log;
    struct Case {
        int before;
        int result;
        int status;
        int after;
    };
    static const Case cases[] = {
        {0, kVxTolvaDownload_UnhandledStatus, 404, kVxTolvaExit_DownloadFailed},
        {kVxTolvaExit_DownloadFailed, kVxTolvaDownload_NoConnection, 0, kVxTolvaExit_DownloadFailed},
        {kVxTolvaExit_PackageNotFound, kVxTolvaDownload_UnhandledStatus, 404, kVxTolvaExit_PackageNotFound}};
    for (const Case &c : cases) {
        services.SetExitCode(c.before);
        controller.DownloaderCallback(kVxTolvaDownloader_Finished,
                                      finished_download("alpha", key, folder.file("alpha.deb"), c.result, c.status));
        EXPECT_EQ(services.exit_code(), c.after) << c.result;
        EXPECT_NE(state(key), kQueueState_Error) << "the item stays to be resumed";
    }
    const std::string logged = log.text();
    EXPECT_NE(logged.find("alpha download failed: 35 (404)"), std::string::npos) << logged;
    // The box's text as one log line (its line breaks as the log writes them).
    for (const char *part : {"Problem with Download - A problem occurred downloading \"alpha\".",
                             "Please try to install again.", "Result code: 404"}) {
        EXPECT_NE(logged.find(part), std::string::npos) << part << "\n" << logged;
    }
    EXPECT_NE(logged.find("Error code: 38"), std::string::npos) << logged;
}

// A finished download is compared with the MD5 of its row, in any letter case; a mismatch deletes the file
// and fails the download.
TEST_F(Scheduling, DownloadIsCheckedAgainstItsMd5)
{
    temp_dir folder;
    const std::string bytes = "the package's bytes";
    std::string upper = test_support::md5_of(bytes);
    for (char &ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    struct Case {
        const char *what;
        std::string md5;
        bool kept;
        int exitCode;
    };
    const Case cases[] = {{"no MD5 in the row", "", true, 0},
                          {"matching, upper case", upper, true, 0},
                          {"mismatch", std::string(32, '0'), false, kVxTolvaExit_DownloadFailed}};
    const char *key = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    add_cell("alpha", key);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        services.SetExitCode(0);
        set_table_row("alpha", c.md5.empty() ? nullptr : c.md5.c_str());
        const std::string file = folder.file("alpha_1.0.deb");
        test_support::write_file(file, bytes);
        ASSERT_TRUE(VxTolvaQueue::GetInstance()->AddPackage(true, key, false));
        controller.DownloaderCallback(kVxTolvaDownloader_Finished,
                                      finished_download("alpha", key, file, kVxTolvaDownload_Done, 0));
        EXPECT_EQ(test_support::file_exists(file), c.kept);
        EXPECT_EQ(services.exit_code(), c.exitCode);
        VxTolvaQueue::GetInstance()->PackageFinished(key);
        VxTolvaManager::ReleasePackageTable(controller.mPackageTable);
        controller.mPackageTable = nullptr;
    }
}

// A start, resume or progress reply changes only an item still waiting for its download: one that arrives
// after its item was downloaded, went to the installer or to removal, or left the queue, sets nothing back
// to Downloading (which made a command-line run wait for a download that never came).
TEST_F(Scheduling, ALateDownloadReplyLeavesAnItemThatNoLongerWaits)
{
    const char *key = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    add_cell("alpha", key);
    struct Case {
        std::uint32_t before; // 0: no item
        std::uint32_t after;
    };
    static const Case cases[] = {
        {kQueueState_Downloaded, kQueueState_Downloaded}, {kQueueState_Installing, kQueueState_Installing},
        {kQueueState_Removing, kQueueState_Removing},     {kQueueState_Error, kQueueState_Error},
        {kQueueState_Queued, kQueueState_Downloading},    {kQueueState_Paused, kQueueState_Downloading}};
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (const WPARAM code : {kVxTolvaDownloader_Started, kVxTolvaDownloader_Resumed, kVxTolvaDownloader_Progress}) {
        for (const Case &c : cases) {
            SCOPED_TRACE("reply " + std::to_string(code) + ", state " + std::to_string(c.before));
            if (c.before != kQueueState_Error) {
                ASSERT_TRUE(queue->AddPackage(c.before != kQueueState_Removing, key, false));
                queue->SetState(key, c.before);
            }
            controller.DownloaderCallback(code, finished_download("alpha", key, "", 0, 0));
            EXPECT_EQ(state(key), c.after);
            clear_queue();
        }
    }
}

// The work a second instance handed over is that instance's: its later download failure (30) or failed
// transaction (31) leaves this run's exit code alone, while the same failures of the run's own work set it.
TEST_F(Scheduling, FailuresOfHandedOverWorkLeaveTheRunsExitCode)
{
    temp_dir folder;
    const char *own = "http://127.0.0.1:1/pool/alpha_1.0.deb";
    const char *handed = "http://127.0.0.1:1/pool/beta_1.0.deb";
    VxTolvaTableViewCell *cells_of[] = {add_cell("alpha", own), add_cell("beta", handed)};
    controller.mInitialCollectionDone = true;
    controller.mDownloaderCount = 0; // no download starts
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, own, false));
    controller.TakeHandedOverCommandLine("-install beta");
    ASSERT_NE(state(handed), kQueueState_Error) << "the hand-over queued nothing";
    EXPECT_EQ(controller.mHandedOverWork.count(handed), 1u);
    EXPECT_EQ(controller.mHandedOverWork.count(own), 0u);
    struct Case {
        int cell;
        const char *key;
        int download; // 0: the transaction fails
        int exitCode;
    };
    const Case cases[] = {{1, handed, kVxTolvaDownload_UnhandledStatus, 0},
                          {1, handed, 0, 0},
                          {0, own, kVxTolvaDownload_UnhandledStatus, kVxTolvaExit_DownloadFailed},
                          {0, own, 0, kVxTolvaExit_TransactionFailed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.download != 0 ? ", download" : ", transaction"));
        services.SetExitCode(0);
        VxTolvaTableViewCell *cell = cells_of[c.cell];
        if (c.download != 0) {
            controller.DownloaderCallback(
                kVxTolvaDownloader_Finished,
                finished_download(cell->GetPackageName(), c.key, folder.file("p.deb"), c.download, 404));
        } else {
            queue->PackageInstalling(c.key);
            controller.mCurrentCell = cell;
            controller.InstallerCallback(kVxTolvaInstaller_Error, 0);
            EXPECT_EQ(state(c.key), kQueueState_Error) << "the failed item is dropped";
        }
        EXPECT_EQ(services.exit_code(), c.exitCode);
    }
    controller.mHandedOverWork.clear();
}

// Makes the folder and the folders above it (a Windows path).
void make_folders(const std::string &folder)
{
    for (std::size_t at = folder.find('\\', 3);; at = folder.find('\\', at + 1)) {
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
        if (at == std::string::npos) {
            return;
        }
    }
}

// Closing while a transaction runs (the question answered yes) waits for the transaction: its end, the next
// package table, quits the run, which starts nothing more. A command-line run says with 33 that queued work
// was left; a window-mode run keeps that work in its saved queue, also through the second quit of the
// window's destruction (which deleted the saved queue). With only downloads running the run quits at once.
TEST(QuitWhileBusy, WaitsForTheTransactionAndKeepsWhatIsLeft)
{
    ASSERT_TRUE(VxEnvironment::init());
    const char *running = "http://127.0.0.1:1/pool/alpha_1.0_all.deb";
    const char *waiting = "http://127.0.0.1:1/pool/beta_1.0_all.deb";
    struct Case {
        const char *what;
        bool commandLine;
        bool transaction; // else only a download runs
        bool quitsAtOnce;
    };
    static const Case cases[] = {{"command line, transaction", true, true, false},
                                 {"window, transaction", false, true, false},
                                 {"command line, download", true, false, true}};
    make_folders(test_support::manager_core_folder()); // where a window-mode run saves its queue
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recording_services services(c.commandLine);
        VxTolvaTableViewController *list = VxTolvaTableViewController::GetInstance();
        VxTolvaUI *ui = VxTolvaUI::GetInstance();
        VxTolvaTableViewCell alpha(nullptr);
        alpha.SetPackageName("alpha");
        alpha.SetPackagePath(running);
        VxTolvaTableViewCell beta(nullptr);
        beta.SetPackageName("beta");
        beta.SetPackagePath(waiting);
        list->mCells << &alpha << &beta;
        list->mInitialCollectionDone = true;
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        ASSERT_TRUE(queue->AddPackage(true, running, false));
        ASSERT_TRUE(queue->AddPackage(true, waiting, false));
        queue->SetState(running, c.transaction ? kQueueState_Installing : kQueueState_Downloading);
        queue->SetDownloaded(waiting);
        list->mCurrentCell = c.transaction ? &alpha : nullptr;

        EXPECT_EQ(ui->AskUserToQuitIfBusyQueue(), c.quitsAtOnce);
        EXPECT_TRUE(list->mQueueHeld);
        EXPECT_EQ(list->mQuitWhenIdle, !c.quitsAtOnce);
        if (c.transaction) {
            EXPECT_FALSE(ui->IsQuitting());
            // The transaction has ended: its item went and the next package table comes.
            queue->PackageFinished(running);
            list->mTransactionAwaitsTable = true;
            list->mPackageTable = VxPackageTables::CreatePackageTable();
            list->ApplyPackageTable();
            EXPECT_TRUE(ui->IsQuitting());
            EXPECT_EQ(list->mCurrentCell, nullptr) << "the waiting package was started";
        }
        // The window's destruction quits (again).
        ui->Quit();
        EXPECT_TRUE(quit_posted());
        EXPECT_EQ(services.exit_code(), c.commandLine ? kVxTolvaExit_ClosedWithWorkLeft : 0);
        if (!c.commandLine) {
            VxTolvaQueue *saved = VxTolvaQueue::GetInstance();
            saved->Load();
            EXPECT_EQ(saved->GetState(waiting), kQueueState_Downloaded) << "the saved queue lost the waiting item";
            while (saved->GetCount() > 0) {
                saved->PackageFinished((*saved)[0].name);
            }
            VxTolvaQueue::DestroyInstance(); // an empty queue in window mode: the saved file goes
        }
        services.set_command_line_mode(true);
        VxTolvaQueue::DestroyInstance();
        list->mCells.Remove(0, list->mCells.GetCount());
        list->mCurrentCell = nullptr;
        list->mQueueHeld = false;
        list->mQuitWhenIdle = false;
        VxTolvaManager::ReleasePackageTable(list->mPackageTable);
        list->mPackageTable = nullptr;
        VxTolvaUI::DestroyInstance();
        quit_posted();
    }
}

} // namespace
