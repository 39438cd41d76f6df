// The manager's source lists against a vendor tree on nginx (loopback), local repository folders of a
// program folder and an alternative list, in the prefix's real cache folder.
#include "app/engine/vx_tolva_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/vx_tolva_prefs.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/analytics_tail.h"
#include "tests/support/child_process.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/taken_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

// Copies every line into a string and then frees the list, so the caller must not touch the
// pointer afterwards. A null list gives an empty vector, the same as a list without entries; a
// test that cares about the difference compares the pointer with nullptr itself.
std::vector<std::string> taken_lines(VkDynaArray<char *> *list)
{
    std::vector<std::string> lines;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        lines.emplace_back((*list)[i]);
    }
    vkDeleteStringArray(list);
    return lines;
}

using test_support::taken;

class ManagerSources : public test_support::manager_test
{
  protected:
    // The vendor tree has to be complete before start(), because a started manager has already
    // downloaded the lists and chosen a source.
    ManagerSources()
    {
        alpha = "zodu " + f_vendor.url("/repos/alpha") + " stable";
        beta = "zodu " + f_vendor.url("/repos/beta") + " stable";
        // The two lines end differently on purpose, one with CR LF and one with LF. Both must come
        // out of the manager without any line end.
        f_vendor.write("vendor/remote-sources.list", alpha + "\r\n" + beta + "\n");
        // Names come in pairs, an address line followed by its name. The second pair has CR LF
        // ends and a blank line between address and name, and must still be matched.
        f_vendor.write("vendor/sources.names", f_vendor.url("/repos/alpha/stable") + "\nAlpha Repository\n" +
                                                   f_vendor.url("/repos/beta/stable") + "\r\n\r\nBeta Repository\r\n");
        f_vendor.write("repos/alpha/stable/repo.list", alphaList());
        f_vendor.write("repos/beta/stable/repo.list", "zodu " + f_vendor.url("/repos/beta") + " stable\n");
        f_vendor.write("repos/alt/stable/repo.list", "zodu " + f_vendor.url("/repos/alt") + " stable\n");
    }
    // Two lines, while the source line that leads here is only one. That lets a test tell a
    // sources.list filled from the source's "repo.list" from one that merely repeats the chosen
    // line.
    std::string alphaList() const
    {
        return "zodu " + f_vendor.url("/repos/alpha") + " stable\nzodu " + f_vendor.url("/repos/down") + " stable\n";
    }
    // A local repository folder of the program folder (only its index file counts).
    void add_local_repository(const std::string &name) const
    {
        zodu_filename::uri_filename(f_program.file(name)).mkdir_p(0755);
        write_file(f_program.file(name + "/index.tar.gz"), "index");
    }
    // A local line has the program folder with backslashes, then two spaces, then the folder name,
    // for instance "zodu <folder>  repo01". The tests compare whole lines, so both spaces count.
    std::string local_line(const std::string &name) const
    {
        return "zodu " + test_support::backslashed(f_program.path()) + "  " + name;
    }

    // Source lines without a line end; comparisons with file contents add "\n" themselves.
    std::string alpha;
    std::string beta;
};

