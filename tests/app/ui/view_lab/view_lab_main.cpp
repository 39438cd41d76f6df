// The view lab: a test program that hosts one scene of views in a real top-level window, delivers the
// window's input to them as the main window does, and writes its state to a file when asked.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/ui/view_host.h"
#include "app/ui/view_input.h"
#include "tests/app/ui/view_lab/view_lab_scene.h"
#include "tests/support/view_lab_protocol.h"

namespace
{

// What the views ask of the main window, as the lab provides it: its window, its paint DC, its menu target.
class LabViewHost : public VxTolvaViewHost
{
  public:
    HWND GetWindow() override { return window; }
    HDC GetPaintDC() override { return paintDC; }
    void SetMenuTarget(VxTolvaView *view) override { menuTarget = view; }
    // Clears the target only if it is this very view, so a view that goes away does not take the
    // target from another one.
    void ForgetMenuTarget(VxTolvaView *view) override
    {
        if (menuTarget == view) {
            menuTarget = nullptr;
        }
    }

    HWND window = nullptr;
    // Set only while Paint draws; null at all other times.
    HDC paintDC = nullptr;
    VxTolvaView *menuTarget = nullptr;
};

// Lives on the stack of main. The window procedure reaches it through gLab, and the views reach
// services through the registered host.
struct Lab {
    LabViewHost services;
    std::unique_ptr<VxTolvaNestingView> root;
    std::unique_ptr<ViewLabHost> host;
    std::unique_ptr<ViewLabScene> scene;
    VxTolvaViewInput input;
    std::vector<std::string> events; // clicks and menu commands, in their order
    std::string stateFile;
};

Lab *gLab = nullptr;

// An unset variable and an empty one give the same result, so main refuses both in one test.
std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Writes one fact a line, from "serial" to "end". The serial repeats the number in the request, so
// a reader can tell the answer to its own request from an older file. It runs inside the window
// procedure, so the lab handles no input until the file is in place or the attempts are used up.
void WriteState(WPARAM serial)
{
    std::vector<std::string> lines;
    lines.push_back("serial " + std::to_string(serial));
    lines.push_back("window " + std::to_string(reinterpret_cast<UINT_PTR>(gLab->services.window)));
    // View frames are relative to the client area; adding this origin gives screen positions. With
    // origin 100 130, a view at 10 40 is at 110 170 on the screen.
    POINT origin = {0, 0};
    ClientToScreen(gLab->services.window, &origin);
    lines.push_back("origin " + std::to_string(origin.x) + " " + std::to_string(origin.y));
    lines.push_back("language " + std::to_string(VxEnvironment::GetLanguageIndex()));
    // Cursor handles differ between processes: the lab names the one it shows.
    HCURSOR cursor = GetCursor();
    // The system's own cursors are shared, so loading one again gives the same handle and a plain
    // comparison is enough.
    lines.push_back(std::string("cursor ") + (cursor == LoadCursorW(nullptr, IDC_HAND)    ? "hand"
                                              : cursor == LoadCursorW(nullptr, IDC_ARROW) ? "arrow"
                                                                                          : "other"));
    for (const ViewLabHost::Named &named : gLab->host->named()) {
        RECT frame;
        named.view->GetFrame(&frame);
        char control[32];
        std::snprintf(control, sizeof(control), "%llu",
                      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(named.control)));
        lines.push_back("view " + named.name + " " + std::to_string(frame.left) + " " + std::to_string(frame.top) +
                        " " + std::to_string(frame.right) + " " + std::to_string(frame.bottom) + " " + control);
    }
    // The list is not emptied after a dump: each state repeats the clicks and commands since the
    // start.
    for (const std::string &event : gLab->events) {
        lines.push_back("event " + event);
    }
    gLab->scene->Dump(lines);
    lines.push_back("end");
    // Written beside the file and moved over it, so that a reader never sees half a state.
    const std::string temporary = gLab->stateFile + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    // The previous state then stays in place with its old serial.
    if (file == nullptr) {
        return;
    }
    for (const std::string &line : lines) {
        std::fprintf(file, "%s\n", line.c_str());
    }
    std::fclose(file);
    const VkWideText from(temporary.c_str());
    const VkWideText to(gLab->stateFile.c_str());
    // A reader may hold the file open for a moment: try again for up to two seconds.
    for (int attempt = 0; attempt < 200 && !MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING); ++attempt) {
        Sleep(10);
    }
}

void Paint(HWND window)
{
    PAINTSTRUCT paint;
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    // That is why it is called before the DC is tested.
    gLab->services.paintDC = BeginPaint(window, &paint);
    if (gLab->services.paintDC != nullptr) {
        gLab->root->Draw(true);
    }
    EndPaint(window, &paint);
    // EndPaint has released the DC, so views must not get it from GetPaintDC any more.
    gLab->services.paintDC = nullptr;
}

