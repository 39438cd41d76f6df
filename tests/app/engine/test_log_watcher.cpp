// The log watcher following real files that a writer appends to, rewrites, deletes and recreates.
#include "app/engine/vx_tolva_log_watcher.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

struct reply {
    WPARAM code;
    float progress;
    std::string text;
    std::string path;
    std::string name;
    int status;
};

std::string text(const char *value)
{
    return value != nullptr ? value : "<null>";
}

// Appends bytes the way a package's installer does: open, write at the end, close.
void append(const std::string &path, const std::string &bytes, DWORD disposition = OPEN_ALWAYS)
{
    const HANDLE file = CreateFileW(libutf8::utf8_to_wide(path).c_str(), FILE_APPEND_DATA | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
}

class LogWatcher : public ::testing::Test
{
  protected:
    LogWatcher() { VxTolvaLogWatcher::SetClientWindow(f_client.get()); }
    ~LogWatcher() override
    {
        VxTolvaLogWatcher::StopWatching();
        Sleep(50);
        collect(0, 100);
        VxTolvaLogWatcher::SetClientWindow(nullptr);
    }

    std::string file(const char *name) { return f_temp.file(name); }

    // Pumps the client's queue until count replies came (bounded); a count of 0 drains for timeout_ms.
    std::vector<reply> collect(std::size_t count, DWORD timeout_ms = 6000)
    {
        std::vector<reply> replies;
        const ULONGLONG end = GetTickCount64() + timeout_ms;
        MSG message;
        while ((count == 0 || replies.size() < count) &&
               f_client.next_message(kVxTolvaMessage_LogWatcherReply, end, message)) {
            WatcherProgress *record = reinterpret_cast<WatcherProgress *>(message.lParam);
            EXPECT_EQ(record->watcher, VxTolvaLogWatcher::GetInstance());
            replies.push_back({message.wParam, record->progress, text(record->text), text(record->logPath),
                               text(record->packageName), record->status});
            VxTolvaLogWatcher::FreeProgressRecord(record);
        }
        return replies;
    }

    // Starts following path and waits until the watcher has taken the request: a second request
    // answers with a status only once the first one is active.
    void watch(const std::string &path)
    {
        VxTolvaLogWatcher::WatchFile(path.c_str(), "pkg");
        VxTolvaLogWatcher::WatchFile(path.c_str(), "probe");
        const std::vector<reply> status = collect(1);
        ASSERT_EQ(status.size(), 1u);
        ASSERT_EQ(status[0].status, kVxTolvaLogWatcher_AlreadyWatching);
    }

    // Waits for one progress reply and checks it.
    void expect_line(float progress, const std::string &line_text, const std::string &path)
    {
        const std::vector<reply> replies = collect(1);
        ASSERT_EQ(replies.size(), 1u) << "no reply for " << line_text;
        EXPECT_EQ(replies[0].code, kVxTolvaLogWatcher_Progress);
        EXPECT_FLOAT_EQ(replies[0].progress, progress);
        EXPECT_EQ(replies[0].text, line_text);
        EXPECT_EQ(replies[0].path, path);
        EXPECT_EQ(replies[0].name, "pkg");
        EXPECT_EQ(replies[0].status, 0);
    }

    test_support::temp_dir f_temp;
    test_support::window_fixture f_client;
};

TEST_F(LogWatcher, ReportsOnlyLinesAddedAfterTheWatchStarted)
{
    const std::string log = file("progress.log");
    append(log, "10 old line\n");
    watch(log);
    append(log, "45 Copying files\r\n100\nDone\n50 a\\nb \\\\ c\n");
    expect_line(0.45f, "Copying files", log);
    expect_line(1.0f, "", log);
    expect_line(0.5f, "a\r\nb \\ c", log);

    // A line written in two parts is reported once, when its end arrives; a long line is dropped.
    append(log, "6");
    EXPECT_TRUE(collect(0, 1500).empty());
    append(log, "0 Half\n" + std::string(3000, 'x') + "\n70 after long\n");
    expect_line(0.6f, "Half", log);
    expect_line(0.7f, "after long", log);
    EXPECT_TRUE(collect(0, 1200).empty());
}

TEST_F(LogWatcher, ALogCreatedLaterIsReadFromItsStart)
{
    const std::string log = file("later.log");
    watch(log);
    EXPECT_TRUE(collect(0, 1200).empty());
    append(log, "20 first\n30 second\n");
    expect_line(0.2f, "first", log);
    expect_line(0.3f, "second", log);
}

TEST_F(LogWatcher, ASecondWatchIsRefusedAndTheFirstGoesOn)
{
    const std::string first = file("first.log");
    append(first, "");
    VxTolvaLogWatcher::WatchFile(first.c_str(), "pkg");
    VxTolvaLogWatcher::WatchFile(file("second.log").c_str(), "other");
    const std::vector<reply> status = collect(1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].code, kVxTolvaLogWatcher_Status);
    EXPECT_EQ(status[0].status, kVxTolvaLogWatcher_AlreadyWatching);
    EXPECT_EQ(status[0].path, first);
    EXPECT_EQ(status[0].name, "pkg");
    EXPECT_EQ(status[0].text, "<null>");
    EXPECT_EQ(status[0].progress, 0.0f);
    append(first, "40 still first\n");
    expect_line(0.4f, "still first", first);
}

