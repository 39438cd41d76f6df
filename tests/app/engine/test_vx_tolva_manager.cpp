// The manager on the real ProgramData database: start-up on fresh and existing databases, a stale lock
// and a lock held by another process, requests and their replies, the stop check and the progress
// callback, and shut-down while a download stalls.
#include "app/engine/vx_tolva_manager.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/file_helpers.h"
#include "app/engine/package_downloader.h"
#include "package_library/database/package_database.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/http_servers.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

// Allocations of the calling thread still alive: the progress records that were never posted stay here.
namespace
{
// A block freed on another thread lowers that thread's count and not this one's, so the absolute
// value means little and may go negative. Tests compare two readings taken on the same thread
// around calls that run on it.
thread_local long tLiveBlocks = 0;
}

// Counts a block only when malloc delivered one. A size of zero asks for one byte, because
// malloc(0) may return null and the caller would take that for a failed allocation.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    void *block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
        ++tLiveBlocks;
    }
    return block;
}

// The sized and unsized forms must stay alike: which one a delete expression calls is up to the
// language rules and the compiler. Both pair with the malloc in the operators new, and the default
// array forms forward to these operators.
void operator delete(void *block, std::size_t) noexcept
{
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (block != nullptr) {
        --tLiveBlocks;
    }
    std::free(block);
}

void operator delete(void *block) noexcept
{
    if (block != nullptr) {
        --tLiveBlocks;
    }
    std::free(block);
}

void *operator new(std::size_t size)
{
    void *block = std::malloc(size != 0 ? size : 1);
    // Throws before counting, so a failed allocation leaves the count as it was.
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++tLiveBlocks;
    return block;
}

namespace
{

const char kCache[] = "C:\\ProgramData\\Vorlex\\Cache";
const char kDatabase[] = "C:\\ProgramData\\Vorlex\\Cache\\win32\\";

std::string database_file(const std::string &name)
{
    return kDatabase + name;
}

class Manager : public ::testing::Test
{
  protected:
    // The destructor body runs before the members are destroyed, so the manager is gone while its
    // client window and the cache folder guard still exist. Tests that already shut the manager
    // down reach this as a second call.
    ~Manager() override { VxTolvaManager::DestroyInstance(); }

    // Creates the manager and gives it the client window, but does not call Initialize: several
    // tests need a manager that has no database yet.
    VxTolvaManager *start()
    {
        VxTolvaManager *manager = VxTolvaManager::GetInstance();
        VxTolvaManager::SetClientWindow(f_client.get());
        return manager;
    }

    // The replies taken until one of code arrived (bounded); every record is released.
    std::vector<WPARAM> replies_until(WPARAM code, DWORD timeout_ms = 20000)
    {
        std::vector<WPARAM> codes;
        // One deadline covers the whole loop, so a steady flow of other replies cannot extend the
        // wait.
        const ULONGLONG end = GetTickCount64() + timeout_ms;
        MSG message;
        while (f_client.next_message(kVxTolvaMessage_ManagerReply, end, message)) {
            codes.push_back(message.wParam);
            release(message);
            // Stops at the first match and leaves later replies in the queue; a test that expects
            // two answers therefore calls this twice. The comparison reads the message itself, not
            // the record just released.
            if (message.wParam == code) {
                break;
            }
        }
        return codes;
    }

    // The meaning of lParam depends on wParam: for these three codes it is a record the receiver
    // owns, and each has its own way of being freed. Other codes are left alone. A new reply that
    // carries a record needs a branch here.
    static void release(const MSG &message)
    {
        if (message.wParam == kVxTolvaManager_PackageInfoReady) {
            VxTolvaManager::ReleasePackageTable(reinterpret_cast<VxPackageTable *>(message.lParam));
        } else if (message.wParam == kVxTolvaManager_Progress) {
            delete reinterpret_cast<ManagerProgress *>(message.lParam);
        } else if (message.wParam == kVxTolvaManager_IconReady) {
            VxTolvaManager::FreeIconRequest(reinterpret_cast<IconRequest *>(message.lParam));
        }
    }

