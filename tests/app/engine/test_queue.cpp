// The queue's items, states and next-item queries, in memory (command-line mode: nothing is saved); and
// its saves after each change in window mode.
#include "app/engine/vx_tolva_queue.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/vx_tolva_file.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/import_hook.h"
#include "tests/support/temp_dir.h"

namespace
{

// Each test gets a new queue: the constructor takes the singleton once the fake services exist,
// and the destructor's body destroys it while they are still alive, because members are destroyed
// after the body has run.
class Queue : public ::testing::Test
{
  protected:
    Queue() : f_services(true), f_queue(VxTolvaQueue::GetInstance()) {}
    ~Queue() override { VxTolvaQueue::DestroyInstance(); }

    // Adds name for download in the given state.
    void add(const char *name, std::uint32_t state)
    {
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // line.
        ASSERT_TRUE(f_queue->AddPackage(true, name, false)) << name;
        ASSERT_TRUE(f_queue->SetState(name, state));
    }

    test_support::fake_app_services f_services;
    VxTolvaQueue *f_queue;
};

std::string text(const char *value)
{
    return value != nullptr ? value : "<null>";
}

TEST_F(Queue, AddingGivesStateAndLocalPath)
{
    // For an install item whose name is a URL, the local path is the temp folder plus what follows
    // the last '/', here "zlib_1.2.deb".
    ASSERT_TRUE(f_queue->AddPackage(true, "http://repo.example/pool/zlib_1.2.deb", false));
    EXPECT_EQ(f_queue->GetState("http://repo.example/pool/zlib_1.2.deb"), kQueueState_Queued);
    EXPECT_EQ(text(f_queue->GetPath("http://repo.example/pool/zlib_1.2.deb")),
              std::string(f_services.GetTempPath()) + "zlib_1.2.deb");
    EXPECT_EQ(f_queue->GetProgress("http://repo.example/pool/zlib_1.2.deb"), 0.0f);

    // A name that is not a URL has nothing to download to, so its path is null. The removal below
    // has no path either, although its name is a URL.
    ASSERT_TRUE(f_queue->AddPackage(true, "local-package", true));
    EXPECT_EQ(f_queue->GetState("local-package"), kQueueState_Queued);
    EXPECT_EQ(f_queue->GetPath("local-package"), nullptr);

    ASSERT_TRUE(f_queue->AddPackage(false, "http://repo.example/old.deb", true));
    EXPECT_EQ(f_queue->GetState("http://repo.example/old.deb"), kQueueState_Removing);
    EXPECT_EQ(f_queue->GetPath("http://repo.example/old.deb"), nullptr);

    // Names are compared byte for byte.
    EXPECT_EQ(f_queue->GetState("LOCAL-PACKAGE"), kQueueState_Error);
    // A null name and an unknown name both answer kQueueState_Error, so this answer alone does not
    // tell a missing item from one that failed.
    EXPECT_EQ(f_queue->GetState(nullptr), kQueueState_Error);
    EXPECT_EQ(f_queue->GetCount(), 3);
}

TEST_F(Queue, ANamePresentAlreadyIsRefusedUnlessItsStateIsError)
{
    EXPECT_FALSE(f_queue->AddPackage(true, nullptr, false));
    ASSERT_TRUE(f_queue->AddPackage(true, "a", false));
    // The refusal depends on the name and not on the kind of request: a removal of "a" is turned
    // down while its installation is queued.
    EXPECT_FALSE(f_queue->AddPackage(false, "a", false));
    ASSERT_TRUE(f_queue->SetState("a", kQueueState_Error));
    // The failed item is not replaced. The new one is appended behind it, which gives two items
    // named "a".
    ASSERT_TRUE(f_queue->AddPackage(false, "a", false));
    ASSERT_EQ(f_queue->GetCount(), 2);
    // The first item answers; setters change every item with the name.
    EXPECT_EQ(f_queue->GetState("a"), kQueueState_Error);
    ASSERT_TRUE(f_queue->SetPaused("a"));
    EXPECT_EQ(f_queue->GetState("a"), kQueueState_Paused);
    // This holds only if SetPaused reached the second "a" too, which was added as a removal and
    // not as paused.
    EXPECT_TRUE(f_queue->AreAllItemsPaused());
    EXPECT_FALSE(f_queue->SetQueued("b"));
}

// The raw text after the last '/' would name a file outside the per-run folder.
TEST_F(Queue, DownloadPathStaysInsideThePerRunFolder)
{
    // The last '/' stands before the first "..", so everything from there on is the file name.
    // Each backslash in it becomes '_', which leaves a single name without folders.
    const char *name = "http://repo.example/pool/..\\..\\..\\Windows\\System32\\evil.dll";
    ASSERT_TRUE(f_queue->AddPackage(true, name, false));
    const std::string folder = f_services.GetTempPath();
    const std::string path = text(f_queue->GetPath(name));
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    EXPECT_EQ(path.substr(folder.size()), ".._.._.._Windows_System32_evil.dll");
}

TEST_F(Queue, TheRememberedRequestIsInstalledFirst)
{
    ASSERT_TRUE(f_queue->AddPackage(true, "A", false));
    // The third argument makes B the remembered request. Without it A would be offered first,
    // since it was added and downloaded first.
    ASSERT_TRUE(f_queue->AddPackage(true, "B", true));
    f_queue->SetDownloaded("A");
    f_queue->SetDownloaded("B");
    const char *name = nullptr;
    std::uint32_t state = 0;
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, &state, nullptr, nullptr));
    EXPECT_EQ(text(name), "B");
    EXPECT_EQ(state, kQueueState_Downloaded);
    // Finishing B also ends the request, and the order of the queue decides again.
    f_queue->PackageFinished("B");
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, nullptr, nullptr, nullptr));
    EXPECT_EQ(text(name), "A");
}