TEST_F(LogWatcher, NothingCarriesOverToTheNextWatch)
{
    const std::string first = file("a.log");
    const std::string second = file("b.log");
    append(first, "");
    watch(first);
    append(first, "30 unfinished");
    EXPECT_TRUE(collect(0, 1500).empty());
    VxTolvaLogWatcher::StopWatching();
    append(second, "");
    watch(second);
    append(second, " rest\n40 b\n");
    expect_line(0.4f, "b", second);
    append(first, " more\n");
    EXPECT_TRUE(collect(0, 1200).empty());
}

// The package may rewrite its log, or delete it and make it again, while it is followed.
TEST_F(LogWatcher, FollowsALogThatIsRewrittenDeletedAndMadeAgain)
{
    const std::string log = file("rewritten.log");
    append(log, "");
    watch(log);
    append(log, "10 one\n");
    expect_line(0.1f, "one", log);

    // Written anew, shorter: read from its start.
    append(log, "20 b\n", CREATE_ALWAYS);
    expect_line(0.2f, "b", log);

    // Replacing the followed file with MoveFileExW fails under Wine (error 5), as long as any handle is
    // open on it; on Windows the delete sharing allows it, and a file of another identity is read whole.
    append(log, "50 five\n");
    expect_line(0.5f, "five", log);

    // Deleted while followed, then made again once the watcher has let go of the old file.
    ASSERT_TRUE(DeleteFileW(libutf8::utf8_to_wide(log).c_str())) << GetLastError();
    Sleep(1500);
    append(log, "3 c\n", CREATE_ALWAYS);
    expect_line(0.03f, "c", log);
}

// Growth larger than one read piece: lines cut between two pieces come out whole.
TEST_F(LogWatcher, LargeGrowthIsReadInPiecesWithoutLosingLines)
{
    const std::string log = file("large.log");
    append(log, "");
    watch(log);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes += std::to_string(i % 101) + " line number " + std::to_string(i) + " of the large growth\n";
    }
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(kVxTolvaLogWatcher_ReadPiece));
    append(log, bytes);
    const std::vector<reply> replies = collect(3000, 15000);
    ASSERT_EQ(replies.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(replies[i].text, "line number " + std::to_string(i) + " of the large growth") << i;
        ASSERT_FLOAT_EQ(replies[i].progress, static_cast<float>(i % 101) / 100.0f) << i;
    }
}

TEST_F(LogWatcher, RequestsWithoutArgumentsAreIgnored)
{
    VxTolvaLogWatcher::WatchFile(nullptr, "pkg");
    VxTolvaLogWatcher::WatchFile(file("x.log").c_str(), nullptr);
    const std::string log = file("y.log");
    watch(log);
    append(log, "90 only this\n");
    expect_line(0.9f, "only this", log);
}

} // namespace
