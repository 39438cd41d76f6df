/*
 * Estimates the time left from successive byte counts. Each Update turns the growth since the
 * previous one into a rate, feeds it to the low-pass filter and divides the remaining bytes by the
 * smoothed result. Restart must precede each new measurement, or the old counts and rate would
 * enter it.
 */
#include "app/ui/transfer_rate.h"

#include <cmath>

void VxTransferRate::Restart(std::uint32_t now)
{
    mFilter = VkLowPass();
    mStartTime = now;
    mLastUpdateTime = now;
    mLastDone = 0;
    mCounting = false;
    mSeeded = false;
}

int VxTransferRate::Update(std::uint32_t now, std::int64_t done, std::int64_t total, std::uint32_t *secondsLeft)
{
    // Unsigned subtraction gives the right interval even when the millisecond counter wraps past
    // zero.
    const double elapsed = static_cast<std::uint32_t>(now - mLastUpdateTime) / 1000.0;
    const bool sameTime = mCounting && !(elapsed > 0.00001);
    if (mCounting && !sameTime) {
        // For example, 50000 more bytes after 500 ms give 100000 bytes per second.
        const double rate = static_cast<double>(done - mLastDone) / elapsed;
        // The first measured rate seeds the filter: starting from 0 it would take minutes to rise.
        if (mSeeded) {
            mFilter.Step(rate);
        } else {
            mFilter.Seed(rate);
            mSeeded = true;
        }
    }
    mLastUpdateTime = now;
    mLastDone = done;
    mCounting = true;
    if (sameTime) {
        return kVxTransferRate_Unchanged;
    }
    // Whole seconds are compared: 1999 ms count as 1 and stay quiet, 2000 ms do not.
    if (!mSeeded || static_cast<std::uint32_t>(now - mStartTime) / 1000 < kVxTransferRate_QuietSeconds) {
        return kVxTransferRate_CountsOnly;
    }
    const double rate = mFilter.GetOutput();
    if (!(rate > 0.0)) {
        return kVxTransferRate_CountsOnly;
    }
    const double left = static_cast<double>(total - done) / rate;
    // Converting a double outside the 32-bit range is undefined, so it is ruled out first; done
    // above total gives a negative time and ends here too.
    if (!std::isfinite(left) || left < 0.0 || left >= 4294967296.0) {
        return kVxTransferRate_CountsOnly;
    }
    if (secondsLeft != nullptr) {
        *secondsLeft = static_cast<std::uint32_t>(left);
    }
    return kVxTransferRate_TimeLeft;
}
