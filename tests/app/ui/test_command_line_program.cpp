// The command line of the real program (its test build) against a repository served by nginx on
// loopback: installs, updates and removals by name and by file, the listings, the update count, and
// the exit code of each run as the Windows side sees it.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/string_hash.h"
#include "app/engine/package_info_record.h"
#include "app/shell/vx_tolva_app_controller.h"
#include "app/ui/package_record_text.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/analytics_tail.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/http_servers.h"
#include "tests/support/installed_package.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::run_program;

// Where the test packages put their one file each: "C:\parcelry-command-line\<name>.txt", holding
// "<name> <version>".
const char kDataFolder[] = "C:/parcelry-command-line";
const char kRepository[] = "repos/main/stable";

std::string data_file(const std::string &name)
{
    return std::string(kDataFolder) + "/" + name + ".txt";
}

// The installed version of a test package, from the file it installed; empty when it is not there.
std::string installed_version(const std::string &name)
{
    const std::string path = data_file(name);
    if (!test_support::file_exists(path)) {
        return std::string();
    }
    const std::string text = test_support::read_file(path);
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

// The vendor's port held without listening, so that connections to it are refused at once whatever
// else runs on the machine; false when another program holds the port.
class refused_port
{
  public:
    refused_port()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        f_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(test_support::kVendorPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        f_held =
            f_socket != INVALID_SOCKET && bind(f_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~refused_port()
    {
        if (f_socket != INVALID_SOCKET) {
            closesocket(f_socket);
        }
        WSACleanup();
    }
    bool held() const { return f_held; }

  private:
    SOCKET f_socket = INVALID_SOCKET;
    bool f_held = false;
};

struct package_fixture {
    std::string name;
    std::string version;
    std::string extra; // further control lines
};

// The vendor's tree: the remote source list names one source whose "repo.list" names the repository.
class CommandLineProgram : public testing::Test
{
  protected:
    void SetUp() override
    {
        test_support::reset_program_state();
        test_support::remove_tree(kDataFolder);
        ASSERT_TRUE(f_vendor->serving());
        f_vendor->write("parcelry/sources/remote-sources.list", "zodu " + f_vendor->url("/repos/main") + " stable\n");
        f_vendor->write("repos/main/stable/repo.list", "zodu " + f_vendor->url("/repos/main") + " stable\n");
    }
    void TearDown() override
    {
        test_support::reset_program_state();
        test_support::remove_tree(kDataFolder);
    }

    // Builds the package into folder: its one file under the data folder.
    static std::string build(const std::string &folder, const package_fixture &fixture)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(fixture.name, fixture.version, fixture.extra);
        contents.data_files = {
            {std::string(kDataFolder + 3) + "/" + fixture.name + ".txt", fixture.name + " " + fixture.version}};
        return test_support::build_deb(folder, fixture.name + "_" + fixture.version + "_all.deb", contents);
    }

    // Replaces the served repository by these packages and their index.
    void publish(const std::vector<package_fixture> &packages)
    {
        const std::string folder = f_vendor->folder(kRepository);
        test_support::remove_tree(folder);
        f_vendor->folder(kRepository);
        f_vendor->write(std::string(kRepository) + "/repo.list", "zodu " + f_vendor->url("/repos/main") + " stable\n");
        for (const package_fixture &fixture : packages) {
            build(folder, fixture);
        }
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, folder);
    }

    // alpha, beta (which needs alpha) and gamma at the version.
    void publish_three(const std::string &version)
    {
        publish({{"alpha", version, "X-Human-Readable-Name: Alpha\n"},
                 {"beta", version, "Depends: alpha (>= 1.0)\nX-Human-Readable-Name: Beta\n"},
                 {"gamma", version, "X-Human-Readable-Name: Gamma\n"}});
    }

    // Runs the program to its end (bounded): its exit code.
    static long long run(const std::string &arguments, std::string *output = nullptr)
    {
        const test_support::program_result result = run_program(arguments, {}, 120000);
        if (output != nullptr) {
            *output = result.output;
        }
        return result.exit_code;
    }

    // Installs at version 1.0 what the case needs before its own run, then serves version 2.0 when asked.
    void prepare(const std::vector<std::string> &installed, bool newer)
    {
        publish_three("1.0");
        for (const std::string &name : installed) {
            ASSERT_EQ(run("-install " + name), 0) << name;
            ASSERT_EQ(installed_version(name), "1.0") << name;
        }
        if (newer) {
            publish_three("2.0");
        }
    }

    // Stops nginx: the vendor's addresses refuse connections from then on.
    void stop_server() { f_vendor.reset(); }

    std::unique_ptr<test_support::vendor_tree> f_vendor = std::make_unique<test_support::vendor_tree>();
};

struct RunCase {
    const char *title;
    std::vector<std::string> installedBefore; // at 1.0
    bool newer;                               // the repository offers 2.0 during the run
    const char *arguments;
    long long exitCode;
    // Versions after the run: "alpha=1.0", "beta=" (not installed).
    std::vector<std::string> after;
};

class CommandLineRuns : public CommandLineProgram, public testing::WithParamInterface<RunCase>
{
};

TEST_P(CommandLineRuns, ExitCodeAndInstallation)
{
    const RunCase &c = GetParam();
    prepare(c.installedBefore, c.newer);
    std::string output;
    EXPECT_EQ(run(c.arguments, &output), c.exitCode) << output;
    for (const std::string &expected : c.after) {
        const std::size_t equals = expected.find('=');
        const std::string name = expected.substr(0, equals);
        EXPECT_EQ(installed_version(name), expected.substr(equals + 1)) << name << "\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLineRuns,
    testing::Values(RunCase{"InstallByName", {}, false, "-install alpha", 0, {"alpha=1.0", "beta=", "gamma="}},
                    RunCase{"InstallUnknown", {}, false, "-install nosuch", 25, {"alpha="}},
                    // The first failure ends the processing; what was queued before is still installed.
                    RunCase{"InstallThenUnknown", {}, false, "-install alpha missing", 25, {"alpha=1.0"}},
                    // A dependency comes along.
                    RunCase{"InstallWithDependency", {}, false, "-install beta", 0, {"alpha=1.0", "beta=1.0"}},
                    RunCase{"Remove", {"alpha"}, false, "-remove alpha", 0, {"alpha="}},
                    RunCase{"RemoveNotInstalled", {}, false, "-remove alpha", 25, {"alpha="}},
                    RunCase{"Update", {"alpha", "gamma"}, true, "-update alpha", 0, {"alpha=2.0", "gamma=1.0"}},
                    RunCase{"UpdateNotAnUpdate", {"alpha"}, false, "-update alpha", 25, {"alpha=1.0"}},
                    RunCase{"UpdateAll", {"alpha", "gamma"}, true, "-updateAll", 0, {"alpha=2.0", "gamma=2.0"}},
                    RunCase{"Uninstall", {"alpha"}, false, "uninstall alpha", 0, {"alpha="}},
                    RunCase{"UninstallWithoutName", {}, false, "uninstall", 1, {"alpha="}},
                    RunCase{"CheckForUpdates",
                            {"alpha", "beta", "gamma"},
                            true,
                            "-checkForUpdates",
                            3,
                            {"alpha=1.0", "beta=1.0", "gamma=1.0"}},
                    RunCase{"CheckForUpdatesNone", {}, false, "-checkForUpdates -install gamma", 0, {"gamma=1.0"}},
                    // A misspelt command is refused rather than passed for success.
                    RunCase{"UnknownCommand", {}, false, "-instal x", 1, {"alpha="}}),
    [](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.title); });

// A package file named by a path with a blank, in quotes.
TEST_F(CommandLineProgram, InstallFromAQuotedPathWithABlank)
{
    publish_three("1.0");
    test_support::temp_dir files;
    const std::string folder = files.file("with blank");
    const std::string deb = build(folder, {"gamma", "1.5", ""});
    std::string path = deb;
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    std::string output;
    EXPECT_EQ(run("-install \"" + path + "\"", &output), 0) << output;
    EXPECT_EQ(installed_version("gamma"), "1.5") << output;
    EXPECT_TRUE(test_support::file_exists(deb)) << "a package file named on the command line is kept";
}

// A package file whose name has no "_" is installed under the name its control file gives.
TEST_F(CommandLineProgram, InstallFromAFileNamedWithoutAnUnderscore)
{
    publish_three("1.0");
    test_support::temp_dir files;
    const std::string deb = build(files.file("built"), {"gamma", "1.5", ""});
    std::string path = files.file("noversion.deb");
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_TRUE(CopyFileA(deb.c_str(), path.c_str(), FALSE)) << deb;
    std::string output;
    EXPECT_EQ(run("-install \"" + path + "\"", &output), 0) << output;
    EXPECT_EQ(installed_version("gamma"), "1.5") << output;
}

// A package file named exactly as the package it holds ("gamma.deb" for gamma, also for a package the
// repository does not know) installs like any other package file.
TEST_F(CommandLineProgram, InstallFromAFileNamedAsItsPackage)
{
    publish_three("1.0");
    test_support::temp_dir files;
    for (const package_fixture &fixture :
         {package_fixture{"gamma", "1.5", ""}, package_fixture{"noversion", "1.0", ""}}) {
        SCOPED_TRACE(fixture.name);
        const std::string deb = build(files.file("built"), fixture);
        std::string path = files.file(fixture.name + ".deb");
        for (char &c : path) {
            c = c == '/' ? '\\' : c;
        }
        ASSERT_TRUE(CopyFileA(deb.c_str(), path.c_str(), FALSE)) << deb;
        std::string output;
        EXPECT_EQ(run("-install \"" + path + "\"", &output), 0) << output;
        EXPECT_EQ(installed_version(fixture.name), fixture.version) << output;
        std::string listed;
        EXPECT_EQ(run("-listInstalled", &listed), 0) << listed;
        EXPECT_NE(listed.find("\"package\" : \"" + fixture.name + "\","), std::string::npos) << listed;
    }
}

// A download that the server answers with 404 ends with a failure code and installs nothing.
TEST_F(CommandLineProgram, DownloadNotFound)
{
    publish_three("1.0");
    const std::string deb = f_vendor->folder(kRepository) + "/gamma_1.0_all.deb";
    ASSERT_TRUE(DeleteFileA(deb.c_str())) << deb;
    std::string output;
    EXPECT_EQ(run("-install gamma", &output), kVxTolvaExit_DownloadFailed) << output;
    EXPECT_EQ(installed_version("gamma"), "") << output;
}

// An index one of whose members names a field in Latin-1, beside the same name in ASCII in another member:
// that member is skipped with one line naming it, and every other package is listed and installed.
TEST_F(CommandLineProgram, AnIndexMemberThatCannotBeReadCostsOnlyItself)
{
    publish_three("1.0");
    const std::string folder = f_vendor->folder(kRepository);
    std::vector<test_support::tar_entry> members = {
        {"alpha_1.0_all.ctrl", test_support::control_text("alpha", "1.0", "X-Cafe: plain\n")},
        {"beta_1.0_all.ctrl", test_support::control_text("beta", "1.0", "Depends: alpha (>= 1.0)\n")},
        {"delta_1.0_all.ctrl", test_support::control_text("delta", "1.0", "X-Caf\xe9: latin\n")},
        {"gamma_1.0_all.ctrl", test_support::control_text("gamma", "1.0", "X-Cafe: plain\n")}};
    test_support::build_tar(folder, "index.tar.gz", members, "gzip");

    std::string output;
    ASSERT_EQ(run("-listAvailable", &output), 0) << output;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        EXPECT_NE(output.find(std::string("\"package\" : \"") + name + "\""), std::string::npos) << name << output;
    }
    EXPECT_EQ(output.find("\"package\" : \"delta\""), std::string::npos) << output;
    std::size_t lines = 0;
    for (std::size_t at = output.find("skip index member \"delta_1.0_all.ctrl\""); at != std::string::npos;
         at = output.find("skip index member \"delta_1.0_all.ctrl\"", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << output;

    EXPECT_EQ(run("-install beta", &output), 0) << output;
    EXPECT_EQ(installed_version("alpha"), "1.0") << output;
    EXPECT_EQ(installed_version("beta"), "1.0") << output;
}

// The lines of the vendor's access log that hold part.
std::size_t served_lines(const std::string &log, const std::string &part)
{
    std::size_t lines = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
        ++lines;
    }
    return lines;
}

// Sixteen installs in one run collect the package information seventeen times: the index is downloaded
// in full once, and every later collection asks for it only if it changed (the server answers 304).
TEST_F(CommandLineProgram, TheIndexIsDownloadedOnceARunWhileItDoesNotChange)
{
    std::vector<package_fixture> packages;
    std::string line = "-install";
    for (int i = 10; i < 26; ++i) {
        packages.push_back({"p" + std::to_string(i), "1.0", ""});
        line += " p" + std::to_string(i);
    }
    publish(packages);
    std::string output;
    ASSERT_EQ(run(line, &output), 0) << output;
    for (const package_fixture &fixture : packages) {
        EXPECT_EQ(installed_version(fixture.name), "1.0") << fixture.name;
    }
    const std::string log = f_vendor->access_log();
    EXPECT_EQ(served_lines(log, "GET /repos/main/stable/index.tar.gz range=- 200\n"), 1u) << log;
    EXPECT_EQ(served_lines(log, "GET /repos/main/stable/index.tar.gz range=- 304\n"), 16u) << log;
}

// A repository behind basic authentication, named with its user and password by the source's "repo.list":
// its packages are listed without the password and downloaded and installed with it; the password is in
// no file the program keeps but the sources lists it is taken from, and in no log.
TEST_F(CommandLineProgram, RepositoryWithAPassword)
{
    const std::string folder = f_vendor->folder("private/main/stable");
    build(folder, {"alpha", "1.0", ""});
    build(folder, {"beta", "1.0", "Depends: alpha\n"});
    {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, folder);
    }
    f_vendor->write("repos/main/stable/repo.list",
                    "zodu " + f_vendor->url_with_credentials("/private/main") + " stable\n");
    const std::string password = f_vendor->password();
    test_support::main_log_tail log;
    test_support::analytics_tail analytics;
    std::string listing;
    ASSERT_EQ(run("-listAvailable", &listing), 0) << listing;
    const std::string shown =
        "http://parcelry@127.0.0.1:" + std::to_string(test_support::kVendorPort) + "/private/main/stable/";
    EXPECT_NE(listing.find(shown + "beta_1.0_all.deb"), std::string::npos) << listing;
    std::string output;
    EXPECT_EQ(run("-install beta", &output), 0) << output;
    EXPECT_EQ(installed_version("alpha"), "1.0") << output;
    EXPECT_EQ(installed_version("beta"), "1.0") << output;
    EXPECT_NE(f_vendor->access_log().find("GET /private/main/stable/beta_1.0_all.deb range=- 200"), std::string::npos)
        << f_vendor->access_log();
    for (const std::string &text : {listing, output, log.text(), analytics.text()}) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
    const test_support::process_result stored = test_support::run_host_shell(
        "grep -rl -- '" + password + "' '" + test_support::linux_path(test_support::program_cache_folder()) +
        "' | grep -v -e '/sources.list$' -e '/master-sources.list$'; true");
    EXPECT_EQ(stored.output, "");
}

