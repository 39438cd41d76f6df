// The installer's database housekeeping: delta packages (manifest deletions, the base control-file
// rewrite, forgetting a delta), the tar diet, the clean-up of packages not installed, the removal
// preflight and the folder-tree deletion.
#include "app/engine/vx_tolva_installer.h"

#include <exception>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/engine/installer_manager_link.h"
#include "app/engine/installer_system.h"
#include "app/engine/installer_text.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/install_target.h"
#include "package_library/database/interrupted_transactions.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"

namespace
{

using zodu_filename::uri_filename;

std::string take_text(char *text)
{
    const std::string result = text != nullptr ? text : "";
    vkFree(text);
    return result;
}

// The words of the package states in the clean-up's log line.
const char *state_word(package_state_t state)
{
    static const char *const kWords[] = {"no_package",      "unknown",   "not_installed",  "config_files",
                                         "installing",      "upgrading", "half_installed", "unpacked",
                                         "half_configured", "installed", "removing",       "purging",
                                         "listing",         "verifying", "ready"};
    return state >= 0 && state <= package_state_ready ? kWords[state] : "unknown";
}

// The native path of an installed file's name, or empty when the name would leave the installation.
std::string installed_path(package_database &database, const std::string &name)
{
    try {
        const std::string relative = install_target::relative_name(name);
        return install_target::names_the_directory(relative)
                   ? ""
                   : install_target::checked_path(database, relative).to_text(true);
    } catch (const std::exception &) {
        return "";
    }
}

} // namespace

// ---- Delta packages ----

bool VxTolvaInstaller::IsDeltaPackage(const char *name)
{
    return name != nullptr && vxIsDeltaName(name);
}

char *VxTolvaInstaller::GetBasePackageName(const char *name)
{
    const std::string base = name != nullptr ? vxDeltaBaseName(name) : "";
    return base.empty() ? nullptr : vkDuplicateString(base.c_str());
}

void VxTolvaInstaller::ProcessDeltaPackage(InstallRequest *request)
{
    if (request == nullptr || !IsDeltaPackage(request->packageName)) {
        return;
    }
    char *manifest = GetPackageFilePath(request->packageName, "manifest");
    ProcessManifest(manifest);
    vkFree(manifest);
    MarkBasePackageInstalled(request);
}

bool VxTolvaInstaller::ProcessManifest(const char *manifestPath)
{
    if (manifestPath == nullptr || !vkFileExists(manifestPath)) {
        DebugPrint("VxTolvaInstaller::ProcessManifest manifest file path doesn't exist.\n");
        return false;
    }
    std::string text;
    if (!vxReadWholeFile(manifestPath, text)) {
        DebugPrint("VxTolvaInstaller::ProcessManifest manifest file couldn't be file mapped.\n");
        return false;
    }
    const std::vector<VxManifestEntry> entries = vxParseManifest(text.data(), text.size());
    // Files first, then folders, so a folder named after its files still finds them gone.
    for (const bool folders : {false, true}) {
        for (const VxManifestEntry &entry : entries) {
            if (entry.folder != folders) {
                continue;
            }
            const std::string path = installed_path(*mPackageDatabase, entry.path);
            if (path.empty()) {
                DebugPrint("VxTolvaInstaller::ProcessManifest: skipped: %s\n", entry.path.c_str());
            } else if (folders) {
                vxRemoveDirectoryTree(path.c_str(), [this](const std::string &file) { DeleteForConfiguration(file); });
                DebugPrint("VxTolvaInstaller::ProcessManifest: Deleted directory: %s\n", path.c_str());
            } else if (DeleteForConfiguration(path)) {
                DebugPrint("VxTolvaInstaller::ProcessManifest: Deleted file: %s\n", path.c_str());
            } else {
                DebugPrint("VxTolvaInstaller::ProcessManifest: Delete failed: %s\n", path.c_str());
            }
        }
    }
    return true;
}

// What a delta deletes or rewrites goes into the backup of its unpacking first: a delta whose configuration
// fails puts its base back whole.
bool VxTolvaInstaller::DeleteForConfiguration(const std::string &path)
{
    try {
        if (mInstaller != nullptr && mUnconfiguredIndex >= 0 &&
            mInstaller->back_up_for_configuration(mUnconfiguredIndex, uri_filename(path), true)) {
            return true;
        }
    } catch (const std::exception &error) {
        DebugPrint("VxTolvaInstaller::DeleteForConfiguration: %s\n", error.what());
        return false; // a file that cannot be backed up stays
    }
    return vkDeleteFile(path.c_str());
}

void VxTolvaInstaller::BackUpForConfiguration(const std::string &path)
{
    if (mInstaller != nullptr && mUnconfiguredIndex >= 0) {
        mInstaller->back_up_for_configuration(mUnconfiguredIndex, uri_filename(path), false);
    }
}

std::string VxTolvaInstaller::DeltaBaseName(const InstallRequest *request)
{
    return request != nullptr && request->packageName != nullptr
               ? vxDeltaBaseName(request->packageName, GetPackageField(request, "Version"),
                                 GetPackageField(request, "X-Delta-BaseVersion"))
               : "";
}

