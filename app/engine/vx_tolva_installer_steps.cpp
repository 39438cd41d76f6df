// The transaction driver of the installer thread: validation, pre-configuration, unpacking with the
// Windows additions and configuration, or removal with its clean-up; every step replied on its own.
#include "app/engine/vx_tolva_installer.h"

#include <cstring>
#include <exception>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/engine/installer_codes.h"
#include "app/engine/installer_manager_link.h"
#include "app/engine/installer_text.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/didize_remove.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_exception.h"

namespace
{

// True when the database holds a version of the package whose additions were written.
bool has_installed_version(package_database &database, const char *name)
{
    if (name == nullptr || *name == '\0') {
        return false;
    }
    try {
        const package_state_t state = database.package_state_or_unknown(zodu_filename::uri_filename(std::string(name)));
        return state == package_state_installed || state == package_state_unpacked ||
               state == package_state_half_configured;
    } catch (const std::exception &) {
        return false;
    }
}

// Whether every package of the install list is one the controller gave (none was added from the
// repositories by validation).
bool only_given_packages(const std::vector<install_summary_t> &summary)
{
    for (const install_summary_t &row : summary) {
        if (row.f_package_type != 1) {
            return false;
        }
    }
    return true;
}

// The list positions of the given packages in the installation order validation left.
std::vector<std::int32_t> installation_order(didize_install &installer)
{
    std::vector<std::int32_t> order;
    for (const std::int32_t index : installer.sorted_packages()) {
        if (installer.packages().at(static_cast<std::size_t>(index)).get_type() == package_type_explicit) {
            order.push_back(index);
        }
    }
    return order;
}

} // namespace

