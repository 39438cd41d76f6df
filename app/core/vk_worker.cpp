/*
 * Runs a thread with a message-only window, so that requests posted from other threads are served
 * one after another on that thread. Process creates the window, publishes it in mWindow and
 * signals ready; from then on PostRequest can reach it. The loop dispatches each request to
 * WindowProc, which finds the worker through the window's user data and either calls HandleRequest
 * or ends the loop.
 */
#include "app/core/vk_worker.h"

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/utf16_text.h"

bool vkPostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) {
        DebugPrint("vkPostWindowMessage: no window for message 0x%x, code %llu\n", message,
                   static_cast<unsigned long long>(wParam));
        return false;
    }
    return PostMessageW(window, message, wParam, lParam) != 0;
}

VkWorker::VkWorker(const char *className, UINT requestMessage, WPARAM quitCode, WPARAM lastCode)
    : mClassName(vkUTF8ToUTF16(className)), mRequestMessage(requestMessage), mQuitCode(quitCode), mLastCode(lastCode)
{
    SetSignalsReady();
}

VkWorker::~VkWorker()
{
    vkFree(mClassName);
}

LRESULT CALLBACK VkWorker::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages sent while CreateWindowExW still runs, as the user data is set only
    // afterwards; those go to DefWindowProcW.
    VkWorker *worker = reinterpret_cast<VkWorker *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The quit code is tested apart from the range, so it works even when it lies above mLastCode.
    if (worker != nullptr && message == worker->mRequestMessage &&
        (wParam == worker->mQuitCode || wParam <= worker->mLastCode)) {
        if (wParam == worker->mQuitCode) {
            PostQuitMessage(0);
        } else {
            worker->HandleRequest(wParam, lParam);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD VkWorker::Process()
{
    SetupThread();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = mClassName;
    // A class registered already (by a second worker of the same kind) is used as it is.
    RegisterClassExW(&window_class);
    HWND window = mClassName == nullptr
                      ? nullptr
                      : CreateWindowExW(0, mClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) {
        DebugPrint("VkWorker::Process[%p]: cannot create the window: %lu\n", static_cast<void *>(this), GetLastError());
        TeardownThread();
        SignalReady();
        return kVkWorker_NoWindow;
    }
    // The pointer is set before the window is published: a request arriving without it would be
    // dropped by DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    mWindow.store(window);
    SignalReady();

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Cleared before the window is destroyed, so a post that reads it from here on fails at the
    // null check.
    mWindow.store(nullptr);
    DestroyWindow(window);
    TeardownThread();
    return 0;
}

bool VkWorker::PostRequest(WPARAM code, LPARAM record)
{
    return vkPostWindowMessage(mWindow.load(), mRequestMessage, code, record);
}

bool VkWorker::PostQuit()
{
    return PostRequest(mQuitCode, 0);
}