// A damaged index of an installed package: the program starts and treats the package as one whose state
// cannot be read (left out of the table, its entry cleaned up before the next transaction), so it can be
// installed again. A damaged core ends every start with 13 and one message naming its index, and leaves
// no lock file behind.
TEST_F(CommandLineProgram, DamagedDatabaseFiles)
{
    prepare({"alpha", "gamma"}, false);
    const std::string cache = test_support::program_cache_folder();
    test_support::write_file(cache + "\\alpha\\index.didize", "");
    std::string output;
    EXPECT_EQ(run("-listInstalled", &output), 0) << output;
    const std::size_t problem = output.find("Problem with alpha occurred");
    ASSERT_NE(problem, std::string::npos) << output;
    const std::string line = output.substr(problem, output.find('\n', problem) - problem);
    EXPECT_NE(line.find("alpha/index.didize"), std::string::npos) << output;
    EXPECT_EQ(output.find("\"package\" : \"alpha\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"package\" : \"gamma\""), std::string::npos) << output;
    EXPECT_EQ(run("-install alpha", &output), 0) << output;
    EXPECT_EQ(installed_version("alpha"), "1.0") << output;

    test_support::write_file(cache + "\\core\\index.didize", "");
    const std::string damage = "of an installed package is damaged (it is empty)";
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(run("-listInstalled", &output), kVxTolvaExit_StartupFailed) << output;
        const std::size_t first = output.find(damage);
        EXPECT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.find(damage, first + 1), std::string::npos) << "said once\n" << output;
        EXPECT_NE(output.find("index.didize"), std::string::npos) << output;
        EXPECT_FALSE(test_support::file_exists(cache + "\\core\\zodu.lck")) << output;
    }
}

