// VkThread: the base of every worker thread; its Process runs on a thread of its own.
#pragma once

#include <windows.h>

// How long Start waits for a worker to publish its window.
constexpr DWORD kVkThread_StartTimeout = 30000;

class VkThread
{
  public:
    VkThread();
    // Neither stops nor joins the thread, and leaves its handle open.
    virtual ~VkThread();
    VkThread(const VkThread &) = delete;
    VkThread &operator=(const VkThread &) = delete;

    // Creates the thread running Process: 0, or the Win32 error code when it cannot be created.
    // A worker that signals readiness is waited for (bounded) until it is ready or its thread ended.
    virtual int Start();
    // Waits without limit for handle, or for this thread when null: the wait's result; 0 without a handle.
    virtual DWORD Wait(HANDLE handle = nullptr);
    // The thread body; its result is the thread's exit code.
    virtual DWORD Process() = 0;

    DWORD GetThreadId() const { return mThreadId; }
    HANDLE GetThreadHandle() const { return mThread; }

  protected:
    // Workers whose requests need a window set this in their constructor and call SignalReady.
    void SetSignalsReady() { mSignalsReady = true; }
    // Lets Start return: the worker can take requests now.
    void SignalReady();

  private:
    static DWORD WINAPI Entry(void *object);

    DWORD mThreadId = 0xffffffff;
    HANDLE mThread = nullptr;
    HANDLE mReady = nullptr;
    bool mSignalsReady = false;
};
