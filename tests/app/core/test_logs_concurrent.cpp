// The main log and the analytics log as a run writes them: in the real log folder of the prefix, from a
// child process that opens them fresh.
#include "app/core/main_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/analytics_log.h"
#include "app/core/file_helpers.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/temp_dir.h"

namespace
{

// The pattern in the writer test reads the thread number as one digit, so kThreads may not go
// above 10. Eight threads with 400 lines each give the 3,200 lines and records counted there.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 400;

std::string log_folder()
{
    char data[MAX_PATH * 4];
    EXPECT_EQ(vkGetProgramDataPath(data, sizeof(data)), 0);
    return std::string(data) + "\\Vorlex\\Logs\\Parcelry";
}

// Lists every analytics log in the folder, whoever wrote it; own_analytics_files picks out those
// of a test. A missing folder or no match gives an empty list.
std::vector<std::string> analytics_files()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find =
        FindFirstFileW(libutf8::utf8_to_wide(log_folder() + "\\VorlexParcelryAnalytics*.log").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(log_folder() + "\\" + libutf8::wide_to_utf8(entry.cFileName));
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Other test programs of the prefix may log while a test runs: the main log's lines that hold marker, after
// checking that every line of the log is whole and stamped.
std::vector<std::string> own_log_lines(const std::string &bytes, const std::string &marker)
{
    const std::regex stamped(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d: [^\r\n]*)");
    std::vector<std::string> own;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        // The loop has to stop here: npos + 2 would wrap round to 1 and the search would begin
        // again near the start.
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated last line: " << bytes.substr(start);
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, stamped)) << "broken line: " << line;
        // The form is checked for every line and the marker filters only what is returned, so a
        // damaged line is noticed even when its marker is lost.
        if (line.find(marker) != std::string::npos) {
            own.push_back(line);
        }
        start = end + 2;
    }
    return own;
}

// A child writing analytics prints its session so that the parent finds its file among those of other
// test programs.
void print_analytics_session()
{
    char id[128];
    // The words in front of the id are what own_analytics_files searches for, so the two must
    // change together.
    if (vkGetAnalyticsSessionId(id, sizeof(id))) {
        std::printf("analytics session=%s\n", id);
    }
}

// The analytics files holding the sessions that the children's output names.
std::vector<std::string> own_analytics_files(const std::string &outputs)
{
    std::vector<std::string> own;
    const std::regex printed(R"(analytics session=(\S+))");
    // Goes through all the files for each printed session. A file that held two of the sessions
    // would be listed twice, so the test with two runs compares the paths as well as the number of
    // entries.
    for (std::sregex_iterator it(outputs.begin(), outputs.end(), printed), end; it != end; ++it) {
        // Key and quotes are part of the mark, so an id must match whole and not just as the start
        // of a longer one.
        const std::string mark = "\"_SessionId\":\"" + (*it)[1].str() + "\"";
        for (const auto &file : analytics_files()) {
            if (test_support::read_file(file).find(mark) != std::string::npos) {
                own.push_back(file);
            }
        }
    }
    return own;
}

bool is_child(const char *role)
{
    // Each test here is both parent and child: the parent starts the same test again with
    // PARCELRY_LOG_ROLE set, and this tells which side is running.
    const char *value = getenv("PARCELRY_LOG_ROLE");
    return value != nullptr && std::string(value) == role;
}

DWORD WINAPI write_both(void *argument)
{
    // The argument is the thread number itself carried in the pointer, not an address. INT_PTR is
    // as wide as a pointer.
    const int thread = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    for (int line = 0; line < kLinesPerThread; ++line) {
        LogMessage("thread %d line %d: 100%% \"quoted\" C:\\dir\\file café %s\n", thread, line, "a%20b");
        // No two records share a title, such as t3-17, so the number of distinct titles shows
        // whether one was lost.
        const std::string title = "t" + std::to_string(thread) + "-" + std::to_string(line);
        // Quotes, backslashes, a line feed and a tab all need escapes. Because the title starts
        // with t, an unescaped C:\x\t3-17 would hold \t, which JSON reads as a tab.
        const std::string message = "He said \"" + title + "\" at C:\\x\\" + title + "\n\t100%";
        LogAnalyticsEvent("Analytics.Application.Error", "\"ErrorTitle\":\"%s\", \"ErrorMsg\":\"%s\"", title.c_str(),
                          message.c_str());
    }
    return 0;
}

