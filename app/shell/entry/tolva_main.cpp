// The process entry: one instance per machine; the first one runs the application controller, a second
// one hands its command line to the first.
#include <windows.h>
#include <objbase.h>
#include <tchar.h>

#include <string>

#include "app/core/debug_print.h"
#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/shell/guarded_run.h"
#include "app/shell/second_instance.h"
#include "app/shell/vx_tolva_app_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// The arguments in UTF-8; text that cannot be converted counts as empty.
std::string utf8_arguments(const wchar_t *arguments)
{
    if (arguments == nullptr || arguments[0] == L'\0') {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, arguments, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, arguments, -1, text.data(), size, nullptr, nullptr) !=
        size) {
        return {};
    }
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

struct first_run {
    HINSTANCE instance;
    const std::string *arguments;
    int showCommand;
};

// The first instance's run: the process's exit code.
int run_first_instance(void *data)
{
    const first_run &run = *static_cast<const first_run *>(data);
    VxTolvaAppController *controller = VxTolvaAppController::GetInstance();
    if (controller == nullptr) {
        return 0;
    }
    int code = controller->Init(run.instance, run.arguments->c_str(), run.showCommand);
    if (code == 0) {
        code = controller->Run();
    } else if (code == kVxTolvaAppController_Handled) {
        code = 0;
    } else if (!controller->IsCommandLineMode()) {
        VxEnvironment::LocalizedMessageBox(nullptr, kString_FatalCaption, kString_FatalText, MB_ICONERROR);
    }
    VxTolvaUI::DestroyInstance();
    controller->Shutdown();
    return code;
}

} // namespace

int WINAPI _tWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int showCommand)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
    const std::string text = utf8_arguments(arguments);

    if (!VxEnvironment::init()) {
        VxTolvaAppController *controller = VxTolvaAppController::GetInstance();
        if (controller != nullptr) {
            controller->MessageBoxUTF8(nullptr, "The application failed to startup", "Initialization Error",
                                       MB_ICONERROR);
        }
        DebugPrint("Tolva::_tWinMain: The application failed to startup, VxEnvironment::init() failed.");
        return kVxTolvaExit_StartupFailed;
    }

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kVxTolvaInstanceMutexName);
    const bool another = mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;
    int code = 0;
    if (another) {
        // The controller is there only so that the box of a second instance is shown (window mode).
        VxTolvaAppController::GetInstance();
        code = vkRunSecondInstance(text.c_str());
        VxTolvaAppController::DestroyInstance();
    } else {
        first_run run{instance, &text, showCommand};
        code = vkRunGuarded(run_first_instance, &run);
    }

    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    CoUninitialize();
    return code;
}
