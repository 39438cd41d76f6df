// The registry additions of a package: its numbered registry values, its uninstall entry and its
// folders in the system PATH, written after unpacking and removed after removal. All below HKLM.
#include "app/engine/vx_tolva_installer.h"

#include <cstdlib>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/engine/installer_system.h"
#include "app/engine/installer_text.h"
#include "package_library/foundation/libutf8.h"

namespace
{

// Turns the numbered fields of an InstallRequest into registry changes and, on removal, reads
// those fields again to find what to undo, so both directions depend on the same field names and
// the same splitting of key texts. InstallRegistryKeys ends by writing the uninstall entry and
// RemoveRegistryKeys ends by deleting it, in each case only if no key before it failed to open.
// The two PATH directions share change_system_path and differ in the list function they pass.
// Failures are logged where they happen, but not all of them reach the returned bool.
const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kPublisher[] = "Vorlex, Inc.";

std::wstring wide(const std::string &text)
{
    return libutf8::utf8_to_wide(text);
}

// A core-allocated text of the controller as a string; empty for null.
std::string take_text(char *text)
{
    // Copied before the free below, as the result must not point into the released buffer.
    const std::string result = text != nullptr ? text : "";
    vkFree(text);
    return result;
}

// Opens the key if it exists and creates it, with any missing parents, if not. On success the
// caller owns the handle and must close it.
LONG create_key(const std::string &path, HKEY &key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, &key, nullptr);
}

// The folders of the numbered "X-SystemPath-Item" fields, in order (empty ones left out).
template <typename Lookup> std::vector<std::string> path_folders(Lookup item_at)
{
    std::vector<std::string> folders;
    for (int n = 0;; ++n) {
        const std::string item = item_at(n);
        // The first empty item ends the list, so the numbering must have no gap: with items 0 and
        // 2 but no 1, only item 0 is used. An item that merely yields no folder is skipped and the
        // count goes on.
        if (item.empty()) {
            return folders;
        }
        const std::string folder = vxSystemPathFolder(item);
        if (!folder.empty()) {
            folders.push_back(folder);
        }
    }
}

// Gives the system PATH each folder through change, a write only when the list changed; a missing PATH
// value is left alone. The log lines name the caller. False when the key cannot be opened (at once) or
// any read or write failed.
bool change_system_path(const char *caller, const std::vector<std::string> &folders,
                        std::wstring (*change)(const std::wstring &, const std::wstring &))
{
    bool written = true;
    for (const std::string &folder : folders) {
        // Opened and read afresh for each folder, so the second folder is applied to the list the
        // first one has already changed.
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVxSystemEnvironmentKey, 0, KEY_ALL_ACCESS, &key);
        if (opened != ERROR_SUCCESS) {
            LogMessage("%s:RegOpenKeyEx: failed to open key: %ld\n", caller, opened);
            // Folders handled in earlier rounds stay written; nothing is rolled back.
            return false;
        }
        std::wstring list;
        const LONG read = vxReadRegistryText(key, L"Path", list);
        if (read == ERROR_FILE_NOT_FOUND) {
            RegCloseKey(key);
            continue;
        }
        if (read != ERROR_SUCCESS) {
            LogMessage("%s:RegQueryValueEx: failed to read path: %ld\n", caller, read);
            // The failure is remembered, but the remaining folders still get their turn.
            written = false;
        } else {
            const std::wstring updated = change(list, wide(folder));
            // An unchanged list counts as success, so adding a folder that is already there, or
            // removing one that is not, need not touch the registry.
            const LONG status = updated == list ? ERROR_SUCCESS : vxWriteExpandText(key, L"Path", updated);
            if (status != ERROR_SUCCESS) {
                LogMessage("%s:RegSetValue: failed to write key: %ld\n", caller, status);
                written = false;
            }
        }
        RegCloseKey(key);
    }
    return written;
}

} // namespace

