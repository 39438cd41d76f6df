// The installer thread end to end over the manager's real database: packages built with dpkg-deb are
// installed, upgraded and removed through posted requests, and the replies, the database and the
// system (files, shortcuts, a real service, registry values, the uninstall entry, the system PATH) are
// checked after each step, with other programs' entries beside ours.
#include "app/engine/vx_tolva_installer.h"

#include <windows.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/native_services.h"
#include "app/core/shell_links.h"
#include "app/engine/installer_codes.h"
#include "app/engine/installer_system.h"
#include "app/engine/vx_tolva_manager.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/installed_package.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

using test_support::file_exists;
using test_support::read_file;
using test_support::temp_dir;

// The tests use this path in two forms: whole for files on disk, and as kRoot + 3, which skips
// "C:/" and leaves "ParcelryInstallerTest" for paths inside an archive. Changing the drive prefix
// to another length would break the second form.
const char kRoot[] = "C:/ParcelryInstallerTest";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The entry holds a letter outside ASCII, so a PATH rewrite that loses characters shows up as a
// count of 0 for this entry.
const wchar_t kTheirPathEntry[] = L"C:\\Şirket\\bin";
// Several tests install a service of this name, so each of them waits until it is gone; a leftover
// would be met by the next one.
const char kServiceName[] = "ParcelryInstallerTestService";

// PARCELRY_BUILD_DIR must be set, because its value goes straight into the string. The "Z:" in
// front turns a host path into one that Windows calls accept.
std::string build_file(const std::string &name)
{
    return std::string("Z:") + std::getenv("PARCELRY_BUILD_DIR") + "/tests/" + name;
}

// A string value below HKLM, or none.
std::optional<std::wstring> hklm_value(const std::wstring &key, const wchar_t *name)
{
    // A missing key and a missing value give the same empty result, so a check that a value is
    // absent also passes once the whole key is gone.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text;
    const LONG status = vxReadRegistryText(opened, name, text);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS ? std::optional<std::wstring>(text) : std::nullopt;
}

bool hklm_key_exists(const std::wstring &key)
{
    HKEY opened = nullptr;
    const bool exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (exists) {
        RegCloseKey(opened);
    }
    return exists;
}

