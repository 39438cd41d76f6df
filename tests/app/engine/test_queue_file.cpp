// The queue's file "state.queue" in the prefix's core folder (moved aside for each test): exact bytes,
// round trips, the state mapping on load, damaged files and a save killed halfway.
#include "app/engine/vx_tolva_queue.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/vx_tolva_file.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::read_file;
using test_support::write_file;

std::string queue_path()
{
    VxTolvaFile file(nullptr, kVkFile_Read);
    EXPECT_TRUE(file.SetCachePath(kVxTolvaFile_Core, "state.queue"));
    return file.GetPath();
}

std::string core_folder()
{
    // The folder is all that precedes the last backslash of the file's path.
    const std::string path = queue_path();
    return path.substr(0, path.rfind('\\'));
}

std::string u32(std::uint32_t value)
{
    std::string bytes;
    // The low byte goes first: 0x53545432 becomes 32 54 54 53, which reads "2TTS" at the start of
    // a file.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xff);
    }
    return bytes;
}

std::string header(std::uint32_t magic, std::uint32_t size, std::uint32_t count)
{
    // Four words of 4 bytes make the 16 bytes that a valid header states as its own size.
    return u32(magic) + u32(size) + u32(count) + u32(0);
}

// A version 2 record; size 0 computes the right one.
std::string record(const std::string &name, const std::string &path, std::uint32_t state, std::uint32_t size = 0)
{
    // Each text has its own terminator, so an empty path still takes a byte: name "a" without a
    // path gives 16 + 1 + 1 + 1 = 19.
    const std::string payload = name + std::string(1, '\0') + path + std::string(1, '\0');
    return u32(size != 0 ? size : static_cast<std::uint32_t>(16 + payload.size())) + u32(state) + u32(0) + u32(0) +
           payload;
}

std::string v1_record(const std::string &name, std::uint32_t state)
{
    // A version 1 record ends after the name and its terminator, so "a" gives 16 + 1 + 1 = 18.
    return u32(static_cast<std::uint32_t>(16 + name.size() + 1)) + u32(state) + u32(0) + u32(0) + name +
           std::string(1, '\0');
}

std::string text(const char *value)
{
    return value != nullptr ? value : "<null>";
}

// The core folder is set aside before a test touches the queue. In window mode the queue is saved
// when destroyed, and the destructor's body does this before f_aside is destroyed, so the save
// still falls within the time the real folder is away.
class QueueFile : public ::testing::Test
{
  protected:
    QueueFile() : f_aside(core_folder()) {}
    ~QueueFile() override { VxTolvaQueue::DestroyInstance(); }

    // The queue loaded from the file, in window mode.
    VxTolvaQueue *load()
    {
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        // Load returns 0 for the damaged files below as well, so the tests have to look at the
        // count and the log to see what was read.
        EXPECT_EQ(queue->Load(), 0);
        return queue;
    }
    // Forgets the queue without saving it.
    void drop()
    {
        // In command-line mode DestroyInstance leaves the file as it is, provided SetResuming was
        // not called. Window mode is then set again for the next load.
        f_services.set_command_line_mode(true);
        VxTolvaQueue::DestroyInstance();
        f_services.set_command_line_mode(false);
    }

    test_support::folder_set_aside f_aside;
    test_support::fake_app_services f_services;
};

TEST_F(QueueFile, OneItemIsWrittenAsTheFormatSays)
{
    VxTolvaQueue::GetInstance()->AddPackage(false, "a", false);
    // DestroyInstance saves although Load was never called; SaveChanges would write nothing in
    // that case.
    VxTolvaQueue::DestroyInstance();
    const std::string expected = header(0x53545432, 16, 1) + u32(19) + u32(2) + u32(0) + u32(0) + "a" +
                                 std::string(1, '\0') + std::string(1, '\0');
    EXPECT_EQ(read_file(queue_path()), expected);
    EXPECT_EQ(std::string(read_file(queue_path()), 0, 4), "2TTS");
    // The file is written under the name with ".new" and moved into place, so none may be left
    // over after a complete save.
    EXPECT_FALSE(test_support::file_exists(queue_path() + ".new"));
}

