// The main window object: its life cycle, start-up and destruction, the timer and the small services it
// offers the engine, the views and the package-list controller.
#include "app/ui/vx_tolva_ui.h"

#include <exception>
#include <new>

#include "app/core/analytics_log.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/core/product_version.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_log_watcher.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/utf8_window_text.h"
#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_main_view.h"
#include "app/ui/vx_tolva_package_list_parts.h"
#include "app/ui/vx_tolva_progress_dialog.h"
#include "app/ui/vx_tolva_table_view_controller.h"

namespace
{

VxTolvaUI *ui_instance = nullptr;

constexpr int kProgramIcon = 101;
constexpr int kMainMenu = 101;

void RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = VxTolvaUI::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"VxTolva";
    // A second registration fails harmlessly: the class is the same.
    RegisterClassW(&windowClass);
}

} // namespace

VxTolvaUI *VxTolvaUI::GetInstance()
{
    if (ui_instance == nullptr) {
        ui_instance = new (std::nothrow) VxTolvaUI();
        if (ui_instance != nullptr) {
            vkSetUIServices(ui_instance);
            vkSetViewHost(ui_instance);
        }
    }
    return ui_instance;
}

VxTolvaUI *VxTolvaUI::PeekInstance()
{
    return ui_instance;
}

void VxTolvaUI::DestroyInstance()
{
    // The object stays registered while its destructor destroys the windows: their last messages still
    // reach it.
    delete ui_instance;
    ui_instance = nullptr;
    VxTolvaCircularProgressView::FreeBitmaps();
}

VxTolvaUI::~VxTolvaUI()
{
    UnregisterConsoleHandler();
    if (mTimer != 0) {
        KillTimer(mWindow, mTimer);
        mTimer = 0;
    }
    delete mMainView;
    mMainView = nullptr;
    delete mMainViewParts;
    mMainViewParts = nullptr;
    if (mWindow != nullptr && IsWindow(mWindow)) {
        // Its WM_DESTROY quits once more: at the end of a command-line run the queue is saved here.
        DestroyWindow(mWindow);
    }
    mWindow = nullptr;
    DestroyProgressWindow();
    if (mStaticBrush != nullptr) {
        DeleteObject(mStaticBrush);
        mStaticBrush = nullptr;
    }
    if (vkGetUIServices() == this) {
        vkSetUIServices(nullptr);
    }
    if (vkGetViewHost() == this) {
        vkSetViewHost(nullptr);
    }
}