void VxTolvaInstaller::MarkBasePackageInstalled(InstallRequest *request)
{
    const std::string base = DeltaBaseName(request);
    if (base.empty()) {
        DebugPrint("VxTolvaInstaller::MarkBasePackageInstalled failed to get base package name.\n");
        return;
    }
    try {
        mPackageDatabase->package_state(uri_filename(base)); // loads the installed base when needed
    } catch (const std::exception &) {
    }
    const std::string deltaControl = take_text(GetPackageFilePath(request->packageName, "control"));
    const std::string baseControl = take_text(GetPackageFilePath(base.c_str(), "control"));
    if (deltaControl.empty() || baseControl.empty()) {
        DebugPrint("VxTolvaInstaller::MarkBasePackageInstalled failed to get control file paths.\n");
        return;
    }
    try {
        BackUpForConfiguration(baseControl);
    } catch (const std::exception &error) {
        DebugPrint("VxTolvaInstaller::MarkBasePackageInstalled: no backup of %s: %s\n", baseControl.c_str(),
                   error.what());
    }
    if (RewriteControlFile(base.c_str(), deltaControl.c_str(), baseControl.c_str())) {
        try {
            mPackageDatabase->reload_package_control(uri_filename(base));
        } catch (const std::exception &error) {
            DebugPrint("VxTolvaInstaller::MarkBasePackageInstalled: reload failed: %s\n", error.what());
        }
    }
}

bool VxTolvaInstaller::RewriteControlFile(const char *baseName, const char *deltaControlPath,
                                          const char *baseControlPath)
{
    if (baseName == nullptr || !vkFileExists(deltaControlPath) || !vkFileExists(baseControlPath)) {
        DebugPrint("VxTolvaInstaller::RewriteControlFile control file paths don't exist or param error.\n");
        return false;
    }
    std::string depends;
    try {
        if (mPackageDatabase->package_has_field(uri_filename(std::string(baseName)), "Depends")) {
            depends = mPackageDatabase->package_field_value(uri_filename(std::string(baseName)), "Depends");
        }
    } catch (const std::exception &) {
        depends.clear();
    }
    std::string delta;
    if (!vxReadWholeFile(deltaControlPath, delta)) {
        DebugPrint("VxTolvaInstaller::RewriteControlFile source control file couldn't be file mapped.\n");
        return false;
    }
    // A new file moved into place: the base's control file is whole before and after, never half written.
    if (!vxReplaceFileContents(baseControlPath, vxRewriteControlText(delta, baseName, depends))) {
        DebugPrint("VxTolvaInstaller::RewriteControlFile Couldn't open target file.\n");
        return false;
    }
    return true;
}

void VxTolvaInstaller::ForgetDelta(InstallRequest *request)
{
    if (request == nullptr || !IsDeltaPackage(request->packageName)) {
        return;
    }
    const std::string status = take_text(GetPackageFilePath(request->packageName, "zodu-status"));
    if (!status.empty()) {
        vkDeleteFile(status.c_str());
    }
    // The database reads the package again when next used, so that it no longer counts as installed for the
    // clean-up.
    try {
        mPackageDatabase->forget_package(uri_filename(std::string(request->packageName)));
    } catch (const std::exception &) {
    }
}

void VxTolvaInstaller::PerformTarDiet(InstallRequest *request)
{
    const std::string archive = take_text(GetPackageFilePath(request->packageName, "data.tar"));
    if (archive.empty() || !vkDeleteFile(archive.c_str())) {
        DebugPrint("VxTolvaInstaller::PerformTarDiet: failed to go on a diet: %s\n", archive.c_str());
    }
}

VkDynaArray<char *> *VxTolvaInstaller::GetInstalledDeltaPackages(package_database *database, const char *baseName)
{
    if (database == nullptr || baseName == nullptr) {
        return nullptr;
    }
    std::vector<std::string> names;
    try {
        database->collect_package_names(names);
    } catch (const std::exception &) {
        return nullptr;
    }
    VkDynaArray<char *> *deltas = nullptr;
    for (const std::string &name : names) {
        // The delta naming exactly (see didize::delta_base_name()), told apart by the delta's own version and
        // base version, never a name that merely contains the base's.
        if (!vxIsDeltaName(name)) {
            continue;
        }
        std::string version;
        std::string baseVersion;
        try {
            const uri_filename package(name);
            database->package_state(package); // loads it when needed
            version = database->package_field_value(package, "Version");
            if (database->package_has_field(package, "X-Delta-BaseVersion")) {
                baseVersion = database->package_field_value(package, "X-Delta-BaseVersion");
            }
        } catch (const std::exception &) {
            version.clear(); // the name alone decides
            baseVersion.clear();
        }
        if (vxDeltaBaseName(name, version, baseVersion) != baseName) {
            continue;
        }
        if (deltas == nullptr && (deltas = new (std::nothrow) VkDynaArray<char *>()) == nullptr) {
            return nullptr;
        }
        *deltas << vkDuplicateString(name.c_str());
    }
    return deltas;
}