// Pairs item n with key n, counting from 0 until an item is empty. The result tells whether each
// key could be opened and the uninstall entry was written; a value that failed to write shows only
// in the log.
bool VxTolvaInstaller::InstallRegistryKeys(InstallRequest *request)
{
    for (int n = 0;; ++n) {
        std::string item = GetIndexedPackageField(request, "X-Registry-Item", n, true);
        if (item.empty()) {
            break;
        }
        const std::string text = GetIndexedPackageField(request, "X-Registry-Key", n, false);
        if (text.empty()) {
            continue;
        }
        // The item is read both ways to see whether the last argument changes it. If both readings
        // agree it is plain data and is written exactly as it stands.
        if (item != GetIndexedPackageField(request, "X-Registry-Item", n, false)) {
            item = vxWindowsPath(item); // an installed file's path, written for Windows
        }
        const auto [path, valueName] = vxSplitRegistryKey(text);
        HKEY key = nullptr;
        const LONG status = create_key(path, key);
        if (status != ERROR_SUCCESS) {
            LogMessage("VxTolvaInstaller::InstallRegistryKeys:RegCreateKeyEx: failed to create/open key: %s [%ld]\n",
                       path.c_str(), status);
            // Leaves before the uninstall entry is written; values from earlier rounds remain.
            return false;
        }
        const LONG written = SetRegistryValue(key, valueName.c_str(), item.c_str());
        if (written != ERROR_SUCCESS) {
            LogMessage("VxTolvaInstaller::InstallRegistryKeys:RegSetValue: failed to write key: %s [%ld]\n",
                       valueName.c_str(), written);
        }
        RegCloseKey(key);
    }
    return AddUninstallRegistryKeys(request);
}

// The uninstall key's name: the human-readable name, or the package name when that is empty or would
// name another key (it holds '\').
std::string VxTolvaInstaller::UninstallKeyName(InstallRequest *request)
{
    const std::string name = GetPackageField(request, "X-Human-Readable-Name");
    return name.empty() || name.find('\\') != std::string::npos ? std::string(request->packageName) : name;
}

// The program that the uninstall entry will start. When the running copy lies outside the
// registered folder, its file name is kept and the registered folder put in front, so the entry
// does not point at a drive that may be gone later. Empty when there are no application services.
std::string VxTolvaInstaller::UninstallProgramPath()
{
    VxTolvaAppServices *services = vkGetAppServices();
    if (services == nullptr) {
        return "";
    }
    std::string program = take_text(services->GetModulePath());
    std::string folder = take_text(services->GetModuleDirectory());
    std::string registered = take_text(services->GetAppRegistryPath());
    if (!folder.empty() && !registered.empty() && folder != registered) {
        DebugPrint("VxTolvaInstaller::AddUninstallRegistryKeys: possibly running on removable media: %s\n",
                   folder.c_str());
        const std::size_t slash = program.rfind('\\');
        while (!registered.empty() && registered.back() == '\\') {
            registered.pop_back();
        }
        program = registered + (slash == std::string::npos ? "\\" + program : program.substr(slash));
    }
    return vxWindowsPath(program);
}

std::string VxTolvaInstaller::UninstallKeyPath(const std::string &name)
{
    return std::string(kUninstallRoot) + name;
}

// An existing entry of the same name is reused and its values overwritten. One failed value does
// not stop the others, but makes the result false.
bool VxTolvaInstaller::AddUninstallRegistryKeys(InstallRequest *request)
{
    const std::string displayName = UninstallKeyName(request);
    const std::string path = UninstallKeyPath(displayName);
    HKEY key = nullptr;
    const LONG status = create_key(path, key);
    if (status != ERROR_SUCCESS) {
        LogMessage("VxTolvaInstaller::AddUninstallRegistryKeys:RegCreateKeyEx: failed to create/open key: %s [%ld]\n",
                   path.c_str(), status);
        return false;
    }
    const std::string program = UninstallProgramPath();
    // The quotes keep a program path with spaces together as one argument.
    const std::string uninstall = "\"" + program + "\" -remove " + request->packageName;
    const std::string size = GetPackageField(request, "Installed-Size");
    bool written = true;
    const auto check = [&](LONG result) {
        if (result != ERROR_SUCCESS) {
            LogMessage("VxTolvaInstaller::AddUninstallRegistryKeys:RegSetValue: failed to write key: %s [%ld]\n",
                       path.c_str(), result);
            written = false;
        }
    };
    check(SetRegistryValue(key, "DisplayName", displayName.c_str()));
    check(SetRegistryValue(key, "Publisher", kPublisher));
    check(SetRegistryValue(key, "DisplayVersion", GetPackageField(request, "Version").c_str()));
    check(SetRegistryValue(key, "UninstallString", uninstall.c_str()));
    if (!size.empty()) {
        // Stored as a number, not text. Parsing stops at the first character that is not a digit,
        // so "2048 KB" gives 2048, and text without leading digits gives 0.
        check(SetRegistryValue(key, "EstimatedSize", static_cast<DWORD>(std::strtoul(size.c_str(), nullptr, 10))));
    }
    check(SetRegistryValue(key, "DisplayIcon", program.c_str()));
    RegCloseKey(key);
    return written;
}

bool VxTolvaInstaller::InstallPathVariable(InstallRequest *request)
{
    const auto item_at = [&](int n) { return GetIndexedPackageField(request, "X-SystemPath-Item", n, true); };
    return change_system_path("VxTolvaInstaller::InstallPathVariable", path_folders(item_at), vxPathListWith);
}

