// The data store of a memory file: a backing file on disk, written by appends and mapped read-only,
// or a small content held in memory until it is appended to or saved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "package_library/foundation/zodu_compatibility.h"

namespace memfile {

// Owns the backing file of one memory file: its own "zovover" temporary file (appended to, deleted
// when closed unless it was moved into place) or somebody else's file (read-only, never deleted).
// A content of at most memory_limit bytes may instead be held in memory; the first append or move
// writes it into an own temporary file, so it then behaves as if it had always been there.
class block_manager {
public:
    // The largest content assign() and assign_from_file() keep in memory.
    static constexpr std::int64_t memory_limit = std::int64_t{4} << 20;

    block_manager() = default;
    ~block_manager();
    block_manager(const block_manager&) = delete;
    block_manager& operator=(const block_manager&) = delete;

    // Number of data bytes.
    std::int64_t size() const noexcept { return f_size; }
    // True when the backing file is this block manager's own temporary file.
    bool is_temporary() const noexcept { return f_temporary; }
    // True when the own temporary file was moved into place by a save.
    bool is_kept() const noexcept { return f_kept; }
    // Full name of the backing file, empty when there is none.
    const std::wstring& temp_name() const noexcept { return f_temp_name; }
    // True when the data is held in memory (no backing file yet).
    bool in_memory() const noexcept { return f_memory != nullptr; }

    // Closes the data, then holds a copy of count bytes (not taken from this store): in memory up to
    // memory_limit, else in an own temporary file; throws memfile_exception_io when that file cannot be
    // made or written.
    void assign(const void* bytes, std::int64_t count);
    // Closes the data, then reads count bytes of an open file from its start into memory (count at most
    // memory_limit); false (and no data) when the read fails or is short.
    bool assign_from_file(const zodu_compatibility::raii_handle_t& file, std::int64_t count);
    // Closes the data, then holds the first count bytes of a block of memory of capacity bytes (count at
    // most capacity, capacity at most memory_limit).
    void assign_owned(std::unique_ptr<std::uint8_t[]> memory, std::int64_t count, std::int64_t capacity) noexcept;
    // Takes away the block of data held in memory and gives its capacity, leaving no data; null (capacity
    // 0) when the data is not held in memory.
    std::unique_ptr<std::uint8_t[]> release_memory(std::int64_t& capacity) noexcept;
    // Reads count bytes (1 to memory_limit) of an open file from its start into memory; false when the read
    // fails or is short. Threads may read different files at once.
    static bool read_from_file(const zodu_compatibility::raii_handle_t& file, std::uint8_t* memory, std::int64_t count);

    // The read-only view of all size() bytes, mapping or reopening first; null when there is no data;
    // throws memfile_exception_io when the file cannot be reopened or mapped.
    const std::uint8_t* mapped_data();
    // Writes count bytes at the end of the own temporary file (made on first use, with the data held in
    // memory written first); returns count; throws memfile_exception_io when the data is read-only, the
    // file cannot be made or the write is short (data held in memory stays there then).
    std::int64_t append(const void* bytes, std::int64_t count);
    // detect_data_format() over the leading bytes (read without mapping a file that is not mapped yet).
    std::int32_t detect_format();
    // Up to count leading bytes into bytes, from memory, the view or the file; the number copied, or -1
    // when the file cannot be read.
    std::int64_t read_head(std::uint8_t* bytes, std::int64_t count);

    // Unmaps, closes, deletes an own temporary file that was not kept, and forgets the name.
    void close_temp_file() noexcept;
    // Closes only the file handle.
    void close_file() noexcept;
    // Unmaps, closes and deletes an own temporary file that was not kept.
    void delete_temp_file() noexcept;
    // Moves the own temporary file (made first for data held in memory) over the target (UTF-16
    // operating-system name); true when the data now lives in the target (also when it already did),
    // false otherwise (the data stays usable).
    bool move_temp_file(const std::wstring& target);
    // Reopens the stored name read-only and maps it; throws memfile_exception_io when it cannot be opened.
    void remap_file();
    // Creates the own temporary file in the temporary folder; throws memfile_exception_io on failure.
    void make_temp_file();
    // Maps the whole open file read-only; throws memfile_exception_io when the mapping fails.
    void map_temp_file();
    // Takes over somebody else's open file (read-only, never written or deleted) under its name.
    void adopt_read_only_file(zodu_compatibility::raii_handle_t file, const std::wstring& name);

private:
    void unmap() noexcept;
    void write_to_file(const void* bytes, std::int64_t count);
    std::unique_ptr<std::uint8_t[]> spill();

    std::unique_ptr<std::uint8_t[]> f_memory; // the data while it is held in memory
    std::int64_t f_capacity = 0;              // the size of f_memory's block
    std::int64_t f_size = 0;
    const std::uint8_t* f_data = nullptr;
    zodu_compatibility::raii_handle_t f_mapping;
    zodu_compatibility::raii_handle_t f_file;
    std::wstring f_temp_name; // empty stands for no name
    bool f_temporary = true;
    bool f_kept = false;
};

} // namespace memfile
