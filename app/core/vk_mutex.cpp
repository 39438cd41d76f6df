/*
 * Guards a Win32 mutex whose handle may be null after a failed creation or Close; Lock then does
 * not wait.
 */
#include "app/core/vk_mutex.h"

VkMutex::VkMutex() : mHandle(CreateMutexW(nullptr, FALSE, nullptr)) {}

VkMutex::~VkMutex()
{
    Close();
}

void VkMutex::Lock()
{
    if (mHandle != nullptr) {
        WaitForSingleObject(mHandle, INFINITE);
    }
    mOwnerThreadId = GetCurrentThreadId();
}

bool VkMutex::Unlock()
{
    // Cleared while the mutex is still held, so the next holder's id is not overwritten.
    mOwnerThreadId = 0;
    return mHandle != nullptr && ReleaseMutex(mHandle) != 0;
}

void VkMutex::Close()
{
    if (mHandle != nullptr) {
        CloseHandle(mHandle);
        mHandle = nullptr;
    }
}
