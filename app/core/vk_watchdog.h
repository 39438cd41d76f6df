// VkWatchdog: a thread that calls a callback on every pass once a time limit has passed.
#pragma once

#include "app/core/vk_thread.h"

class VkWatchdog;

// Called on the watchdog's thread, about once a millisecond while the limit is exceeded.
typedef void (*VkWatchdogCallback)(VkWatchdog *watchdog, void *userData);
// A millisecond clock that wraps at 2^32 (timeGetTime unless a test gives its own).
typedef DWORD (*VkWatchdogClock)();

class VkWatchdog : public VkThread
{
  public:
    // A new, started watchdog; null when it cannot be allocated or its thread cannot start.
    static VkWatchdog *Create(VkWatchdogCallback callback, void *userData, int limitMs,
                              VkWatchdogClock clock = nullptr);
    // Raises the stop counter and waits for the thread to end.
    ~VkWatchdog() override;

    // Notes the start, then calls the callback on every pass with now - start >= limit until stopped.
    DWORD Process() override;

  private:
    VkWatchdog(VkWatchdogCallback callback, void *userData, int limitMs, VkWatchdogClock clock);

    VkWatchdogCallback mCallback;
    void *mUserData;
    int mLimitMs;
    volatile LONG mStop = 0;
    VkWatchdogClock mClock;
};