// Both kinds of WM_COMMAND end up in the event list. A control's message carries its handle in
// lParam and id 0, giving "click plain"; a menu choice of 1003 with the split button as target
// gives "command 1003 split".
void Command(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == 0 && lParam != 0) {
        // A click on a view's control: the control names its view.
        gLab->events.push_back("click " + gLab->host->NameOf(GetControlView(reinterpret_cast<HWND>(lParam))));
        // A clicked native button takes the keyboard focus. It is given back so that later keys
        // reach the window procedure and, through it, the views.
        SetFocus(gLab->services.window);
        return;
    }
    gLab->events.push_back("command " + std::to_string(id) + " " + gLab->host->NameOf(gLab->services.menuTarget));
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CreateWindowExW already sends messages before it returns, when there is no root yet. They
    // need the default handling, or the window would not be created.
    if (gLab == nullptr || gLab->root == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_COMMAND:
        Command(wParam, lParam);
        return 0;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case kViewLab_DumpState:
        WriteState(wParam);
        return 0;
    case WM_TIMER:
        gLab->root->Tick();
        gLab->scene->Tick();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        // The range ends at 0xBFFF, the last of the WM_APP messages. A message that the scene
        // declines goes on to the views' input like any other.
        if (message >= kViewLab_SceneMessage && message <= 0xBFFF &&
            gLab->scene->HandleMessage(message, wParam, lParam)) {
            return 0;
        }
        break;
    }
    // Starts as true, so Windows still handles the message unless Deliver clears the flag.
    bool runDefault = true;
    gLab->input.Deliver(gLab->root.get(), true, message, wParam, lParam, &runDefault);
    return runDefault ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

HWND MakeWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kViewLab_WindowClass;
    RegisterClassW(&windowClass);
    RECT outer = {0, 0, kViewLab_Width, kViewLab_Height};
    // The views' background is painted around the native controls, not over them.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Grows the wanted client area by the borders and caption. The left and top become negative,
    // so the size is a difference: {-8, -31, 808, 608} makes a window of 816 by 639 for a client
    // area of 800 by 600.
    AdjustWindowRect(&outer, style, FALSE);
    return CreateWindowExW(0, kViewLab_WindowClass, L"View lab", style, 0, 0, outer.right - outer.left,
                           outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

// Returns 0 after a normal run, 2 for an unknown scene or no state file, and 3 when the window
// cannot be made.
int main(int argc, char **argv)
{
    const std::string sceneName = argc > 1 ? argv[1] : "controls";
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    VxEnvironment::init();
    Lab lab;
    lab.stateFile = Environment(kViewLab_StateFileVariable);
    lab.scene = MakeViewLabScene(sceneName);
    if (lab.scene == nullptr || lab.stateFile.empty()) {
        std::fprintf(stderr, "view lab: unknown scene %s or no %s\n", sceneName.c_str(), kViewLab_StateFileVariable);
        return 2;
    }
    vkSetViewHost(&lab.services);
    // Set before the window is made, since its procedure runs during creation; until the root
    // exists it passes everything to Windows.
    gLab = &lab;
    HWND window = MakeWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "view lab: no window (%lu)\n", GetLastError());
        return 3;
    }
    lab.services.window = window;
    lab.root = std::make_unique<VxTolvaNestingView>(window);
    lab.host = std::make_unique<ViewLabHost>(window, lab.root.get());
    RECT client;
    GetClientRect(window, &client);
    // The root gets its size before the scene adds views to it, and the window is shown only after
    // Build, so the first paint has the whole scene.
    lab.root->SetFrame(&client, true);
    lab.scene->Build(*lab.host);
    ShowWindow(window, SW_SHOW);
    // Paints at once instead of waiting for the message loop, so the first state is written after
    // the first paint.
    UpdateWindow(window);
    SetForegroundWindow(window);
    SetFocus(window);
    SetTimer(window, 1, 100, nullptr);
    // The first state, serial 0, says that the lab is ready.
    WriteState(0);
    // The lab ends by itself after this time, even if nobody closes its window.
    const DWORD end = GetTickCount() + kViewLab_Lifetime;
    MSG message;
    while (GetTickCount() < end) {
        // Wakes for input, posted and sent messages, and at least every 100 ms, so that the end
        // time is checked even when nothing arrives.
        const DWORD wait = MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        if (wait == WAIT_FAILED) {
            break;
        }
        bool quit = false;
        // The queue is emptied completely, because the wait above reports only new messages and
        // would not wake for those left behind.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (quit) {
            break;
        }
    }
    lab.scene.reset();
    // reset clears the pointer before it deletes the root, so messages that arrive while the views
    // go away get the default handling. The view host stays registered until they are gone.
    lab.root.reset();
    vkSetViewHost(nullptr);
    gLab = nullptr;
    return 0;
}
