// Updates in the real test build of the program against a repository served by nginx on loopback, as a
// user meets them: an update whose postinst fails (alone, inside "-updateAll", from the window's Update
// button) leaves the version the user had, working, with the configuration file they edited; a removal
// keeps that file across starts; a delta package named as the package collection names deltas installs, and
// one whose postinst fails leaves its base as it was.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/deb_fixture.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::file_exists;
using test_support::program_result;
using test_support::read_file;
using test_support::run_program;

const std::string kPayload = "C:\\parcelry-update-test";
const std::string kProgram = kPayload + "\\bin\\keep.exe";
const std::string kConfig = kPayload + "\\etc\\keep.conf";
// Written by the delta's postinst: its configuration was reached.
const std::string kDeltaRan = kPayload + "\\delta-postinst.ran";
const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The bytes of keep's program file at a version: not text, so that any rewrite shows.
std::string program_bytes(const std::string &version)
{
    std::string bytes = "MZ keep " + version + "\r\n";
    for (int i = 0; i < 4096; ++i) {
        bytes += static_cast<char>((i * 7 + version.size()) & 0xff);
    }
    return bytes;
}

// The record of a package in a listing ("-listInstalled", "-listUpdates"); empty when it is not listed.
std::string record_of(const std::string &listing, const std::string &package)
{
    const std::size_t start = listing.find("\"package\" : \"" + package + "\",");
    return start == std::string::npos ? std::string() : listing.substr(start, listing.find('}', start) - start);
}

struct button_search {
    std::wstring text;
    HWND found;
};

