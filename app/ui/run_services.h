// What the main window and the package-list controller ask of the application controller, which comes
// later in the build: the run's command line, exit code and exit trigger, the watchdog, the relaunch and the
// run's end with the session. The application controller implements them beside the engine's services.
#pragma once

#include "app/core/app_services.h"

class VxTolvaRunServices
{
  public:
    virtual ~VxTolvaRunServices() = default;

    // The kept command line (not a copy), or null.
    virtual const char *GetCommandLineText() = 0;
    // Whether the kept command line is still to be run, and its clearing once it has run.
    virtual bool HasPendingCommandLine() = 0;
    virtual void SetPendingCommandLine(bool pending) = 0;
    // The process's exit code.
    virtual void SetExitCode(int code) = 0;
    virtual int GetExitCode() = 0;
    // Stops the watchdog of a "-checkForUpdates" run; nothing without one.
    virtual void StopWatchdog() = 0;
    // Writes and starts the relaunch script, then quits: 0, or 7 / 39 when the relaunch cannot be made.
    virtual int RestartApp() = 0;
    // Records what ends the run ("User", "System", ...) for the analytics exit event; null keeps the previous.
    virtual void SetExitTrigger(const char *trigger) = 0;
    // The session ends when the main window's WM_ENDSESSION returns, and the system may end the process
    // right then (Wine does): what the run writes at its end (the analytics exit event with the trigger,
    // both logs closed) is written now.
    virtual void EndRunAtSessionEnd(const char *trigger) = 0;
};

// The run services of the registered application controller (vkGetAppServices), which implements both;
// null without one.
inline VxTolvaRunServices *vkGetRunServices()
{
    return dynamic_cast<VxTolvaRunServices *>(vkGetAppServices());
}
