// Failed transactions in the real test build of the program against a repository on loopback: a removal
// refused because another installed package needs the package is reported once, and the removal queued
// after it runs to its end, in command-line mode and in window mode.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/analytics_tail.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::program_result;
using test_support::run_program;

const char kPayloadFolder[] = "C:\\parcelry-report-test";
const char kBigFolder[] = "C:\\parcelry-report-test\\big";
constexpr int kBigFiles = 3000;
const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The files below folder, counted through every subfolder.
int count_files(const std::string &folder)
{
    int count = 0;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(libutf8::utf8_to_wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            count += count_files(folder + "\\" + libutf8::wide_to_utf8(name));
        } else {
            ++count;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

class TransactionReports : public ::testing::Test
{
  protected:
    TransactionReports()
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
    }
    ~TransactionReports() override
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
        for (const wchar_t *name : {L"RP Lib", L"RP App", L"RP Big"}) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallRoot) + name).c_str());
        }
    }

    // "rp-lib", "rp-app" (which depends on rp-lib) and "rp-big" (3,000 files) installed from the repository.
    void install_packages()
    {
        ASSERT_TRUE(f_vendor.serving());
        f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        f_vendor.write("repos/main/stable/repo.list", "zodu " + f_vendor.url("/repos/rp") + " stable\n");
        const std::string repository = f_vendor.folder("repos/rp/stable");
        struct Package {
            const char *name;
            const char *extra;
        };
        static const Package packages[] = {{"rp-lib", "X-Human-Readable-Name: RP Lib\n"},
                                           {"rp-app", "X-Human-Readable-Name: RP App\nDepends: rp-lib\n"},
                                           {"rp-big", "X-Human-Readable-Name: RP Big\n"}};
        for (const Package &p : packages) {
            test_support::deb_contents contents;
            contents.control = test_support::control_text(p.name, "1.0", p.extra);
            const std::string name = p.name;
            if (name == "rp-big") {
                for (int i = 0; i < kBigFiles; ++i) {
                    contents.data_files.emplace_back("parcelry-report-test/big/d" + std::to_string(i / 100) + "/f" +
                                                         std::to_string(i) + ".txt",
                                                     "file " + std::to_string(i) + "\n");
                }
            } else {
                contents.data_files = {{"parcelry-report-test/" + name + ".txt", name}};
            }
            test_support::build_deb(repository, name + "_1.0_all.deb", contents);
        }
        {
            test_support::temp_dir scratch;
            package_database database;
            test_support::make_database(database, scratch.path());
            test_support::save_index_of(database, repository);
        }
        const program_result installed = run_program("-install rp-app rp-big");
        ASSERT_EQ(installed.exit_code, 0) << installed.output;
        ASSERT_EQ(count_files(kBigFolder), kBigFiles);
    }

    // What "-listInstalled" says of each package: installed or not.
    void expect_installed(bool lib, bool app, bool big)
    {
        const program_result listed = run_program("-listInstalled");
        EXPECT_EQ(listed.exit_code, 0) << listed.output;
        EXPECT_EQ(contains(listed.output, "\"package\" : \"rp-lib\","), lib) << listed.output;
        EXPECT_EQ(contains(listed.output, "\"package\" : \"rp-app\","), app) << listed.output;
        EXPECT_EQ(contains(listed.output, "\"package\" : \"rp-big\","), big) << listed.output;
    }

    test_support::vendor_tree f_vendor;
};

// The refused removal of rp-lib is one report (one error event, exit 31); rp-big's removal, queued behind
// it, ends with every file gone and rp-big no longer installed, as a lone removal of rp-big leaves it.
TEST_F(TransactionReports, ARefusedRemovalIsReportedOnceAndTheNextRemovalRunsToItsEnd)
{
    install_packages();
    const test_support::analytics_tail analytics;
    const program_result removed = run_program("-remove rp-lib rp-big");
    EXPECT_EQ(removed.exit_code, 31) << removed.output;
    EXPECT_EQ(analytics.count_lines("\"Analytics.Application.Error\""), 1) << analytics.text();
    EXPECT_EQ(analytics.count_lines("\"Analytics.Application.RemoveCompleted\""), 1) << analytics.text();
    EXPECT_EQ(count_files(kBigFolder), 0) << removed.output;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\rp-lib.txt"));
    expect_installed(true, true, false);
    // Nothing is left to remove: rp-big is unknown now, as after its own removal.
    const program_result again = run_program("-remove rp-big");
    EXPECT_EQ(again.exit_code, 25) << again.output;
}

// In window mode the same two removals show one box; once it is answered rp-big is removed wholly and the
// window can be closed.
TEST_F(TransactionReports, InWindowModeARefusedRemovalShowsOneBox)
{
    install_packages();
    const test_support::analytics_tail analytics;
    test_support::main_log_tail log;
    test_support::program_process program("-interactive -remove rp-lib rp-big");
    ASSERT_TRUE(program.started());
    const HWND main = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(main, nullptr) << program.output();
    const HWND box = program.wait_for_window(test_support::kProgramPatience, "#32770");
    ASSERT_NE(box, nullptr) << program.output() << log.text();
    const std::string text = test_support::box_text(box);
    EXPECT_TRUE(contains(text, "An installation error occurred.")) << text;
    EXPECT_TRUE(test_support::click_box_button(box, IDOK));

    // rp-big's removal ends: its completion is logged and its files are gone.
    bool completed = false;
    for (const ULONGLONG end = GetTickCount64() + test_support::kProgramPatience; !completed && GetTickCount64() < end;
         Sleep(200)) {
        completed =
            contains(analytics.text(), "\"Analytics.Application.RemoveCompleted\"") && count_files(kBigFolder) == 0;
        ASSERT_TRUE(program.running()) << program.output() << log.text();
    }
    EXPECT_TRUE(completed) << count_files(kBigFolder) << " files left\n" << program.output() << log.text();
    // The refusal was the only report: no second box is up, one error event was written.
    EXPECT_EQ(analytics.count_lines("\"Analytics.Application.Error\""), 1) << analytics.text();
    EXPECT_EQ(program.wait_for_window(0, "#32770"), nullptr) << program.output() << log.text();
    PostMessageW(main, WM_CLOSE, 0, 0);
    const long long code = program.wait(test_support::kProgramPatience);
    EXPECT_EQ(code, 0) << program.output() << log.text();
    expect_installed(true, true, false);
}

} // namespace
