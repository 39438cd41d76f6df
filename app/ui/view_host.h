// What the views ask of the window they are shown in: the main window in the program, a window of its own
// in the view lab and the tests. The window registers itself while it exists.
#pragma once

#include <windows.h>

class VxTolvaView;

class VxTolvaViewHost
{
  public:
    virtual ~VxTolvaViewHost() = default;

    // The window the views are in; null while there is none.
    virtual HWND GetWindow() = 0;
    // The device context of the window being painted, from BeginPaint to EndPaint; null otherwise.
    virtual HDC GetPaintDC() = 0;
    // Records the view whose button's pop-up menu is open: its menu choice arrives as WM_COMMAND for it.
    virtual void SetMenuTarget(VxTolvaView *view) = 0;
    // Called by every view as it is deleted: a menu target that is gone is forgotten, so that a menu command
    // arriving later reaches no freed view.
    virtual void ForgetMenuTarget(VxTolvaView *view) = 0;
};

// Registers the host (null removes it); it must outlive every use.
void vkSetViewHost(VxTolvaViewHost *host);
// The registered host, or null.
VxTolvaViewHost *vkGetViewHost();
