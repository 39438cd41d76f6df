// The worker pattern: a VkThread that owns a message-only window and serves posted requests in order.
#pragma once

#include <atomic>

#include "app/core/vk_thread.h"

// The exit code of a worker thread whose window could not be created.
constexpr DWORD kVkWorker_NoWindow = 11;

// Posts a message to a window; false for a null window (the post would land in the caller's own
// queue) or when the post fails.
bool vkPostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class VkWorker : public VkThread
{
  public:
    // className (UTF-8) names the window class; requests arrive as requestMessage with the code in
    // wParam and the record in lParam; quitCode ends the loop. Codes above lastCode are none of the
    // worker's: DefWindowProcW answers them.
    VkWorker(const char *className, UINT requestMessage, WPARAM quitCode, WPARAM lastCode = ~WPARAM(0));
    ~VkWorker() override;

    // Registers the class, creates the window, runs the loop until WM_QUIT: 0, or 11 without a window.
    DWORD Process() override;
    // Posts a request to the worker's window: false when it has none or the post fails.
    bool PostRequest(WPARAM code, LPARAM record);
    // Posts the quit code to the worker's window: as PostRequest.
    bool PostQuit();
    // The worker's window, null until its thread has created it and after the loop ended.
    HWND GetWindow() const { return mWindow.load(); }

  protected:
    // Per-thread setup before the window is made (language, COM).
    virtual void SetupThread() {}
    // Per-thread teardown after the window is gone.
    virtual void TeardownThread() {}
    // One request, on the worker's thread.
    virtual void HandleRequest(WPARAM code, LPARAM record) = 0;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    wchar_t *mClassName;
    UINT mRequestMessage;
    WPARAM mQuitCode;
    WPARAM mLastCode;
    std::atomic<HWND> mWindow{nullptr};
};