// The writer: eight threads at once, each line and record whole.
TEST(LogsConcurrent, EightThreadsWriteWholeLinesAndRecords)
{
    if (is_child("writer")) {
        HANDLE threads[kThreads];
        for (int i = 0; i < kThreads; ++i) {
            threads[i] =
                CreateThread(nullptr, 0, write_both, reinterpret_cast<void *>(static_cast<INT_PTR>(i)), 0, nullptr);
        }
        // All threads have to be done before the logs are closed, so that the last lines still go
        // to open logs.
        WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
        print_analytics_session();
        vkCloseMainLog();
        vkCloseAnalyticsLog();
        return;
    }
    // With PARCELRY_CHILD_TEST set and no writer role, the test does nothing; going on would start
    // yet another process.
    if (getenv("PARCELRY_CHILD_TEST") != nullptr) {
        return;
    }
    const test_support::folder_set_aside fresh(log_folder());
    const auto run = test_support::run_self("LogsConcurrent.EightThreadsWriteWholeLinesAndRecords",
                                            {{"PARCELRY_LOG_ROLE", "writer"}});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    const std::string bytes = test_support::read_file(log_folder() + "\\VorlexParcelry.log");
    const std::regex shape(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d: thread (\d) line (\d+): 100% "quoted" C:\\dir\\file café a%20b)");
    // A set, so a repeated line cannot stand in for a lost one: 3,200 is reached only when every
    // pair of thread and line came through.
    std::set<std::pair<int, int>> seen;
    int bad = 0;
    for (const auto &line : own_log_lines(bytes, "a%20b")) {
        std::smatch match;
        if (std::regex_match(line, match, shape)) {
            seen.insert({std::stoi(match[1]), std::stoi(match[2])});
        } else if (++bad < 5) {
            ADD_FAILURE() << "broken line: " << line;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));

    const std::vector<std::string> files = own_analytics_files(run.output);
    ASSERT_EQ(files.size(), 1u);
    // Python's json reads every record; the text of each value comes back as it was given.
    test_support::temp_dir dir;
    // With newline="" Python leaves CR LF untranslated, so the split sees the line ends as
    // written, and the empty last piece proves that the file ends with a finished line. A dict
    // keeps the order of the JSON text, so the first three keys can be compared with a list. The
    // script prints the number of records, distinct titles and sessions, then the length of the
    // session id.
    test_support::write_file(dir.file("check.py"), R"py(import json, sys
lines = open(sys.argv[1], encoding="utf-8", newline="").read().split("\r\n")
assert lines[-1] == ""
records = [json.loads(line) for line in lines[:-1]]
assert all(list(r)[:3] == ["_Timestamp", "_Type", "_SessionId"] for r in records)
assert all(r["_Type"] == "Analytics.Application.Error" for r in records)
for r in records:
    title = r["ErrorTitle"]
    assert r["ErrorMsg"] == 'He said "%s" at C:\\x\\%s\n\t100%%' % (title, title), r
sessions = set(r["_SessionId"] for r in records)
print(len(records), len(set(r["ErrorTitle"] for r in records)), len(sessions), len(next(iter(sessions))))
)py");
    const auto check = test_support::run_host_shell("python3 '" + test_support::linux_path(dir.file("check.py")) +
                                                    "' '" + test_support::linux_path(files[0]) + "'");
    ASSERT_EQ(check.exit_code, 0) << check.output;
    const int total = kThreads * kLinesPerThread;
    // The full answer is 3200 3200 1 54: no record lost, every title different, one session for
    // all threads, and an id of 14 digits, 000, an underscore and 36 more characters.
    EXPECT_EQ(check.output, std::to_string(total) + " " + std::to_string(total) + " 1 54\n");
}