TEST_F(ManagerSources, TheRemoteListByModelChoosesItsFirstLineAndNamesTheSources)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(taken_lines(manager->GetRemoteSourcesList()), (std::vector<std::string>{alpha, beta}));
    // A list with nothing to offer is null, not an empty list.
    EXPECT_EQ(manager->GetAltSourcesList(), nullptr);
    EXPECT_EQ(manager->GetLocalSourcesList(), nullptr);
    // The two files play different parts: master-sources.list holds the chosen source line, and
    // sources.list holds what that source's "repo.list" says, here alpha and down.
    EXPECT_EQ(read_file(core_file("master-sources.list")), alpha + "\n");
    EXPECT_EQ(read_file(core_file("sources.list")), alphaList());
    // The address is put together from the line's second and third fields: "zodu <url>/repos/alpha
    // stable" gives "<url>/repos/alpha/stable". The names document uses the same form as its key.
    EXPECT_EQ(taken(manager->GetCurrentMasterRepo()), f_vendor.url("/repos/alpha/stable"));
    EXPECT_EQ(taken(manager->LookupNameForURL(f_vendor.url("/repos/alpha/stable").c_str())), "Alpha Repository");
    EXPECT_EQ(taken(manager->LookupNameForURL(f_vendor.url("/repos/beta/stable").c_str())), "Beta Repository");
    EXPECT_EQ(taken(manager->LookupNameForURL(f_vendor.url("/repos/gamma/stable").c_str())), "<null>");

    // The stored choice wins when it is still offered; otherwise the defaults come back.
    VxTolvaPrefs::SetLastRepoURL(beta.c_str());
    test_support::main_log_tail debuglog;
    // Storing a choice does not touch the files; they follow when the lists are built again.
    manager->CreateOrUpdateSourcesList();
    EXPECT_EQ(read_file(core_file("master-sources.list")), beta + "\n") << debuglog.text();
    EXPECT_EQ(read_file(core_file("sources.list")), "zodu " + f_vendor.url("/repos/beta") + " stable\n");
    test_support::main_log_tail log;
    // The stored value is a whole source line, not a bare address, and is looked up among the
    // offered lines as such.
    VxTolvaPrefs::SetLastRepoURL("zodu http://127.0.0.1:1/gone stable");
    manager->CreateOrUpdateSourcesList();
    EXPECT_EQ(read_file(core_file("master-sources.list")), alpha + "\n");
    EXPECT_TRUE(log.contains("VxTolvaManager::FindRepoInAvailableSources: going back to defaults, repo is not in "
                             "list: zodu http://127.0.0.1:1/gone stable"));
}

// Offline (Wine always answers online, so the test says it): nothing is fetched, a stored remote
// choice is not offered any more, and the choice falls to the default line.
TEST_F(ManagerSources, WithoutTheInternetTheDefaultLineIsChosen)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaPrefs::SetLastRepoURL(beta.c_str());
    // Set before start(), which already makes the choice this test looks at.
    VxTolvaManager::SetInternetAnswerForTesting(0);
    // The reset sits in a destructor because a failing ASSERT returns from the test at once;
    // without it the offline answer would stay in force for the tests that follow.
    struct online_again {
        ~online_again() { VxTolvaManager::SetInternetAnswerForTesting(-1); }
    } restore;
    test_support::main_log_tail log;
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRemoteSourcesList(), nullptr);
    EXPECT_FALSE(file_exists(core_file("sources.names")));
    // The default goes straight into sources.list. It is not an offered source, so no line is
    // recorded as the chosen one.
    EXPECT_EQ(read_file(core_file("master-sources.list")), "");
    std::string sources = read_file(core_file("sources.list"));
    // Carriage returns are dropped so that the comparison holds for either kind of line end.
    sources.erase(std::remove(sources.begin(), sources.end(), '\r'), sources.end());
    EXPECT_EQ(sources, "zodu " + f_vendor.url("/vendor/default") + " System\n");
    EXPECT_TRUE(log.contains("VxTolvaManager::FindRepoInAvailableSources: going back to defaults, repo is not in "
                             "list: " +
                             beta));
}

TEST_F(ManagerSources, RegisteredRepositoriesAreDescribed)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    // Starting the manager registers nothing in its database. The text is there only after
    // ReadSources has run.
    EXPECT_EQ(manager->GetRepositoryURLsText(false), nullptr);
    repository_index index(manager->GetDatabase());
    ASSERT_TRUE(manager->ReadSources(index));
    const std::string a = f_vendor.url("/repos/alpha/stable");
    const std::string d = f_vendor.url("/repos/down/stable");
    EXPECT_EQ(taken(manager->GetRepositoryURLsText(false)), a + "\n" + d + "\n");
    // With true, each line feed becomes the two characters backslash and n, the form a JSON string
    // needs.
    EXPECT_EQ(taken(manager->GetRepositoryURLsText(true)), a + "\\n" + d + "\\n");
}

