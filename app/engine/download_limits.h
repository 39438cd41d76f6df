// The time limits of one download: connects, silence, the lowest rate of a transfer and the retries of a
// broken one. Fixed for the program; a test shortens them.
#pragma once

#include <windows.h>

#include <cstdint>

struct VxDownloadLimits {
    DWORD connectTimeout; // per address of the host
    DWORD receiveTimeout; // the longest silence while data is awaited, and the limit of a send
    // An attempt that receives fewer than rateMinimum bytes within any rateWindow is broken: a server that
    // sends a byte now and then ends as one that sends nothing.
    DWORD rateWindow;
    std::int64_t rateMinimum;
    // A broken attempt is retried (kVxTolvaDownloader_MaxRetries at most) only within retryPeriod of the
    // first broken attempt; an attempt that added retryProgress bytes or more to the file starts the
    // period again.
    DWORD retryPeriod;
    std::int64_t retryProgress;
    DWORD retryDelay; // between two attempts
};

// The limits in force.
const VxDownloadLimits &vkDownloadLimits();
// For tests: other limits (null: the program's own). Set only while no download runs.
void vkSetDownloadLimitsForTesting(const VxDownloadLimits *limits);
