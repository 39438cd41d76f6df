/*
 * Keeps the two registered service pointers in atomics, so any thread can read them without a
 * lock; the objects stay the registrant's own.
 */
#include "app/core/app_services.h"

#include <atomic>

namespace
{

std::atomic<VxTolvaAppServices *> app_services{nullptr};
std::atomic<VxTolvaUIServices *> ui_services{nullptr};

} // namespace

void vkSetAppServices(VxTolvaAppServices *services)
{
    app_services.store(services);
}

void vkSetUIServices(VxTolvaUIServices *services)
{
    ui_services.store(services);
}

VxTolvaAppServices *vkGetAppServices()
{
    return app_services.load();
}

VxTolvaUIServices *vkGetUIServices()
{
    return ui_services.load();
}

bool vkIsCommandLineMode()
{
    // Loaded once, so the null test and the call see the same pointer.
    VxTolvaAppServices *services = app_services.load();
    return services != nullptr && services->IsCommandLineMode();
}
