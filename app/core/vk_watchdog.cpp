/*
 * Runs a thread that reads a millisecond clock about once per millisecond and, when the limit has
 * passed, calls the callback on each pass until told to stop. Create constructs and starts in one
 * step, so a caller gets a running watchdog or null. The destructor stops the thread through
 * mStop.
 */
#include "app/core/vk_watchdog.h"

#include <timeapi.h>

#include <new>

namespace
{

DWORD system_clock()
{
    return timeGetTime();
}

} // namespace

VkWatchdog::VkWatchdog(VkWatchdogCallback callback, void *userData, int limitMs, VkWatchdogClock clock)
    : mCallback(callback), mUserData(userData), mLimitMs(limitMs), mClock(clock != nullptr ? clock : system_clock)
{
}

VkWatchdog *VkWatchdog::Create(VkWatchdogCallback callback, void *userData, int limitMs, VkWatchdogClock clock)
{
    VkWatchdog *watchdog = new (std::nothrow) VkWatchdog(callback, userData, limitMs, clock);
    if (watchdog != nullptr && watchdog->Start() != 0) {
        delete watchdog;
        return nullptr;
    }
    return watchdog;
}

VkWatchdog::~VkWatchdog()
{
    // The counter goes up before the wait: Process leaves its loop only on seeing it nonzero.
    InterlockedIncrement(&mStop);
    Wait();
}

// Elapsed time is compared unsigned, so the 49.7-day wrap of the clock does not fire it early.
DWORD VkWatchdog::Process()
{
    const DWORD start = mClock();
    // A negative limit counts as 0; a plain cast would turn -1 into about 49.7 days.
    const DWORD limit = mLimitMs < 0 ? 0 : static_cast<DWORD>(mLimitMs);
    if (InterlockedCompareExchange(&mStop, 0, 0) != 0) {
        return 0;
    }
    for (;;) {
        const DWORD now = mClock();
        if (now - start >= limit && mCallback != nullptr) {
            mCallback(this, mUserData);
        }
        Sleep(1);
        if (InterlockedCompareExchange(&mStop, 0, 0) != 0) {
            return 0;
        }
    }
}
