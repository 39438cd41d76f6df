#include "app/core/app_services.h"

#include <atomic>

#include "app/core/analytics_log.h"
#include "app/core/main_log.h"

namespace
{

std::atomic<VxTolvaAppServices *> app_services{nullptr};
std::atomic<VxTolvaUIServices *> ui_services{nullptr};

} // namespace

void VxTolvaAppServices::EndRunAtSessionEnd(const char *trigger)
{
    LogAnalyticsEvent("Analytics.Application.Exited", "\"ExitTrigger\":\"%s\"",
                      trigger != nullptr ? trigger : "Unknown");
    vkCloseMainLog();
    vkCloseAnalyticsLog();
}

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
    VxTolvaAppServices *services = app_services.load();
    return services != nullptr && services->IsCommandLineMode();
}
