// The controller's services in this process: the per-run temporary folder and paths in it, the program's
// paths, the registered program folder, the watchdog's own exit code; and the start-up clean-up of the
// user's temporary folder in a run of the program.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "app/core/file_helpers.h"
#include "app/shell/temp_folders.h"
#include "app/shell/vx_tolva_app_controller.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_override.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/program_fixture.h"
#include "tests/support/taken_text.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::environment_override;
using test_support::temp_dir;

using test_support::taken;

std::string backslashed(std::string path)
{
    for (char &c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

class ControllerServices : public ::testing::Test
{
  protected:
    ~ControllerServices() override { VxTolvaAppController::DestroyInstance(); }
    VxTolvaAppController &controller() { return *VxTolvaAppController::GetInstance(); }
};

// The engine, the main window and the package-list controller find the controller while it exists.
TEST_F(ControllerServices, TheControllerIsRegisteredForItsLifetime)
{
    VxTolvaAppController *made = &controller();
    EXPECT_EQ(vkGetAppServices(), static_cast<VxTolvaAppServices *>(made));
    EXPECT_EQ(vkGetRunServices(), static_cast<VxTolvaRunServices *>(made));
    VxTolvaAppController::DestroyInstance();
    EXPECT_EQ(vkGetAppServices(), nullptr);
    EXPECT_EQ(vkGetRunServices(), nullptr);
}

// Without a per-run folder a download has no path: a bare name would be written to the current folder.
TEST_F(ControllerServices, WithoutAPerRunFolderThereIsNoTemporaryPath)
{
    // A folder in which no folder can be made, not even by root: Linux's sysfs.
    environment_override tmp({{"TMP", std::string("Z:\\sys")}});
    test_support::main_log_tail log;
    EXPECT_STREQ(controller().GetTempPath(), "");
    EXPECT_EQ(controller().MakeTempPath("package.deb"), nullptr);
    EXPECT_EQ(controller().MakeTempPath(nullptr), nullptr);
    EXPECT_TRUE(log.contains("VxTolvaAppController::GetTempPath: Failed to get temp directory-  will try to proceed "
                             "anyway..."));
}

TEST_F(ControllerServices, ThePerRunFolderIsMadeOnceAndMadeAgainWhenItVanished)
{
    temp_dir parent;
    environment_override tmp({{"TMP", backslashed(parent.path())}});
    const std::string folder = controller().GetTempPath();
    EXPECT_EQ(folder, backslashed(parent.path()) + "\\1\\");
    EXPECT_TRUE(vkIsDirectory(folder.c_str()));
    EXPECT_EQ(taken(controller().MakeTempPath("package.deb")), folder + "package.deb");
    EXPECT_EQ(std::string(controller().GetTempPath()), folder);

    EXPECT_TRUE(test_support::file_exists(folder + kRunFolderMarkName));
    // The folder is deleted with what it holds: the run's mark.
    test_support::remove_tree(folder.substr(0, folder.size() - 1));
    ASSERT_FALSE(vkIsDirectory(folder.c_str()));
    for (int call = 0; call < 2; ++call) {
        test_support::main_log_tail log;
        EXPECT_EQ(taken(controller().MakeTempPath("b.deb")), folder + "b.deb");
        EXPECT_TRUE(vkIsDirectory(folder.c_str()));
        EXPECT_EQ(log.contains("temp directory was blown away, recreating it. PRCL-305"), call == 0);
    }
    EXPECT_TRUE(test_support::file_exists(folder + kRunFolderMarkName));
}

TEST_F(ControllerServices, AtTheEndThePerRunFolderGoesOnlyWhenEmpty)
{
    temp_dir parent;
    environment_override tmp({{"TMP", backslashed(parent.path())}});
    for (const bool leaveFile : {false, true}) {
        const std::string folder = controller().GetTempPath();
        if (leaveFile) {
            test_support::write_file(folder + "left.deb", "x");
        }
        VxTolvaAppController::DestroyInstance();
        EXPECT_EQ(vkIsDirectory(folder.c_str()), leaveFile) << folder;
        // A folder left behind keeps its mark, by which a later start knows it for an earlier run's.
        EXPECT_EQ(test_support::file_exists(folder + kRunFolderMarkName), leaveFile) << folder;
    }
}

// A numbered folder with the mark of a run that has ended: of the process no longer there, of an earlier
// process with this one's number (it started at another time), or a mark that names no run.
void mark_ended_run(const std::string &folder, const std::string &mark)
{
    zodu_filename::uri_filename(folder).mkdir_p(0755);
    test_support::write_file(folder + "\\" + kRunFolderMarkName, mark);
}

// A start deletes what earlier runs left in their own folders, unless the saved queue refers to it; the
// folders of runs still going, folders without a mark and folders not numbered are not touched.
TEST(RunFolders, AStartDeletesOnlyWhatEndedRunsLeftInTheirOwnFolders)
{
    temp_dir tmp;
    const std::string parent = backslashed(tmp.path()) + "\\";
    const std::string own = std::to_string(GetCurrentProcessId());
    mark_ended_run(parent + "1", "4294967292 1\n");
    test_support::write_file(parent + "1\\left.deb", "left");
    test_support::write_file(parent + "1\\Resumed.deb", "kept for the saved queue");
    zodu_filename::uri_filename(parent + "1\\sub").mkdir_p(0755);
    mark_ended_run(parent + "2", own + " 1\n");
    test_support::write_file(parent + "2\\left.deb", "left");
    mark_ended_run(parent + "3", "not a mark");
    test_support::write_file(parent + "3\\left.deb", "left");
    // A run going on: this process, its mark written as a run writes it.
    zodu_filename::uri_filename(parent + "4").mkdir_p(0755);
    ASSERT_TRUE(vkMarkRunFolder((parent + "4\\").c_str()));
    test_support::write_file(parent + "4\\running.deb", "running");
    // Another program's numbered folder, and a folder of a name that is no number.
    zodu_filename::uri_filename(parent + "5").mkdir_p(0755);
    test_support::write_file(parent + "5\\theirs.tmp", "theirs");
    mark_ended_run(parent + "6a", "4294967292 1\n");
    test_support::write_file(parent + "6a\\left.deb", "left");

    EXPECT_EQ(vkSweepRunFolders(parent.c_str(), {parent + "1\\resumed.DEB"}), 3);
    EXPECT_FALSE(test_support::file_exists(parent + "1\\left.deb"));
    EXPECT_TRUE(test_support::file_exists(parent + "1\\Resumed.deb"));
    EXPECT_TRUE(vkIsDirectory((parent + "1\\sub").c_str()));
    EXPECT_TRUE(test_support::file_exists(parent + "1\\" + kRunFolderMarkName));
    EXPECT_FALSE(test_support::file_exists(parent + "2"));
    EXPECT_FALSE(test_support::file_exists(parent + "3"));
    EXPECT_TRUE(test_support::file_exists(parent + "4\\running.deb"));
    EXPECT_TRUE(test_support::file_exists(parent + "5\\theirs.tmp"));
    EXPECT_TRUE(test_support::file_exists(parent + "6a\\left.deb"));

    // Once the saved item is gone its file goes too, and the folder with it when nothing else is there.
    test_support::remove_tree(parent + "1\\sub");
    EXPECT_EQ(vkSweepRunFolders(parent.c_str(), {}), 1);
    EXPECT_FALSE(test_support::file_exists(parent + "1"));
    EXPECT_TRUE(test_support::file_exists(parent + "4\\running.deb"));
}

TEST_F(ControllerServices, TheProgramsPathsComeFromItsModule)
{
    const std::string path = taken(controller().GetModulePath());
    const std::size_t slash = path.rfind('\\');
    ASSERT_NE(slash, std::string::npos) << path;
    EXPECT_EQ(path.substr(slash + 1), "app_shell_test_controller_services.exe");
    EXPECT_EQ(taken(controller().GetModuleDirectory()), path.substr(0, slash + 1));
    EXPECT_EQ(taken(controller().GetProgramFileName()), "app_shell_test_controller_services.exe");
    controller().StoreModulePath();
    EXPECT_EQ(taken(controller().GetProgramFileName()), "app_shell_test_controller_services.exe");
}

TEST_F(ControllerServices, TheRegisteredProgramFolderIsReadFromTheMachineKey)
{
    const wchar_t *key = L"SOFTWARE\\Vorlex\\Vorlex Parcelry";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(controller().GetAppRegistryPath(), nullptr);
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(taken(controller().GetAppRegistryPath()), "");
    const std::wstring value = L"C:\\Program Files\\Vorlex\\Şirket";
    RegSetValueExW(opened, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    EXPECT_EQ(taken(controller().GetAppRegistryPath()), "C:\\Program Files\\Vorlex\\Şirket");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
}

// The watchdog's clock: the limit has passed from the second reading on.
DWORD late_clock()
{
    static DWORD readings = 0;
    return readings++ == 0 ? 1000 : 1000 + kVxTolvaWatchdogLimitMs;
}

TEST_F(ControllerServices, WatchdogChild)
{
    if (!test_support::in_child_test()) {
        GTEST_SKIP() << "run by WhenTheWatchdogFiresTheRunEndsWithItsOwnCode";
    }
    VxTolvaAppController::SetWatchdogClockForTesting(late_clock);
    controller().StartupWatchdog();
    Sleep(30000);
}

// A run that did not answer in time does not read as "no updates" (0): it ends with 1460 and says so.
TEST_F(ControllerServices, WhenTheWatchdogFiresTheRunEndsWithItsOwnCode)
{
    test_support::main_log_tail log;
    const test_support::process_result r = test_support::run_self("ControllerServices.WatchdogChild");
    EXPECT_EQ(r.exit_code, 1460) << r.output;
    EXPECT_TRUE(log.contains("Command timed out! Killing process."));
    EXPECT_TRUE(log.contains("the run ends with exit code 1460"));
}

// Only "Vorlex\Parcelry\" of the user's temporary folder goes, with what it holds.
TEST(ProgramStartup, TheStaleTemporaryFolderOfEarlierRunsIsDeleted)
{
    test_support::reset_program_state();
    temp_dir tmp;
    const std::string stale = backslashed(tmp.path()) + "\\Vorlex\\Parcelry";
    zodu_filename::uri_filename(stale + "\\old").mkdir_p(0755);
    test_support::write_file(stale + "\\old\\left.deb", "x");
    zodu_filename::uri_filename(backslashed(tmp.path()) + "\\Vorlex\\Other").mkdir_p(0755);
    const std::string folder = backslashed(tmp.path()) + "\\";
    const test_support::program_result r = test_support::run_program("-version", {{"TMP", folder}, {"TEMP", folder}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(test_support::file_exists(stale));
    EXPECT_TRUE(vkIsDirectory((backslashed(tmp.path()) + "\\Vorlex\\Other").c_str()));
    test_support::reset_program_state();
}

} // namespace