// Every analytics record of real runs is one JSON object on one line, as python3's json module reads it:
// two repositories (the second reached through a redirect whose header has bytes that are not UTF-8),
// 150 installed packages (their list passes 4,096 bytes) and a failed script whose error map has Latin-1
// text. The download events have their application names and the fields "Package" and "IPAddress", the
// header is escaped once and the repositories stand inside their string.
TEST_F(CommandLineProgram, AnalyticsRecordsAreJsonObjects)
{
    test_support::script_http_server redirector;
    ASSERT_NE(redirector.port(), 0);
    const std::string second = "/odd-redirect/" + std::to_string(test_support::kVendorPort) + "/repos/second";
    f_vendor->write("repos/main/stable/repo.list", "zodu " + f_vendor->url("/repos/main") + " stable\n" + "zodu " +
                                                       redirector.url(second) + " stable\n");
    const std::string main = f_vendor->folder(kRepository);
    build(main, {"alpha", "1.0", ""});
    const std::string other = f_vendor->folder("repos/second/stable");
    test_support::deb_contents failing;
    failing.control =
        test_support::control_text("failing", "1.0", "X-ErrorMapFile: " + std::string(kDataFolder) + "/failing.map\n");
    failing.data_files = {{std::string(kDataFolder + 3) + "/failing.map", "2A Datei ge\xf6"
                                                                          "ffnet: \xc4nderung fehlgeschlagen\n"}};
    failing.control_files = {{"postinst.bat", "@exit /b 42\r\n"}};
    test_support::build_deb(other, "failing_1.0_all.deb", failing);
    for (const std::string &folder : {main, other}) {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, folder);
    }
    std::string output;
    ASSERT_EQ(run("-listInstalled", &output), 0) << output;
    for (int i = 0; i < 150; ++i) {
        test_support::record_installed_package(test_support::program_cache_folder(),
                                               {"installed-package-number-" + std::to_string(100 + i)});
    }

    const test_support::analytics_tail analytics;
    EXPECT_EQ(run("-install alpha failing", &output), kVxTolvaExit_TransactionFailed) << output;
    EXPECT_EQ(installed_version("alpha"), "1.0") << output;
    test_support::temp_dir check;
    test_support::write_file(check.file("records.log"), analytics.text());
    test_support::write_file(check.file("check.py"), R"py(import json, sys
records = []
for number, line in enumerate(open(sys.argv[1], "rb").read().split(b"\n")):
    line = line.rstrip(b"\r")
    if not line:
        continue
    try:
        records.append(json.loads(line.decode("utf-8")))
    except ValueError as error:
        sys.exit("line %d is no JSON object (%s): %r" % (number, error, line[:400]))
def of(kind):
    return [r for r in records if r["_Type"] == "Analytics.Application." + kind]
addresses = of("DownloadAddress")
assert any(r.get("Package") == "alpha" and r.get("IPAddress") == "127.0.0.1" for r in addresses), addresses
headers = [r["Headers"] for r in of("DownloadHeaders") if r.get("Package") == "failing"]
assert any(h.startswith("HTTP/1.1 302 Found\r\n") and "\r\nX-Note: caf\u00e9 \u00ff\r\n" in h for h in headers), headers
listed = of("InstalledPackages")
assert len(listed) == 1, listed
repositories = listed[0]["Repository"].split("\n")
assert len(repositories) == 3 and repositories[2] == "", repositories
assert repositories[0].endswith("/repos/main/stable") and repositories[1].endswith("/repos/second/stable"), repositories
names = [p["Package"] for p in listed[0]["PackageList"]]
assert len([n for n in names if n.startswith("installed-package-number-")]) == 150, names
assert any("Datei ge\u00f6ffnet: \u00c4nderung fehlgeschlagen" in r["ErrorMsg"] for r in of("Error")), of("Error")
print("ok")
)py");
    const test_support::process_result checked =
        test_support::run_host_shell("python3 '" + test_support::linux_path(check.file("check.py")) + "' '" +
                                     test_support::linux_path(check.file("records.log")) + "'");
    EXPECT_EQ(checked.output, "ok\n") << "exit code " << checked.exit_code << "\n" << output;
}