TEST_F(QueueFile, AnEmptyQueueDeletesTheFile)
{
    write_file(queue_path(), header(0x53545432, 16, 1) + record("a", "", 4));
    // The saved item is never loaded, so the queue is empty when destroyed, and that deletes a
    // file which still held an item. In window mode Load must therefore come before
    // DestroyInstance if the saved items are to survive.
    VxTolvaQueue::GetInstance();
    VxTolvaQueue::DestroyInstance();
    EXPECT_FALSE(test_support::file_exists(queue_path()));
}

TEST_F(QueueFile, CommandLineModeUsesTheFileOnlyWhenResuming)
{
    const std::string saved = header(0x53545432, 16, 1) + record("kept", "", 4);
    write_file(queue_path(), saved);
    f_services.set_command_line_mode(true);
    VxTolvaQueue *queue = load();
    // Without SetResuming, Load succeeds but takes nothing from the file, and the destruction
    // below does not write "other" into it.
    EXPECT_EQ(queue->GetCount(), 0);
    queue->AddPackage(false, "other", false);
    VxTolvaQueue::DestroyInstance();
    EXPECT_EQ(read_file(queue_path()), saved);

    queue = VxTolvaQueue::GetInstance();
    // SetResuming must come before Load, which otherwise ignores the file. It also makes
    // DestroyInstance save, so "more" joins "kept".
    queue->SetResuming();
    EXPECT_EQ(queue->Load(), 0);
    ASSERT_EQ(queue->GetCount(), 1);
    queue->AddPackage(false, "more", false);
    VxTolvaQueue::DestroyInstance();
    f_services.set_command_line_mode(false);
    queue = load();
    ASSERT_EQ(queue->GetCount(), 2);
    EXPECT_EQ(queue->GetState("more"), kQueueState_Removing);
}

TEST_F(QueueFile, AThousandItemsComeBackWhole)
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    const std::uint32_t states[] = {kQueueState_Queued, kQueueState_Paused, kQueueState_Downloaded,
                                    kQueueState_Removing, kQueueState_Dependencies};
    for (int i = 0; i < 1000; ++i) {
        // \xc3\xa9 is one accented letter in UTF-8, which shows that bytes beyond ASCII survive
        // the round trip in names and paths.
        const std::string name = "http://repo.example/pool/caf\xc3\xa9-" + std::to_string(i) + ".deb";
        // Index 3 of states is kQueueState_Removing, so those items are added as removals. That is
        // also why their path is expected to be null after loading.
        ASSERT_TRUE(queue->AddPackage(i % 5 != 3, name.c_str(), false));
        queue->SetState(name.c_str(), states[i % 5]);
    }
    // Item 0 turns from queued to downloading with some progress, which makes it the one item
    // whose state the load has to map.
    queue->SetProgress("http://repo.example/pool/caf\xc3\xa9-0.deb", 0.5f);
    VxTolvaQueue::DestroyInstance();

    queue = load();
    ASSERT_EQ(queue->GetCount(), 1000);
    for (int i = 0; i < 1000; ++i) {
        const QueueItem item = (*queue)[i];
        const std::string file = "caf\xc3\xa9-" + std::to_string(i) + ".deb";
        EXPECT_EQ(text(item.name), "http://repo.example/pool/" + file) << i;
        // An item saved while downloading resumes as queued; nothing keeps its progress.
        EXPECT_EQ(item.state, i == 0 ? kQueueState_Queued : states[i % 5]) << i;
        EXPECT_EQ(item.progress, 0.0f);
        EXPECT_EQ(text(item.localPath), i % 5 == 3 ? "<null>" : f_services.GetTempPath() + file) << i;
    }
}