    // Declared before the window, so it is built first and destroyed last, after both the manager
    // and the window are gone.
    test_support::folder_set_aside f_cache{kCache};
    test_support::window_fixture f_client;
};

TEST_F(Manager, CreatesAFreshDatabaseAndTakesItsLock)
{
    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(VxTolvaManager::GetManagerWindow(), nullptr);
    ASSERT_TRUE(manager->Initialize());

    EXPECT_TRUE(log.contains("VxTolvaManager::InitializeDatabase: Database is missing, creating a new one..."));
    EXPECT_NE(test_support::read_file(database_file("admindir")).find("Architecture: win32\n"), std::string::npos);
    EXPECT_TRUE(vkFileExists(database_file("core\\control").c_str()));
    EXPECT_TRUE(vkIsDirectory(database_file("core\\icon").c_str()));
    EXPECT_TRUE(manager->HasLock());
    EXPECT_TRUE(vkFileExists(database_file("core\\zodu.lck").c_str()));
    ASSERT_NE(manager->GetDatabase(), nullptr);
    EXPECT_EQ(manager->GetDatabase()->install_directory().to_text(true).substr(0, 3), "C:\\");
    // Compares the whole list, so the ready reply must be the first to arrive as well as present.
    EXPECT_EQ(replies_until(kVxTolvaManager_DatabaseReady), std::vector<WPARAM>{kVxTolvaManager_DatabaseReady});

    // A second start-up changes nothing.
    package_database *database = manager->GetDatabase();
    EXPECT_TRUE(manager->Initialize());
    EXPECT_EQ(manager->GetDatabase(), database);
    // Absence can only be shown by waiting, hence the short limit of 300 ms instead of the default
    // 20 seconds.
    EXPECT_EQ(replies_until(kVxTolvaManager_DatabaseReady, 300), std::vector<WPARAM>{});

    // Shut-down releases the lock.
    VxTolvaManager::DestroyInstance();
    EXPECT_EQ(VxTolvaManager::PeekInstance(), nullptr);
    EXPECT_EQ(VxTolvaManager::GetManagerWindow(), nullptr);
    EXPECT_FALSE(vkFileExists(database_file("core\\zodu.lck").c_str()));
}

TEST_F(Manager, OpensAnExistingDatabaseAndRoutesLibraryMessagesToTheMainLog)
{
    // The first run only builds the database on disk. The log tail is created after it, so that
    // run's own "Database is missing" line does not count against the check below.
    ASSERT_TRUE(start()->Initialize());
    VxTolvaManager::DestroyInstance();
    // A marker the manager knows nothing of: if the second start rebuilt the folder from scratch,
    // it would be lost.
    test_support::write_file(database_file("core\\control.keep"), "kept\n");

    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->Initialize());
    EXPECT_TRUE(manager->HasLock());
    EXPECT_TRUE(vkFileExists(database_file("core\\control.keep").c_str()));
    // A library message reaches the main log through the manager's sink: a repository folder that is missing.
    manager->GetDatabase()->add_repository_folder(zodu_filename::uri_filename("C:\\no-such-repository-folder"));
    const std::string text = log.text();
    EXPECT_EQ(text.find("Database is missing"), std::string::npos) << text;
    EXPECT_NE(text.find("Tolva"), std::string::npos) << text;
    EXPECT_NE(text.find("no-such-repository-folder"), std::string::npos) << text;
}

TEST_F(Manager, RemovesAStaleLockAndTakesTheLock)
{
    ASSERT_TRUE(start()->Initialize());
    VxTolvaManager::DestroyInstance();
    // An empty lock file that no process holds stands for the one left by a dead run.
    test_support::write_file(database_file("core\\zodu.lck"), "");

    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->Initialize());
    EXPECT_TRUE(manager->HasLock());
    const std::string text = log.text();
    const std::string line = "VxTolvaManager::Initialize: Can't acquire lock file, removing it...";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Searches again from one character past the first hit and must find nothing: the lock is
    // removed once, and the next attempt succeeds.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

// A run that died between writing its owner text and its lock file (or whose lock file was deleted by
// hand) leaves core "not ready": the refused attempt sets it ready, and the second one takes the lock.
TEST_F(Manager, TakesTheLockWhenAnOwnerTextIsLeftWithoutItsLockFile)
{
    ASSERT_TRUE(start()->Initialize());
    VxTolvaManager::DestroyInstance();
    const std::string status = database_file("core\\zodu-status");
    std::string text = test_support::read_file(status);
    const std::size_t at = text.find("X-Status: Ready");
    ASSERT_NE(at, std::string::npos) << text;
    // Swaps the 15 characters of the ready mark for the 24 of the owner mark and leaves the rest
    // of the status text unchanged.
    text.replace(at, std::strlen("X-Status: Ready"), "X-Status: VxTolvaManager");
    test_support::write_file(status, text);
    // The shut-down above must have removed the lock file, otherwise this would be the stale lock
    // case again.
    ASSERT_FALSE(vkFileExists(database_file("core\\zodu.lck").c_str()));

    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->Initialize()) << log.text();
    EXPECT_TRUE(manager->HasLock());
    EXPECT_TRUE(vkFileExists(database_file("core\\zodu.lck").c_str()));
    EXPECT_TRUE(log.contains("the packager environment is not ready, trying again..."));
}

