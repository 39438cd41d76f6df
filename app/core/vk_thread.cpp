/*
 * Runs a derived class's Process on a new Win32 thread. Start prepares an event, creates the
 * thread at Entry and, for workers that announce readiness themselves, waits for that event.
 */
#include "app/core/vk_thread.h"

#include "app/core/debug_print.h"

VkThread::VkThread() = default;

VkThread::~VkThread()
{
    if (mReady != nullptr) {
        CloseHandle(mReady);
    }
}

DWORD WINAPI VkThread::Entry(void *object)
{
    VkThread *thread = static_cast<VkThread *>(object);
    // Other workers count as ready at once; the flagged ones must call SignalReady from their own
    // code.
    if (!thread->mSignalsReady) {
        thread->SignalReady();
    }
    return thread->Process();
}

void VkThread::SignalReady()
{
    if (mReady != nullptr) {
        SetEvent(mReady);
    }
}

// Returns only once a worker's window exists, so a request posted right after Start is not lost.
int VkThread::Start()
{
    if (mReady == nullptr) {
        mReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (mReady == nullptr) {
            return static_cast<int>(GetLastError());
        }
    }
    // Must precede CreateThread: a later reset could erase the new worker's signal.
    ResetEvent(mReady);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Entry, this, 0, &id);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        // A failure must not look like 0, which means started.
        return error != 0 ? static_cast<int>(error) : 1;
    }
    mThread = thread;
    mThreadId = id;
    if (mSignalsReady) {
        // Waiting on the thread too lets Start return early when the worker ends without
        // signalling. After a timeout it still answers 0.
        const HANDLE waits[2] = {mReady, thread};
        if (WaitForMultipleObjects(2, waits, FALSE, kVkThread_StartTimeout) == WAIT_TIMEOUT) {
            DebugPrint("VkThread::Start[%p]: worker not ready after %lu ms\n", static_cast<void *>(this),
                       kVkThread_StartTimeout);
        }
    }
    return 0;
}

DWORD VkThread::Wait(HANDLE handle)
{
    if (handle == nullptr) {
        handle = mThread;
    }
    if (handle == nullptr) {
        return 0;
    }
    return WaitForSingleObject(handle, INFINITE);
}
