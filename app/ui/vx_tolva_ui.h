// VxTolvaUI: the main window object. It registers the window class "VxTolva", makes the main window with
// its menu and its 100-ms timer, runs the window procedure of every window of the class (the main window
// and the progress window), routes the worker replies to the package-list controller and answers the
// menus, the quit question and the end of the session. One object, on the user-interface thread.
//
// Its work is split over several files:
//   vx_tolva_ui.cpp              the object, start-up, destruction, timer and small services
//   vx_tolva_ui_window_proc.cpp  the window procedure: input, paint, worker replies, hand-over, session end
//   vx_tolva_ui_commands.cpp     menu commands: About, Exit, Help, the package cells' pop-up items
//   vx_tolva_ui_menus.cpp        the "&Source" menu and source lines
//   vx_tolva_ui_quitting.cpp     the quit question, saving, quitting, the console control handler
//   vx_tolva_ui_progress.cpp     the progress window
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/app_services.h"
#include "app/ui/view_host.h"
#include "app/ui/view_input.h"

class VxTolvaMainView;
class VxTolvaMainViewParts;
class VxTolvaProgressDialog;
class VxTolvaView;

constexpr UINT_PTR kVxTolvaUI_TimerId = 0xBEEF;
constexpr UINT kVxTolvaUI_TimerPeriod = 100;
constexpr int kVxTolvaUI_MinimumWidth = 760;
constexpr int kVxTolvaUI_MinimumHeight = 160;
constexpr int kVxTolvaUI_ProgressWidth = 385;
constexpr int kVxTolvaUI_ProgressHeight = 150;
constexpr UINT kVxTolvaMessage_BringToFront = WM_APP + 1;
constexpr ULONG_PTR kVxTolvaCopyData_CommandLine = 154;
// Posted by nobody: sent by the console control handler's thread so that its question runs on this thread.
constexpr UINT kVxTolvaMessage_ConsoleQuestion = WM_APP + 20;
// How long the console control handler waits for the user-interface thread's answer.
constexpr UINT kVxTolvaUI_ConsoleAnswerTimeout = 3000;
// Identifiers of each "&Source" group; lines beyond are left out of the menu (and logged).
constexpr int kVxTolvaUI_SourceGroupSize = 100;

// Menu command identifiers.
constexpr int kVxTolvaCommand_ViewClick = 0;
constexpr int kVxTolvaCommand_About = 102;
constexpr int kVxTolvaCommand_Exit = 103;
constexpr int kVxTolvaCommand_Help = 105;
constexpr int kVxTolvaCommand_CellFirst = 1002;
constexpr int kVxTolvaCommand_CellLast = 1005;
constexpr int kVxTolvaCommand_RemoteSources = 9000;
constexpr int kVxTolvaCommand_AltSources = 9100;
constexpr int kVxTolvaCommand_LocalSources = 9200;
constexpr int kVxTolvaCommand_SourcesEnd = 9300;

class VxTolvaUI : public VxTolvaUIServices, public VxTolvaViewHost
{
  public:
    // The object, made on first use with every field zero; null when it cannot be allocated.
    static VxTolvaUI *GetInstance();
    // The object when it exists; never makes it.
    static VxTolvaUI *PeekInstance();
    // Deletes the object and forgets it, then frees the circular progress view's shared bitmaps.
    static void DestroyInstance();

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static BOOL WINAPI ConsoleCtrlHandler(DWORD event);
    // Registers ConsoleCtrlHandler for the window's question / unregisters it (and forgets the window):
    // after the unregistering no handler call reaches the window or this object.
    static void RegisterConsoleHandler(HWND window);
    static void UnregisterConsoleHandler();
    // New text (core block): the address of a source line; null for null or a line under 5 characters.
    static char *SourceLineToURLText(const char *sourceLine);

    // 0, 11 (no main window) or 13 (no module, or the manager cannot initialise the database).
    virtual int Initialize(int showCommand);
    // The installer thread, the saved queue and the package-list controller.
    virtual void Start();
    virtual void SaveState();
    virtual void Quit();
    virtual void Invalidate(const RECT *rect);
    virtual void SetModal(bool modal);
    virtual bool IsModal();
    virtual void ShowProgressDialog(bool show);
    virtual VxTolvaProgressDialog *GetProgressDialog();
    virtual bool AskUserToQuitIfBusyQueue();
    virtual void SetQuitting();
    HWND GetWindow() override;
    HDC GetPaintDC() override;
    void SetMenuTarget(VxTolvaView *view) override;
    void ForgetMenuTarget(VxTolvaView *view) override;
    virtual void RefreshModifierKeys();
    virtual void LoadRepoMenu();
    char *SourceLineToURL(const char *sourceLine) override { return SourceLineToURLText(sourceLine); }
    ~VxTolvaUI() override;

    bool AppWindowCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void HandleCommand(int identifier, LPARAM lParam);
    void OnTimer();
    void BringToFront(HWND window, bool topmost);
    bool RespondToQueryEndSession();
    void UpdateRepoMenu();
    // New heap copy of the source line that a "&Source" identifier names, or null.
    char *MenuIdToSourceLine(int identifier);
    bool IsQuitting() const { return mQuitting; }
    VxTolvaMainView *GetMainView() const { return mMainView; }
    HWND GetProgressWindow() const { return mProgressWindow; }
    // The view whose pop-up menu is open, or null.
    VxTolvaView *GetMenuTarget() const { return mMenuTarget; }

  protected:
    VxTolvaUI() = default;

  private:
    void Paint(HWND window);
    void EndSession(WPARAM wParam, LPARAM lParam);
    void TakeCommandLine(const COPYDATASTRUCT *data);
    void Resize(HWND window, LPARAM lParam);
    void ShowAboutBox();
    static INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OpenHelp();
    void ChooseRepository(int identifier);
    bool MayChangeRepository();
    bool MakeProgressWindow();
    void DestroyProgressWindow();
    void RestorePlacement(int showCommand);
    void StorePlacement();

    HINSTANCE mInstance = nullptr;
    std::int64_t mAnswer = 0;
    HWND mWindow = nullptr;
    HWND mProgressWindow = nullptr;
    UINT_PTR mTimer = 0;
    HMENU mMenu = nullptr;
    // The "&Source" menu of mMenu (its second top-level menu), null once it was taken off the bar.
    HMENU mSourceMenu = nullptr;
    HDC mPaintDC = nullptr;
    HBRUSH mStaticBrush = nullptr;
    RECT mMainViewFrame = {};
    VxTolvaMainView *mMainView = nullptr;
    VxTolvaMainViewParts *mMainViewParts = nullptr;
    VxTolvaProgressDialog *mProgressDialog = nullptr;
    VxTolvaView *mMenuTarget = nullptr;
    bool mModal = false;
    bool mQuitting = false;
    // Set when the user or the system asked the run to end (the window closed, a console event, the
    // session's end) and the answer was yes: a command-line run that quits with queued work left then says
    // so in its exit code.
    bool mQuitAsked = false;
    bool mQueueSaved = false; // SaveState destroyed (and so saved) the run's queue
    // Input of the window's messages for the view tree; it keeps the button-down mark (a release after a
    // press in another window is no event) and the wheel's remainder.
    VxTolvaViewInput mInput;
};

// GetModifierKeys (view_input.h): the modifier bits of a ViewEvent from the current key state.
