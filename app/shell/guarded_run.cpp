// The run guarded against escaping exceptions.
#include "app/shell/guarded_run.h"

#include <exception>

#include "app/core/debug_print.h"
#include "app/shell/vx_tolva_app_controller.h"

// A run that an exception ended did not finish its work: it ends as a start-up failure, whatever code it
// had reached, so a caller never reads success from it.
int vkRunGuarded(int (*run)(void *data), void *data)
{
    try {
        return run(data);
    } catch (const std::exception &e) {
        DebugPrint("Tolva::_tWinMain: Runaway Exception: %s\n", e.what());
    } catch (...) {
        DebugPrint("Tolva::_tWinMain: Runaway Exception!!\n");
    }
    return kVxTolvaExit_StartupFailed;
}
