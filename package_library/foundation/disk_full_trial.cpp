// The trial full disk: a count of the bytes left, armed by tests only.
#include "package_library/foundation/disk_full_trial.h"

#include <windows.h>

#include <atomic>

namespace memfile {

namespace {

// Bytes left before the trial fails a write; negative while it is not armed.
std::atomic<std::int64_t> g_bytes_left{-1};

} // namespace

void fail_saves_after(std::int64_t bytes) { g_bytes_left.store(bytes < 0 ? -1 : bytes); }

bool disk_full_trial_takes(std::int64_t bytes)
{
    const std::int64_t left = g_bytes_left.load(std::memory_order_relaxed);
    if (left < 0) {
        return true;
    }
    if (bytes <= left) {
        g_bytes_left.store(left - bytes);
        return true;
    }
    g_bytes_left.store(-1);
    SetLastError(ERROR_DISK_FULL);
    return false;
}

} // namespace memfile
