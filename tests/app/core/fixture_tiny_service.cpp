// A tiny Windows service for the service tests: runs until it is asked to stop, and stops slowly (after
// 500 ms, or after the milliseconds of its first command-line argument).
#include <windows.h>

#include <cstdlib>

namespace
{

SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
HANDLE gStop = nullptr;
DWORD gStopDelayMs = 500;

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
    Sleep(gStopDelayMs); // stopping takes a while, as with real services
    report(SERVICE_STOPPED);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        gStopDelayMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    }
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