// Collects all the pairs first, since RemoveRegistryValues has to go through them twice. If that
// fails, the uninstall entry is kept.
bool VxTolvaInstaller::RemoveRegistryKeys(InstallRequest *request)
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (int n = 0;; ++n) {
        const std::string text = GetIndexedPackageField(request, "X-Registry-Key", n, false);
        if (text.empty()) {
            break;
        }
        keys.push_back(vxSplitRegistryKey(text));
    }
    if (!RemoveRegistryValues(keys)) {
        return false;
    }
    return RemoveUninstallRegistryKeys(request);
}

// Values go in a first pass and keys in a second, because several pairs may share one key: with
// values A and B under one path, the key is not empty until both are gone.
bool VxTolvaInstaller::RemoveRegistryValues(const std::vector<std::pair<std::string, std::string>> &keys)
{
    for (const auto &[path, valueName] : keys) {
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, KEY_ALL_ACCESS, &key);
        if (status != ERROR_SUCCESS) {
            LogMessage("VxTolvaInstaller::RemoveRegistryKeys:RegOpenKeyEx: failed to open key: %s [%ld]\n",
                       path.c_str(), status);
            // Stops the whole removal: later values and the pass over the keys are not reached,
            // while values already deleted stay deleted.
            return false;
        }
        // A sub-key of the value's name goes only when nothing is left in it; otherwise the value goes.
        if (valueName.empty() || vxDeleteKeyIfEmpty(key, wide(valueName)) != ERROR_SUCCESS) {
            // An empty name comes straight here and means the key's default value; as a sub-key
            // name it would have meant the key itself. A failed deletion is logged and the next
            // pair follows.
            const LONG deleted = RegDeleteValueW(key, wide(valueName).c_str());
            if (deleted != ERROR_SUCCESS) {
                LogMessage("VxTolvaInstaller::RemoveRegistryKeys:RegDeleteValueA: failed to delete value: %s [%ld]\n",
                           valueName.c_str(), deleted);
            }
        }
        RegCloseKey(key);
    }
    // Only keys left empty go: other programs' values (the Run key's, for one) stay where they are.
    for (const auto &[path, valueName] : keys) {
        const LONG status = vxDeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, wide(path));
        // A key that still holds something is an expected outcome, so it is not logged as a
        // failure.
        if (status != ERROR_SUCCESS && status != ERROR_DIR_NOT_EMPTY) {
            LogMessage("VxTolvaInstaller::RemoveRegistryKeys:RegDeleteKeyA: failed to delete key: %s [%ld]\n",
                       path.c_str(), status);
        }
    }
    return true;
}

// The name is worked out again from the package fields, so it matches the entry only while they
// give what they gave at installation.
bool VxTolvaInstaller::RemoveUninstallRegistryKeys(InstallRequest *request)
{
    return RemoveUninstallKey(UninstallKeyName(request));
}

// Returns true in every case: an entry that cannot be opened or deleted is logged and does not
// fail the removal.
bool VxTolvaInstaller::RemoveUninstallKey(const std::string &name)
{
    const std::string path = UninstallKeyPath(name);
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS) {
        LogMessage("VxTolvaInstaller::RemoveUninstallRegistryKeys:RegOpenKeyEx: failed to open key: %s [%ld]\n",
                   path.c_str(), status);
        return true;
    }
    // The handle served only to test that the key opens. It is closed first because Windows keeps
    // a deleted key until its last handle is closed.
    RegCloseKey(key);
    // Takes the entry's values along with the key, but fails if the key has sub-keys.
    const LONG deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(path).c_str());
    if (deleted != ERROR_SUCCESS) {
        LogMessage("VxTolvaInstaller::RemoveUninstallRegistryKeys:RegDeleteKey: failed to delete key: %s [%ld]\n",
                   path.c_str(), deleted);
    }
    return true;
}

// Must read the items just as InstallPathVariable does, or the folders would not match those
// added.
bool VxTolvaInstaller::RemovePathVariable(InstallRequest *request)
{
    const auto item_at = [&](int n) { return GetIndexedPackageField(request, "X-SystemPath-Item", n, true); };
    return RemovePathFolders(path_folders(item_at));
}

// Works from a ready list of folders and needs no request; its log lines carry the name of
// RemovePathVariable all the same.
bool VxTolvaInstaller::RemovePathFolders(const std::vector<std::string> &folders)
{
    return change_system_path("VxTolvaInstaller::RemovePathVariable", folders, vxPathListWithout);
}