int VxTolvaUI::Initialize(int showCommand)
{
    mInstance = GetModuleHandleW(nullptr);
    if (mInstance == nullptr) {
        return 13;
    }
    vkSetUIServices(this);
    vkSetViewHost(this);
    RegisterWindowClass(mInstance);
    // The views paint their background over the whole client area: WS_CLIPCHILDREN keeps that paint off
    // the native controls (buttons, scroll bars), which would otherwise be covered until they repaint.
    mWindow = CreateWindowUTF8(WS_EX_COMPOSITED | WS_EX_LAYERED, "VxTolva",
                               VxEnvironment::GetString(kString_ProductName), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr, mInstance, nullptr);
    if (mWindow == nullptr) {
        return 11;
    }
    // A layered window is not drawn at all until it has layered attributes: fully opaque.
    SetLayeredWindowAttributes(mWindow, 0, 255, LWA_ALPHA);

    std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
    vkGetProductVersion(&major, &minor, &build, &revision);
    const bool commandLineMode = vkIsCommandLineMode();
    if (commandLineMode) {
        RegisterConsoleHandler(mWindow);
    } else {
        LogMessage("Tolva version %d.%d.%d.%d starting up... compiled with libpng %s and zlib %s.\n",
                   static_cast<int>(major), static_cast<int>(minor), static_cast<int>(build),
                   static_cast<int>(revision), "1.6.36", "1.2.8");
    }
    const char *locale = VxEnvironment::GetLocaleName();
    LogAnalyticsEvent("Analytics.Application.Started",
                      "\"ApplicationName\":\"Parcelry\",\"ApplicationVersion\":\"%d.%d.%d;Build=%d\",\"Locale\":\"%s\"",
                      static_cast<int>(major), static_cast<int>(minor), static_cast<int>(build),
                      static_cast<int>(revision), locale != nullptr ? locale : "");

    mMainViewParts = new (std::nothrow) VxTolvaPackageListParts();
    mMainView = new (std::nothrow) VxTolvaMainView(mWindow, mMainViewParts);
    if (!commandLineMode) {
        RestorePlacement(showCommand);
    }
    mMenu = LoadMenuW(mInstance, MAKEINTRESOURCEW(kMainMenu));
    if (mMenu != nullptr) {
        mSourceMenu = GetSubMenu(mMenu, 1);
        SetMenu(mWindow, mMenu);
    }
    // The view tree gets the client area now, whatever messages the placement and the menu sent.
    RECT client = {};
    GetClientRect(mWindow, &client);
    Resize(mWindow, MAKELPARAM(client.right, client.bottom));
    UpdateWindow(mWindow);
    mTimer = SetTimer(mWindow, kVxTolvaUI_TimerId, kVxTolvaUI_TimerPeriod, nullptr);

    VxTolvaManager::SetClientWindow(mWindow);
    VxTolvaInstaller::SetClientWindow(mWindow);
    VxTolvaLogWatcher::SetClientWindow(mWindow);

    VxTolvaManager *manager = VxTolvaManager::GetInstance();
    bool initialized = false;
    try {
        initialized = manager != nullptr && manager->Initialize();
    } catch (const std::exception &error) {
        LogMessage("VxTolvaUI::Initialize: Exception: %s\n", error.what());
    } catch (...) {
        LogMessage("VxTolvaUI::Initialize: Exception occurred!!\n");
    }
    if (!initialized) {
        LogMessage("Tolva manager sub-program failed to initialize.\n");
        return 13;
    }
    return 0;
}

// The stored placement shows the window as it was; one stored while minimised (by an earlier run: this
// one stores none while minimised) comes back as a normal window, since a program that starts as a task
// bar button looks as if it had not started.
void VxTolvaUI::RestorePlacement(int showCommand)
{
    if (!VxTolvaPrefs::RestoreMainWindowPosition(mWindow)) {
        ShowWindow(mWindow, showCommand);
        return;
    }
    if (IsIconic(mWindow)) {
        ShowWindow(mWindow, SW_RESTORE);
    } else if (!IsWindowVisible(mWindow)) {
        ShowWindow(mWindow, SW_SHOWNORMAL);
    }
}

void VxTolvaUI::Start()
{
    // What a killed or failed run left is removed before anything is listed.
    VxTolvaInstaller::Cleanup();
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    if (queue != nullptr) {
        queue->Load();
    }
    VxTolvaTableViewController::GetInstance()->Init();
}

void VxTolvaUI::Invalidate(const RECT *rect)
{
    if (mMainView != nullptr) {
        mMainView->Invalidate(rect);
    }
}

void VxTolvaUI::SetModal(bool modal)
{
    mModal = modal;
}

bool VxTolvaUI::IsModal()
{
    return mModal;
}

void VxTolvaUI::SetQuitting()
{
    mQuitting = true;
}

HWND VxTolvaUI::GetWindow()
{
    return mWindow;
}

HDC VxTolvaUI::GetPaintDC()
{
    return mPaintDC;
}

void VxTolvaUI::SetMenuTarget(VxTolvaView *view)
{
    mMenuTarget = view;
}

// A package table applied while the menu is open deletes every cell: the command must not reach one.
void VxTolvaUI::ForgetMenuTarget(VxTolvaView *view)
{
    if (mMenuTarget == view) {
        mMenuTarget = nullptr;
    }
}

void VxTolvaUI::RefreshModifierKeys()
{
    VxTolvaViewInput::RefreshModifierKeys(mMainView);
}

void VxTolvaUI::BringToFront(HWND window, bool topmost)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    mModal = topmost;
}

void VxTolvaUI::OnTimer()
{
    if (mMainView != nullptr) {
        mMainView->Tick();
    }
    if (mProgressDialog != nullptr) {
        mProgressDialog->Tick();
    }
    VxTolvaTableViewController::GetInstance()->Tick();
}