TEST_F(Queue, WhileTheRememberedItemIsNotDownloadedNothingElseIsOffered)
{
    ASSERT_TRUE(f_queue->AddPackage(true, "A", false));
    ASSERT_TRUE(f_queue->AddPackage(true, "B", true));
    f_queue->SetDownloaded("A");
    // A is ready, but B is remembered and still queued, so the answer is false. All the outputs
    // may be null when just the answer is wanted.
    EXPECT_FALSE(f_queue->GetNextPackageForInstall(nullptr, nullptr, nullptr, nullptr));
}

// Removing the remembered item without installing it must end the request, or the queue stalls.
TEST_F(Queue, FinishingTheRememberedItemEndsTheRequest)
{
    ASSERT_TRUE(f_queue->AddPackage(true, "A", false));
    ASSERT_TRUE(f_queue->AddPackage(true, "self", true));
    f_queue->SetDownloaded("A");
    f_queue->PackageFinished("self");
    const char *name = nullptr;
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, nullptr, nullptr, nullptr));
    EXPECT_EQ(text(name), "A");
}

TEST_F(Queue, InstallFilterSeesNameAndUserData)
{
    add("A", kQueueState_Downloaded);
    add("B", kQueueState_Downloaded);
    std::string skip = "A";
    // The filter gets the item's name and the pointer given as the last argument, and false passes
    // the item over. It has no captures, so it converts to a plain function pointer, and its data
    // has to come in through that pointer.
    const auto filter = [](const char *name, void *data) { return *static_cast<std::string *>(data) != name; };
    const char *name = nullptr;
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, nullptr, filter, &skip));
    EXPECT_EQ(text(name), "B");
    // No item is called "none", so the filter now accepts the first one. The earlier answer, B,
    // has not changed the queue.
    skip = "none";
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, nullptr, filter, &skip));
    EXPECT_EQ(text(name), "A");
    const auto refuse = [](const char *, void *) { return false; };
    EXPECT_FALSE(f_queue->GetNextPackageForInstall(&name, nullptr, refuse, nullptr));
}

// A filter that reads the queue itself (as the install-set check does) leaves the item it answered for.
TEST_F(Queue, AFilterThatReadsTheQueueKeepsTheItemItWasAskedAbout)
{
    add("A", kQueueState_Downloaded);
    add("B", kQueueState_Downloading);
    const auto filter = [](const char *, void *data) {
        // The filter walks over the items with operator[] and then asks for B by name. Name and
        // state must afterwards still be those of A, not of the item read last.
        auto *queue = static_cast<VxTolvaQueue *>(data);
        for (int i = 0; i < queue->GetCount(); ++i) {
            (void)(*queue)[i];
        }
        return queue->GetState("B") == kQueueState_Downloading;
    };
    const char *name = nullptr;
    std::uint32_t state = 0;
    ASSERT_TRUE(f_queue->GetNextPackageForInstall(&name, &state, filter, f_queue));
    EXPECT_EQ(text(name), "A");
    EXPECT_EQ(state, kQueueState_Downloaded);
}