// Every row of the table as a record, in table order, the last one closed by "}".
TEST_F(CommandLineProgram, ListAllRecords)
{
    prepare({"gamma"}, false);
    std::string output;
    ASSERT_EQ(run("-listAll", &output), 0) << output;
    std::string expected;
    const char *names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        PackageInfoRecord row = {};
        const std::string name = names[i];
        std::string title = name;
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        // An installed row names the package's database folder and is hashed by its name.
        const bool installed = name == "gamma";
        const std::string path = installed ? test_support::program_cache_folder() + "\\" + name
                                           : f_vendor->url("/repos/main/stable/" + name + "_1.0_all.deb");
        row.package = const_cast<char *>(name.c_str());
        row.packageName = const_cast<char *>(title.c_str());
        row.packagePath = const_cast<char *>(path.c_str());
        row.version = const_cast<char *>("1.0");
        row.appLocale = const_cast<char *>("Any");
        row.description = const_cast<char *>("a test package");
        row.hash = vkHashString(installed ? name.c_str() : path.c_str());
        row.installed = installed ? 1 : 0;
        VkDynaArray<DependsEntry> depends;
        if (name == "beta") {
            depends << DependsEntry{const_cast<char *>("alpha"), 3, 1, 0, 0};
            row.depends = &depends;
        }
        expected += vkFormatPackageRecord(row, i < 2);
    }
    std::string records;
    for (std::size_t at = 0; (at = output.find("{\n", at)) != std::string::npos;) {
        const std::size_t end = output.find("}", at);
        records += output.substr(at, output.find('\n', end) + 1 - at);
        at = end;
    }
    EXPECT_EQ(records, expected) << output;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Every installed file as an icacls command that grants the local Users group read and execute rights.
