// The Windows additions of a package on the installer thread: shortcuts and its service written after
// unpacking and undone after removal, the service stopped before both, the emptied folders deleted.
#include "app/engine/vx_tolva_installer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/native_services.h"
#include "app/core/shell_links.h"
#include "app/engine/installer_codes.h"
#include "app/engine/installer_system.h"
#include "app/engine/installer_text.h"
#include "package_library/database/install_target.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/memory_file.h"

namespace
{

// Turns the X- control fields of a package into changes to Windows and takes them back again.
// Nothing here records what was written: the fields are read anew for each write, removal and
// collection, so the same conditions guard both directions. An update compares two collected sets
// and undoes just what the later one lacks, and undoing a whole set is the same comparison against
// an empty one. Steps mostly carry on after a failure and report one code at the end. An item has
// to be findable as an installed file when its shortcut is written, collected or deleted.
constexpr std::size_t kPathSize = 4096;

// An empty field becomes null, which InstallService relies on to put the service name in place of
// a missing display name. The pointer belongs to the string passed in, so that string must outlive
// the use.
const char *or_null(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The shortcut file of a "X-StartMenu-Name" or "X-DesktopShortcut-Name"; empty when it cannot be named.
std::string shortcut_path(const std::string &name, bool desktop)
{
    char path[kPathSize] = {};
    const std::string windowsName = vxWindowsPath(name);
    const bool named = desktop ? vkGetDesktopShortcutPath(windowsName.c_str(), path, sizeof(path))
                               : vkGetStartMenuShortcutPath(windowsName.c_str(), path, sizeof(path));
    return named ? path : "";
}

// The text cut before its last '/' or '\'.
std::string folder_of(const std::string &path)
{
    // "a/b\c.lnk" gives "a/b", since either separator counts. Text without a separator comes back
    // whole, not empty.
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// Deletes a shortcut file and the folders its name made that it leaves empty; false when the file is
// there and cannot be deleted.
bool delete_shortcut_file(const std::string &path)
{
    // A file that is already gone is no failure: the folder clean-up below still runs and the
    // result is true.
    if (vkFileExists(path.c_str()) && !vkDeleteFile(path.c_str())) {
        return false;
    }
    // The path alone does not tell which kind of shortcut it is, so both roots are tried. "x" is
    // only a probe name: cutting it off leaves the folder where shortcuts of that kind are placed.
    // A kind whose folder cannot be named is skipped.
    for (const bool desktop : {false, true}) {
        const std::string root = shortcut_path("x", desktop);
        if (!root.empty()) {
            vxRemoveEmptiedFolders(path, folder_of(root));
        }
    }
    return true;
}

// The text with ASCII letters lower-cased: registry names, paths and service names compare so.
std::string folded(const std::string &text)
{
    std::string result = text;
    // Bytes outside A to Z stay as they are, so UTF-8 sequences are not damaged and the result
    // does not depend on the locale. Accented letters therefore still differ by case.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Two empty names are equal too, so callers test for an empty name themselves where it means "none
// declared".
bool same_name(const std::string &a, const std::string &b)
{
    return folded(a) == folded(b);
}

// The entries of before that after does not hold (compared without regard to ASCII case).
template <typename Entry> std::vector<Entry> dropped(const std::vector<Entry> &before, const std::vector<Entry> &after)
{
    const auto key = [](const Entry &entry) {
        // The choice must be made at compile time: a plain string has no first and second, so the
        // other branch would not compile for it.
        if constexpr (std::is_same_v<Entry, std::string>) {
            return folded(entry);
        } else {
            // The line break keeps the halves apart: ("ab", "c") and ("a", "bc") would otherwise
            // both give "abc" and count as the same entry.
            return folded(entry.first) + '\n' + folded(entry.second);
        }
    };
    std::vector<Entry> result;
    for (const Entry &entry : before) {
        // With an empty after, none_of is true for each entry, so all of before is returned, in
        // its own order and spelling. UndoAdditions builds on this.
        if (std::none_of(after.begin(), after.end(), [&](const Entry &kept) { return key(kept) == key(entry); })) {
            result.push_back(entry);
        }
    }
    return result;
}

} // namespace

// The package's data archive is deleted only once all additions were written; after a failure it
// stays. A failed deletion of the archive does not fail the installation.
bool VxTolvaInstaller::PerformPostInstall(InstallRequest *request, int &result)
{
    if (!WriteAdditions(request, true, result)) {
        return false;
    }
    PerformTarDiet(request);
    return true;
}

// A failed shortcut or service does not stop the later steps; it only sets the code, and a service
// failure replaces a shortcut failure. Without withDelta the manifest deletions and the base
// control-file rewrite are left out, as when additions are only put back.
bool VxTolvaInstaller::WriteAdditions(InstallRequest *request, bool withDelta, int &result)
{
    result = 0;
    const bool startMenu = WriteShortcut(request, "X-StartMenu-", false);
    const bool desktop = WriteShortcut(request, "X-DesktopShortcut-", true);
    // Both shortcuts were tried before this test; joining the calls in one condition would skip
    // the desktop one when the first fails.
    if (!startMenu || !desktop) {
        result = kVxTolvaInstaller_ResultShortcut;
    }
    if (!InstallPackageService(request)) {
        result = kVxTolvaInstaller_ResultService;
    }
    if (withDelta) {
        ProcessDeltaPackage(request);
    }
    // Hidden packages and deltas get no registry entries of their own, but their PATH folders are
    // still written. When the registry step fails, the PATH step is not reached.
    const bool ownEntries = !PackageHasField(request, "X-Hidden") && !IsDeltaPackage(request->packageName);
    if ((ownEntries && !InstallRegistryKeys(request)) || !InstallPathVariable(request)) {
        // Without a code of its own the controller would wait for this package for ever.
        if (result == 0) {
            result = kVxTolvaInstaller_ResultSystemAdditions;
        }
        return false;
    }
    return result == 0;
}

// The failure code ends in the log: the caller is not told.
void VxTolvaInstaller::ReinstateAdditions(InstallRequest *request)
{
    int result = 0;
    if (!WriteAdditions(request, false, result)) {
        LogMessage("VxTolvaInstaller::ReinstateAdditions[%s]: an addition could not be written again [%d]\n",
                   request->packageName, result);
    }
}

// One shortcut of the fields beginning with prefix; false only when writing it failed.
bool VxTolvaInstaller::WriteShortcut(InstallRequest *request, const char *prefix, bool desktop)
{
    const std::string base = prefix;
    const std::string item = GetPackageField(request, (base + "Item").c_str());
    const std::string target = item.empty() ? "" : FindInstalledFile(request, item);
    const std::string name = GetPackageField(request, (base + "Name").c_str());
    // Declaring no shortcut, or one whose item is not installed, counts as success.
    if (target.empty() || name.empty()) {
        return true;
    }
    const std::string path = shortcut_path(name, desktop);
    const std::string arguments = GetPackageField(request, (base + "Args").c_str());
    std::string folder = GetPackageField(request, (base + "WorkingDir").c_str());
    if (!folder.empty()) {
        // The working directory may be given as an installed file, in which case that file's
        // folder is used. Anything not found is passed on as it was written.
        const std::string found = FindInstalledFile(request, folder);
        if (!found.empty()) {
            folder = folder_of(found);
        }
    }
    // Kept in a variable because or_null hands out a pointer into it.
    const std::string windowsFolder = vxWindowsPath(folder);
    // Here a shortcut that was declared but whose path cannot be named is a failure, while
    // DeleteShortcut simply returns in that case.
    return !path.empty() && vkCreateShortcut(path.c_str(), vxWindowsPath(target).c_str(), or_null(arguments),
                                             or_null(windowsFolder), true);
}

bool VxTolvaInstaller::InstallPackageService(InstallRequest *request)
{
    const std::string item = GetPackageField(request, "X-Service-Item");
    const std::string name = GetPackageField(request, "X-Service-Name");
    const std::string executable = item.empty() || name.empty() ? "" : FindInstalledFile(request, item);
    // A missing item, name or installed executable means there is no service to set up, which is
    // success.
    if (executable.empty()) {
        return true;
    }
    const std::string arguments = GetPackageField(request, "X-Service-Args");
    const std::string display = GetPackageField(request, "X-Service-DisplayName");
    std::string description = GetPackageField(request, "X-Service-Description");
    if (description.empty()) {
        description = GetPackageField(request, "Description");
    }
    return InstallService(vxWindowsPath(executable).c_str(), name.c_str(), or_null(display), or_null(description),
                          or_null(arguments));
}

// Replaces a service of the same name instead of changing it: stop, delete, wait until it is gone,
// create, start. The results of the stop and the delete are ignored because on a first
// installation there is nothing to stop; the wait decides.
bool VxTolvaInstaller::InstallService(const char *executable, const char *name, const char *displayName,
                                      const char *description, const char *arguments)
{
    if (executable == nullptr || name == nullptr) {
        return false;
    }
    vkStopService(name);
    vkDeleteService(name);
    // A deleted service lingers until it has stopped and its handles are closed; creating it again
    // meanwhile is refused (1072).
    if (!vxWaitServiceGone(name, kVxServiceGoneWaitMs)) {
        LogMessage("VxTolvaInstaller::InstallService: the old service %s is still there\n", name);
        return false;
    }
    // The quotes keep a path with spaces in one piece: C:\My App\s.exe with the arguments -run
    // gives "C:\My App\s.exe" -run.
    std::string commandLine = std::string("\"") + executable + "\"";
    if (arguments != nullptr && *arguments != '\0') {
        commandLine += std::string(" ") + arguments;
    }
    if (!vkInstallService(commandLine.c_str(), name, displayName != nullptr ? displayName : name, description)) {
        return false;
    }
    // False at this point means the service is registered but did not start.
    return vkStartService(name, 0, nullptr);
}

void VxTolvaInstaller::StopPackageService(InstallRequest *request)
{
    const std::string name = GetPackageField(request, "X-Service-Name");
    if (!name.empty()) {
        vkStopService(name.c_str());
    }
}

// Has to come before PerformPostRemove, which deletes the service without stopping it; a running
// service would linger after its deletion.
void VxTolvaInstaller::StopPackageServiceForRemoval(InstallRequest *request)
{
    StopPackageService(request);
}

// Tries each addition even after a failure, and a service failure replaces a shortcut failure as
// the reported code. The folders are deleted only when no code was set. The PATH and registry
// steps do not affect the result.
bool VxTolvaInstaller::PerformPostRemove(InstallRequest *request)
{
    int result = 0;
    DeleteShortcut(request, "X-StartMenu-", false, result);
    DeleteShortcut(request, "X-DesktopShortcut-", true, result);
    if (!RemovePackageService(request)) {
        result = kVxTolvaInstaller_ResultRemoveService;
    }
    // The same condition as in WriteAdditions, so a package that wrote no registry entries removes
    // none.
    if (!PackageHasField(request, "X-Hidden") && !IsDeltaPackage(request->packageName)) {
        RemoveRegistryKeys(request);
    }
    RemovePathVariable(request);
    if (result != 0) {
        PostError(result, nullptr);
        return false;
    }
    RemovePackageFolders(request);
    return true;
}

void VxTolvaInstaller::DeleteShortcut(InstallRequest *request, const char *prefix, bool desktop, int &result)
{
    const std::string base = prefix;
    const std::string item = GetPackageField(request, (base + "Item").c_str());
    const std::string name = GetPackageField(request, (base + "Name").c_str());
    // The same conditions under which WriteShortcut writes one: if the item is no longer found,
    // the shortcut is left alone.
    if (item.empty() || name.empty() || FindInstalledFile(request, item).empty()) {
        return;
    }
    const std::string path = shortcut_path(name, desktop);
    if (path.empty()) {
        return;
    }
    // A desktop shortcut that is missing or cannot be deleted is only logged. In the start menu a
    // missing one counts as deleted, and one that cannot be deleted fails the removal.
    if (desktop) {
        if (!vkFileExists(path.c_str()) || !delete_shortcut_file(path)) {
            LogMessage("VxTolvaInstaller::PerformPostRemove: failed to remove desktop shortcut: %s\n", path.c_str());
        }
    } else if (!delete_shortcut_file(path)) {
        result = kVxTolvaInstaller_ResultRemoveShortcut;
    }
}

// Deletes the package's service; a service that is not there (any more) counts as deleted.
bool VxTolvaInstaller::RemovePackageService(InstallRequest *request)
{
    const std::string name = GetPackageField(request, "X-Service-Name");
    if (name.empty() || vkDeleteService(name.c_str())) {
        return true;
    }
    return vxServiceStatus(name.c_str()) == ERROR_SERVICE_DOES_NOT_EXIST;
}

void VxTolvaInstaller::RemovePackageFolders(InstallRequest *request)
{
    // The exceptions are caught for each name, so one refused name does not end the walk over the
    // others.
    const auto remove_folder = [this](const std::string &name) {
        try {
            const std::string relative = install_target::relative_name(name);
            if (!install_target::names_the_directory(relative)) {
                const std::string path = install_target::checked_path(*mPackageDatabase, relative).to_text(true);
                // RemoveDirectoryW deletes only empty folders, so one that still holds files
                // stays. Its result is ignored for that reason.
                RemoveDirectoryW(libutf8::utf8_to_wide(path).c_str());
            }
        } catch (const std::exception &) {
            // A name that would leave the installation is not touched.
        }
    };
    try {
        memfile::memory_file data;
        FetchPackageFile(request, data, "data.tar");
        data.rewind_entries(zodu_filename::uri_filename(), false);
        memfile::memory_file::file_info info;
        while (data.read_next_entry(info, nullptr)) {
            if (info.file_type() == memfile::file_type_directory) {
                remove_folder(info.entry_name());
            }
        }
        // Reached only when the whole archive was read. If reading breaks off midway, the index
        // below goes over the folders again, and those already deleted merely fail once more.
        return;
    } catch (const std::exception &) {
        // Normally the archive went after the installation: the file index names the folders too.
    }
    try {
        for (const auto &[key, record] :
             mPackageDatabase->package_file_map(zodu_filename::uri_filename(std::string(request->packageName)))) {
            // Folder keys begin and end with a slash: "/bin/" is taken, "/bin/a.exe" is not.
            if (!key.empty() && key.front() == '/' && key.back() == '/') {
                remove_folder(key);
            }
        }
    } catch (const std::exception &) {
    }
}

// The fields are read as the additions are written: a shortcut or PATH folder whose item is not an
// installed file was never made.
VxTolvaInstaller::DeclaredAdditions VxTolvaInstaller::CollectAdditions(InstallRequest *request)
{
    DeclaredAdditions additions;
    for (const bool desktop : {false, true}) {
        const std::string base = desktop ? "X-DesktopShortcut-" : "X-StartMenu-";
        const std::string item = GetPackageField(request, (base + "Item").c_str());
        const std::string name = GetPackageField(request, (base + "Name").c_str());
        if (!item.empty() && !name.empty() && !FindInstalledFile(request, item).empty()) {
            const std::string path = shortcut_path(name, desktop);
            if (!path.empty()) {
                additions.shortcuts.push_back(path);
            }
        }
    }
    // Unlike a shortcut, the service is taken from the fields alone, without looking for its item
    // among the installed files. An empty name leaves it as "no service".
    if (!GetPackageField(request, "X-Service-Item").empty()) {
        additions.service = GetPackageField(request, "X-Service-Name");
    }
    if (!PackageHasField(request, "X-Hidden") && !IsDeltaPackage(request->packageName)) {
        // The numbering runs from 0 to the first empty field, so a gap ends the list: with 0, 1
        // and 3 present, 3 is not read. The PATH items below are read the same way.
        for (int n = 0;; ++n) {
            const std::string text = GetIndexedPackageField(request, "X-Registry-Key", n, false);
            if (text.empty()) {
                break;
            }
            additions.registryValues.push_back(vxSplitRegistryKey(text));
        }
        additions.uninstallKey = UninstallKeyName(request);
    }
    for (int n = 0;; ++n) {
        const std::string item = GetIndexedPackageField(request, "X-SystemPath-Item", n, true);
        if (item.empty()) {
            break;
        }
        const std::string folder = vxSystemPathFolder(item);
        if (!folder.empty()) {
            additions.pathFolders.push_back(folder);
        }
    }
    return additions;
}

// Only what the earlier version itself declared goes: a value of the same key that it did not name,
// and a PATH entry of another program, stay.
void VxTolvaInstaller::UndoDroppedAdditions(const DeclaredAdditions &before, const DeclaredAdditions &after)
{
    // A failure here is logged and the remaining additions are still undone.
    for (const std::string &path : dropped(before.shortcuts, after.shortcuts)) {
        if (!delete_shortcut_file(path)) {
            LogMessage("VxTolvaInstaller::UndoDroppedAdditions: failed to remove shortcut: %s\n", path.c_str());
        }
    }
    // A service that keeps its name, whatever its case, is left alone; InstallService replaces it
    // when the additions are written.
    if (!before.service.empty() && !same_name(before.service, after.service)) {
        vkStopService(before.service.c_str());
        if (!vkDeleteService(before.service.c_str())) {
            LogMessage("VxTolvaInstaller::UndoDroppedAdditions: failed to delete service: %s\n",
                       before.service.c_str());
        }
    }
    // Key path and value name are compared together, so a value renamed within the same key counts
    // as dropped.
    RemoveRegistryValues(dropped(before.registryValues, after.registryValues));
    if (!before.uninstallKey.empty() && !same_name(before.uninstallKey, after.uninstallKey)) {
        RemoveUninstallKey(before.uninstallKey);
    }
    RemovePathFolders(dropped(before.pathFolders, after.pathFolders));
}

// Only what is there: the clean-up undoes additions that a run may not have come to write.
VxTolvaInstaller::DeclaredAdditions VxTolvaInstaller::ExistingAdditions(const DeclaredAdditions &declared)
{
    DeclaredAdditions existing;
    for (const std::string &path : declared.shortcuts) {
        if (vkFileExists(path.c_str())) {
            existing.shortcuts.push_back(path);
        }
    }
    // A status other than success, not just a missing service, leaves the service out of the set.
    if (!declared.service.empty() && vxServiceStatus(declared.service.c_str()) == ERROR_SUCCESS) {
        existing.service = declared.service;
    }
    for (const auto &[path, valueName] : declared.registryValues) {
        if (vxRegistryEntryExists(path, valueName)) {
            existing.registryValues.emplace_back(path, valueName);
        }
    }
    for (const std::string &folder : declared.pathFolders) {
        if (vxSystemPathHolds(folder)) {
            existing.pathFolders.push_back(folder);
        }
    }
    // The set holds the key's name, while the check needs the full path made from it.
    if (!declared.uninstallKey.empty() && vxRegistryKeyExists(UninstallKeyPath(declared.uninstallKey))) {
        existing.uninstallKey = declared.uninstallKey;
    }
    return existing;
}

// Compared with an empty set, each addition counts as dropped. Callers that cannot be sure all of
// them were written filter through ExistingAdditions first.
void VxTolvaInstaller::UndoAdditions(const DeclaredAdditions &additions)
{
    UndoDroppedAdditions(additions, DeclaredAdditions());
}
