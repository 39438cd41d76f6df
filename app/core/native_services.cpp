/*
 * Installs, starts, stops and deletes Windows services through the service control manager.
 * Starting, stopping and deleting share one pattern: open_service gives both handles or neither,
 * the request is made, and close_service releases the pair. Installing opens the manager with the
 * create right alone, then sets the description and the access list through the new service's
 * handle. Names and texts arrive as UTF-8 and are converted to UTF-16 copies that are freed here.
 */
#include "app/core/native_services.h"

#include <windows.h>

#include <sddl.h>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/utf16_text.h"

namespace
{

// System and Administrators manage, every other account may query, start and stop.
const wchar_t kServiceAccess[] = L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
                                 L"(A;;CCLCSWLOCRRC;;;AU)(A;;CCLCSWRPWPDTLOCRRC;;;PU)(A;;CCLCSWRPWPDTLOCRRC;;;IU)";

// Also the step by which the waited time is counted, so the limit measures sleeps, not the clock.
constexpr DWORD kStopPollMs = 100;

// The service opened with all access, its manager in manager; null (nothing open) on failure.
SC_HANDLE open_service(const char *name, SC_HANDLE *manager)
{
    *manager = nullptr;
    wchar_t *wideName = vkUTF8ToUTF16(name);
    if (wideName == nullptr) {
        return nullptr;
    }
    SC_HANDLE service = nullptr;
    *manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (*manager != nullptr) {
        service = OpenServiceW(*manager, wideName, SERVICE_ALL_ACCESS);
        // The manager is closed here because callers return at once on a null service and would
        // otherwise leak it.
        if (service == nullptr) {
            CloseServiceHandle(*manager);
            *manager = nullptr;
        }
    }
    vkFree(wideName);
    return service;
}

void close_service(SC_HANDLE service, SC_HANDLE manager)
{
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

bool set_access_list(SC_HANDLE service)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
        return true;
    }
    // Replaces the access list alone; the owner and group of the service stay as they were.
    const bool set = SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    LocalFree(descriptor);
    return set;
}

void set_description(SC_HANDLE service, const char *description)
{
    wchar_t *text = vkUTF8ToUTF16(description);
    SERVICE_DESCRIPTIONW info = {text};
    // A description that cannot be set is only reported; the installation goes on.
    if (text == nullptr || !ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info)) {
        DebugPrint("vkInstallService: ChangeServiceConfig2 failed to set description\n");
    }
    vkFree(text);
}

SC_HANDLE create_service(SC_HANDLE manager, const char *programPath, const char *name, const char *displayName)
{
    wchar_t *path = vkUTF8ToUTF16(programPath);
    wchar_t *wideName = vkUTF8ToUTF16(name);
    wchar_t *display = vkUTF8ToUTF16(displayName);
    SC_HANDLE service = nullptr;
    if (path != nullptr && wideName != nullptr && display != nullptr) {
        // The service starts with the system in a process of its own, and the null account name
        // means LocalSystem. The call fails when a service of that name already exists.
        service =
            CreateServiceW(manager, wideName, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    vkFree(path);
    vkFree(wideName);
    vkFree(display);
    return service;
}

} // namespace

bool vkInstallService(const char *programPath, const char *name, const char *displayName, const char *description)
{
    if (programPath == nullptr || name == nullptr || displayName == nullptr) {
        return false;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        DebugPrint("vkInstallService: failed to open service manager\n");
        return false;
    }
    SC_HANDLE service = create_service(manager, programPath, name, displayName);
    if (service == nullptr) {
        DebugPrint("vkInstallService: failed to create service\n");
        CloseServiceHandle(manager);
        return false;
    }
    if (description != nullptr) {
        set_description(service, description);
    }
    // This step decides the result, but the service stays installed even when it gives false.
    const bool secured = set_access_list(service);
    close_service(service, manager);
    return secured;
}

bool vkStopService(const char *name)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = open_service(name, &manager);
    if (service == nullptr) {
        return false;
    }
    SERVICE_STATUS status = {};
    // The request fails for a service that is not running, so stopping a stopped one gives false.
    bool stopped = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
    // Stopping is asynchronous: a caller that deletes or replaces the program next must find it stopped.
    for (DWORD waited = 0; stopped && status.dwCurrentState != SERVICE_STOPPED; waited += kStopPollMs) {
        // Given a high enough limit, a service that takes 250 ms to stop is queried after 0, 100,
        // 200 and 300 ms of counted waiting, with no sleep after the last query. Reaching the
        // limit and a failed query both give false.
        if (waited >= kVkServices_StopWaitMs || !QueryServiceStatus(service, &status)) {
            DebugPrint("vkStopService: the service did not stop\n");
            stopped = false;
            break;
        }
        if (status.dwCurrentState != SERVICE_STOPPED) {
            Sleep(kStopPollMs);
        }
    }
    close_service(service, manager);
    return stopped;
}

bool vkStartService(const char *name, int argumentCount, const char **arguments)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = open_service(name, &manager);
    if (service == nullptr) {
        return false;
    }
    const int count = arguments == nullptr || argumentCount < 0 ? 0 : argumentCount;
    // Zeroed so that the cleanup loop finds null, not garbage, in entries never filled: if the
    // second of three conversions fails, wide[1] and wide[2] are null.
    const wchar_t **wide =
        count == 0 ? nullptr : static_cast<const wchar_t **>(vkAllocateZeroed(sizeof(wchar_t *) * count));
    bool converted = count == 0 || wide != nullptr;
    for (int i = 0; converted && i < count; ++i) {
        wide[i] = vkUTF8ToUTF16(arguments[i]);
        converted = wide[i] != nullptr;
    }
    // True means that the start was accepted; the service may still be starting up when this
    // returns.
    const bool started = converted && StartServiceW(service, static_cast<DWORD>(count), wide) != FALSE;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        vkFree(const_cast<wchar_t *>(wide[i]));
    }
    vkFree(wide);
    close_service(service, manager);
    return started;
}

bool vkDeleteService(const char *name)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = open_service(name, &manager);
    if (service == nullptr) {
        return false;
    }
    // This only marks the service for deletion: it goes once it has stopped and every open handle
    // to it is closed, the one used here included.
    const bool deleted = DeleteService(service) != FALSE;
    close_service(service, manager);
    return deleted;
}