// Creates the key when it is missing. A failed ASSERT_EQ returns from this helper and marks the
// test as failed, but the caller goes on with its next line.
void set_hklm_value(const std::wstring &key, const wchar_t *name, const std::wstring &text, DWORD kind = REG_SZ)
{
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
        ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: a text of 2 characters is written as
    // 3 * 2 = 6 bytes.
    RegSetValueExW(opened, name, 0, kind, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

std::wstring system_path()
{
    return hklm_value(kVxSystemEnvironmentKey, L"Path").value_or(L"");
}

// How often folder is an entry of the system PATH.
int path_entries(const std::wstring &folder)
{
    // Semicolons around the list let its first and last entries match like the others. After a hit
    // the search resumes on the last character of the folder, before the closing semicolon, so
    // neighbours that share a separator both count: in ";C:\a;C:\a;" the hits are at 0 and 5, and
    // the count is 2.
    const std::wstring list = L";" + system_path() + L";";
    int count = 0;
    for (std::size_t at = 0; (at = list.find(L";" + folder + L";", at)) != std::wstring::npos; at += folder.size()) {
        ++count;
    }
    return count;
}

// Names here use a backslash between folder and shortcut, while the package fields use '/': the
// field text "Parcelry Test/Acme Tool" is looked up as "Parcelry Test\Acme Tool".
std::string shortcut(const char *name, bool desktop)
{
    char path[4096] = {};
    EXPECT_TRUE(desktop ? vkGetDesktopShortcutPath(name, path, sizeof(path))
                        : vkGetStartMenuShortcutPath(name, path, sizeof(path)));
    return path;
}

const char *reply_name(WPARAM code)
{
    static const std::map<WPARAM, const char *> names = {{kVxTolvaInstaller_ValidateStarted, "ValidateStarted"},
                                                         {kVxTolvaInstaller_ValidateDone, "ValidateDone"},
                                                         {kVxTolvaInstaller_MorePackagesNeeded, "MorePackagesNeeded"},
                                                         {kVxTolvaInstaller_PreconfigureStarted, "PreconfigureStarted"},
                                                         {kVxTolvaInstaller_PreconfigureDone, "PreconfigureDone"},
                                                         {kVxTolvaInstaller_Error, "Error"},
                                                         {kVxTolvaInstaller_RemoveBlocked, "RemoveBlocked"},
                                                         {kVxTolvaInstaller_UnpackStarted, "UnpackStarted"},
                                                         {kVxTolvaInstaller_UnpackDone, "UnpackDone"},
                                                         {kVxTolvaInstaller_ConfigureStarted, "ConfigureStarted"},
                                                         {kVxTolvaInstaller_ConfigureDone, "ConfigureDone"},
                                                         {kVxTolvaInstaller_Installed, "Installed"},
                                                         {kVxTolvaInstaller_RemoveStarted, "RemoveStarted"},
                                                         {kVxTolvaInstaller_RemoveDone, "RemoveDone"},
                                                         {kVxTolvaInstaller_RestartApp, "RestartApp"}};
    const auto found = names.find(code);
    // An unknown code becomes "?", so an unexpected reply makes the comparison of the reply list
    // fail instead of being dropped.
    return found != names.end() ? found->second : "?";
}

// One reply as text ("UnpackDone 0", "Error 13 name", "MorePackagesNeeded a,b"); its record is freed.
std::string take_reply(WPARAM code, LPARAM record, bool &last)
{
    std::string text = reply_name(code);
    // The range test relies on the numeric order of the codes: whatever lies between UnpackStarted
    // and RemoveDone is read as a pointer to an InstallReply. A new code with another kind of
    // record must not be numbered into this range.
    if (code >= kVxTolvaInstaller_UnpackStarted && code <= kVxTolvaInstaller_RemoveDone) {
        InstallReply *reply = reinterpret_cast<InstallReply *>(record);
        text += " " + std::to_string(reply->result);
        if (reply->text != nullptr) {
            text += std::string(" (") + reply->text + ")";
        }
        // Installed and RemoveDone end a package whatever their result, as in "RemoveDone 7".
        // UnpackDone and ConfigureDone end it when they fail, because on success the next step
        // follows. The result has to be read before the record is released.
        last =
            code == kVxTolvaInstaller_Installed || code == kVxTolvaInstaller_RemoveDone ||
            ((code == kVxTolvaInstaller_UnpackDone || code == kVxTolvaInstaller_ConfigureDone) && reply->result != 0);
        VxTolvaInstaller::ReleaseReply(reply);
    } else if (code == kVxTolvaInstaller_Error) {
        InstallerError *error = reinterpret_cast<InstallerError *>(record);
        text += " " + std::to_string(error->code) + (error->text != nullptr ? std::string(" ") + error->text : "");
        VxTolvaInstaller::FreeErrorRecord(error);
        last = true;
    } else if (code == kVxTolvaInstaller_MorePackagesNeeded) {
        // The receiver owns both the list and its strings: each name is freed after it is copied,
        // then the list itself.
        VkDynaArray<char *> *names = reinterpret_cast<VkDynaArray<char *> *>(record);
        for (int i = 0; i < names->GetCount(); ++i) {
            text += (i == 0 ? " " : ",") + std::string((*names)[i]);
            vkFree((*names)[i]);
        }
        delete names;
        last = true;
    } else if (code == kVxTolvaInstaller_RemoveBlocked) {
        text += std::string(" ") + reinterpret_cast<char *>(record);
        vkFree(reinterpret_cast<char *>(record));
        last = true;
    } else {
        // The remaining codes carry a plain number instead of a pointer, so nothing is freed.
        // "ValidateDone 19" ends the transaction, while "ValidateDone 0" is followed by further
        // replies.
        text += " " + std::to_string(static_cast<long long>(record));
        last = (code == kVxTolvaInstaller_ValidateDone || code == kVxTolvaInstaller_PreconfigureDone) && record != 0;
    }
    return text;
}

// The manager started over a cache folder of the test's own (the prefix's is set aside), a client
// window for the installer's replies, and the system entries of another program beside ours.
class Installer : public test_support::manager_test
{
  protected:
    void SetUp() override
    {
        f_manager = start();
        ASSERT_NE(f_manager, nullptr);
        ASSERT_NE(f_manager->GetDatabase(), nullptr);
        ASSERT_TRUE(f_manager->HasLock());
        ASSERT_NE(VxTolvaInstaller::GetInstance(), nullptr);
        VxTolvaInstaller::SetClientWindow(f_client.get());
        // The PATH is saved before the other program's entry is put in front of it; in the
        // opposite order TearDown would restore a PATH that still holds the entry.
        f_path = system_path();
        set_hklm_value(kRunKey, L"ParcelryTestOtherProgram", L"C:\\Other\\other.exe");
        set_hklm_value(kVxSystemEnvironmentKey, L"Path", std::wstring(kTheirPathEntry) + L";" + f_path, REG_EXPAND_SZ);
    }
    void TearDown() override
    {
        // Replies are cut off first, since f_client and its window are destroyed after TearDown.
        VxTolvaInstaller::SetClientWindow(nullptr);
        set_hklm_value(kVxSystemEnvironmentKey, L"Path", f_path, REG_EXPAND_SZ);
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
            RegDeleteValueW(run, L"ParcelryTestOtherProgram");
            RegCloseKey(run);
        }
        test_support::remove_tree(kRoot);
    }

    package_database &database() { return *f_manager->GetDatabase(); }
    std::string admin() { return database().database_directory().to_text(false); }
    // Reads the state from the database folder on disk, so a test sees what was saved. A package
    // without a record gives an empty string.
    std::string status(const std::string &name) { return test_support::saved_field(admin(), name, "X-Status"); }
    std::string installed(const std::string &relative) { return std::string(kRoot) + "/" + relative; }

    // Makes the package table list the packages (none installed), as the collection would.
    void list_packages(const std::vector<std::string> &names)
    {
        // The new table replaces the old one as a whole, so a test has to name its packages in one
        // call. The zeroed row leaves installed at 0, and a package missing from the table is
        // answered with "Error 13".
        VxPackageTable *table = VxTolvaManager::CreatePackageTable();
        ASSERT_NE(table, nullptr);
        for (const std::string &name : names) {
            PackageInfoRecord row = {};
            row.package = vkDuplicateString(name.c_str());
            *table << row;
        }
        f_manager->ReplacePackageTable(table);
    }

    // Builds NAME_VERSION.deb with its data below the test root.
    std::string deb(const std::string &name, const std::string &version, const std::string &extra,
                    const std::vector<std::pair<std::string, std::string>> &files,
                    const std::vector<std::pair<std::string, std::string>> &control_files = {})
    {
        // File paths are given relative to the test root: "acme/doc/readme.txt" is stored as
        // "ParcelryInstallerTest/acme/doc/readme.txt" and lands below C:/ParcelryInstallerTest.
        // The version is part of the archive's name, so several versions of a package can lie side
        // by side in f_debs.
        test_support::deb_contents contents;
        contents.control = test_support::control_text(name, version, extra);
        for (const auto &[path, bytes] : files) {
            contents.data_files.emplace_back(std::string(kRoot + 3) + "/" + path, bytes);
        }
        contents.control_files = control_files;
        return test_support::build_deb(f_debs.path(), name + "_" + version + ".deb", contents);
    }

    // One transaction as the controller runs it: clean-up, reset, one request, start; the replies until
    // the last one of the transaction.
    std::vector<std::string> run(bool install, const std::string &name, const std::string &path = "")
    {
        // The installer gets raw pointers and works on its own thread, so the strings are kept
        // until the fixture ends. A deque does not move its elements on push_back; in a vector,
        // growth could leave an earlier c_str() pointing at freed memory.
        f_texts.push_back(name);
        const char *packageName = f_texts.back().c_str();
        f_texts.push_back(path);
        // A removal has no package file and passes null instead of an empty text.
        const char *packagePath = path.empty() ? nullptr : f_texts.back().c_str();
        VxTolvaInstaller::Cleanup();
        VxTolvaInstaller::Reset();
        // True here does not mean that the package was accepted: one the table does not list also
        // returns true, and its refusal arrives as an "Error 13" reply.
        EXPECT_TRUE(VxTolvaInstaller::AddPackage(install, packageName, packagePath, this));
        VxTolvaInstaller::StartInstall();
        return collect();
    }
    // One transaction of several packages, as the controller gives a package with those it brings along:
    // (name, package file) each; the replies until the last one of the transaction.
    std::vector<std::string> run_set(const std::vector<std::pair<std::string, std::string>> &packages)
    {
        VxTolvaInstaller::Cleanup();
        VxTolvaInstaller::Reset();
        // The count tells collect how many Installed replies to wait for; with its default of 1 it
        // would stop shortly after the first package.
        int installs = 0;
        for (const auto &[name, path] : packages) {
            f_texts.push_back(name);
            const char *packageName = f_texts.back().c_str();
            f_texts.push_back(path);
            EXPECT_TRUE(VxTolvaInstaller::AddPackage(true, packageName, f_texts.back().c_str(), this));
            ++installs;
        }
        VxTolvaInstaller::StartInstall();
        return collect(installs);
    }
    // The replies until the last one of the transaction: that of a failure, or the Installed or RemoveDone
    // reply of the last of its packages.
    std::vector<std::string> collect(int packages = 1)
    {
        std::vector<std::string> replies;
        bool last = false;
        MSG message;
        // The 120 seconds cover the transaction as a whole and are not renewed by each reply.
        ULONGLONG deadline = GetTickCount64() + 120000;
        while (f_client.next_message(kVxTolvaMessage_InstallerReply, deadline, message)) {
            replies.push_back(take_reply(message.wParam, message.lParam, last));
            // A failure ends the wait at once, whatever the number of packages. A finished package
            // lowers the count first: with two installs the first Installed leaves 1 and the loop
            // goes on, the second leaves 0 and the wait is cut short.
            const bool finished =
                replies.back().rfind("Installed ", 0) == 0 || replies.back().rfind("RemoveDone ", 0) == 0;
            if (last && (!finished || --packages <= 0)) {
                // The loop keeps reading for up to 300 ms, so a late RestartApp or a repeated
                // reply lands in the list and is noticed by the exact comparison. The minimum
                // keeps the deadline from moving later when another final reply arrives.
                deadline = std::min<ULONGLONG>(deadline, GetTickCount64() + 300); // a restart request may follow
            }
            last = false;
        }
        return replies;
    }

    VxTolvaManager *f_manager = nullptr;
    std::wstring f_path;
    test_support::window_fixture f_client;
    temp_dir f_debs;
    std::deque<std::string> f_texts;
};

// Compared as a whole list, so an extra reply, a missing one or a changed order fails the test,
// not just a wrong result.
const std::vector<std::string> kInstalledReplies = {"ValidateStarted 0",  "ValidateDone 0",  "PreconfigureStarted 0",
                                                    "PreconfigureDone 0", "UnpackStarted 0", "UnpackDone 0",
                                                    "ConfigureStarted 0", "ConfigureDone 0", "Installed 0"};

// The package with every addition: install, upgrade (its service takes 1.5 s to stop), remove.
TEST_F(Installer, InstallUpgradeAndRemoveWithEveryAddition)
{
    const std::string program = read_file(build_file("tiny_service_fixture.exe"));
    // Item paths are relative to the package's top folder, here acme. The last part of a registry
    // key field is the value's name, the rest is the key. An item that names a packaged file is
    // stored as its full path with backslashes, while other text such as "community" is stored
    // unchanged.
    const std::string fields = std::string("X-StartMenu-Item: bin/acmetool.exe\n"
                                           "X-StartMenu-Name: Parcelry Test/Acme Tool\n"
                                           "X-StartMenu-WorkingDir: bin/acmetool.exe\n"
                                           "X-DesktopShortcut-Item: bin/acmetool.exe\n"
                                           "X-DesktopShortcut-Name: Parcelry Acme Tool\n"
                                           "X-Service-Item: bin/acmesvc.exe\n"
                                           "X-Service-Name: ") +
                               kServiceName +
                               "\nX-Service-Args: 1500\n"
                               "X-Registry-Key-0: Software/Microsoft/Windows/CurrentVersion/Run/ParcelryAcmeTool\n"
                               "X-Registry-Item-0: bin/acmetool.exe\n"
                               "X-Registry-Key-1: Software/ParcelryInstallerTest/Acme/Edition\n"
                               "X-Registry-Item-1: community\n"
                               "X-SystemPath-Item-0: bin/acmetool.exe\n"
                               "X-Human-Readable-Name: Parcelry Acme Tool\n"
                               "Installed-Size: 2048\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"acme/bin/acmetool.exe", program}, {"acme/bin/acmesvc.exe", program}, {"acme/doc/readme.txt", "1.0"}};
    list_packages({"acmetool"});
    const std::string first = deb("acmetool", "1.0", fields, files);
    EXPECT_EQ(run(true, "acmetool", first), kInstalledReplies);
    EXPECT_EQ(status("acmetool"), "Installed");
    EXPECT_FALSE(file_exists(admin() + "/acmetool/data.tar"));
    const std::wstring exe = L"C:\\ParcelryInstallerTest\\acme\\bin\\acmetool.exe";
    EXPECT_EQ(hklm_value(kRunKey, L"ParcelryAcmeTool"), exe);
    EXPECT_EQ(hklm_value(L"Software\\ParcelryInstallerTest\\Acme", L"Edition"), L"community");
    // The uninstall key is named after the human-readable name, not the package name.
    const std::wstring uninstall = std::wstring(kUninstallKey) + L"Parcelry Acme Tool";
    EXPECT_EQ(hklm_value(uninstall, L"DisplayName"), L"Parcelry Acme Tool");
    EXPECT_EQ(hklm_value(uninstall, L"DisplayVersion"), L"1.0");
    EXPECT_EQ(hklm_value(uninstall, L"Publisher"), L"Vorlex, Inc.");
    const std::string uninstallText = libutf8::wide_to_utf8(hklm_value(uninstall, L"UninstallString").value_or(L""));
    // The command must name the package, since that is what a removal takes; the quote before
    // -remove closes the program's path. The check after it wants backslashes throughout, so a '/'
    // anywhere in the text fails.
    EXPECT_NE(uninstallText.find("\" -remove acmetool"), std::string::npos) << uninstallText;
    EXPECT_EQ(uninstallText.find('/'), std::string::npos) << uninstallText;
    // The field names a file, but the PATH receives the folder that holds it.
    EXPECT_EQ(path_entries(L"C:\\ParcelryInstallerTest\\acme\\bin"), 1);
    EXPECT_TRUE(file_exists(shortcut("Parcelry Test\\Acme Tool", false)));
    EXPECT_TRUE(file_exists(shortcut("Parcelry Acme Tool", true)));
    EXPECT_EQ(vxServiceStatus(kServiceName), 0u);

    // The upgrade replaces the running service, which needs 1.5 s to stop; the PATH entry stays single.
    const std::string second = deb("acmetool", "2.0", fields, files);
    // An upgrade gives the same replies as a first install: taking the old version away is not
    // reported by RemoveStarted or RemoveDone.
    EXPECT_EQ(run(true, "acmetool", second), kInstalledReplies);
    EXPECT_EQ(hklm_value(uninstall, L"DisplayVersion"), L"2.0");
    EXPECT_EQ(path_entries(L"C:\\ParcelryInstallerTest\\acme\\bin"), 1);
    EXPECT_EQ(vxServiceStatus(kServiceName), 0u);

    EXPECT_EQ(run(false, "acmetool"), (std::vector<std::string>{"RemoveStarted 0", "RemoveDone 0"}));
    EXPECT_NE(status("acmetool"), "Installed");
    EXPECT_FALSE(file_exists(installed("acme/bin/acmetool.exe")));
    EXPECT_FALSE(file_exists(installed("acme")));
    EXPECT_FALSE(file_exists(shortcut("Parcelry Test\\Acme Tool", false)));
    EXPECT_FALSE(file_exists(shortcut("Parcelry Acme Tool", true)));
    // Windows drops a deleted service once it has stopped and the last handle to it is closed, so
    // its absence is waited for instead of being checked at once.
    EXPECT_TRUE(vxWaitServiceGone(kServiceName, 30000));
    EXPECT_FALSE(hklm_value(kRunKey, L"ParcelryAcmeTool"));
    EXPECT_FALSE(hklm_key_exists(L"Software\\ParcelryInstallerTest\\Acme"));
    // The installer's removal is checked down to the Acme key; the parent key is cleared here by
    // the test. RegDeleteKeyW refuses a key that still has subkeys, and its result is ignored.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\ParcelryInstallerTest");
    EXPECT_FALSE(hklm_key_exists(uninstall));
    EXPECT_EQ(path_entries(L"C:\\ParcelryInstallerTest\\acme\\bin"), 0);
    // Theirs is intact.
    EXPECT_EQ(hklm_value(kRunKey, L"ParcelryTestOtherProgram"), L"C:\\Other\\other.exe");
    EXPECT_EQ(path_entries(kTheirPathEntry), 1);
}

// An upgrade undoes what the version it replaces added and the new one no longer declares (a Run value,
// a PATH folder, a renamed shortcut, the service); what both declare, and another program's, stays.
TEST_F(Installer, UpgradeUndoesTheAdditionsTheNewVersionDropped)
{
    const std::string program = read_file(build_file("tiny_service_fixture.exe"));
    // These additions are declared by all three versions, so they have to survive both upgrades.
    // They share the package, and partly the field family, with additions that get dropped: the
    // PATH entry for bin stays while the one for tools goes.
    const std::string kept = "X-StartMenu-Item: bin/sysadd.exe\n"
                             "X-StartMenu-Name: Parcelry Test/Sysadd\n"
                             "X-Registry-Key-0: Software/ParcelryInstallerTest/Sysadd/Edition\n"
                             "X-Registry-Item-0: basic\n"
                             "X-SystemPath-Item-0: bin/sysadd.exe\n";
    const std::string older = kept +
                              "X-DesktopShortcut-Item: bin/sysadd.exe\n"
                              "X-DesktopShortcut-Name: Parcelry Sysadd\n"
                              "X-Registry-Key-1: Software/Microsoft/Windows/CurrentVersion/Run/ParcelrySysadd\n"
                              "X-Registry-Item-1: bin/sysadd.exe\n"
                              "X-SystemPath-Item-1: tools/sysadd-tool.exe\n"
                              "X-Service-Item: bin/sysaddsvc.exe\n"
                              "X-Service-Name: " +
                              std::string(kServiceName) + "\n";
    // The same item under a new shortcut name counts as a change: the old link has to disappear
    // and the new one has to appear.
    const std::string newer = kept + "X-DesktopShortcut-Item: bin/sysadd.exe\n"
                                     "X-DesktopShortcut-Name: Parcelry Sysadd Three\n";
    const std::vector<std::pair<std::string, std::string>> files = {{"sysadd/bin/sysadd.exe", program},
                                                                    {"sysadd/bin/sysaddsvc.exe", program},
                                                                    {"sysadd/tools/sysadd-tool.exe", "t"}};
    const std::wstring bin = L"C:\\ParcelryInstallerTest\\sysadd\\bin";
    const std::wstring tools = L"C:\\ParcelryInstallerTest\\sysadd\\tools";
    list_packages({"sysadd"});
    EXPECT_EQ(run(true, "sysadd", deb("sysadd", "1.0", older, files)), kInstalledReplies);
    // The second version declares exactly what the first did, so the checks after it show that an
    // upgrade as such removes nothing; the next one does so because fields are missing.
    EXPECT_EQ(run(true, "sysadd", deb("sysadd", "2.0", older, files)), kInstalledReplies);
    EXPECT_TRUE(hklm_value(kRunKey, L"ParcelrySysadd"));
    EXPECT_EQ(path_entries(tools), 1);
    EXPECT_TRUE(file_exists(shortcut("Parcelry Sysadd", true)));
    EXPECT_EQ(vxServiceStatus(kServiceName), 0u);

    // files[0] is the main program alone, so the service program and the tool leave the package
    // together with the fields that named them.
    EXPECT_EQ(run(true, "sysadd", deb("sysadd", "3.0", newer, {files[0]})), kInstalledReplies);
    EXPECT_EQ(status("sysadd"), "Installed");
    EXPECT_FALSE(hklm_value(kRunKey, L"ParcelrySysadd"));
    EXPECT_EQ(path_entries(tools), 0);
    EXPECT_FALSE(file_exists(shortcut("Parcelry Sysadd", true)));
    EXPECT_TRUE(vxWaitServiceGone(kServiceName, 30000));
    EXPECT_EQ(path_entries(bin), 1);
    EXPECT_EQ(hklm_value(L"Software\\ParcelryInstallerTest\\Sysadd", L"Edition"), L"basic");
    EXPECT_TRUE(file_exists(shortcut("Parcelry Sysadd Three", true)));
    EXPECT_TRUE(file_exists(shortcut("Parcelry Test\\Sysadd", false)));
    EXPECT_EQ(hklm_value(kRunKey, L"ParcelryTestOtherProgram"), L"C:\\Other\\other.exe");
    EXPECT_EQ(path_entries(kTheirPathEntry), 1);

    // The removal works from what version 3.0 declares, so the renamed shortcut and the remaining
    // PATH folder must go now, while the other program's entries are still there afterwards.
    EXPECT_EQ(run(false, "sysadd"), (std::vector<std::string>{"RemoveStarted 0", "RemoveDone 0"}));
    EXPECT_FALSE(file_exists(shortcut("Parcelry Sysadd Three", true)));
    EXPECT_FALSE(file_exists(shortcut("Parcelry Test\\Sysadd", false)));
    EXPECT_FALSE(hklm_key_exists(L"Software\\ParcelryInstallerTest\\Sysadd"));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\ParcelryInstallerTest");
    EXPECT_EQ(path_entries(bin), 0);
    EXPECT_EQ(hklm_value(kRunKey, L"ParcelryTestOtherProgram"), L"C:\\Other\\other.exe");
    EXPECT_EQ(path_entries(kTheirPathEntry), 1);
}

// Steps that fail answer their own results: each reply keeps the result of its step.
TEST_F(Installer, FailingStepsAnswerTheirOwnResults)
{
    // The name "unlisted" is left out on purpose, because a later step depends on it not being in
    // the table.
    list_packages({"scriptfive", "preinstfails", "needy", "needed"});
    // A failing postinst passes its own exit code through: exit 5 becomes "ConfigureDone 5". By
    // then the unpacking has succeeded, so the package stays behind as Half-Configured.
    const std::string five = deb("scriptfive", "1.0", "", {{"five/a.txt", "a"}}, {{"postinst.bat", "@exit /b 5\r\n"}});
    EXPECT_EQ(
        run(true, "scriptfive", five),
        (std::vector<std::string>{"ValidateStarted 0", "ValidateDone 0", "PreconfigureStarted 0", "PreconfigureDone 0",
                                  "UnpackStarted 0", "UnpackDone 0", "ConfigureStarted 0", "ConfigureDone 5"}));
    EXPECT_EQ(status("scriptfive"), "Half-Configured");

    const std::string refused =
        deb("preinstfails", "1.0", "", {{"refused/a.txt", "a"}}, {{"preinst.bat", "@exit /b 1\r\n"}});
    // A failing preinst is answered with the unpack step's code 21, not with the script's exit
    // code 1, and no file of the package reaches the disk.
    EXPECT_EQ(run(true, "preinstfails", refused),
              (std::vector<std::string>{"ValidateStarted 0", "ValidateDone 0", "PreconfigureStarted 0",
                                        "PreconfigureDone 0", "UnpackStarted 0", "UnpackDone 21"}));
    EXPECT_FALSE(file_exists(installed("refused/a.txt")));

    // A package the table does not list is refused before the library sees it.
    const std::string unlisted = deb("unlisted", "1.0", "", {{"unlisted/a.txt", "a"}});
    EXPECT_EQ(run(true, "unlisted", unlisted), (std::vector<std::string>{"Error 13"}));
    EXPECT_EQ(status("unlisted"), "");

    // A dependency from a repository: the controller is told both names, last row first; nothing installs.
    temp_dir repository;
    test_support::deb_contents needed;
    needed.control = test_support::control_text("needed", "1.0");
    needed.data_files = {{std::string(kRoot + 3) + "/needed/n.txt", "n"}};
    test_support::build_deb(repository.path(), "needed_1.0.deb", needed);
    // The index is saved and the folder registered before the request, so that the database can
    // find "needed" there although no package file was given for it.
    test_support::save_index_of(database(), repository.path());
    database().add_repository_folder(zodu_filename::uri_filename(repository.path()));
    const std::string needy = deb("needy", "1.0", "Depends: needed\n", {{"needy/a.txt", "a"}});
    EXPECT_EQ(run(true, "needy", needy),
              (std::vector<std::string>{"ValidateStarted 0", "MorePackagesNeeded needed,needy"}));
    // Clears the list while the folder still exists; the temp_dir is destroyed at the end of the
    // test, and the database would otherwise keep an entry for a folder that is gone.
    database().replace_repository_list({});
    EXPECT_FALSE(file_exists(installed("needy/a.txt")));
}

// Packages given together are validated together and installed in one transaction, each after those it
// depends on; a set that validation refuses (a loop, a conflict) or one of whose packages is refused when
// it is added installs none of them.
TEST_F(Installer, PackagesGivenTogetherInstallAsOneSet)
{
    list_packages({"needy", "needed", "loopa", "loopb", "wanting", "refusing", "rival", "other"});
    // needy's preinst fails unless needed is installed already.
    const std::string needy =
        deb("needy", "1.0", "Depends: needed\n", {{"needy/a.txt", "a"}},
            {{"preinst.bat", "@if not exist C:\\ParcelryInstallerTest\\needed\\n.txt exit /b 7\r\n"}});
    const std::string needed = deb("needed", "1.0", "", {{"needed/n.txt", "n"}});
    const std::vector<std::string> one = {"UnpackStarted 0", "UnpackDone 0", "ConfigureStarted 0", "ConfigureDone 0",
                                          "Installed 0"};
    // Validation and preconfiguration answer once for the whole set; after that each package adds
    // its own five replies, which makes 4 + 5 + 5 = 14.
    std::vector<std::string> both = {"ValidateStarted 0", "ValidateDone 0", "PreconfigureStarted 0",
                                     "PreconfigureDone 0"};
    both.insert(both.end(), one.begin(), one.end());
    both.insert(both.end(), one.begin(), one.end());
    // needy is given first although it depends on needed. Its preinst would exit with 7 in that
    // order, so two clean runs prove that the installer sorted the set.
    EXPECT_EQ(run_set({{"needy", needy}, {"needed", needed}}), both);
    EXPECT_EQ(status("needed"), "Installed");
    EXPECT_EQ(status("needy"), "Installed");

    // A loop and a conflict end in the same code, and they do so in validation, before anything is
    // preconfigured or unpacked.
    const std::vector<std::string> refused = {"ValidateStarted 0", "ValidateDone 19"};
    const std::string loopa = deb("loopa", "1.0", "Depends: loopb\n", {{"loopa/a.txt", "a"}});
    const std::string loopb = deb("loopb", "1.0", "Depends: loopa\n", {{"loopb/b.txt", "b"}});
    EXPECT_EQ(run_set({{"loopb", loopb}, {"loopa", loopa}}), refused);
    const std::string wanting = deb("wanting", "1.0", "Depends: refusing\n", {{"wanting/w.txt", "w"}});
    const std::string refusing = deb("refusing", "1.0", "Conflicts: wanting\n", {{"refusing/r.txt", "r"}});
    EXPECT_EQ(run_set({{"refusing", refusing}, {"wanting", wanting}}), refused);
    for (const char *name : {"loopa", "loopb", "wanting", "refusing"}) {
        EXPECT_NE(status(name), "Installed") << name;
    }

    // A package refused when it is added (its own X-Conflicts names an installed package) keeps the
    // package given with it out as well.
    const std::string rival = deb("rival", "1.0", "X-Conflicts: needed\n", {{"rival/r.txt", "r"}});
    const std::string other = deb("other", "1.0", "", {{"other/o.txt", "o"}});
    // list_packages marks its packages as not installed, so this table is built by hand: the
    // X-Conflicts check needs the row of "needed" with installed set to 1. Unlike Conflicts, which
    // validation answers with 19, this field leads to "Error 13" when the package is added.
    VxPackageTable *table = VxTolvaManager::CreatePackageTable();
    for (const char *name : {"needed", "rival", "other"}) {
        PackageInfoRecord row = {};
        row.package = vkDuplicateString(name);
        row.installed = std::string(name) == "needed" ? 1 : 0;
        *table << row;
    }
    f_manager->ReplacePackageTable(table);
    // The accepted package comes first and the refused one second, so the refusal has to stop a
    // set that already holds a package. The run after it, with rival alone, shows that the refusal
    // is its own and not caused by the set.
    EXPECT_EQ(run_set({{"other", other}, {"rival", rival}}), (std::vector<std::string>{"Error 13"}));
    EXPECT_EQ(run(true, "rival", rival), (std::vector<std::string>{"Error 13"}));
    EXPECT_FALSE(file_exists(installed("rival/r.txt")));
    EXPECT_FALSE(file_exists(installed("other/o.txt")));
}

// Additions that cannot be written keep the package from being configured with a code of their own.
TEST_F(Installer, AdditionsThatCannotBeWrittenAnswerACodeWithItsText)
{
    list_packages({"badkey"});
    // A registry key name may have at most 255 characters, so creating one of 300 fails. The files
    // are unpacked by then, and the failure therefore shows up in the configure step.
    const std::string bad = deb("badkey", "1.0",
                                "X-Registry-Key-0: Software/" + std::string(300, 'k') +
                                    "/Value\n"
                                    "X-Registry-Item-0: data\n",
                                {{"badkey/a.txt", "a"}});
    const std::vector<std::string> replies = run(true, "badkey", bad);
    // The check has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(),
              std::string("ConfigureDone 32 (") + vxInstallerCodeText(kVxTolvaInstaller_ResultSystemAdditions) + ")");
    EXPECT_NE(status("badkey"), "Installed");
}