TEST_F(Queue, NthDownloadCountsQueuedAndDependencyItems)
{
    // Downloads are counted from 0: q1 is 0, dep is 1 and q2 is 2. An item with the removing bit
    // does not count, even when the queued bit is set as well, so "both" is passed over.
    add("q1", kQueueState_Queued);
    add("rm", kQueueState_Removing);
    add("dep", kQueueState_Dependencies);
    add("both", kQueueState_Queued | kQueueState_Removing);
    add("q2", kQueueState_Queued);
    const char *name = nullptr;
    // Starting from a text that is not null shows that the call really writes null for an item
    // without a path.
    const char *path = "unset";
    ASSERT_TRUE(f_queue->GetNextPackageForDownload(&name, &path, 1));
    EXPECT_EQ(text(name), "dep");
    EXPECT_EQ(path, nullptr);
    ASSERT_TRUE(f_queue->GetNextPackageForDownload(&name, nullptr, 2));
    EXPECT_EQ(text(name), "q2");
    EXPECT_FALSE(f_queue->GetNextPackageForDownload(&name, nullptr, 3));

    std::uint32_t state = 0;
    // Both "rm" and "both" carry the removing bit; the one added first is returned.
    ASSERT_TRUE(f_queue->GetNextPackageForRemove(&name, &state));
    EXPECT_EQ(text(name), "rm");
    EXPECT_EQ(state, kQueueState_Removing);
}

TEST_F(Queue, ProgressPathsAndFinishing)
{
    // An empty queue counts as paused throughout, since it has no item that is not.
    EXPECT_TRUE(f_queue->AreAllItemsPaused());
    add("a", kQueueState_Queued);
    add("b", kQueueState_Paused);
    add("c", kQueueState_Queued);
    EXPECT_FALSE(f_queue->HasDownloadingItem());
    // Reporting progress is enough to turn a queued item into a downloading one; no separate
    // SetState is needed.
    f_queue->SetProgress("a", 0.25f);
    EXPECT_EQ(f_queue->GetState("a"), kQueueState_Downloading);
    EXPECT_EQ(f_queue->GetProgress("a"), 0.25f);
    EXPECT_TRUE(f_queue->HasDownloadingItem());

    EXPECT_FALSE(f_queue->SetPath("a", nullptr));
    EXPECT_FALSE(f_queue->SetPath(nullptr, "x"));
    EXPECT_FALSE(f_queue->SetPath("zz", "x"));
    ASSERT_TRUE(f_queue->SetPath("b", "C:\\one.deb"));
    // A second path replaces the first.
    ASSERT_TRUE(f_queue->SetPath("b", "C:\\two.deb"));
    EXPECT_EQ(text(f_queue->GetPath("b")), "C:\\two.deb");
    f_queue->PackageInstalling("b");
    EXPECT_EQ(f_queue->GetState("b"), kQueueState_Installing);

    f_queue->PackageFinished("b");
    // A null name is accepted and removes nothing, so the count below drops by one, not two.
    f_queue->PackageFinished(nullptr);
    ASSERT_EQ(f_queue->GetCount(), 2);
    EXPECT_EQ(text((*f_queue)[0].name), "a");
    // The items behind a finished one move up and keep their order: c goes from index 2 to index
    // 1. An index kept across PackageFinished may therefore name another item.
    EXPECT_EQ(text((*f_queue)[1].name), "c");
    EXPECT_EQ(f_queue->GetPath("b"), nullptr);
}

TEST_F(Queue, StateBits)
{
    // The checks look at single bits, so a state may satisfy several of them: 2 | 4 is removing
    // and queued at once. The last line shows the reverse: 64 | 16 lacks bit 32 and is not
    // downloaded.
    EXPECT_TRUE(VxTolvaQueue::IsRemovingState(2 | 4));
    EXPECT_TRUE(VxTolvaQueue::IsQueuedState(4));
    EXPECT_TRUE(VxTolvaQueue::IsPausedState(8 | 1));
    EXPECT_TRUE(VxTolvaQueue::IsDownloadingState(16));
    EXPECT_TRUE(VxTolvaQueue::IsDownloadedState(32));
    EXPECT_TRUE(VxTolvaQueue::IsDependenciesState(64));
    EXPECT_FALSE(VxTolvaQueue::IsDownloadedState(64 | 16));
}