BOOL CALLBACK find_button(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<button_search *>(data);
    wchar_t name[16] = {};
    wchar_t text[64] = {};
    GetClassNameW(window, name, 16);
    GetWindowTextW(window, text, 64);
    if (lstrcmpiW(name, L"Button") == 0 && IsWindowVisible(window) && search->text == text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The window's visible push button of that title, waited for with the program's patience; null when none came.
HWND wait_for_button(HWND window, const std::wstring &text)
{
    for (unsigned waited = 0; waited < test_support::kProgramPatience; waited += 100) {
        button_search search{text, nullptr};
        EnumChildWindows(window, find_button, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        Sleep(100);
    }
    return nullptr;
}

class FailedUpdateProgram : public ::testing::Test
{
  protected:
    FailedUpdateProgram() { clear(); }
    ~FailedUpdateProgram() override { clear(); }

    void clear()
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayload);
        for (const wchar_t *name : {L"Keep", L"Tool", L"first-up", L"last-up", L"other"}) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallRoot) + name).c_str());
        }
    }

    std::string repository() const { return f_vendor.folder("repos/up/stable"); }

    void publish_sources()
    {
        ASSERT_TRUE(f_vendor.serving());
        f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/repos/up") + " stable\n");
    }

    // keep: a program file, a configuration file, a file of its version only and a shared data file; its
    // postinst ends with exit_code.
    void keep_deb(const std::string &version, int exit_code)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text("keep", version, "X-Human-Readable-Name: Keep\n");
        contents.data_files = {{"parcelry-update-test/bin/keep.exe", program_bytes(version)},
                               {"parcelry-update-test/etc/keep.conf", "setting=" + version + "\n"},
                               {"parcelry-update-test/doc/only-" + version + ".txt", version},
                               {"parcelry-update-test/share/common.dat", "common " + version}};
        contents.control_files = {{"conffiles", "/parcelry-update-test/etc/keep.conf\n"},
                                  {"postinst.bat", "@exit /b " + std::to_string(exit_code) + "\r\n"}};
        test_support::build_deb(repository(), "keep_" + version + "_all.deb", contents);
    }
    void plain_deb(const std::string &name, const std::string &version)
    {
        test_support::build_plain_deb(repository(), name, version, "parcelry-update-test");
    }
    // The repository's index made anew from its package files, the dropped ones deleted first.
    void index_repository(const std::vector<std::string> &dropped = {})
    {
        test_support::index_repository(repository(), dropped);
    }

    // keep 1.0 installed and its configuration file edited by the user; the repository then offers 2.0,
    // whose postinst fails.
    void install_keep_and_offer_a_failing_update()
    {
        publish_sources();
        keep_deb("1.0", 0);
        index_repository();
        const program_result installed = run_program("-install keep");
        ASSERT_EQ(installed.exit_code, 0) << installed.output;
        test_support::write_file(kConfig, "setting=1.0\nmine=yes\n");
        keep_deb("2.0", 1);
        index_repository({"keep_1.0_all.deb"});
    }

    // What the user had before the update, exactly; 2.0's files are gone.
    void expect_version_one_kept(const std::string &context)
    {
        SCOPED_TRACE(context);
        EXPECT_TRUE(read_file(kProgram) == program_bytes("1.0")) << kProgram << " is not 1.0's program";
        EXPECT_EQ(read_file(kConfig), "setting=1.0\nmine=yes\n");
        EXPECT_EQ(read_file(kPayload + "\\doc\\only-1.0.txt"), "1.0");
        EXPECT_EQ(read_file(kPayload + "\\share\\common.dat"), "common 1.0");
        for (const char *gone : {"\\doc\\only-2.0.txt", "\\etc\\keep.conf.zodu-new", "\\etc\\keep.conf.zodu-old"}) {
            EXPECT_FALSE(file_exists(kPayload + gone)) << gone;
        }
        const std::string entry = test_support::program_cache_folder() + "\\keep\\";
        EXPECT_TRUE(contains(read_file(entry + "zodu-status"), "X-Status: Installed\n"))
            << read_file(entry + "zodu-status");
        EXPECT_TRUE(contains(read_file(entry + "control"), "Version: 1.0\n")) << read_file(entry + "control");
        // Installed at 1.0, the update still to be had.
        const program_result updates = run_program("-listUpdates");
        EXPECT_EQ(updates.exit_code, 0) << updates.output;
        const std::string record = record_of(updates.output, "keep");
        EXPECT_TRUE(contains(record, "\"version\" : \"1.0\"")) << updates.output;
        EXPECT_TRUE(contains(record, "\"installed\" : 1")) << updates.output;
        EXPECT_TRUE(contains(record, "\"updateAvailable\" : \"2.0\"")) << updates.output;
    }

    // tool 1.0 (a program file, a file its update's manifest deletes, a file it keeps) installed; the
    // repository then offers 2.0 and the delta from 1.0 to it as the package collection names it, whose
    // postinst ends with exit_code.
    void install_tool_and_offer_a_delta(int exit_code)
    {
        publish_sources();
        tool_deb("1.0");
        index_repository();
        const program_result installed = run_program("-install tool");
        ASSERT_EQ(installed.exit_code, 0) << installed.output;
        tool_deb("2.0");
        test_support::deb_contents delta;
        delta.control = test_support::control_text("tool-1.0.2.0-vxdelta", "2.0",
                                                   "X-Human-Readable-Name: Tool\nX-Delta-BaseVersion: 1.0\n");
        delta.data_files = {{"parcelry-update-test/tool/tool.exe", "tool 2.0 by delta"}};
        delta.control_files = {
            {"manifest", "d parcelry-update-test/tool/old.dat\n"},
            {"postinst.bat", "@echo %1> \"" + kDeltaRan + "\"\r\n@exit /b " + std::to_string(exit_code) + "\r\n"}};
        test_support::build_deb(repository(), "tool-1.0.2.0-vxdelta_2.0_all.deb", delta);
        index_repository({"tool_1.0_all.deb"});
        const program_result listed = run_program("-listUpdates");
        ASSERT_TRUE(contains(record_of(listed.output, "tool"), "\"delta\" : \"tool-1.0.2.0-vxdelta\""))
            << listed.output;
    }
    void tool_deb(const std::string &version)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text("tool", version, "X-Human-Readable-Name: Tool\n");
        contents.data_files = {{"parcelry-update-test/tool/tool.exe", "tool " + version},
                               {"parcelry-update-test/tool/old.dat", "old"},
                               {"parcelry-update-test/tool/kept.dat", "kept"}};
        test_support::build_deb(repository(), "tool_" + version + "_all.deb", contents);
    }

    // Two further starts and the installation of another package change nothing of keep.
    void expect_version_one_stays()
    {
        for (int start = 0; start < 2; ++start) {
            const program_result listed = run_program("-listInstalled");
            EXPECT_EQ(listed.exit_code, 0) << listed.output;
        }
        plain_deb("other", "1.0");
        index_repository();
        const program_result other = run_program("-install other");
        EXPECT_EQ(other.exit_code, 0) << other.output;
        expect_version_one_kept("after two starts and another installation\n" + other.output);
    }

    test_support::vendor_tree f_vendor;
};

TEST_F(FailedUpdateProgram, AFailedUpdateKeepsTheInstalledVersionAndTheUsersSettings)
{
    install_keep_and_offer_a_failing_update();
    const program_result update = run_program("-update keep");
    EXPECT_EQ(update.exit_code, 31) << update.output;
    expect_version_one_kept("-update\n" + update.output);
    expect_version_one_stays();
}

// Inside one "-updateAll" the packages before and after the failing one are updated; keep stays 1.0.
TEST_F(FailedUpdateProgram, InsideUpdateAllTheFailedUpdateKeepsTheInstalledVersion)
{
    install_keep_and_offer_a_failing_update();
    plain_deb("first-up", "1.0");
    plain_deb("last-up", "1.0");
    index_repository();
    const program_result installed = run_program("-install first-up last-up");
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
    plain_deb("first-up", "2.0");
    plain_deb("last-up", "2.0");
    index_repository({"first-up_1.0_all.deb", "last-up_1.0_all.deb"});
    const program_result all = run_program("-updateAll");
    EXPECT_EQ(all.exit_code, 31) << all.output;
    EXPECT_EQ(read_file(kPayload + "\\first-up.txt"), "2.0") << all.output;
    EXPECT_EQ(read_file(kPayload + "\\last-up.txt"), "2.0") << all.output;
    expect_version_one_kept("-updateAll\n" + all.output);
    expect_version_one_stays();
}