// A removal that another package blocks, and one whose script fails, leave the packages installed.
TEST_F(Installer, BlockedAndFailingRemovals)
{
    // The order matters: blockuser can install because blockbase is already there, and at the end
    // it has to be removed first, or blockbase would still be blocked.
    list_packages({"blockbase", "blockuser", "prermfails", "svcless"});
    EXPECT_EQ(run(true, "blockbase", deb("blockbase", "1.0", "", {{"block/base.txt", "b"}})), kInstalledReplies);
    EXPECT_EQ(run(true, "blockuser", deb("blockuser", "1.0", "Depends: blockbase\n", {{"block/user.txt", "u"}})),
              kInstalledReplies);
    // The refusal is the removal's one reply: nothing is removed after it, nothing is replied twice.
    EXPECT_EQ(run(false, "blockbase"), (std::vector<std::string>{"RemoveBlocked blockuser"}));
    EXPECT_EQ(status("blockbase"), "Installed");
    EXPECT_TRUE(file_exists(installed("block/base.txt")));

    EXPECT_EQ(run(true, "prermfails",
                  deb("prermfails", "1.0", "", {{"prerm/a.txt", "a"}}, {{"prerm.bat", "@exit /b 7\r\n"}})),
              kInstalledReplies);
    // The script's exit code is passed on as the result. The checks on this package come after
    // further transactions, each of which begins with Cleanup, so they also show that the clean-up
    // leaves it in place.
    EXPECT_EQ(run(false, "prermfails"), (std::vector<std::string>{"RemoveStarted 0", "RemoveDone 7"}));

    // A service that is not there at removal counts as removed; a display name holding '\\' falls back
    // to the package name for the uninstall entry.
    EXPECT_EQ(run(true, "svcless",
                  deb("svcless", "1.0", "X-Service-Name: ParcelryNoSuchService\nX-Human-Readable-Name: Acme\\Tools\n",
                      {{"svcless/a.txt", "a"}})),
              kInstalledReplies);
    EXPECT_EQ(hklm_value(std::wstring(kUninstallKey) + L"svcless", L"DisplayName"), L"svcless");
    EXPECT_FALSE(hklm_key_exists(std::wstring(kUninstallKey) + L"Acme"));
    EXPECT_EQ(run(false, "svcless"), (std::vector<std::string>{"RemoveStarted 0", "RemoveDone 0"}));
    EXPECT_FALSE(hklm_key_exists(std::wstring(kUninstallKey) + L"svcless"));
    EXPECT_EQ(status("prermfails"), "Installed");
    EXPECT_TRUE(file_exists(installed("prerm/a.txt")));

    EXPECT_EQ(run(false, "blockuser").back(), "RemoveDone 0");
    EXPECT_EQ(run(false, "blockbase").back(), "RemoveDone 0");
}

