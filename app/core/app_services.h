// What the engine needs of the application controller and the main window, which come later in the
// build: the shell registers its implementations here at start-up.
#pragma once

#include <windows.h>

class VxTolvaView;

// The application controller's services. Every new text is a core block that the caller frees.
class VxTolvaAppServices
{
  public:
    virtual ~VxTolvaAppServices() = default;

    // True when the run has no visible window.
    virtual bool IsCommandLineMode() = 0;
    // The per-run temporary folder ending in '\' (the controller's own text, not a copy).
    virtual const char *GetTempPath() = 0;
    // New text: the per-run temporary folder followed by name; null for null.
    virtual char *MakeTempPath(const char *name) = 0;
    // New text: the program's full path; null when unknown.
    virtual char *GetModulePath() = 0;
    // New text: the program's folder ending in '\'; null when unknown.
    virtual char *GetModuleDirectory() = 0;
    // New text: the folder registered for the installed program; null when it cannot be read.
    virtual char *GetAppRegistryPath() = 0;
    // Logs the caption and text, shows a message box of UTF-8 texts: the box's result.
    virtual int MessageBoxUTF8(HWND owner, const char *text, const char *caption, UINT flags) = 0;

    // What the package-list controller asks of the application controller (no-ops until it registers).
    // The kept command line (not a copy), or null.
    virtual const char *GetCommandLineText() { return nullptr; }
    virtual bool HasPendingCommandLine() { return false; }
    virtual void SetPendingCommandLine(bool) {}
    virtual void SetExitCode(int) {}
    virtual int GetExitCode() { return 0; }
    // Stops the watchdog of a "-checkForUpdates" run; nothing without one.
    virtual void StopWatchdog() {}
    // Writes and starts the relaunch script, then quits: 0, or 7 / 39 when the relaunch cannot be made.
    virtual int RestartApp() { return 7; }

    // What the main window asks of the application controller (no-ops until it registers).
    // Keeps a copy of the run's command line and marks it pending (a second instance's hand-over goes to
    // the package-list controller instead).
    virtual void SetCommandLine(const char *) {}
    // Records what ends the run ("User", "System", ...) for the analytics exit event.
    virtual void SetExitTrigger(const char *) {}
    // The session ends when the main window's WM_ENDSESSION returns, and the system may end the process
    // right then (Wine does): what the run writes at its end must be written now. By default the analytics
    // exit event with the trigger, and both logs closed; a controller that does more overrides it.
    virtual void EndRunAtSessionEnd(const char *trigger);
};

// The main window's services.
class VxTolvaUIServices
{
  public:
    virtual ~VxTolvaUIServices() = default;

    // New text: the address of a source line ("zodu URI distribution"); null for null or a short line.
    virtual char *SourceLineToURL(const char *sourceLine) = 0;
    // The main window; null while there is none (answered until the main window registers its own).
    virtual HWND GetWindow() { return nullptr; }
    // The device context of the window being painted, from BeginPaint to EndPaint; null otherwise.
    virtual HDC GetPaintDC() { return nullptr; }
    // Records the view whose button's pop-up menu is open: its menu choice arrives as WM_COMMAND for it.
    virtual void SetMenuTarget(VxTolvaView *) {}
    // Called by every view as it is deleted: a menu target that is gone is forgotten, so that a menu command
    // arriving later reaches no freed view.
    virtual void ForgetMenuTarget(VxTolvaView *) {}
};

// Registers the implementations (null removes one); they must outlive every use.
void vkSetAppServices(VxTolvaAppServices *services);
void vkSetUIServices(VxTolvaUIServices *services);
// The registered implementations, or null.
VxTolvaAppServices *vkGetAppServices();
VxTolvaUIServices *vkGetUIServices();
// IsCommandLineMode of the registered controller; false without one.
bool vkIsCommandLineMode();
