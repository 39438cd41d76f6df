// The process entry: one instance per machine; the first one runs the application controller.
#include <windows.h>

#include "app/shell/vx_tolva_app_controller.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    VxTolvaAppController *controller = VxTolvaAppController::GetInstance();
    int code = controller != nullptr ? controller->Init(instance, "", showCommand) : 0;
    if (controller != nullptr) {
        controller->Shutdown();
    }
    return code == kVxTolvaAppController_Handled ? 0 : code;
}
