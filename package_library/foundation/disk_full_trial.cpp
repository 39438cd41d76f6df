// The trial full disk: a count of the bytes left, armed by tests only; and the trial kill, a count of
// the writes left.
#include "package_library/foundation/disk_full_trial.h"

#include <windows.h>

#include <atomic>

namespace memfile {

namespace {

// Bytes left before the trial fails a write; negative while it is not armed.
std::atomic<std::int64_t> g_bytes_left{-1};
// Set while the trial keeps the disk full after the write that filled it.
std::atomic<bool> g_stays_full{false};
// Writes left before the trial kill ends the process; negative while it is not armed.
std::atomic<std::int64_t> g_writes_left{-1};

// Counted down once per write, on any thread: exactly one write ends the process.
void count_write_for_trial_kill()
{
    if (g_writes_left.load(std::memory_order_relaxed) < 0) {
        return;
    }
    if (g_writes_left.fetch_sub(1) == 0) {
        TerminateProcess(GetCurrentProcess(), trial_kill_exit_code);
    }
}

} // namespace

void fail_saves_after(std::int64_t bytes)
{
    g_stays_full.store(false);
    g_bytes_left.store(bytes < 0 ? -1 : bytes);
}

void fill_disk_after(std::int64_t bytes)
{
    g_stays_full.store(bytes >= 0);
    g_bytes_left.store(bytes < 0 ? -1 : bytes);
}

void end_process_before_write(std::int64_t writes)
{
    g_writes_left.store(writes < 0 ? -1 : writes);
}

// Writers on several threads take their bytes one at a time from the count: exactly one write fills it.
bool disk_full_trial_takes(std::int64_t bytes)
{
    count_write_for_trial_kill();
    std::int64_t left = g_bytes_left.load(std::memory_order_relaxed);
    for (;;) {
        if (left < 0) {
            return true;
        }
        const std::int64_t after = bytes <= left ? left - bytes : (g_stays_full.load() ? 0 : -1);
        if (g_bytes_left.compare_exchange_weak(left, after)) {
            break;
        }
    }
    if (bytes <= left) {
        return true;
    }
    SetLastError(ERROR_DISK_FULL);
    return false;
}

} // namespace memfile