// Run by the next test in a process of its own: holds the lock until the parent lets it go.
TEST(ManagerChild, HoldsTheDatabaseLock)
{
    // In an ordinary run of the whole suite this test must not take the lock, so it skips itself
    // unless started as a child.
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by Manager.FailsWhileAnotherProcessHoldsTheLock";
    }
    package_database database;
    database.set_database_directory(zodu_filename::uri_filename(kDatabase));
    database_lock_guard lock(database, "another process");
    // Written only once the guard exists, so a parent that sees this file knows the lock is taken.
    test_support::write_file(database_file("held"), "");
    // Waits at most 600 times 100 ms, about a minute, so the child ends even if the parent never
    // writes the file. The guard gives the lock up when the scope ends.
    for (int i = 0; i < 600 && !vkFileExists(database_file("release").c_str()); ++i) {
        Sleep(100);
    }
}

TEST_F(Manager, FailsWhileAnotherProcessHoldsTheLock)
{
    ASSERT_TRUE(start()->Initialize());
    VxTolvaManager::DestroyInstance();

    test_support::running_process holder("\"" + test_support::self_path() +
                                             "\" --gtest_filter=ManagerChild.HoldsTheDatabaseLock",
                                         {{"PARCELRY_CHILD_TEST", "1"}});
    ASSERT_TRUE(holder.started());
    for (int i = 0; i < 300 && !vkFileExists(database_file("held").c_str()); ++i) {
        Sleep(100);
    }
    ASSERT_TRUE(vkFileExists(database_file("held").c_str()));

    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    // These checks are EXPECT and not ASSERT, so a failure still reaches the line that lets the
    // child go.
    EXPECT_FALSE(manager->Initialize());
    EXPECT_FALSE(manager->HasLock());
    EXPECT_TRUE(log.contains("VxTolvaManager::Initialize: Can't remove lock file!  "));

    test_support::write_file(database_file("release"), "");
    EXPECT_EQ(holder.wait(30000), 0);
}

TEST_F(Manager, ServesRequestsPostedRightAfterStart)
{
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->Initialize());
    ASSERT_TRUE(manager->CollectPackageInfo(true));
    ASSERT_TRUE(manager->SetProgressCallback(reinterpret_cast<void *>(0x5a)));
    ASSERT_TRUE(manager->CollectPackageInfo(false));
    // Each call ends at a collection error or at its deadline. A successful collection does not
    // end it, so the replies of both calls are joined and answers of either kind are counted; the
    // database reply is ignored.
    std::vector<WPARAM> codes = replies_until(kVxTolvaManager_CollectionError);
    std::vector<WPARAM> more = replies_until(kVxTolvaManager_CollectionError);
    codes.insert(codes.end(), more.begin(), more.end());
    int answers = 0;
    for (WPARAM code : codes) {
        answers += code == kVxTolvaManager_PackageInfoReady || code == kVxTolvaManager_CollectionError;
    }
    EXPECT_EQ(answers, 2);
    // The progress callback was installed on the manager thread before the second collection ran.
    EXPECT_EQ(manager->GetDatabase()->progress_function(), &VxTolvaManager::ProgressCallback);
    EXPECT_EQ(manager->GetDatabase()->progress_data(), reinterpret_cast<void *>(0x5a));
}

TEST_F(Manager, AnswersARequestThatFailsAndServesTheNextOnes)
{
    // Without Initialize there is no database: each request fails with an exception.
    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->RepositoryChanged());
    ASSERT_TRUE(manager->CollectPackageInfo(true));
    // Two failed requests give two error replies, and each call takes exactly one. A failed
    // repository request is answered with the same code as a failed collection.
    EXPECT_EQ(replies_until(kVxTolvaManager_CollectionError), std::vector<WPARAM>{kVxTolvaManager_CollectionError});
    EXPECT_EQ(replies_until(kVxTolvaManager_CollectionError), std::vector<WPARAM>{kVxTolvaManager_CollectionError});
    EXPECT_TRUE(log.contains("VxTolvaManager::Process: Exception: the manager must be initialised before "
                             "kVxTolvaManager_RepositoryChanged"));
    // The thread still ends on request.
    ASSERT_TRUE(manager->RequestQuit(true));
    EXPECT_EQ(WaitForSingleObject(manager->GetThreadHandle(), 10000), WAIT_OBJECT_0);
    // Once the thread has ended, nothing is left to take a request, and the call reports that.
    EXPECT_FALSE(manager->RequestQuit(false));
}

