// The second instance: the hand-over to the running one.
#include "app/shell/second_instance.h"

#include <cstring>

#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/shell/vx_tolva_app_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

} // namespace

// The running instance makes its window only after its early switches and the manager's start; a second
// instance started meanwhile waits for it rather than dropping its command line.
HWND vkFindInstanceWindow(DWORD waitMs, DWORD pollMs)
{
    // The 64-bit tick count does not wrap in practice, so the deadline can be compared directly.
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        HWND window = FindWindowW(kVxTolvaWindowClass, nullptr);
        // The window is looked for before the time is checked, so a wait of 0 still makes one
        // attempt. The last sleep may pass the deadline by up to pollMs, and one more look follows
        // it.
        if (window != nullptr || GetTickCount64() >= deadline) {
            return window;
        }
        Sleep(pollMs);
    }
}

bool vkSendCommandLine(HWND window, const char *commandLine, UINT timeoutMs)
{
    if (window == nullptr || commandLine == nullptr) {
        return false;
    }
    COPYDATASTRUCT data{};
    data.dwData = kVxTolvaCopyData_CommandLine;
    data.cbData = static_cast<DWORD>(std::strlen(commandLine) + 1);
    data.lpData = const_cast<char *>(commandLine);
    DWORD_PTR answer = 0;
    // The call returns only when the window has handled the message or the time is up, so
    // commandLine has to stay valid just for this call. A non-zero result means the window handled
    // the message; its own answer is not looked at.
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, timeoutMs,
                               &answer) != 0;
}

int vkRunSecondInstance(const char *commandLine)
{
    const bool hasCommand = commandLine != nullptr && commandLine[0] != '\0';
    // The window is looked for even without a command line, because it is also brought forward
    // below.
    HWND window = vkFindInstanceWindow(kVxTolvaInstanceWindowWaitMs, kVxTolvaInstanceWindowPollMs);
    int code = 0;
    if (hasCommand) {
        if (window == nullptr) {
            LogMessage("Tolva::_tWinMain: no window of the running instance took the command line \"%s\"\n",
                       commandLine);
            code = kVxTolvaExit_NoInstanceWindow;
        } else if (!vkSendCommandLine(window, commandLine, kVxTolvaHandOverTimeoutMs)) {
            // GetLastError still belongs to the failed send here; a call placed between the two
            // could overwrite it.
            LogMessage("Tolva::_tWinMain: the running instance did not take the command line \"%s\": %lu\n",
                       commandLine, GetLastError());
            code = kVxTolvaExit_NoInstanceWindow;
        }
    } else {
        VxEnvironment::LocalizedMessageBox(nullptr, kString_AnotherInstanceCaption, kString_AnotherInstanceText,
                                           MB_ICONERROR);
    }
    if (window != nullptr) {
        // A minimized window is restored before it is put in front. The timeout keeps a window
        // that does not respond from blocking this process.
        SendMessageTimeoutW(window, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_NORMAL, kVxTolvaHandOverTimeoutMs, nullptr);
        SetForegroundWindow(window);
    }
    return code;
}