TEST_F(QueueFile, LoadMapsInterruptedStatesAndAppends)
{
    // Interrupted work goes back to the step before it: downloading (16) becomes queued and
    // installing (1) becomes downloaded. With both bits set, downloading decides and the item is
    // queued.
    write_file(queue_path(), header(0x53545432, 16, 4) + record("dl", "C:\\t\\dl.deb", 16) + record("inst", "", 1) +
                                 record("paused", "", 8) + record("both", "", 16 | 1));
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // Load adds to what is there: the earlier item keeps index 0 and the four records follow it.
    queue->AddPackage(false, "first", false);
    queue->Load();
    ASSERT_EQ(queue->GetCount(), 5);
    EXPECT_EQ(text((*queue)[0].name), "first");
    EXPECT_EQ(queue->GetState("dl"), kQueueState_Queued);
    EXPECT_EQ(text(queue->GetPath("dl")), "C:\\t\\dl.deb");
    EXPECT_EQ(queue->GetState("inst"), kQueueState_Downloaded);
    // An empty path in the file comes back as null, not as an empty text.
    EXPECT_EQ(queue->GetPath("inst"), nullptr);
    EXPECT_EQ(queue->GetState("paused"), kQueueState_Paused);
    EXPECT_EQ(queue->GetState("both"), kQueueState_Queued);
    // Without this, the next load would append to these five items.
    drop();

    // Version 1 keeps its states and has no paths.
    write_file(queue_path(), header(0x53544154, 16, 2) + v1_record("old", 16) + v1_record("older", 1));
    queue = load();
    ASSERT_EQ(queue->GetCount(), 2);
    EXPECT_EQ(queue->GetState("old"), kQueueState_Downloading);
    EXPECT_EQ(queue->GetState("older"), kQueueState_Installing);
    EXPECT_EQ(queue->GetPath("old"), nullptr);
}

TEST_F(QueueFile, DamagedFilesLoadWhatIsWholeAndSaySo)
{
    const std::string good = record("good", "C:\\g.deb", 4);
    // The sizes in the messages follow from the bytes. The cut payload claims 40, so 24 bytes are
    // wanted after the record header, but "x", an empty path and two terminators make just 3. The
    // skipped record is 16 + 3 + 1 + 70000 + 1 = 70021 bytes long.
    const struct {
        const char *what;
        std::string bytes;
        // Records before the damage are kept. An oversized record that ends within the file is
        // stepped over by its size and reading goes on, so "good" and "after" both load; with the
        // other kinds of damage reading stops there.
        int loaded;
        std::string logged; // empty: nothing is looked for
    } cases[] = {
        {"empty", "", 0, ""},
        {"short header", std::string("2TTS\x10\0\0\0", 8), 0, ""},
        {"other magic", header(0x12345678, 16, 1) + good, 0,
         "VxTolvaQueue::ReadFromDisk: This is not a VxTolvaQueue file"},
        {"header size 20", header(0x53545432, 20, 1) + good, 0,
         "VxTolvaQueue::ReadV2Data: This file is the wrong size, 20, wanted 16."},
        {"count too high", header(0x53545432, 16, 3) + good, 1,
         "VxTolvaQueue::ReadV2Data: Couldn't read chunk: got 0 bytes, wanted 16."},
        {"cut record header", header(0x53545432, 16, 2) + good + good.substr(0, 8), 1,
         "VxTolvaQueue::ReadV2Data: Couldn't read chunk: got 8 bytes, wanted 16."},
        {"record size below 16", header(0x53545432, 16, 2) + good + record("x", "", 4, 10), 1,
         "VxTolvaQueue::ReadV2Data: Couldn't allocate buffer for paths."},
        {"huge record size", header(0x53545432, 16, 2) + good + record("x", "", 4, 0x7fffffff), 1,
         "VxTolvaQueue::ReadV2Data: Couldn't allocate buffer for paths."},
        {"cut payload", header(0x53545432, 16, 2) + good + record("x", "", 4, 40), 1,
         "VxTolvaQueue::ReadV2Data: Couldn't read paths: got 3 bytes, wanted 24."},
        {"oversized record between good ones",
         header(0x53545432, 16, 3) + record("big", std::string(70000, 'p'), 4) + good + record("after", "", 4), 2,
         "VxTolvaQueue::ReadV2Data: Skipped a record of 70021 bytes, more than 65552."},
        {"oversized record past the end", header(0x53545432, 16, 2) + good + record("x", "", 4, 70000), 1,
         "VxTolvaQueue::ReadV2Data: A record of 70000 bytes runs past the end of the file."},
        {"v1 oversized record", header(0x53544154, 16, 2) + v1_record(std::string(65600, 'n'), 4) + v1_record("a", 4),
         1, "VxTolvaQueue::ReadV1Data: Skipped a record of 65617 bytes, more than 65552."},
        {"v1 wrong size", header(0x53544154, 12, 1) + v1_record("a", 4), 0,
         "VxTolvaQueue::ReadV1Data: This file is the wrong size, 12, wanted 16."},
        {"v1 cut chunk", header(0x53544154, 16, 2) + v1_record("a", 4) + "abc", 1,
         "VxTolvaQueue::ReadV1Data: Couldn't read chunk: got 3 bytes, wanted 16."},
        {"v1 record size below 16", header(0x53544154, 16, 1) + u32(3) + u32(4) + u32(0) + u32(0), 0,
         "VxTolvaQueue::ReadV1Data: Couldn't allocate path"},
        {"v1 cut path", header(0x53544154, 16, 1) + u32(30) + u32(4) + u32(0) + u32(0) + "ab", 0,
         "VxTolvaQueue::ReadV1Data: Couldn't read path: got 2 bytes, wanted 14."},
    };
    for (const auto &c : cases) {
        // Created anew for each case and before the load, so that the messages of that load fall
        // into its range.
        test_support::main_log_tail log;
        write_file(queue_path(), c.bytes);
        VxTolvaQueue *queue = load();
        EXPECT_EQ(queue->GetCount(), c.loaded) << c.what;
        // Some cases load an item that is not "good", such as the version 1 ones, so the path is
        // checked only where the file contains that name.
        if (c.loaded > 0 && c.bytes.find("good") != std::string::npos) {
            EXPECT_EQ(text(queue->GetPath("good")), "C:\\g.deb") << c.what;
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what << ": " << log.text();
        }
        drop();
    }
}