// A delta package deletes what its manifest names and makes the base show its fields; a delta whose
// removal fails is forgotten and cleaned up.
TEST_F(Installer, DeltaPackageUpdatesItsBase)
{
    list_packages({"deltabase", "deltabase-2.0-vxdelta", "deltalib"});
    EXPECT_EQ(run(true, "deltalib", deb("deltalib", "1.0", "", {{"delta/lib.txt", "l"}})), kInstalledReplies);
    EXPECT_EQ(run(true, "deltabase",
                  deb("deltabase", "1.0", "Depends: deltalib\n",
                      {{"delta/bin/old.dll", "old"}, {"delta/bin/kept.dll", "kept"}, {"delta/olddocs/a.txt", "a"}})),
              kInstalledReplies);
    // Paths begin with the root folder's name, as in the archive, and line ends are mixed. A 'd'
    // line deletes a file or, with a slash at the end, a folder with its contents; the 'x' line
    // leaves kept.dll alone. The last line points above the root and has no line end, and the
    // install still finishes normally.
    const std::string manifest = "d ParcelryInstallerTest/delta/bin/old.dll\r\nd ParcelryInstallerTest/delta/olddocs/\n"
                                 "x ParcelryInstallerTest/delta/bin/kept.dll\nd ../outside.txt";
    // The base version equals the version of deltabase installed just before. The prerm script
    // exits with 3, which the removal further down relies on.
    const std::string delta =
        deb("deltabase-2.0-vxdelta", "2.0", "X-Delta-BaseVersion: 1.0\n", {{"delta/bin/new.dll", "new"}},
            {{"manifest", manifest}, {"prerm.bat", "@exit /b 3\r\n"}});
    EXPECT_EQ(run(true, "deltabase-2.0-vxdelta", delta), kInstalledReplies);
    EXPECT_FALSE(file_exists(installed("delta/bin/old.dll")));
    EXPECT_FALSE(file_exists(installed("delta/olddocs")));
    EXPECT_EQ(read_file(installed("delta/bin/kept.dll")), "kept");
    EXPECT_EQ(read_file(installed("delta/bin/new.dll")), "new");
    // The base keeps its own name and its Depends, takes the version of the delta, and does not
    // receive the field that describes the delta itself.
    const std::string control = read_file(admin() + "/deltabase/control");
    EXPECT_NE(control.find("Package: deltabase\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Version: 2.0\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Depends: deltalib\n"), std::string::npos) << control;
    EXPECT_EQ(control.find("X-Delta-BaseVersion"), std::string::npos) << control;
    // The database has to answer with the new version as well; a changed control file alone would
    // not be enough.
    EXPECT_EQ(database().package_field_value(zodu_filename::uri_filename(std::string("deltabase")), "Version"), "2.0");
    // A delta gets no uninstall entry of its own.
    EXPECT_FALSE(hklm_key_exists(std::wstring(kUninstallKey) + L"deltabase-2.0-vxdelta"));

    VkDynaArray<char *> *deltas = VxTolvaInstaller::GetInstalledDeltaPackages(&database(), "deltabase");
    ASSERT_NE(deltas, nullptr);
    ASSERT_EQ(deltas->GetCount(), 1);
    EXPECT_STREQ((*deltas)[0], "deltabase-2.0-vxdelta");
    // The caller owns the result: the strings are freed one by one, then the list.
    vkFree((*deltas)[0]);
    delete deltas;

    // An ordinary package with a failing prerm answers the script's code and stays installed. For
    // a delta the same failure is answered with 0 and its status file is deleted.
    EXPECT_EQ(run(false, "deltabase-2.0-vxdelta"), (std::vector<std::string>{"RemoveStarted 0", "RemoveDone 0"}));
    EXPECT_FALSE(file_exists(admin() + "/deltabase-2.0-vxdelta/zodu-status"));
    // The removal leaves the delta's folder in the database; this call is what deletes it, because
    // the package no longer counts as installed.
    VxTolvaInstaller::Cleanup();
    EXPECT_FALSE(file_exists(admin() + "/deltabase-2.0-vxdelta"));
    EXPECT_EQ(run(false, "deltabase").back(), "RemoveDone 0");
    EXPECT_EQ(run(false, "deltalib").back(), "RemoveDone 0");
}