// Records whose values hold bytes that are not UTF-8, line feeds, and more than 4,096 bytes: each is one
// line that Python's json reads, with the values as they were given (a stray byte as its Latin-1 character).
TEST(LogsConcurrent, EveryRecordIsOneJSONObject)
{
    if (is_child("awkward")) {
        std::string list;
        // 150 packages give a list of 7,729 bytes. It stands outside quotes in the format and goes
        // in unescaped, so the quotes and commas built here must already be valid JSON; the test
        // for 0 avoids a leading comma.
        for (int i = 0; i < 150; ++i) {
            list += std::string(i == 0 ? "" : ",") + "{\"Package\":\"package-number-" + std::to_string(i) +
                    "\",\"Version\":\"1.0." + std::to_string(i) + "\"}";
        }
        LogAnalyticsEvent("Analytics.Application.InstalledPackages", "\"Repository\":\"%s\",\"PackageList\":[%s]",
                          "http://127.0.0.1/a\nhttp://127.0.0.1/b\n", list.c_str());
        // The stray bytes are \xe9 before a space, \xff, which begins no character, \xc3 without
        // its second byte and \xe2\x82 without its third. Each must come back as one Latin-1
        // character, while the CR LF pairs stay inside the value and do not split the record.
        LogAnalyticsEvent("Analytics.Application.DownloadHeaders", "\"Package\":\"%s\", \"Headers\":\"%s\"", "p",
                          "HTTP/1.1 200 OK\r\nX-Name: caf\xe9 \"\xff\xc3\x28\"\r\nX-Cut: \xe2\x82\r\n\r\n");
        // The literal is split after \xf6 because a hex escape takes in all hex digits that
        // follow, here the two f's. A valid é and a lone \xf0 come last, so the bytes behind the
        // 5,000 x's are checked too. The temporary string lives until the call returns, which
        // keeps c_str() valid.
        LogAnalyticsEvent("Analytics.Application.Error", "\"ErrorTitle\":\"%s\", \"ErrorMsg\":\"%s\"", "Fehler",
                          ("Datei ge\xf6"
                           "ffnet: " +
                           std::string(5000, 'x') + " \xc3\xa9\xf0")
                              .c_str());
        print_analytics_session();
        vkCloseAnalyticsLog();
        return;
    }
    if (getenv("PARCELRY_CHILD_TEST") != nullptr) {
        return;
    }
    const test_support::folder_set_aside fresh(log_folder());
    const auto run =
        test_support::run_self("LogsConcurrent.EveryRecordIsOneJSONObject", {{"PARCELRY_LOG_ROLE", "awkward"}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::string> files = own_analytics_files(run.output);
    ASSERT_EQ(files.size(), 1u);
    test_support::temp_dir dir;
    // Reads bytes and decodes them strictly, so a byte that is not UTF-8 makes the script fail
    // instead of being replaced. Comparing the list of types fixes both the number of records and
    // their order.
    test_support::write_file(dir.file("check.py"), R"py(import json, sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
assert lines[-1] == b"", lines[-1]
records = [json.loads(line.decode("utf-8")) for line in lines[:-1]]
assert [r["_Type"] for r in records] == ["Analytics.Application." + e for e in ("InstalledPackages", "DownloadHeaders", "Error")]
packages = records[0]["PackageList"]
assert records[0]["Repository"] == "http://127.0.0.1/a\nhttp://127.0.0.1/b\n", records[0]["Repository"]
assert [p["Package"] for p in packages] == ["package-number-%d" % i for i in range(150)]
assert packages[149]["Version"] == "1.0.149"
assert records[1]["Headers"] == 'HTTP/1.1 200 OK\r\nX-Name: caf\u00e9 "\u00ff\u00c3(\"\r\nX-Cut: \u00e2\u0082\r\n\r\n', repr(records[1]["Headers"])
assert records[2]["ErrorMsg"] == "Datei ge\u00f6ffnet: " + "x" * 5000 + " \u00e9\u00f0", repr(records[2]["ErrorMsg"][-20:])
print("ok")
)py");
    const auto check = test_support::run_host_shell("python3 '" + test_support::linux_path(dir.file("check.py")) +
                                                    "' '" + test_support::linux_path(files[0]) + "'");
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output, "ok\n");
}

// A second run in a later second writes its own file with its own session identifier.
TEST(LogsConcurrent, EachRunHasItsAnalyticsFile)
{
    if (is_child("event")) {
        LogAnalyticsEvent("Analytics.Application.Exited", "\"ExitTrigger\":\"%s\"", "User");
        char id[128];
        EXPECT_TRUE(vkGetAnalyticsSessionId(id, sizeof(id)));
        EXPECT_TRUE(std::regex_match(std::string(id), std::regex(R"(\d{14}000_[0-9a-f-]{36})"))) << id;
        print_analytics_session();
        vkCloseAnalyticsLog();
        return;
    }
    if (getenv("PARCELRY_CHILD_TEST") != nullptr) {
        return;
    }
    const test_support::folder_set_aside fresh(log_folder());
    std::string outputs;
    for (int run = 0; run < 2; ++run) {
        if (run > 0) {
            // The stamp in the file name counts whole seconds, so a pause of 1.1 seconds puts the
            // second run in another second and gives its file another name.
            Sleep(1100);
        }
        const auto r =
            test_support::run_self("LogsConcurrent.EachRunHasItsAnalyticsFile", {{"PARCELRY_LOG_ROLE", "event"}});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        outputs += r.output;
    }
    const std::vector<std::string> files = own_analytics_files(outputs);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    const std::regex record(
        R"re(\{"_Timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z","_Type":"Analytics\.Application\.Exited","_SessionId":"([^"]+)","ExitTrigger":"User"\}\r\n)re");
    std::set<std::string> sessions;
    for (const auto &file : files) {
        const std::string bytes = test_support::read_file(file);
        std::smatch match;
        // The pattern has to match the entire file, so it also proves that the run wrote this one
        // record and nothing else.
        ASSERT_TRUE(std::regex_match(bytes, match, record)) << bytes;
        sessions.insert(match[1]);
    }
    EXPECT_EQ(sessions.size(), 2u);
}

// In command-line mode a line is echoed to the console without its time prefix; in window mode not.
TEST(LogsConcurrent, CommandLineModeEchoesToTheConsole)
{
    if (is_child("console") || is_child("window")) {
        test_support::fake_app_services services(is_child("console"));
        LogMessage("echo %s 100%%\n", "a%20b");
        vkCloseMainLog();
        return;
    }
    if (getenv("PARCELRY_CHILD_TEST") != nullptr) {
        return;
    }
    const test_support::folder_set_aside fresh(log_folder());
    const auto console =
        test_support::run_self("LogsConcurrent.CommandLineModeEchoesToTheConsole", {{"PARCELRY_LOG_ROLE", "console"}});
    ASSERT_EQ(console.exit_code, 0) << console.output;
    // The line feed directly in front of echo shows that no time prefix stands before it.
    EXPECT_NE(console.output.find("\necho a%20b 100%\n"), std::string::npos) << console.output;
    const auto window =
        test_support::run_self("LogsConcurrent.CommandLineModeEchoesToTheConsole", {{"PARCELRY_LOG_ROLE", "window"}});
    ASSERT_EQ(window.exit_code, 0) << window.output;
    // The missing echo means something only because the run ended with 0 and its line is found in
    // the main log below.
    EXPECT_EQ(window.output.find("echo a%20b"), std::string::npos) << window.output;

    const std::string bytes = test_support::read_file(log_folder() + "\\VorlexParcelry.log");
    const std::vector<std::string> own = own_log_lines(bytes, "echo ");
    ASSERT_EQ(own.size(), 2u) << bytes;
    for (const auto &line : own) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d: echo a%20b 100%)"))) << line;
    }
}

} // namespace
