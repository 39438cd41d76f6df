// A tiny Windows service for the service tests: runs until it is asked to stop, and stops slowly.
#include <windows.h>

namespace
{

SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
HANDLE gStop = nullptr;

void report(DWORD state)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = 2000;
    SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI handler(DWORD control, DWORD, void *, void *)
{
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        SetEvent(gStop);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t **)
{
    gStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gStatusHandle = RegisterServiceCtrlHandlerExW(L"", handler, nullptr);
    report(SERVICE_RUNNING);
    WaitForSingleObject(gStop, INFINITE);
    Sleep(500); // stopping takes a while, as with real services
    report(SERVICE_STOPPED);
}

} // namespace

int main()
{
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
