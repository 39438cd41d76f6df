// A package whose postinst fails, in the real test build of the program against a repository served by
// nginx on loopback: a fresh install, an upgrade and one inside "-updateAll". The package carries every
// Windows addition (a running service, registry values, a Run value, a PATH folder, a Start-menu shortcut in a
// folder of its own, a desktop shortcut) and a configuration file. A fresh install is removed by the next
// run, and nothing of it is left; an upgrade is rolled back at once to the version installed before, with
// every addition of it; the other packages install and stay.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/shell_links.h"
#include "tests/support/byte_strings.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::file_exists;
using test_support::program_result;
using test_support::run_program;

const char kPayload[] = "C:\\parcelry-failed-test";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QR Broken";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kOwnKey[] = L"Software\\ParcelryFailedTest";
const wchar_t kEnvironmentKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kBinFolder[] = L"C:\\parcelry-failed-test\\bin";
const char kService[] = "ParcelryFailedTestService";

bool key_exists(const std::wstring &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool value_exists(const wchar_t *path, const wchar_t *name)
{
    return RegGetValueW(HKEY_LOCAL_MACHINE, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring system_path()
{
    wchar_t value[32768] = {};
    DWORD size = sizeof(value);
    RegGetValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                 nullptr, value, &size);
    return value;
}

bool path_holds_bin()
{
    return (L";" + system_path() + L";").find(std::wstring(L";") + kBinFolder + L";") != std::wstring::npos;
}

bool service_exists()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceA(manager, kService, SERVICE_QUERY_STATUS) : nullptr;
    const bool exists = service != nullptr;
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    return exists;
}

std::string shortcut(const char *name, bool desktop)
{
    char path[4096] = {};
    EXPECT_TRUE(desktop ? vkGetDesktopShortcutPath(name, path, sizeof(path))
                        : vkGetStartMenuShortcutPath(name, path, sizeof(path)));
    return path;
}

std::string folder_of(const std::string &path)
{
    return path.substr(0, path.find_last_of('\\'));
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class FailedConfigureProgram : public ::testing::Test
{
  protected:
    FailedConfigureProgram() { clear(); }
    ~FailedConfigureProgram() override { clear(); }

    // What a failing run of the test may leave in the prefix goes: the service, the shortcuts.
    void clear()
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager != nullptr ? OpenServiceA(manager, kService, SERVICE_STOP | DELETE) : nullptr;
        if (service != nullptr) {
            SERVICE_STATUS status = {};
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            DeleteService(service);
            CloseServiceHandle(service);
        }
        if (manager != nullptr) {
            CloseServiceHandle(manager);
        }
        const std::string menu = shortcut("Parcelry Failed Test\\QR Broken", false);
        DeleteFileA(menu.c_str());
        RemoveDirectoryA(folder_of(menu).c_str());
        DeleteFileA(shortcut("Parcelry Failed Test Broken", true).c_str());
        test_support::reset_program_state();
        test_support::remove_tree(kPayload);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kOwnKey);
        for (const wchar_t *name : {L"qr-next", L"qr-a-other"}) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                           (std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name).c_str());
        }
    }

    // Two repositories: the second one's files are sent at 96 KiB a second.
    void publish_sources()
    {
        ASSERT_TRUE(f_vendor.serving());
        f_vendor.write("parcelry/sources/remote-sources.list", "zodu " + f_vendor.url("/repos/main") + " stable\n");
        f_vendor.write("repos/main/stable/repo.list",
                       "zodu " + f_vendor.url("/repos/fc") + " stable\nzodu " + f_vendor.url("/slow/fc") + " stable\n");
    }
    std::string repository() const { return f_vendor.folder("repos/fc/stable"); }
    std::string slow_repository() const { return f_vendor.folder("slow/fc/stable"); }

    // The package with every addition and a configuration file; its postinst ends with exit_code.
    void broken_deb(const std::string &version, int exit_code)
    {
        const char *build = std::getenv("PARCELRY_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string program =
            test_support::read_file(std::string("Z:") + build + "/tests/tiny_service_fixture.exe");
        test_support::deb_contents contents;
        contents.control = test_support::control_text(
            "qr-broken", version,
            std::string("X-Human-Readable-Name: QR Broken\n"
                        "X-StartMenu-Item: bin/broken.exe\n"
                        "X-StartMenu-Name: Parcelry Failed Test/QR Broken\n"
                        "X-DesktopShortcut-Item: bin/broken.exe\n"
                        "X-DesktopShortcut-Name: Parcelry Failed Test Broken\n"
                        "X-Service-Item: bin/brokensvc.exe\n"
                        "X-Service-Name: ") +
                kService +
                "\nX-Registry-Key-0: Software/Microsoft/Windows/CurrentVersion/Run/ParcelryFailedTest\n"
                "X-Registry-Item-0: bin/broken.exe\n"
                "X-Registry-Key-1: Software/ParcelryFailedTest/Edition\n"
                "X-Registry-Item-1: community\n"
                "X-SystemPath-Item-0: bin/broken.exe\n");
        contents.data_files = {{"parcelry-failed-test/bin/broken.exe", program},
                               {"parcelry-failed-test/bin/brokensvc.exe", program},
                               {"parcelry-failed-test/etc/broken.conf", "setting=" + version + "\n"},
                               {"parcelry-failed-test/doc/readme.txt", version}};
        contents.control_files = {{"conffiles", "/parcelry-failed-test/etc/broken.conf\n"},
                                  {"postinst.bat", "@exit /b " + std::to_string(exit_code) + "\r\n"}};
        test_support::build_deb(repository(), "qr-broken_" + version + "_all.deb", contents);
    }
    void plain_deb(const std::string &name, const std::string &version)
    {
        test_support::build_plain_deb(repository(), name, version, "parcelry-failed-test");
    }
    // A package in the slow repository whose file takes about three seconds to arrive.
    void slow_deb(const std::string &name, const std::string &version)
    {
        const std::string bytes = test_support::random_bytes(300 * 1024, 4711);
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, version);
        contents.data_files = {{"parcelry-failed-test/" + name + ".txt", version},
                               {"parcelry-failed-test/" + name + ".bin", bytes}};
        test_support::build_deb(slow_repository(), name + "_" + version + "_all.deb", contents);
        test_support::index_repository(slow_repository());
    }
    // The repository's index made anew from the package files it holds (an older version's file removed).
    void index_repository(const std::vector<std::string> &dropped = {})
    {
        test_support::index_repository(repository(), dropped);
    }

    // The additions were written: the fault is in the configuration only.
    void expect_additions_made(const program_result &run)
    {
        EXPECT_TRUE(file_exists(std::string(kPayload) + "\\etc\\broken.conf")) << run.output;
        EXPECT_TRUE(service_exists()) << run.output;
        EXPECT_TRUE(value_exists(kRunKey, L"ParcelryFailedTest")) << run.output;
        EXPECT_TRUE(path_holds_bin()) << run.output;
        EXPECT_TRUE(file_exists(shortcut("Parcelry Failed Test\\QR Broken", false))) << run.output;
    }

    // With configuration_kept, the configuration file a removal keeps (and its folder) stay.
    void expect_nothing_left(const std::string &context, bool configuration_kept = false)
    {
        SCOPED_TRACE(context);
        for (const char *file : {"\\bin\\broken.exe", "\\bin\\brokensvc.exe", "\\etc\\broken.conf",
                                 "\\etc\\broken.conf.zodu-new", "\\doc\\readme.txt", "\\bin", "\\etc", "\\doc"}) {
            const std::string name = file;
            if (!configuration_kept || (name != "\\etc\\broken.conf" && name != "\\etc")) {
                EXPECT_FALSE(file_exists(std::string(kPayload) + file)) << file;
            }
        }
        EXPECT_FALSE(service_exists());
        EXPECT_FALSE(value_exists(kRunKey, L"ParcelryFailedTest"));
        EXPECT_FALSE(key_exists(kOwnKey));
        EXPECT_FALSE(key_exists(kUninstallKey));
        EXPECT_FALSE(path_holds_bin()) << std::string(system_path().begin(), system_path().end());
        const std::string menu = shortcut("Parcelry Failed Test\\QR Broken", false);
        EXPECT_FALSE(file_exists(menu));
        EXPECT_FALSE(file_exists(folder_of(menu))) << "the emptied Start-menu folder";
        EXPECT_FALSE(file_exists(shortcut("Parcelry Failed Test Broken", true)));
        EXPECT_FALSE(file_exists(test_support::program_cache_folder() + "\\qr-broken"));
    }

    // The installed version 1.0, whole, with its additions.
    void expect_version_one(const program_result &run)
    {
        expect_additions_made(run);
        EXPECT_EQ(test_support::read_file(std::string(kPayload) + "\\doc\\readme.txt"), "1.0") << run.output;
        EXPECT_EQ(test_support::read_file(std::string(kPayload) + "\\etc\\broken.conf"), "setting=1.0\n");
        EXPECT_FALSE(file_exists(std::string(kPayload) + "\\etc\\broken.conf.zodu-new"));
        EXPECT_TRUE(key_exists(kUninstallKey)) << run.output;
        EXPECT_TRUE(key_exists(kOwnKey)) << run.output;
        // Listed with the update still to be had.
        const program_result listed = run_program("-listUpdates");
        const std::size_t record = listed.output.find("\"package\" : \"qr-broken\",");
        ASSERT_NE(record, std::string::npos) << listed.output;
        EXPECT_TRUE(
            contains(listed.output.substr(record, listed.output.find('}', record) - record), "\"version\" : \"1.0\""))
            << listed.output;
    }
    // A removal of the version kept takes everything but its configuration file.
    void expect_removal_leaves_only_the_configuration(const std::string &context)
    {
        const program_result removed = run_program("-remove qr-broken");
        EXPECT_EQ(removed.exit_code, 0) << removed.output;
        // The next start drops the entry of what is left.
        const program_result next = run_program("-listInstalled");
        EXPECT_EQ(next.exit_code, 0) << next.output;
        expect_nothing_left(context + "\n" + removed.output, true);
        EXPECT_EQ(test_support::read_file(std::string(kPayload) + "\\etc\\broken.conf"), "setting=1.0\n");
    }

    test_support::vendor_tree f_vendor;
};