// The window's Update button: the failure is reported in a box, and keep is listed with its update again.
TEST_F(FailedUpdateProgram, FromTheWindowTheFailedUpdateKeepsTheInstalledVersion)
{
    install_keep_and_offer_a_failing_update();
    test_support::program_process program("");
    ASSERT_TRUE(program.started());
    const HWND window = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(window, nullptr) << program.output();
    const HWND update = wait_for_button(window, L"Update");
    ASSERT_NE(update, nullptr) << program.output();
    PostMessageW(update, BM_CLICK, 0, 0);
    const HWND box = program.wait_for_window(test_support::kProgramPatience, "#32770");
    ASSERT_NE(box, nullptr) << program.output();
    EXPECT_TRUE(test_support::click_box_button(box, IDOK));
    EXPECT_NE(wait_for_button(window, L"Update"), nullptr) << "keep is offered its update again";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    expect_version_one_kept("window\n" + program.output());
    expect_version_one_stays();
}

// A removal keeps the configuration file the user edited, also across the next starts.
TEST_F(FailedUpdateProgram, ARemovalKeepsTheEditedConfigurationFileAcrossStarts)
{
    install_keep_and_offer_a_failing_update();
    const program_result removed = run_program("-remove keep");
    EXPECT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_FALSE(file_exists(kProgram)) << removed.output;
    EXPECT_EQ(read_file(kConfig), "setting=1.0\nmine=yes\n") << removed.output;
    for (int start = 0; start < 2; ++start) {
        const program_result listed = run_program("-listInstalled");
        EXPECT_EQ(listed.exit_code, 0) << listed.output;
        EXPECT_TRUE(record_of(listed.output, "keep").empty() ||
                    contains(record_of(listed.output, "keep"), "\"installed\" : 0"))
            << listed.output;
        EXPECT_EQ(read_file(kConfig), "setting=1.0\nmine=yes\n") << "start " << start << "\n" << listed.output;
    }
}

// tool 1.0 installed; the repository offers 2.0 and the delta from 1.0 to it, named as the package
// collection names deltas. The update takes the delta: its files, its manifest's deletion, tool at 2.0.
TEST_F(FailedUpdateProgram, ADeltaNamedByThePackageCollectionUpdatesItsBase)
{
    install_tool_and_offer_a_delta(0);
    const program_result update = run_program("-update tool");
    EXPECT_EQ(update.exit_code, 0) << update.output;
    EXPECT_TRUE(contains(f_vendor.access_log(), "GET /repos/up/stable/tool-1.0.2.0-vxdelta_2.0_all.deb"))
        << f_vendor.access_log();
    EXPECT_EQ(read_file(kPayload + "\\tool\\tool.exe"), "tool 2.0 by delta") << update.output;
    EXPECT_FALSE(file_exists(kPayload + "\\tool\\old.dat")) << update.output;
    EXPECT_EQ(read_file(kPayload + "\\tool\\kept.dat"), "kept");
    const program_result after = run_program("-listInstalled");
    EXPECT_TRUE(contains(record_of(after.output, "tool"), "\"version\" : \"2.0\"")) << after.output;
    EXPECT_EQ(run_program("-listUpdates").output.find("\"package\" : \"tool\","), std::string::npos);
}

// The same delta with a postinst that fails: tool stays 1.0, with the file the manifest deletes.
TEST_F(FailedUpdateProgram, ADeltaWhoseConfigurationFailsLeavesItsBaseAsItWas)
{
    install_tool_and_offer_a_delta(1);
    const program_result update = run_program("-update tool");
    EXPECT_EQ(update.exit_code, 31) << update.output;
    EXPECT_TRUE(file_exists(kDeltaRan)) << "the delta was configured\n" << update.output;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(read_file(kPayload + "\\tool\\tool.exe"), "tool 1.0") << update.output;
        EXPECT_EQ(read_file(kPayload + "\\tool\\old.dat"), "old") << update.output;
        EXPECT_EQ(read_file(kPayload + "\\tool\\kept.dat"), "kept");
        const program_result updates = run_program("-listUpdates");
        const std::string record = record_of(updates.output, "tool");
        EXPECT_TRUE(contains(record, "\"version\" : \"1.0\"")) << updates.output;
        EXPECT_TRUE(contains(record, "\"installed\" : 1")) << updates.output;
        EXPECT_TRUE(record_of(updates.output, "tool-1.0.2.0-vxdelta").empty() ||
                    contains(record_of(updates.output, "tool-1.0.2.0-vxdelta"), "\"installed\" : 0"))
            << updates.output;
    }
}

} // namespace