// The deltas of a base are the names "<base>-<version>-vxdelta" and "<base>-vxdelta" only, told apart by
// the delta's own version: an unrelated package whose name holds the base's and a delta suffix, or the
// delta of a base whose name begins with the base's and a '-', is not removed with the base.
TEST_F(Installer, DeltasOfABaseFollowTheDeltaNaming)
{
    // The part between the base's name and the suffix has to equal the version. For base "app",
    // "app-1.0-2-vxdelta" fits because its version is "1.0-2", dash included, while
    // "app-tools-1.0-vxdelta" leaves "tools-1.0" against "1.0" and belongs to "app-tools".
    // "app-1.0-vxdelta-old" does not end in the suffix.
    const std::vector<std::pair<std::string, std::string>> packages = {
        {"app-2.0-vxdelta", "2.0"},  {"app-vxdelta", "2.0"},           {"myapp-1.0-vxdelta", "1.0"},
        {"app2-1.0-vxdelta", "1.0"}, {"app-tools-1.0-vxdelta", "1.0"}, {"app-1.0-vxdelta-old", "1.0"},
        {"xapp-vxdelta", "1.0"},     {"app-tools-vxdelta", "1.0"},     {"app-1.0-2-vxdelta", "1.0-2"},
        {"my-app-vxdelta", "3.0"}};
    for (const auto &[name, version] : packages) {
        test_support::installed_package package(name);
        package.control = test_support::control_text(name, version);
        // The packages are written straight into the database folder, as the lookup needs their
        // records but none of their files.
        test_support::record_installed_package(admin(), package);
    }
    const auto deltas_of = [&](const char *base) {
        VkDynaArray<char *> *deltas = VxTolvaInstaller::GetInstalledDeltaPackages(&database(), base);
        std::vector<std::string> found;
        for (int i = 0; deltas != nullptr && i < deltas->GetCount(); ++i) {
            found.push_back((*deltas)[i]);
        }
        vkDeleteStringArray(deltas);
        return found;
    };
    // The expected order is by name and differs from the order in which the packages were
    // recorded.
    EXPECT_EQ(deltas_of("app"), (std::vector<std::string>{"app-1.0-2-vxdelta", "app-2.0-vxdelta", "app-vxdelta"}));
    EXPECT_EQ(deltas_of("app-tools"), (std::vector<std::string>{"app-tools-1.0-vxdelta", "app-tools-vxdelta"}));
    EXPECT_EQ(deltas_of("my-app"), (std::vector<std::string>{"my-app-vxdelta"}));
    // "my-app-vxdelta" begins with "my-", but "app" is not its version 3.0, so base "my" has no
    // delta.
    EXPECT_TRUE(deltas_of("my").empty());
    for (const auto &[name, version] : packages) {
        test_support::remove_tree(admin() + "/" + name);
    }
}