// An append that cannot grow the array adds nothing and must say so.
TEST_F(Queue, AFailedAppendAnswersFalse)
{
    // While the lock is held the array cannot grow, so additions succeed only until its spare room
    // is used up. The limit of 16 keeps the loop finite, and reaching it fails the test.
    f_queue->Lock(0);
    int added = 0;
    while (added < 16 && f_queue->AddPackage(false, ("pkg" + std::to_string(added)).c_str(), false)) {
        ++added;
    }
    const int count = f_queue->GetCount();
    f_queue->Unlock();
    EXPECT_LT(added, 16);
    EXPECT_EQ(count, added);
    // The refused name must not be found, and once the lock is released the same name must be
    // accepted.
    EXPECT_EQ(f_queue->GetState(("pkg" + std::to_string(added)).c_str()), kQueueState_Error);
    EXPECT_TRUE(f_queue->AddPackage(false, ("pkg" + std::to_string(added)).c_str(), false));
}

TEST_F(Queue, GetInstanceAfterDestroyIsANewEmptyQueue)
{
    add("a", kQueueState_Queued);
    VxTolvaQueue::DestroyInstance();
    // The old pointer is of no use after DestroyInstance and has to be taken again. The fixture's
    // destructor then destroys this second queue.
    f_queue = VxTolvaQueue::GetInstance();
    EXPECT_EQ(f_queue->GetCount(), 0);
    EXPECT_EQ(f_queue->GetState("a"), kQueueState_Error);
}

// ---- Saving after each change ----

std::vector<std::wstring> g_write_opens;
// The function the import pointed to before the hook. The hook forwards to it, and the fixture
// puts it back at the end.
decltype(&CreateFileW) g_real_create = nullptr;

// Takes the place of CreateFileW. It notes the names of files opened with a right to write,
// through the generic right or the specific ones, and passes the call on unchanged. Opens for
// reading leave no entry.
HANDLE WINAPI recording_create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (name != nullptr && (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0) {
        g_write_opens.emplace_back(name);
    }
    return g_real_create(name, access, share, security, disposition, flags, templateFile);
}

std::string saved_queue_path()
{
    VxTolvaFile file(nullptr, kVkFile_Read);
    EXPECT_TRUE(file.SetCachePath(kVxTolvaFile_Core, "state.queue"));
    return file.GetPath();
}