TEST_F(CommandLineProgram, DumpAllPathsWritesIcaclsLines)
{
    prepare({"alpha"}, false);
    std::string output;
    ASSERT_EQ(run("-dumpAllPaths", &output), 0) << output;
    EXPECT_NE(lower(output).find("icacls \"c:\\parcelry-command-line\\alpha.txt\" /grant \"*s-1-5-32-545:rx\" /c\n"),
              std::string::npos)
        << output;
    // Only the package's own files and folders: neither the drive's root nor the database's records.
    const std::string text = lower(output);
    int lines = 0;
    for (std::size_t at = text.find("icacls \""); at != std::string::npos; at = text.find("icacls \"", at + 1)) {
        ++lines;
        const std::string inside = "icacls \"c:\\parcelry-command-line";
        EXPECT_EQ(text.compare(at, inside.size(), inside), 0) << text.substr(at, 80);
    }
    EXPECT_GE(lines, 1);
}

// nginx stopped after a first install: the next run still ends, bounded, with a failure code.
TEST_F(CommandLineProgram, ServerStoppedEndsTheRun)
{
    prepare({"alpha"}, false);
    stop_server();
    // Held as soon as nginx has let it go, so no other server on the machine answers in its place.
    std::unique_ptr<refused_port> port;
    for (int attempt = 0; attempt < 40 && (port == nullptr || !port->held()); ++attempt) {
        port.reset();
        port = std::make_unique<refused_port>();
        if (!port->held()) {
            Sleep(250);
        }
    }
    std::string output;
    // No index could be fetched, so the table holds only what is installed: gamma is not found.
    EXPECT_EQ(run("-install gamma", &output), kVxTolvaExit_PackageNotFound) << output;
    EXPECT_EQ(installed_version("gamma"), "") << output;
    EXPECT_EQ(installed_version("alpha"), "1.0") << output;
}

