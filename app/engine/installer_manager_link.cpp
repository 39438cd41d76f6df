/*
 * Passes the installer's requests on to the manager, looked up afresh on each call and allowed to
 * be missing.
 */
#include "app/engine/installer_manager_link.h"

#include "app/engine/vx_tolva_manager.h"
#include "package_library/foundation/output_sink.h"

package_database *vxInstallerDatabase()
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    return manager != nullptr ? manager->GetDatabase() : nullptr;
}

void vxInstallerClearRun()
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    if (manager != nullptr) {
        // Both the cancel flag and the count go, so a new run does not inherit the end of the last
        // one.
        manager->ClearCancel();
        manager->clear_error_count();
    }
    // Validation decides by the count of the sink that receives the messages, the manager's after start-up.
    if (zodu_output::output *sink = zodu_output::detail::registered_output()) {
        sink->clear_error_count();
    }
}

bool vxInstallerCheckConflicts(const char *packageName, const char *ownConflicts)
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    // Without a manager the answer is false, the same as a false from the manager's own check.
    return manager != nullptr && manager->CheckConflicts(packageName, ownConflicts);
}

bool vxInstallerFindInstalledFile(const char *packageName, const char *secondName, const char *text, char *buffer,
                                  std::size_t size)
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    // Without a manager the buffer is left untouched, so it may be read only after true.
    return manager != nullptr && manager->FindInstalledFile(packageName, secondName, text, buffer, size);
}