// What the reader would refuse is never written: refused when added, left out when saved.
TEST_F(QueueFile, OnlyRecordsTheReaderTakesAreWritten)
{
    test_support::main_log_tail log;
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    // 16 bytes of fixed fields and two terminators are taken off the bound, so the record of this
    // name is exactly as long as allowed. One more letter must be refused.
    const std::string longest(kQueueFile_MaxRecordSize - 16 - 2, 'n'); // no path: a record of the bound
    EXPECT_FALSE(queue->AddPackage(false, (longest + "n").c_str(), false));
    EXPECT_FALSE(queue->AddPackage(true, ("http://repo.example/" + longest + ".deb").c_str(), false));
    EXPECT_TRUE(log.contains("VxTolvaQueue::AddPackage: name too long to be queued")) << log.text();
    ASSERT_TRUE(queue->AddPackage(false, longest.c_str(), false));
    ASSERT_TRUE(queue->AddPackage(false, "grown", false));
    ASSERT_TRUE(queue->SetPath("grown", std::string(40000, 'p').c_str()));
    // A path with which the item would outgrow its record is refused as an addition is: the item keeps
    // its own path and is saved and loaded with it.
    ASSERT_TRUE(queue->AddPackage(false, "huge-path", false));
    // The same sum with the name included: fixed fields, name, path and two terminators together
    // reach the bound exactly, and the added "p" in the next line exceeds it by one byte.
    const std::string fitting(kQueueFile_MaxRecordSize - 16 - std::strlen("huge-path") - 2, 'p');
    EXPECT_FALSE(queue->SetPath("huge-path", (fitting + "p").c_str()));
    EXPECT_TRUE(log.contains("VxTolvaQueue::SetPath: path too long to be queued")) << log.text();
    EXPECT_EQ(queue->GetPath("huge-path"), nullptr);
    ASSERT_TRUE(queue->SetPath("huge-path", fitting.c_str()));
    // This refusal meets an item that already has a path; the load below shows that the fitting
    // one was kept.
    EXPECT_FALSE(queue->SetPath("huge-path", std::string(kQueueFile_MaxRecordSize, 'p').c_str()));
    ASSERT_TRUE(queue->AddPackage(false, "last", false));
    EXPECT_EQ(queue->GetCount(), 4);
    VxTolvaQueue::DestroyInstance();
    // A record left out when saving would be logged, so this shows that all four items were
    // written, the two of maximal size among them.
    EXPECT_FALSE(log.contains("not saved")) << log.text();

    queue = load();
    ASSERT_EQ(queue->GetCount(), 4);
    EXPECT_EQ(text((*queue)[0].name), longest);
    EXPECT_EQ(text((*queue)[1].name), "grown");
    EXPECT_EQ(text((*queue)[1].localPath).size(), 40000u);
    EXPECT_EQ(text((*queue)[2].name), "huge-path");
    EXPECT_EQ(text((*queue)[2].localPath), fitting);
    EXPECT_EQ(text((*queue)[3].name), "last");
    // Bytes 8 to 11 of the file header hold the number of records.
    EXPECT_EQ(read_file(queue_path()).substr(8, 4), u32(4));
}