// A package file holding the given files below the data folder (names relative to it).
std::string build_with_files(const std::string &folder, const std::string &name, const std::string &extra,
                             const std::vector<std::pair<std::string, std::string>> &files)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text(name, "1.0", extra);
    for (const auto &[file, bytes] : files) {
        contents.data_files.emplace_back(std::string(kDataFolder + 3) + "/" + file, bytes);
    }
    return test_support::build_deb(folder, name + "_1.0_all.deb", contents);
}

std::string windows_path(std::string path)
{
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

// No package takes a file another lists by another spelling, through the program: a small umlaut over a
// capital one's file (by package file), a short 8.3 alias of another's long-named file (by package file),
// and two packages of one installation from the repository that ship one file. Each is refused (31) and
// the owner's file keeps its bytes.
TEST_F(CommandLineProgram, NoPackageTakesAnotherPackagesFile)
{
    test_support::temp_dir files;
    const std::string owned = "shared/\xC3\x84rger.txt";
    const std::string long_name = "shared/A long file name.txt";
    publish({{"gamma", "1.0", ""}});
    build_with_files(f_vendor->folder(kRepository), "same-a", "Depends: same-b\n", {{"same/same.txt", "a"}});
    build_with_files(f_vendor->folder(kRepository), "same-b", "", {{"same/same.txt", "b"}});
    {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, f_vendor->folder(kRepository));
    }
    const std::string owner =
        build_with_files(files.file("owner"), "owner", "", {{owned, "owner"}, {long_name, "owner long"}});
    std::string output;
    ASSERT_EQ(run("-install \"" + windows_path(owner) + "\"", &output), 0) << output;

    const std::string small =
        build_with_files(files.file("small"), "small-umlaut", "", {{"shared/\xC3\xA4rger.txt", "small"}});
    EXPECT_EQ(run("-install \"" + windows_path(small) + "\"", &output), kVxTolvaExit_TransactionFailed) << output;
    EXPECT_EQ(test_support::read_file(std::string(kDataFolder) + "/" + owned), "owner");

    const std::wstring long_path = libutf8::utf8_to_wide(std::string(kDataFolder) + "/" + long_name);
    wchar_t alias[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(long_path.c_str(), alias, MAX_PATH), 0u);
    std::string short_name = libutf8::wide_to_utf8(alias);
    short_name = "shared/" + short_name.substr(short_name.find_last_of("\\/") + 1);
    ASSERT_NE(short_name.find('~'), std::string::npos) << short_name;
    const std::string aliased = build_with_files(files.file("alias"), "alias", "", {{short_name, "alias"}});
    EXPECT_EQ(run("-install \"" + windows_path(aliased) + "\"", &output), kVxTolvaExit_TransactionFailed) << output;
    EXPECT_EQ(test_support::read_file(std::string(kDataFolder) + "/" + long_name), "owner long");

    EXPECT_EQ(run("-install same-a", &output), kVxTolvaExit_TransactionFailed) << output;
    EXPECT_FALSE(test_support::file_exists(std::string(kDataFolder) + "/same/same.txt")) << output;
    EXPECT_EQ(run("-listInstalled", &output), 0) << output;
    EXPECT_EQ(output.find("\"package\" : \"same-"), std::string::npos) << output;
    EXPECT_EQ(output.find("\"package\" : \"small-umlaut\""), std::string::npos) << output;
    EXPECT_EQ(output.find("\"package\" : \"alias\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"package\" : \"owner\""), std::string::npos) << output;
}

// Without any server the first collection fails: the run ends before any command, with its code.
TEST(CommandLineProgramOffline, NoServerEndsTheRun)
{
    refused_port port;
    if (!port.held()) {
        GTEST_SKIP() << "another program serves the vendor's port";
    }
    test_support::reset_program_state();
    const test_support::program_result result = run_program("-install alpha", {}, 120000);
    EXPECT_EQ(result.exit_code, kVxTolvaExit_NoPackageTable) << result.output;
    test_support::reset_program_state();
}

} // namespace
