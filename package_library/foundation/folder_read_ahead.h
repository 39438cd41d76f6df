// The contents of the next files of a folder walk, read by a few threads ahead of the walk and handed
// back in the order they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "package_library/foundation/slim_lock.h"
#include "package_library/foundation/uri_filename.h"

namespace memfile {

// Each file is opened as memory_file::read_file() opens it and read whole into a block of memory when it
// still has the size the listing gave; anything else is left to the caller, which reads the file itself.
// The blocks are given to the files by the caller's thread, from the spare ones given back when they
// fit: under Wine a heap call contended by another thread costs more than reading a small file. The
// caller gives files, takes them back and gives blocks back from one thread.
class folder_read_ahead {
public:
    struct file {
        // The walk's entry name of the file, its name and its UTF-16 system name.
        std::string entry_name;
        zodu_filename::uri_filename name;
        std::wstring native;
        // The size from the listing, at most block_manager::memory_limit.
        std::int64_t size = 0;
        // The block of capacity bytes that the content is read into (null for an empty file).
        std::unique_ptr<std::uint8_t[]> bytes;
        std::int64_t capacity = 0;
        // The file opened with that size and all of it was read.
        bool read = false;

    private:
        friend class folder_read_ahead;
        bool f_finished = false;
    };

    // The most files given and not taken back, and the most bytes of the blocks held for them and spare.
    static constexpr std::size_t window_files = 32;
    static constexpr std::int64_t window_bytes = std::int64_t{16} << 20;

    // threads reading threads, started when the first file is given (fewer when they cannot be started).
    explicit folder_read_ahead(unsigned threads);
    // The files not started are never read; the ones being read are awaited.
    ~folder_read_ahead();
    folder_read_ahead(const folder_read_ahead&) = delete;
    folder_read_ahead& operator=(const folder_read_ahead&) = delete;

    // False when no reading thread could be started: no file is taken then.
    bool can_read() const { return !f_started_threads || !f_threads.empty(); }
    // The window holds one more file of size bytes.
    bool has_room(std::int64_t size) const
    {
        return f_files.size() < window_files && f_given_bytes + block_size(size) <= window_bytes;
    }
    // Gives the next file to read, with a block for its content; false (and the file dropped) when no
    // thread reads or no block can be had.
    bool add(std::unique_ptr<file> next);
    // True when the oldest file not taken back has this entry name.
    bool is_next(const std::string& entry_name) const
    {
        return !f_files.empty() && f_files.front()->entry_name == entry_name;
    }
    // The oldest file not taken back, once read, waiting for it when needed; null when none is given.
    std::unique_ptr<file> take();
    // Keeps a block of capacity bytes for the next files while threads read and the window has room, else
    // frees it.
    void recycle(std::unique_ptr<std::uint8_t[]> block, std::int64_t capacity) noexcept;

private:
    struct spare_block {
        std::unique_ptr<std::uint8_t[]> memory;
        std::int64_t capacity;
    };

    // New blocks are whole granules, so that they fit the sizes of later files.
    static std::int64_t block_size(std::int64_t size);
    static void read(file& job) noexcept;
    void start_threads();
    void work_loop();
    void give_block(file& next);

    unsigned f_thread_count;
    bool f_started_threads = false;
    slim_lock::mutex f_mutex;
    slim_lock::condition f_work_ready;
    slim_lock::condition f_file_read;
    // The files not taken back, in the order given; the first f_started of them have been handed out.
    std::deque<std::unique_ptr<file>> f_files;
    std::size_t f_started = 0;
    // Threads waiting for work; the caller waits for the oldest file.
    unsigned f_idle = 0;
    bool f_awaiting = false;
    bool f_stopping = false;
    // Touched by the caller's thread only: the bytes of the blocks of the files given, and the spare blocks.
    std::int64_t f_given_bytes = 0;
    std::int64_t f_spare_bytes = 0;
    std::vector<spare_block> f_spare;
    std::vector<std::thread> f_threads;
};

} // namespace memfile