// ---- Clean-up, preflight and trees ----

void VxTolvaInstaller::RemoveDirectoryTree(const char *folder)
{
    vxRemoveDirectoryTree(folder);
}

void VxTolvaInstaller::Cleanup()
{
    if (VxTolvaInstaller *installer = GetInstance()) {
        installer->CleanupInternal();
    }
}

namespace
{

// The installer's part of the clean-up: the log lines, the Windows additions, the folder deletion that
// never follows a link.
class installer_cleanup : public package_cleanup
{
  public:
    installer_cleanup(VxTolvaInstaller &installer, package_database &database)
        : f_installer(installer), f_database(database)
    {
    }
    void removing(const std::string &package, package_state_t state) override
    {
        LogMessage("VxTolvaInstaller::CleanupInternal: cleaning up '%s' in '%s' state\n", package.c_str(),
                   state_word(state));
        f_installer.RemoveLeftoverAdditions(package);
    }
    void unreadable(const std::string &package, const std::exception &error) override
    {
        LogMessage("VxTolvaInstaller::CleanupInternal: Problem with %s occurred: %s\n", package.c_str(), error.what());
    }
    void delete_entry(const std::string &package) override
    {
        try {
            VxTolvaInstaller::RemoveDirectoryTree(
                f_database.database_directory().joined_with(package).to_text(true).c_str());
        } catch (const std::exception &) {
        }
    }

  private:
    VxTolvaInstaller &f_installer;
    package_database &f_database;
};

} // namespace

// One rule for every package that is not installed: nothing of it stays. What a killed run left is put
// back first (an old version whole again is installed again); then the Windows additions its fields
// declare and that exist are undone, the files it owns are purged, and its folder goes.
void VxTolvaInstaller::CleanupInternal()
{
    package_database *database = vxInstallerDatabase();
    if (database == nullptr) {
        return;
    }
    if (mPackageDatabase != database) {
        mPackageDatabase = database; // the field lookups read it; the installer thread is idle
    }
    installer_cleanup cleanup(*this, *database);
    try {
        clean_up_packages(*database, cleanup);
    } catch (const std::exception &error) {
        LogMessage("VxTolvaInstaller::CleanupInternal: Problem with %s occurred: %s\n", "the database", error.what());
    }
}

// The additions of a package left not installed, read from its entry's fields before its files go.
void VxTolvaInstaller::RemoveLeftoverAdditions(const std::string &name)
{
    InstallRequest request = {};
    request.packageName = name.c_str();
    UndoAdditions(ExistingAdditions(CollectAdditions(&request)));
}

bool VxTolvaInstaller::PreflightRemove(const char *packageName)
{
    VxTolvaInstaller *installer = GetInstance();
    return installer == nullptr || installer->PreflightRemoveInternal(packageName);
}

bool VxTolvaInstaller::PreflightRemoveInternal(const char *packageName)
{
    package_database *database = vxInstallerDatabase();
    if (database == nullptr || packageName == nullptr) {
        return false;
    }
    try {
        database->package_state(uri_filename(std::string(packageName))); // loads an installed package
    } catch (const std::exception &) {
    }
    memfile::memory_file data;
    try {
        std::string archive = "data.tar";
        database->fetch_control_file(data, uri_filename(std::string(packageName)), archive, false);
    } catch (const std::exception &) {
        return PreflightRemoveInternalUsingIndex(packageName);
    }
    try {
        data.rewind_entries(uri_filename(), false);
        memfile::memory_file::file_info info;
        while (data.read_next_entry(info, nullptr)) {
            if (info.file_type() == memfile::file_type_directory) {
                continue;
            }
            const std::string path = installed_path(*database, info.entry_name());
            const DWORD error = path.empty() ? 0 : vxTryOpenExclusively(path.c_str());
            // Only another process holding the file counts; a read-only file does not stop a removal.
            if (vxIsInUseError(error)) {
                LogMessage("VxTolvaInstaller::PreflightRemoveInternal[%s]: File in use[%lu]: %s\n", packageName, error,
                           path.c_str());
                return false;
            }
        }
    } catch (const std::exception &) {
    }
    return true;
}

bool VxTolvaInstaller::PreflightRemoveInternalUsingIndex(const char *packageName)
{
    package_database *database = vxInstallerDatabase();
    try {
        for (const auto &[key, record] : database->package_file_map(uri_filename(std::string(packageName)))) {
            if (key.empty() || key.front() != '/' || key.back() == '/' ||
                record->entry.file_type() == memfile::file_type_directory) {
                continue;
            }
            const std::string path = installed_path(*database, key);
            const DWORD error = path.empty() ? 0 : vxTryOpenExclusively(path.c_str());
            if (vxIsInUseError(error)) {
                LogMessage("VxTolvaInstaller::PreflightRemoveInternalUsingIndex[%s]: File in use[%lu]: %s\n",
                           packageName, error, path.c_str());
                return false;
            }
        }
    } catch (const std::exception &) {
    }
    return true;
}