// The preflight finds a file that another process holds open; the clean-up deletes the folders of the
// packages that are not installed, never following a link out of them.
TEST_F(Installer, PreflightAndCleanup)
{
    list_packages({"heldpkg"});
    EXPECT_EQ(run(true, "heldpkg", deb("heldpkg", "1.0", "", {{"held/held.bin", "h"}, {"held/free.txt", "f"}})),
              kInstalledReplies);
    // This passes before the file is held and again after the holder is killed, so the failure in
    // between can be put down to the open handle.
    EXPECT_TRUE(VxTolvaInstaller::PreflightRemove("heldpkg"));
    const std::string held = installed("held/held.bin");
    {
        // The log tail is created before the call whose message it has to catch.
        test_support::main_log_tail log;
        test_support::running_process holder("\"" + build_file("hold_file_fixture.exe") + "\" \"" + held + "\"");
        // The holder is a separate process that takes time to start and shows that it has the file
        // open by creating a ".held" file beside it. The loop waits for that for up to 300 * 50 ms
        // = 15 s; without it the preflight could run too early and succeed.
        for (int i = 0; i < 300 && !file_exists(held + ".held"); ++i) {
            Sleep(50);
        }
        ASSERT_TRUE(file_exists(held + ".held"));
        EXPECT_FALSE(VxTolvaInstaller::PreflightRemove("heldpkg"));
        // 32 is the Windows code for a sharing violation.
        EXPECT_TRUE(log.contains("[heldpkg]: File in use[32]: "));
        holder.kill();
    }
    // The marker belongs to no package, so removing heldpkg would not delete it.
    test_support::remove_tree(held + ".held");
    EXPECT_TRUE(VxTolvaInstaller::PreflightRemove("heldpkg"));
    EXPECT_EQ(run(false, "heldpkg").back(), "RemoveDone 0");

    temp_dir outside;
    test_support::write_file(outside.file("theirs.txt"), "theirs");
    // One package for each state that matters: Installed must survive the clean-up, Unpacked and
    // Not-Installed must go, and the fourth also holds a link that leads out of its folder.
    for (const auto &[name, state] :
         std::vector<std::pair<std::string, std::string>>{{"cleaninstalled", "Installed"},
                                                          {"cleanunpacked", "Unpacked"},
                                                          {"cleangone", "Not-Installed"},
                                                          {"cleanlinked", "Not-Installed"}}) {
        test_support::record_installed_package(admin(), test_support::installed_package(name, state));
    }
    // The link points at a folder that holds a file of someone else. A clean-up that descended
    // into it would delete theirs.txt, which is read again afterwards.
    const std::string link = admin() + "/cleanlinked/outside";
    ASSERT_EQ(test_support::run_host_shell("ln -s '" + test_support::linux_path(outside.path()) + "' '" +
                                           test_support::linux_path(link) + "'")
                  .exit_code,
              0);
    test_support::main_log_tail log;
    VxTolvaInstaller::Cleanup();
    EXPECT_TRUE(file_exists(admin() + "/cleaninstalled/control"));
    EXPECT_FALSE(file_exists(admin() + "/cleanunpacked"));
    EXPECT_FALSE(file_exists(admin() + "/cleangone"));
    // Here the control file is checked and not the folder, which may remain because of the link in
    // it.
    EXPECT_FALSE(file_exists(admin() + "/cleanlinked/control"));
    EXPECT_EQ(read_file(outside.file("theirs.txt")), "theirs");
    EXPECT_TRUE(log.contains("cleaning up 'cleanunpacked' in 'unpacked' state"));
    EXPECT_TRUE(log.contains("cleaning up 'cleangone' in 'not_installed' state"));
    // The link is removed before the tree: rm deletes the link itself and not its target, so the
    // recursive delete after it has no path to the outside folder.
    test_support::run_host_shell("rm -f '" + test_support::linux_path(link) + "'");
    test_support::remove_tree(admin() + "/cleanlinked");
    test_support::remove_tree(admin() + "/cleaninstalled");
}

