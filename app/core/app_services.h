// What the engine needs of the application controller and the main window, which come later in the
// build: the shell registers its implementations here at start-up.
#pragma once

#include <windows.h>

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
};

// The main window's services.
class VxTolvaUIServices
{
  public:
    virtual ~VxTolvaUIServices() = default;

    // New text: the address of a source line ("zodu URI distribution"); null for null or a short line.
    virtual char *SourceLineToURL(const char *sourceLine) = 0;
};

// Registers the implementations (null removes one); they must outlive every use.
void vkSetAppServices(VxTolvaAppServices *services);
void vkSetUIServices(VxTolvaUIServices *services);
// The registered implementations, or null.
VxTolvaAppServices *vkGetAppServices();
VxTolvaUIServices *vkGetUIServices();
// IsCommandLineMode of the registered controller; false without one.
bool vkIsCommandLineMode();
