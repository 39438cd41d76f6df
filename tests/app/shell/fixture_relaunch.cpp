// A stand-in for the program around the controller's relaunch: run plainly, it answers a command-line
// start (the "-dumpQueue" switch, which ends Init early), queues what PARCELRY_RELAUNCH_QUEUED names, calls
// RestartApp and prints what it left behind (the exit code too);
// started again with "-resume" by the script, it appends its arguments to the file that
// PARCELRY_RELAUNCH_MARKER names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/shell/vx_tolva_app_controller.h"
#include "app/ui/vx_tolva_ui.h"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-resume") == 0) {
        const char *marker = std::getenv("PARCELRY_RELAUNCH_MARKER");
        FILE *file = marker != nullptr ? std::fopen(marker, "ab") : nullptr;
        if (file != nullptr) {
            std::fprintf(file, "started %s\n", argv[1]);
            std::fclose(file);
        }
        return 0;
    }
    VxEnvironment::init();
    VxTolvaAppController *controller = VxTolvaAppController::GetInstance();
    const int init = controller->Init(nullptr, "-dumpQueue", SW_HIDE);
    // PARCELRY_RELAUNCH_QUEUED names a download still queued at the restart.
    if (const char *queued = std::getenv("PARCELRY_RELAUNCH_QUEUED")) {
        VxTolvaQueue::GetInstance()->AddPackage(true, queued, false);
    }
    const int restart = controller->RestartApp();
    MSG message;
    const bool quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    std::printf("init %d restart %d quitting %d quit %d code %d\n", init, restart, ui != nullptr && ui->IsQuitting(),
                quit, controller->GetExitCode());
    std::fflush(stdout);
    return restart;
}