// Another program holding the old service open delays its deletion: the replacement waits until the
// old service is gone instead of failing with 1072.
TEST(InstallerService, ReplacedOnceTheOldServiceIsGone)
{
    const std::string program = build_file("tiny_service_fixture.exe");
    ASSERT_TRUE(VxTolvaInstaller::InstallService(program.c_str(), kServiceName, nullptr, nullptr, "1500"));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // A handle with mere query rights is enough to hold up the deletion: Windows marks the service
    // as deleted and keeps it until the last handle is closed. Creating a service of that name in
    // the meantime fails with 1072.
    SC_HANDLE held = OpenServiceW(manager, libutf8::utf8_to_wide(kServiceName).c_str(), SERVICE_QUERY_STATUS);
    ASSERT_NE(held, nullptr);
    struct handles {
        SC_HANDLE service;
        SC_HANDLE manager;
    } open = {held, manager};
    // The handles are closed from a second thread because the InstallService call below blocks
    // this one while it waits for the old service to disappear.
    const HANDLE closer = CreateThread(
        nullptr, 0,
        [](void *data) -> DWORD {
            // 3 s is longer than the 1.5 s the service takes to stop, so for a while it is stopped
            // but still present, which is the state the replacement has to wait out.
            Sleep(3000);
            CloseServiceHandle(static_cast<handles *>(data)->service);
            CloseServiceHandle(static_cast<handles *>(data)->manager);
            return 0;
        },
        &open, 0, nullptr);
    EXPECT_TRUE(VxTolvaInstaller::InstallService(program.c_str(), kServiceName, "Replaced", nullptr, "1500"));
    // The thread reads the struct on this function's stack, so the test must not return before the
    // thread has ended.
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    EXPECT_EQ(vxServiceStatus(kServiceName), 0u);
    // No fixture tidies up after this test, so it stops and deletes the service itself. The stop
    // comes first because a deleted service remains for as long as it runs.
    vkStopService(kServiceName);
    vkDeleteService(kServiceName);
    EXPECT_TRUE(vxWaitServiceGone(kServiceName, 30000));
}

} // namespace