// Texts are read only within their record, whatever the record claims.
TEST_F(QueueFile, TextsWithoutTerminatorsStayInsideTheirRecord)
{
    // The record claims 19 bytes and has no terminator, so the name must end with the record.
    // Reading on to the next zero byte would take in the start of the following record.
    const std::string no_nul = u32(16 + 3) + u32(4) + u32(0) + u32(0) + "abc";
    // The name is terminated but nothing follows it, which gives a null path, just as in the
    // record before.
    const std::string name_only = u32(16 + 4) + u32(4) + u32(0) + u32(0) + std::string("nam\0", 4);
    // The name "n" ends at its terminator, and the path "pqrs" has none and is closed by the end
    // of the record.
    const std::string no_path_nul = u32(16 + 6) + u32(4) + u32(0) + u32(0) + std::string("n\0pqrs", 6);
    // A record without any payload is still an item: its name is empty rather than null, and its
    // state, 8, is kept.
    const std::string empty = u32(16) + u32(8) + u32(0) + u32(0);
    write_file(queue_path(),
               header(0x53545432, 16, 5) + no_nul + name_only + no_path_nul + empty + record("after", "C:\\a", 4));
    VxTolvaQueue *queue = load();
    ASSERT_EQ(queue->GetCount(), 5);
    EXPECT_EQ(text((*queue)[0].name), "abc");
    EXPECT_EQ((*queue)[0].localPath, nullptr);
    EXPECT_EQ(text((*queue)[1].name), "nam");
    EXPECT_EQ((*queue)[1].localPath, nullptr);
    EXPECT_EQ(text((*queue)[2].name), "n");
    EXPECT_EQ(text((*queue)[2].localPath), "pqrs");
    EXPECT_EQ(text((*queue)[3].name), "");
    EXPECT_EQ((*queue)[3].state, kQueueState_Paused);
    // The last record loads properly only if the four before it were each left exactly at their
    // stated size.
    EXPECT_EQ(text(queue->GetPath("after")), "C:\\a");
}

