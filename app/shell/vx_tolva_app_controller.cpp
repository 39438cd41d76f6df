// The application controller: its life cycle, the run and the process-wide services.
#include "app/shell/vx_tolva_app_controller.h"

namespace
{

VxTolvaAppController *controller_instance = nullptr;

} // namespace

VxTolvaAppController *VxTolvaAppController::GetInstance()
{
    if (controller_instance == nullptr) {
        controller_instance = new VxTolvaAppController();
        vkSetAppServices(controller_instance);
    }
    return controller_instance;
}

VxTolvaAppController *VxTolvaAppController::PeekInstance()
{
    return controller_instance;
}

VxTolvaAppController::~VxTolvaAppController()
{
    if (vkGetAppServices() == this) {
        vkSetAppServices(nullptr);
    }
}

int VxTolvaAppController::Init(HINSTANCE, const char *, int) { return kVxTolvaAppController_Handled; }
int VxTolvaAppController::Run() { return mExitCode; }
void VxTolvaAppController::Shutdown()
{
    delete controller_instance;
    controller_instance = nullptr;
}
void VxTolvaAppController::SetCommandLine(const char *) {}
void VxTolvaAppController::SetExitTrigger(const char *trigger)
{
    if (trigger != nullptr) {
        mExitTrigger = trigger;
    }
}
const char *VxTolvaAppController::GetTempPath() { return mTempFolder; }
char *VxTolvaAppController::MakeTempPath(const char *) { return nullptr; }
char *VxTolvaAppController::GetModulePath() { return nullptr; }
char *VxTolvaAppController::GetModuleDirectory() { return nullptr; }
char *VxTolvaAppController::GetProgramFileName() { return nullptr; }
char *VxTolvaAppController::GetAppRegistryPath() { return nullptr; }
int VxTolvaAppController::MessageBoxUTF8(HWND, const char *, const char *, UINT) { return IDCANCEL; }
int VxTolvaAppController::RestartApp() { return 7; }
void VxTolvaAppController::StartupWatchdog() {}
void VxTolvaAppController::StopWatchdog() {}
bool VxTolvaAppController::ProcessEarlyCommandLine(int *) { return false; }
void VxTolvaAppController::ListSources() {}