TEST_F(Manager, StopCheckAnswersOneCancelOnce)
{
    VxTolvaManager *manager = start();
    manager->SetCancel();
    // Reading the flag also clears it: one cancel stops one operation and does not carry over to
    // the next.
    EXPECT_TRUE(manager->stop_requested());
    EXPECT_FALSE(manager->stop_requested());
    manager->SetCancel();
    manager->ClearCancel();
    EXPECT_FALSE(manager->stop_requested());
}

TEST_F(Manager, ProgressCallbackWithoutClientPostsNothingAndAnswersTheStopCheck)
{
    // Does not use start(), because that would set the client window.
    VxTolvaManager *manager = VxTolvaManager::GetInstance();
    const long before = tLiveBlocks;
    manager->SetCancel();
    EXPECT_TRUE(VxTolvaManager::ProgressCallback(nullptr, 5, 10, nullptr));
    EXPECT_FALSE(VxTolvaManager::ProgressCallback(nullptr, 10, 10, nullptr));
    EXPECT_EQ(tLiveBlocks, before);
    // Set only now, to show that no report was kept back for a later client.
    VxTolvaManager::SetClientWindow(f_client.get());
    EXPECT_EQ(replies_until(kVxTolvaManager_Progress, 300), std::vector<WPARAM>{});
}

TEST_F(Manager, ProgressCallbackAfterShutDownMakesNoManager)
{
    start();
    VxTolvaManager::DestroyInstance();
    // A late call must not create the manager anew, so the callback cannot go through GetInstance.
    EXPECT_FALSE(VxTolvaManager::ProgressCallback(nullptr, 1, 2, nullptr));
    EXPECT_EQ(VxTolvaManager::PeekInstance(), nullptr);
}

TEST_F(Manager, ProgressPostsAreThrottledAndTheLastPieceIsPosted)
{
    start();
    Sleep(150); // no earlier report counts against the period
    for (int i = 0; i < 2000; ++i) {
        VxTolvaManager::ProgressCallback(nullptr, static_cast<std::uint64_t>(i), 2000, reinterpret_cast<void *>(7));
    }
    VxTolvaManager::ProgressCallback(nullptr, 2000, 2000, reinterpret_cast<void *>(7));
    std::vector<ManagerProgress> posted;
    const ULONGLONG end = GetTickCount64() + 300;
    MSG message;
    while (f_client.next_message(kVxTolvaMessage_ManagerReply, end, message)) {
        // Must hold before the cast below, since lParam is a progress record only for this code.
        ASSERT_EQ(message.wParam, kVxTolvaManager_Progress);
        posted.push_back(*reinterpret_cast<ManagerProgress *>(message.lParam));
        release(message);
    }
    ASSERT_GE(posted.size(), 2u);
    // Of 2001 calls fewer than 50 may post. The first, with 0 done, and the last, with 2000 of
    // 2000, must be among them.
    EXPECT_LT(posted.size(), 50u);
    EXPECT_EQ(posted.front().done, 0u);
    EXPECT_EQ(posted.back().done, 2000u);
    EXPECT_EQ(posted.back().total, 2000u);
    EXPECT_EQ(posted.back().userData, reinterpret_cast<void *>(7));
}

TEST_F(Manager, ProgressRecordsThatCannotBePostedAreReleased)
{
    start();
    test_support::window_fixture gone;
    VxTolvaManager::SetClientWindow(gone.get());
    // The manager keeps the handle of a window that no longer exists, so posting to it fails and
    // the record stays with the callback.
    DestroyWindow(gone.get());
    const long before = tLiveBlocks;
    for (int i = 0; i < 100; ++i) {
        VxTolvaManager::ProgressCallback(nullptr, 10, 10, nullptr); // last pieces: always due
    }
    // The callback runs on this thread, so its allocations and releases both show in this count;
    // one record lost per call would leave it 100 higher.
    EXPECT_EQ(tLiveBlocks, before);
}

TEST_F(Manager, QuitsPromptlyWhileAnIconDownloadStalls)
{
    test_support::script_http_server server;
    ASSERT_NE(server.port(), 0);
    VxTolvaManager *manager = start();
    ASSERT_TRUE(manager->Initialize());
    char path[kVxTolvaManager_PathSize];
    ASSERT_TRUE(manager->GetIconPath("stalled", path, sizeof(path)));
    ASSERT_TRUE(manager->AddIconToQueue("stalled", server.url("/stall-body").c_str(), path));
    manager->ProcessIconQueue();
    Sleep(1000); // the body has begun and stalls

    const ULONGLONG begin = GetTickCount64();
    VxTolvaManager::DestroyInstance();
    // The stalled body never completes, so a shut-down that waited for the download would overrun
    // this limit. The icon path must also be left without a partial file.
    EXPECT_LT(GetTickCount64() - begin, 5000u);
    EXPECT_FALSE(vkFileExists(path));
}

} // namespace