TEST_F(QueueFile, DumpAndMissingItemsAreLogged)
{
    test_support::main_log_tail log;
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    queue->AddPackage(true, "http://repo.example/z.deb", false);
    queue->SetProgress("http://repo.example/z.deb", 0.5f);
    queue->AddPackage(false, "gone", false);
    // 3 combines two state bits and has no name of its own in the dump, so it is printed as 0x3.
    // Progress is printed as a percentage, 0.5 as 50, and a missing path as (null).
    queue->SetState("gone", 3);
    queue->DumpQueue();
    queue->PackageFinished("nothing-like-it");
    const std::string logged = log.text();
    EXPECT_NE(logged.find("VxTolvaQueue[0]: Downloading, 50, http://repo.example/z.deb, " +
                          std::string(f_services.GetTempPath()) + "z.deb\r\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("VxTolvaQueue[1]: 0x3, 0, gone, (null)\r\n"), std::string::npos) << logged;
    EXPECT_NE(
        logged.find("VxTolvaQueue::PackageFinished: failed to find package to remove from queue: nothing-like-it\r\n"),
        std::string::npos)
        << logged;
    drop();
}

// Used by the saving child and the checking parent, which must agree on how many items make a
// whole queue.
constexpr int kKillItems = 1000;

std::string kill_name(int generation, int item)
{
    // The generation is part of each name, so a file with items from two different saves would
    // give itself away.
    return "http://repo.example/gen" + std::to_string(generation) + "/package-" + std::to_string(item) + ".deb";
}

// The child: saves generation after generation of 1,000 items until it is killed.
TEST(QueueFileChild, SaveForever)
{
    // The variable holds the name of the parent's event. In an ordinary run it is not set, and the
    // test skips instead of looping without end.
    if (getenv("PARCELRY_QUEUE_SAVER") == nullptr) {
        GTEST_SKIP() << "run by QueueFile.AKilledSaveLeavesAWholeQueue";
    }
    // There is no fixture here: the child has to save where the parent will load, and setting the
    // core folder aside again would take that file away.
    for (int generation = 1;; ++generation) {
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        for (int i = 0; i < kKillItems; ++i) {
            const std::string name = kill_name(generation, i);
            queue->AddPackage(false, name.c_str(), false);
            queue->SetPath(name.c_str(), ("C:\\cache\\" + std::to_string(i)).c_str());
        }
        // This is the save that gets interrupted. The child never calls Load, so each generation
        // replaces the file instead of adding to it.
        VxTolvaQueue::DestroyInstance();
        if (generation == 1) {
            // The parent kills only once a whole save has happened: a slow start must not use up its wait.
            const std::wstring event_name = libutf8::utf8_to_wide(getenv("PARCELRY_QUEUE_SAVER"));
            if (HANDLE saved = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str())) {
                SetEvent(saved);
                CloseHandle(saved);
            }
        }
    }
}

// A save killed at any moment leaves the previous queue or the new one, each whole.
TEST_F(QueueFile, AKilledSaveLeavesAWholeQueue)
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (int i = 0; i < kKillItems; ++i) {
        // Generation 0 puts a whole queue in place before the first child starts. The children
        // count from 1, so a 0 found later would mean that no save of theirs had arrived.
        queue->AddPackage(false, kill_name(0, i).c_str(), false);
    }
    VxTolvaQueue::DestroyInstance();

    std::vector<int> generations;
    for (int round = 0; round < 12; ++round) {
        // CreateProcessW may write into the command line it is given, so this string must not be
        // const. The quotes keep a path with blanks in one piece.
        std::wstring command =
            libutf8::utf8_to_wide("\"" + test_support::self_path() + "\" --gtest_filter=QueueFileChild.SaveForever");
        // The process id and the round make the name unique, so neither another run nor an earlier
        // child can signal this round's event.
        const std::wstring event_name =
            L"parcelry-queue-saver-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(round);
        // A manual-reset event, not yet signalled: it stays set once the child has signalled it,
        // even if the parent starts waiting later.
        HANDLE saved_once = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        ASSERT_NE(saved_once, nullptr);
        SetEnvironmentVariableW(L"PARCELRY_QUEUE_SAVER", event_name.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const BOOL started =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        // The child got its copy of the environment when it was created. Clearing the variable
        // keeps the child test skipped in this process, and doing so before the assertion covers a
        // failed start too.
        SetEnvironmentVariableW(L"PARCELRY_QUEUE_SAVER", nullptr);
        ASSERT_TRUE(started) << GetLastError();
        // Killed at a different moment of a later save each round.
        const HANDLE waits[] = {saved_once, process.hProcess};
        // The event is first in the array, so WAIT_OBJECT_0 means a save was completed. Waiting
        // for the process as well ends the wait early, with another result, if the child dies
        // first.
        EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 120000), WAIT_OBJECT_0) << "round " << round;
        CloseHandle(saved_once);
        // The delay grows from 5 ms in round 0 to 5 + 37 * 11 = 412 ms in round 11.
        Sleep(5 + 37 * round);
        TerminateProcess(process.hProcess, 9);
        // TerminateProcess does not wait for the end of the process. Its handles, those to the
        // queue's files among them, are closed for certain only after this wait.
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);

        queue = load();
        ASSERT_EQ(queue->GetCount(), kKillItems) << "round " << round;
        const std::string first = text((*queue)[0].name);
        // atoi stops at the '/' behind the number, so "gen4/package-0.deb" gives 4.
        const int generation = std::atoi(first.substr(first.find("gen") + 3).c_str());
        for (int i = 0; i < kKillItems; ++i) {
            // Each item must come from the generation of the first and stand at its own place,
            // which rules out a mixture of two saves as well as a shifted order.
            ASSERT_EQ(text((*queue)[i].name), kill_name(generation, i)) << "round " << round;
        }
        generations.push_back(generation);
        // The next round's load would otherwise add its 1,000 items to these and fail the count.
        drop();
    }
    // Every kill came after a whole save.
    for (const int generation : generations) {
        EXPECT_GT(generation, 0);
    }
}

} // namespace