// A fresh install whose postinst fails: the next run removes the package with its files, its configuration
// file and its additions; the next install succeeds, and the removal finds nothing.
TEST_F(FailedConfigureProgram, AFailedInstallLeavesNothingOfThePackage)
{
    publish_sources();
    broken_deb("1.0", 9);
    plain_deb("qr-next", "1.0");
    index_repository();
    const program_result failed = run_program("-install qr-broken");
    EXPECT_EQ(failed.exit_code, 31) << failed.output;
    expect_additions_made(failed);
    const program_result next = run_program("-install qr-next");
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_TRUE(file_exists(std::string(kPayload) + "\\qr-next.txt")) << next.output;
    const program_result removed = run_program("-remove qr-broken");
    EXPECT_EQ(removed.exit_code, 25) << removed.output;
    expect_nothing_left("fresh install\n" + next.output);
    EXPECT_TRUE(file_exists(std::string(kPayload) + "\\qr-next.txt"));
}

// An upgrade whose postinst fails goes back to the version installed before: its files, its configuration
// file, its additions; a removal then takes it as any removal does.
TEST_F(FailedConfigureProgram, AFailedUpgradeKeepsTheInstalledVersionWithItsAdditions)
{
    publish_sources();
    broken_deb("1.0", 0);
    plain_deb("qr-next", "1.0");
    index_repository();
    const program_result good = run_program("-install qr-broken qr-next");
    ASSERT_EQ(good.exit_code, 0) << good.output;
    broken_deb("2.0", 9);
    index_repository({"qr-broken_1.0_all.deb"});
    const program_result upgrade = run_program("-update qr-broken");
    EXPECT_EQ(upgrade.exit_code, 31) << upgrade.output;
    expect_version_one(upgrade);
    expect_removal_leaves_only_the_configuration("upgrade");
    EXPECT_TRUE(file_exists(std::string(kPayload) + "\\qr-next.txt"));
}

// Inside one "-updateAll": the other package (whose file arrives slowly) is upgraded, the broken one goes
// back to its installed version, and the run ends with the failure's code.
TEST_F(FailedConfigureProgram, AFailedUpgradeInsideUpdateAllKeepsTheInstalledVersion)
{
    publish_sources();
    broken_deb("1.0", 0);
    index_repository();
    slow_deb("qr-a-other", "1.0");
    const program_result installed = run_program("-install qr-broken qr-a-other");
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
    broken_deb("2.0", 9);
    index_repository({"qr-broken_1.0_all.deb"});
    DeleteFileA((slow_repository() + "\\qr-a-other_1.0_all.deb").c_str());
    slow_deb("qr-a-other", "2.0");
    const program_result all = run_program("-updateAll");
    EXPECT_EQ(all.exit_code, 31) << all.output;
    EXPECT_EQ(test_support::read_file(std::string(kPayload) + "\\qr-a-other.txt"), "2.0") << all.output;
    expect_version_one(all);
    expect_removal_leaves_only_the_configuration("update all");
}

} // namespace