void VxTolvaInstaller::StartInstallInternal()
{
    if (mInstaller == nullptr || mRemover == nullptr) {
        LogMessage("VxTolvaInstaller::StartInstallInternal: no mInstaller or mRemover!\n");
        return;
    }
    try {
        vxInstallerClearRun();
        RunTransaction();
    } catch (const memfile::memfile_exception_canceled &error) {
        LogMessage("VxTolvaInstaller::StartInstallInternal: Canceled: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultCanceled, nullptr);
    } catch (const didize::didize_exception_stop &error) {
        LogMessage("VxTolvaInstaller::StartInstallInternal: Canceled: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultCanceled, nullptr);
    } catch (const std::exception &error) {
        LogMessage("VxTolvaInstaller::StartInstallInternal: Exception occurred: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultRunException, error.what());
    } catch (...) {
        LogMessage("VxTolvaInstaller::StartInstallInternal: Runaway Exception occurred!!\n");
        PostError(kVxTolvaInstaller_ResultRunException, nullptr);
    }
}

// The installation of the listed packages, when there are any, then the removal of the first package
// to remove; a validation that refuses the installation stops the removal too, and a removal
// refused when it was added is not run.
void VxTolvaInstaller::RunTransaction()
{
    const std::vector<install_summary_t> summary = mInstaller->install_summary();
    if (mInstallRefused) {
        // Its refusal was the transaction's one reply: the packages given with it stay out as well.
        LogMessage("VxTolvaInstaller::RunTransaction: a package of the installation was refused, nothing is "
                   "installed\n");
        return;
    }
    if (!summary.empty()) {
        const package_state_t state =
            mPackageDatabase->package_state_with_fallback(summary.front().f_package_name.c_str(), nullptr);
        if (state != package_state_unpacked && !ValidateInternal()) {
            return;
        }
        if (Preconfigure()) {
            InstallFiles();
        }
    }
    if (mRemovalRefused) {
        // Its refusal was the transaction's one reply: a removal that ran now would fail and reply again.
        LogMessage("VxTolvaInstaller::RunTransaction: the refused removal is not run\n");
    } else if (mRemover->package_count() != 0) {
        RemoveFiles();
    }
}

bool VxTolvaInstaller::ValidateInternal()
{
    if (mInstaller == nullptr) {
        return false;
    }
    PostReply(kVxTolvaInstaller_ValidateStarted, 0);
    const std::uint32_t result = mInstaller->validate();
    if (result != 0) {
        LogMessage("VxTolvaInstaller::ValidateInternal: failed: %d!\n", static_cast<int>(result));
    }
    const std::vector<install_summary_t> summary = mInstaller->install_summary();
    if (result != 0 || summary.size() < 2 || only_given_packages(summary)) {
        PostReply(kVxTolvaInstaller_ValidateDone, result != 0 ? kVxTolvaInstaller_ResultValidate : 0);
        return result == 0;
    }
    // Validation added packages of the repositories that the controller did not give: it is told, and
    // nothing is installed.
    VkDynaArray<char *> *names = new (std::nothrow) VkDynaArray<char *>();
    for (std::size_t i = 0; names != nullptr && i < summary.size(); ++i) {
        names->Insert(vkDuplicateString(summary[i].f_package_name.c_str()), 0);
    }
    PostReply(kVxTolvaInstaller_MorePackagesNeeded, reinterpret_cast<LPARAM>(names));
    return false;
}

bool VxTolvaInstaller::Preconfigure()
{
    if (mInstaller == nullptr) {
        return false;
    }
    PostReply(kVxTolvaInstaller_PreconfigureStarted, 0);
    const bool configured = mInstaller->pre_configure();
    if (!configured) {
        LogMessage("VxTolvaInstaller::Preconfigure: failed!\n");
    }
    PostReply(kVxTolvaInstaller_PreconfigureDone, configured ? 0 : kVxTolvaInstaller_ResultPreconfigure);
    return configured;
}

void VxTolvaInstaller::InstallFiles()
{
    if (mInstaller == nullptr) {
        return;
    }
    // Packages given together are installed in the order validation chose (a package after those it
    // depends on), each with its own replies, up to the first that fails.
    const std::vector<std::int32_t> order = installation_order(*mInstaller);
    if (order.size() < 2) {
        InstallPackage(0);
        return;
    }
    for (const std::int32_t index : order) {
        if (!InstallPackage(index)) {
            return;
        }
    }
}

bool VxTolvaInstaller::InstallPackage(std::int32_t listIndex)
{
    const std::string name = mInstaller->package_name_at(listIndex);
    InstallRequest *request = FindRequest(name);
    if (request == nullptr) {
        LogMessage("VxTolvaInstaller::InstallFiles: failed to find internal package data for: %s\n", name.c_str());
        PostError(kVxTolvaInstaller_ResultNoRequest, name.c_str());
        return false;
    }
    PostStep(kVxTolvaInstaller_UnpackStarted, request, 0);
    StopPackageService(request);
    const package_state_t before =
        mPackageDatabase->package_state_with_fallback(request->packageName, request->packagePath);
    // What the version being replaced added (for a delta, its base), read from its database entry alone
    // before its fields and files go.
    const std::string baseName = IsDeltaPackage(request->packageName) ? DeltaBaseName(request) : "";
    InstallRequest replaced = {};
    replaced.packageName = baseName.empty() ? request->packageName : baseName.c_str();
    const bool replacing = has_installed_version(*mPackageDatabase, replaced.packageName);
    const DeclaredAdditions earlier = replacing ? CollectAdditions(&replaced) : DeclaredAdditions();
    std::int32_t index = mInstaller->unpack();
    int unpacked = 0;
    if (before == package_state_unpacked) {
        index = listIndex;
    } else if (index < 0) {
        unpacked = index == -2 ? 0 : kVxTolvaInstaller_ResultUnpack;
    }
    PostStep(kVxTolvaInstaller_UnpackDone, request, unpacked);
    int result = unpacked;
    if (index >= 0) {
        PostStep(kVxTolvaInstaller_ConfigureStarted, request, 0);
        mUnconfiguredIndex = index;
        const bool added = PerformPostInstall(request, result);
        mUnconfiguredIndex = -1;
        ConfigureUnpacked(request, index, added, replacing ? &replaced : nullptr, replacing ? &earlier : nullptr,
                          result);
        if (!added) {
            PostStep(kVxTolvaInstaller_ConfigureDone, request, result, vxInstallerCodeText(result));
            return false;
        }
        PostStep(kVxTolvaInstaller_ConfigureDone, request, result);
    }
    if (result == 0) {
        PostStep(kVxTolvaInstaller_Installed, request, 0);
        if (PackageHasField(request, "X-Restart-App")) {
            PostReply(kVxTolvaInstaller_RestartApp, 0);
        }
    }
    return result == 0;
}

// What the version being replaced added goes only once the new one is configured; when it is not, the
// new version's service is stopped (its files are about to be put back), the library rolls the update
// back, and the old version's additions are written again.
bool VxTolvaInstaller::ConfigureUnpacked(InstallRequest *request, std::int32_t index, bool added,
                                         InstallRequest *replaced, const DeclaredAdditions *earlier, int &result)
{
    DeclaredAdditions now;
    if (earlier != nullptr) {
        now = CollectAdditions(request);
        if (std::strcmp(replaced->packageName, request->packageName) != 0) {
            // A delta writes no registry values of its own: its base keeps those it has.
            now.registryValues = earlier->registryValues;
            now.uninstallKey = earlier->uninstallKey;
        }
    }
    const auto rollBack = [&] {
        StopPackageService(request);
        if (mInstaller->give_up_configuration(index) && earlier != nullptr) {
            UndoDroppedAdditions(now, *earlier);
            ReinstateAdditions(replaced);
        }
    };
    bool configured = false;
    if (added) {
        try {
            configured = mInstaller->configure(index);
        } catch (...) {
            rollBack();
            throw;
        }
        if (!configured) {
            const std::uint32_t exitCode = mPackageDatabase->take_script_exit_code();
            result = exitCode != 0 ? static_cast<int>(exitCode) : kVxTolvaInstaller_ResultConfigure;
        }
    }
    if (!configured) {
        rollBack();
        return false;
    }
    if (earlier != nullptr) {
        UndoDroppedAdditions(*earlier, now);
    }
    return true;
}

void VxTolvaInstaller::RemoveFiles()
{
    if (mRemover == nullptr) {
        return;
    }
    const std::string name = mRemover->package_name_at(0);
    InstallRequest *request = FindRequest(name);
    if (request == nullptr) {
        LogMessage("VxTolvaInstaller::RemoveFiles: failed to find internal package data for: %s\n", name.c_str());
        PostError(kVxTolvaInstaller_ResultNoRequest, name.c_str());
        return;
    }
    // The step's own reference: a reset from another request cannot free it meanwhile.
    InterlockedIncrement(&request->refCount);
    StopPackageServiceForRemoval(request);
    PostStep(kVxTolvaInstaller_RemoveStarted, request, 0);
    int result = 0;
    try {
        const std::int32_t removed = mRemover->remove();
        if (removed < 0) {
            result = removed == -2 ? 0 : kVxTolvaInstaller_ResultRemove;
        }
        if (result != 0) {
            const std::uint32_t exitCode = mPackageDatabase->take_script_exit_code();
            if (exitCode != 0) {
                result = static_cast<int>(exitCode);
            }
        }
        if (result != 0 && IsDeltaPackage(request->packageName)) {
            result = 0;
            ForgetDelta(request);
        }
        if (result != 0) {
            PostStep(kVxTolvaInstaller_RemoveDone, request, result);
        } else if (PerformPostRemove(request)) {
            PostStep(kVxTolvaInstaller_RemoveDone, request, 0);
        }
    } catch (...) {
        ReleaseRequest(request);
        throw;
    }
    ReleaseRequest(request);
}