bool ends_with(const std::wstring &text, const std::wstring &end)
{
    // The size comparison has to come first: for a text shorter than end, the unsigned subtraction
    // would wrap round to a huge position.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class QueueSaving : public ::testing::Test
{
  protected:
    // f_aside is initialised from f_path, so f_path must stay declared before it: members are
    // built in the order of their declaration, not of this list.
    QueueSaving() : f_path(saved_queue_path()), f_aside(f_path.substr(0, f_path.rfind('\\')))
    {
        g_write_opens.clear();
        g_real_create = reinterpret_cast<decltype(&CreateFileW)>(
            test_support::replace_import("CreateFileW", reinterpret_cast<void *>(&recording_create)));
    }
    ~QueueSaving() override
    {
        // The import is restored before the queue goes. Command-line mode then keeps
        // DestroyInstance from saving, unless the test has called SetResuming.
        test_support::replace_import("CreateFileW", reinterpret_cast<void *>(g_real_create));
        f_services.set_command_line_mode(true);
        VxTolvaQueue::DestroyInstance();
    }
    std::string saved() const
    {
        return test_support::file_exists(f_path) ? test_support::read_file(f_path) : std::string("<none>");
    }
    // The opens for writing of files whose name ends with end.
    int write_opens(const wchar_t *end) const
    {
        int count = 0;
        for (const std::wstring &name : g_write_opens) {
            count += ends_with(name, end) ? 1 : 0;
        }
        return count;
    }

    test_support::fake_app_services f_services;
    std::string f_path;
    test_support::folder_set_aside f_aside;
};

// Each change of what is stored reaches the file at once, written beside it and moved over it: "state.queue"
// itself is never opened for writing. Changes that store nothing new write nothing.
TEST_F(QueueSaving, EachChangeIsWrittenBesideTheFileAndMovedOverIt)
{
    ASSERT_NE(g_real_create, nullptr);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // Loading comes first because SaveChanges writes nothing until it has happened. A missing file
    // is no error: Load still returns 0.
    ASSERT_EQ(queue->Load(), 0);
    const char *a = "http://repo.example/pool/a_1.0.deb";
    const char *b = "http://repo.example/pool/b_1.0.deb";
    struct Step {
        const char *what;
        void (*change)(VxTolvaQueue *queue, const char *a, const char *b);
        bool writes;
        const char *present;    // a text the saved file holds afterwards (null: no file)
        std::uint32_t stateOfA; // the first record's state afterwards
    };
    static const Step steps[] = {
        {"add a", [](VxTolvaQueue *q, const char *a, const char *) { q->AddPackage(true, a, false); }, true,
         "a_1.0.deb", kQueueState_Queued},
        {"add b", [](VxTolvaQueue *q, const char *, const char *b) { q->AddPackage(true, b, false); }, true,
         "b_1.0.deb", kQueueState_Queued},
        {"progress starts", [](VxTolvaQueue *q, const char *a, const char *) { q->SetProgress(a, 0.1f); }, true,
         "a_1.0.deb", kQueueState_Downloading},
        {"progress goes on", [](VxTolvaQueue *q, const char *a, const char *) { q->SetProgress(a, 0.5f); }, false,
         "a_1.0.deb", kQueueState_Downloading},
        {"same state", [](VxTolvaQueue *q, const char *a, const char *) { q->SetState(a, kQueueState_Downloading); },
         false, "a_1.0.deb", kQueueState_Downloading},
        {"downloaded", [](VxTolvaQueue *q, const char *a, const char *) { q->SetDownloaded(a); }, true, "a_1.0.deb",
         kQueueState_Downloaded},
        {"path", [](VxTolvaQueue *q, const char *a, const char *) { q->SetPath(a, "C:\\pkgs\\a.deb"); }, true,
         "C:\\pkgs\\a.deb", kQueueState_Downloaded},
        {"a finished", [](VxTolvaQueue *q, const char *a, const char *) { q->PackageFinished(a); }, true, "b_1.0.deb",
         kQueueState_Queued},
        // The empty queue deletes the file.
        {"b finished", [](VxTolvaQueue *q, const char *, const char *b) { q->PackageFinished(b); }, false, nullptr, 0},
    };
    for (const Step &step : steps) {
        // Comparing the number of opens before and after the step tells whether it wrote, without
        // clearing the list that the final checks need.
        const std::size_t before = g_write_opens.size();
        step.change(queue, a, b);
        // Called after each step alike, so the steps marked as not writing show that it leaves the
        // file alone when nothing stored has changed, as when progress goes from 0.1 to 0.5.
        queue->SaveChanges();
        EXPECT_EQ(g_write_opens.size() > before, step.writes) << step.what;
        const std::string bytes = saved();
        if (step.present == nullptr) {
            EXPECT_EQ(bytes, "<none>") << step.what;
            continue;
        }
        EXPECT_NE(bytes.find(step.present), std::string::npos) << step.what;
        ASSERT_GE(bytes.size(), 24u) << step.what;
        std::uint32_t state = 0;
        // The first record's state lies at byte 20, after the 16-byte file header and the record's
        // own 4-byte size. After "a finished" the first record is that of b.
        memcpy(&state, bytes.data() + 20, 4);
        EXPECT_EQ(state, step.stateOfA) << step.what;
    }
    // The leading backslash and the match at the end keep the two counts apart: a name ending in
    // "\state.queue.new" does not end in "\state.queue".
    EXPECT_GT(write_opens(L"\\state.queue.new"), 0);
    EXPECT_EQ(write_opens(L"\\state.queue"), 0);
}

// Before the saved queue has been loaded, a change does not replace the file with a part of the queue; in
// command-line mode without resuming nothing is written at all.
TEST_F(QueueSaving, NothingIsSavedBeforeLoadingOrWhereTheQueueIsNotKept)
{
    // "kept" is no queue at all, just a marker that any save would replace.
    test_support::write_file(saved_queue_path(), "kept");
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    queue->AddPackage(true, "http://repo.example/pool/early.deb", false);
    queue->SaveChanges();
    EXPECT_EQ(saved(), "kept");

    // The mode changes before the queue is destroyed, because in window mode DestroyInstance would
    // save the early item over the marker.
    f_services.set_command_line_mode(true);
    VxTolvaQueue::DestroyInstance();
    queue = VxTolvaQueue::GetInstance();
    ASSERT_EQ(queue->Load(), 0);
    queue->AddPackage(true, "http://repo.example/pool/line.deb", false);
    queue->SaveChanges();
    EXPECT_EQ(saved(), "kept");

    // SetResuming turns saving on for a queue that is already loaded. The state change then gives
    // SaveChanges something new to store, and the item added earlier reaches the file with it.
    queue->SetResuming();
    queue->SetState("http://repo.example/pool/line.deb", kQueueState_Downloaded);
    queue->SaveChanges();
    EXPECT_NE(saved().find("line.deb"), std::string::npos);
}

} // namespace