TEST_F(ManagerSources, AnAlternativeListWithCarriageReturnsGivesItsFirstLine)
{
    ASSERT_TRUE(f_vendor.serving());
    const std::string first = "zodu " + f_vendor.url("/repos/alt") + " stable";
    // The blank line at the end must not become a third, empty source.
    write_core_file("alt-sources.list", first + "\r\n" + beta + "\r\n\r\n");
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(taken_lines(manager->GetAltSourcesList()), (std::vector<std::string>{first, beta}));
    // The vendor's list still offers alpha first, so this also shows that an alternative list goes
    // before the remote one.
    EXPECT_EQ(read_file(core_file("master-sources.list")), first + "\n");
    EXPECT_EQ(read_file(core_file("sources.list")), "zodu " + f_vendor.url("/repos/alt") + " stable\n");
}

TEST_F(ManagerSources, SeventeenLocalRepositoriesGiveSixteenLines)
{
    std::set<std::string> offered;
    // One folder more than the sixteen lines the manager gives.
    for (int i = 1; i <= 17; ++i) {
        const std::string name = "repo" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        add_local_repository(name);
        // All seventeen are kept as candidates, since the test does not fix which one is left out.
        offered.insert(local_line(name));
    }
    // Neither a folder without an index nor an index that is a folder counts.
    zodu_filename::uri_filename(f_program.file("empty")).mkdir_p(0755);
    zodu_filename::uri_filename(f_program.file("odd/index.tar.gz")).mkdir_p(0755);
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    const std::vector<std::string> lines = taken_lines(manager->GetLocalSourcesList());
    ASSERT_EQ(lines.size(), 16u);
    for (const std::string &line : lines) {
        EXPECT_EQ(offered.count(line), 1u) << line;
    }
    // Sixteen known lines could still hold one of them twice; the set rules that out.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 16u);
    std::string master;
    for (const std::string &line : lines) {
        master += line + "\n";
    }
    // Local repositories are all taken, in the order of the list, where a remote or alternative
    // list gives only its first line. They also go before the vendor's list, which is still being
    // served.
    EXPECT_EQ(read_file(core_file("master-sources.list")), master);
    // Local lines have no "repo.list" behind them, so they are copied unchanged.
    EXPECT_EQ(read_file(core_file("sources.list")), master);
}

// A names document that could not be downloaded is left empty: the addresses are shown as they are, and no
// failure is written to the main log (a first start offline printed "Unable to open" on the console).
TEST_F(ManagerSources, AnEmptyNamesDocumentIsNoFailure)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    // Emptied only after start(), which would otherwise download the names again.
    write_file(core_file("sources.names"), "");
    test_support::main_log_tail log;
    EXPECT_EQ(manager->LookupNameForURL(f_vendor.url("/repos/alpha/stable").c_str()), nullptr);
    EXPECT_FALSE(log.contains("LookupNameForURL: Unable to open")) << log.text();
}

TEST_F(ManagerSources, TheMasterListIsReadToItsSizeAndNeverCreated)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    // Missing files stay missing.
    std::remove(core_file("master-sources.list").c_str());
    std::remove(core_file("sources.names").c_str());
    EXPECT_EQ(manager->GetCurrentMasterRepo(), nullptr);
    EXPECT_EQ(manager->LookupNameForURL(f_vendor.url("/repos/alpha/stable").c_str()), nullptr);
    manager->PerformSourcesListIndirection();
    EXPECT_FALSE(file_exists(core_file("master-sources.list")));
    EXPECT_FALSE(file_exists(core_file("sources.names")));

    // A local master list that fills its mapping to the last byte of a page is copied exactly.
    std::string master = local_line("repo01") + "\n";
    while (master.size() < 4096) {
        // The filler leaves room for its own line feed, so the size lands on 4096 and never passes
        // it: at 4090 bytes it adds 5 '#' and a line feed, at 4095 only the line feed.
        master += std::string(std::min<std::size_t>(60, 4095 - master.size()), '#') + "\n";
    }
    ASSERT_EQ(master.size(), 4096u);
    // A mapped file is followed by zero bytes only up to the end of its last page. At exactly 4096
    // bytes there are none, so the copy has to go by the file's size and not by a terminator.
    master.back() = '#'; // no line end at the end either
    write_core_file("master-sources.list", master);
    manager->PerformSourcesListIndirection();
    EXPECT_EQ(read_file(core_file("sources.list")), master);
}

