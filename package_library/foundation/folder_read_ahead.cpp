// The reading threads of a folder walk: a queue of small files in walk order.
#include "package_library/foundation/folder_read_ahead.h"

#include <windows.h>

#include <new>
#include <system_error>
#include <utility>

#include "package_library/foundation/block_manager.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace memfile {

namespace {

constexpr std::int64_t kBlockGranule = std::int64_t{64} << 10;

} // namespace

folder_read_ahead::folder_read_ahead(unsigned threads) : f_thread_count(threads)
{
    // Reserving the full count here lets recycle(), which is noexcept, push a block without
    // allocating.
    f_spare.reserve(window_files);
}

folder_read_ahead::~folder_read_ahead()
{
    {
        // The flag changes under the mutex, so a thread that has just tested its wait condition
        // cannot miss the notification that follows.
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_stopping = true;
    }
    f_work_ready.notify_all();
    for (std::thread& thread : f_threads) {
        // The threads use the queue, the mutex and the conditions, so they must end before these
        // members are destroyed.
        thread.join();
    }
}

std::int64_t folder_read_ahead::block_size(std::int64_t size)
{
    // Rounds up to whole granules: 1 byte gives 65536, 65537 bytes give 131072, and 0 stays 0.
    return (size + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
}

void folder_read_ahead::start_threads()
{
    // Set before the attempt, so a failed start is not repeated and can_read() turns false.
    f_started_threads = true;
    try {
        for (unsigned i = 0; i < f_thread_count; ++i) {
            f_threads.emplace_back([this] { work_loop(); });
        }
    } catch (const std::system_error&) {
        // Fewer threads read, or none: the caller then reads every file itself.
    }
}

// Opened as memory_file::read_file() opens a file.
void folder_read_ahead::read(file& job) noexcept
{
    const zodu_compatibility::raii_handle_t handle(CreateFileW(job.native.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    // A size that differs from the listing leaves the file unread, since the block was chosen for
    // the listed size. An empty file has no block and stops before the read.
    job.read = handle.is_valid() && GetFileSizeEx(handle.get(), &size) && size.QuadPart == job.size &&
               (job.size == 0 || block_manager::read_from_file(handle, job.bytes.get(), job.size));
}

void folder_read_ahead::work_loop()
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    for (;;) {
        ++f_idle;
        f_work_ready.wait(lock, [this] { return f_stopping || f_started < f_files.size(); });
        --f_idle;
        if (f_stopping) {
            return;
        }
        // The queue holds pointers, so this reference stays valid while add() and take() change
        // the deque. take() does not remove the file before f_finished is set.
        file& job = *f_files[f_started++];
        lock.unlock();
        read(job);
        lock.lock();
        job.f_finished = true;
        // A later file that finishes first does not wake the caller, which waits for the oldest
        // one only.
        if (f_awaiting && f_files.front()->f_finished) {
            f_awaiting = false;
            f_file_read.notify_one();
        }
    }
}

// The smallest spare block that holds the content, else a new one, for which spare blocks are freed
// while the window has no room.
void folder_read_ahead::give_block(file& next)
{
    auto best = f_spare.end();
    for (auto it = f_spare.begin(); it != f_spare.end(); ++it) {
        if (it->capacity >= next.size && (best == f_spare.end() || it->capacity < best->capacity)) {
            best = it;
        }
    }
    if (best != f_spare.end()) {
        next.bytes = std::move(best->memory);
        next.capacity = best->capacity;
        // The taken block now counts as given, and the last spare fills its place so that nothing
        // has to be shifted.
        f_spare_bytes -= next.capacity;
        *best = std::move(f_spare.back());
        f_spare.pop_back();
    } else {
        const std::int64_t capacity = block_size(next.size);
        // has_room() ignores spare blocks, so they have to make way here for the new one.
        while (!f_spare.empty() && f_given_bytes + f_spare_bytes + capacity > window_bytes) {
            f_spare_bytes -= f_spare.back().capacity;
            f_spare.pop_back();
        }
        // Plain new leaves the bytes unset, which saves clearing memory the read overwrites. If it
        // throws, f_given_bytes is still unchanged.
        next.bytes.reset(new std::uint8_t[static_cast<std::size_t>(capacity)]);
        next.capacity = capacity;
    }
    f_given_bytes += next.capacity;
}

bool folder_read_ahead::add(std::unique_ptr<file> next)
{
    if (!f_started_threads) {
        start_threads();
    }
    if (f_threads.empty()) {
        return false;
    }
    if (next->size > 0) {
        try {
            give_block(*next);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    bool idle = false;
    {
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_files.push_back(std::move(next));
        // Wakes a thread only if more are idle than files were already waiting. With 3 files, 1
        // started and 2 idle threads, 1 file waited before, so 2 > 1 notifies. Busy threads test
        // the queue again before they sleep.
        idle = f_idle > f_files.size() - f_started - 1;
    }
    if (idle) {
        f_work_ready.notify_one();
    }
    return true;
}

std::unique_ptr<folder_read_ahead::file> folder_read_ahead::take()
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    if (f_files.empty()) {
        return nullptr;
    }
    // The condition is tested again after each wake-up, because a wait can also return without a
    // notification.
    while (!f_files.front()->f_finished) {
        f_awaiting = true;
        f_file_read.wait(lock);
    }
    std::unique_ptr<file> done = std::move(f_files.front());
    f_files.pop_front();
    // Removing the front moves the other files down by one, so the index of the next file to start
    // must follow.
    --f_started;
    lock.unlock();
    // The block now belongs to the caller and leaves the count until recycle() brings it back as a
    // spare.
    f_given_bytes -= done->capacity;
    return done;
}

void folder_read_ahead::recycle(std::unique_ptr<std::uint8_t[]> block, std::int64_t capacity) noexcept
{
    if (block == nullptr || f_threads.empty() || f_spare.size() >= window_files ||
        f_given_bytes + f_spare_bytes + capacity > window_bytes) {
        return;
    }
    f_spare.push_back({std::move(block), capacity});
    f_spare_bytes += capacity;
}

} // namespace memfile
