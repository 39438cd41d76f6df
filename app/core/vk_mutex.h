// VkMutex: the engine's lock, an unnamed Win32 mutex with the holder's thread id for diagnostics.
#pragma once

#include <windows.h>

struct VkMutex {
    // Creates the mutex, not owned.
    VkMutex();
    // Closes the handle.
    ~VkMutex();
    VkMutex(const VkMutex &) = delete;
    VkMutex &operator=(const VkMutex &) = delete;

    // Waits without limit, then records the calling thread.
    void Lock();
    // Releases the mutex and clears the recorded thread: the release's success.
    bool Unlock();
    // Closes the handle when there is one.
    void Close();

    HANDLE mHandle;
    DWORD mOwnerThreadId = 0;
};