TEST_F(ManagerSources, ARepositoryChangeWhileAnotherThreadReadsTheLists)
{
    ASSERT_TRUE(f_vendor.serving());
    add_local_repository("repo01");
    add_local_repository("repo02");
    const std::string first = "zodu " + f_vendor.url("/repos/alt") + " stable";
    write_core_file("alt-sources.list", first + "\r\n" + beta + "\r\n");
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    test_support::window_fixture client;
    ASSERT_NE(client.get(), nullptr);
    VxTolvaManager::SetClientWindow(client.get());
    // Every line that any of the three lists may hold. A torn or already freed line would not be
    // among them.
    const std::set<std::string> known = {alpha, beta, first, local_line("repo01"), local_line("repo02")};

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> strangers{0};
    // A plain string is enough: only the reader writes it, and it is read after join().
    std::string first_stranger;
    std::thread reader([&] {
        while (!done) {
            // All three lists are fetched before the first is freed, so each round holds several
            // copies while the other thread rebuilds the originals.
            for (VkDynaArray<char *> *list :
                 {manager->GetRemoteSourcesList(), manager->GetAltSourcesList(), manager->GetLocalSourcesList()}) {
                for (const std::string &line : taken_lines(list)) {
                    // The counter goes up only for an unknown line, and only the first such line
                    // is kept for the failure message.
                    if (known.count(line) == 0 && strangers++ == 0) {
                        first_stranger = line;
                    }
                }
            }
            ++reads;
        }
    });
    for (int change = 0; change < 5; ++change) {
        ASSERT_TRUE(manager->RepositoryChanged());
        MSG reply;
        // Waiting for each reply makes the five changes run one after another. The deadline is an
        // absolute tick count, a fresh minute for each change.
        ASSERT_TRUE(client.next_message(kVxTolvaMessage_ManagerReply, GetTickCount64() + 60000, reply));
        // This reply hands over a package table in lParam, which the receiver must release.
        if (reply.wParam == kVxTolvaManager_PackageInfoReady) {
            VxTolvaManager::ReleasePackageTable(reinterpret_cast<VxPackageTable *>(reply.lParam));
        }
    }
    done = true;
    reader.join();
    // Shows that the reader really ran beside the changes; without reads, zero strangers would
    // prove nothing.
    EXPECT_GT(reads.load(), 5);
    EXPECT_EQ(strangers.load(), 0) << first_stranger;
    // Repeated changes must not add the local repositories again.
    EXPECT_EQ(taken_lines(manager->GetLocalSourcesList()).size(), 2u);
}

// The source's "repo.list" cannot be had (the server lost it): the last good list stays in use.
TEST_F(ManagerSources, TheLastGoodListIsKeptWhenTheNewOneCannotBeHad)
{
    ASSERT_TRUE(f_vendor.serving());
    const std::string first = "zodu " + f_vendor.url("/repos/alt") + " stable";
    write_core_file("alt-sources.list", first + "\n");
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    const std::string good = "zodu " + f_vendor.url("/repos/alt") + " stable\n";
    ASSERT_EQ(read_file(core_file("sources.list")), good);
    // If the removal failed, the server would still deliver the list and the test would pass
    // without testing anything, so its result is asserted.
    ASSERT_EQ(std::remove((f_vendor.folder("repos/alt/stable") + "/repo.list").c_str()), 0);
    test_support::main_log_tail log;
    manager->CreateOrUpdateSourcesList();
    EXPECT_EQ(read_file(core_file("sources.list")), good);
    EXPECT_TRUE(log.contains("VxTolvaManager::CreateOrUpdateSourcesList: no new sources list, keeping the last one"));
}

// The user chose another source whose "repo.list" cannot be had: the list of the source before is not
// kept, or the window would show that source's packages under the mark of the new one.
TEST_F(ManagerSources, TheLastListIsNotKeptForAnotherSource)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(read_file(core_file("sources.list")), alphaList());
    ASSERT_EQ(std::remove((f_vendor.folder("repos/beta/stable") + "/repo.list").c_str()), 0);
    VxTolvaPrefs::SetLastRepoURL(beta.c_str());
    test_support::main_log_tail log;
    manager->CreateOrUpdateSourcesList();
    // No sources list at all is the wanted outcome here, rather than alpha's old one.
    EXPECT_FALSE(file_exists(core_file("sources.list"))) << read_file(core_file("sources.list"));
    EXPECT_TRUE(log.contains("VxTolvaManager::CreateOrUpdateSourcesList: no sources list for the newly chosen source"));
    // Back to the first source, whose server still cannot give its list: its last list is kept, twice.
    VxTolvaPrefs::SetLastRepoURL(alpha.c_str());
    // Alpha's "repo.list" is still served at this point, so this run fetches it again; only the
    // next step takes it away.
    manager->CreateOrUpdateSourcesList();
    ASSERT_EQ(read_file(core_file("sources.list")), alphaList());
    ASSERT_EQ(std::remove((f_vendor.folder("repos/alpha/stable") + "/repo.list").c_str()), 0);
    // The second run starts from the files that a run without a fetched list left behind, and must
    // still recognise them as belonging to the same source.
    for (int run = 0; run < 2; ++run) {
        manager->CreateOrUpdateSourcesList();
        EXPECT_EQ(read_file(core_file("sources.list")), alphaList()) << run;
        EXPECT_EQ(read_file(core_file("master-sources.list")), alpha + "\n") << run;
    }
}

// A repository change writes its "RepoChanged" record with the repositories of the new sources list, one a
// line, inside their JSON string: python3's json module reads the record and finds the line feeds.
TEST_F(ManagerSources, ARepositoryChangeRecordsItsRepositoriesInsideTheirString)
{
    ASSERT_TRUE(f_vendor.serving());
    VxTolvaManager *manager = start();
    ASSERT_NE(manager, nullptr);
    test_support::window_fixture client;
    ASSERT_NE(client.get(), nullptr);
    VxTolvaManager::SetClientWindow(client.get());
    // Opened before the change so that its text covers the record.
    const test_support::analytics_tail analytics;
    ASSERT_TRUE(manager->RepositoryChanged());
    MSG reply;
    ASSERT_TRUE(client.next_message(kVxTolvaMessage_ManagerReply, GetTickCount64() + 120000, reply));
    if (reply.wParam == kVxTolvaManager_PackageInfoReady) {
        VxTolvaManager::ReleasePackageTable(reinterpret_cast<VxPackageTable *>(reply.lParam));
    }
    // The record follows the collection's reply on the manager thread.
    for (const ULONGLONG end = GetTickCount64() + 60000;
         analytics.count_lines("Analytics.Application.RepoChanged") == 0 && GetTickCount64() < end;) {
        // The reply can arrive before the record is written, so the log is polled for up to a
        // minute. If the time runs out, the check below fails and prints the log.
        Sleep(50);
    }
    test_support::temp_dir check;
    write_file(check.file("records.log"), analytics.text());
    // Each line is parsed on its own, so a raw line feed inside the string would split the record
    // and make the parsing fail. Exactly one change record is allowed, and its text is printed
    // without an added line end.
    write_file(check.file("check.py"), R"py(import json, sys
lines = [l.rstrip(b"\r") for l in open(sys.argv[1], "rb").read().split(b"\n") if l.strip()]
changed = [r for r in map(json.loads, lines) if r["_Type"] == "Analytics.Application.RepoChanged"]
assert len(changed) == 1, changed
print(changed[0]["Repository"], end="")
)py");
    // Python runs in the host's shell outside Wine, so both paths are turned into Linux ones.
    const test_support::process_result checked =
        test_support::run_host_shell("python3 '" + test_support::linux_path(check.file("check.py")) + "' '" +
                                     test_support::linux_path(check.file("records.log")) + "'");
    // Parsing turns the escapes back into line feeds: one line for alpha and one for down, the two
    // entries of alpha's list.
    EXPECT_EQ(checked.output, f_vendor.url("/repos/alpha/stable") + "\n" + f_vendor.url("/repos/down/stable") + "\n")
        << "exit code " << checked.exit_code << "\n"
        << analytics.text();
}

} // namespace
