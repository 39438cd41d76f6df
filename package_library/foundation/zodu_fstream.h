// A file over Windows handles with a read-only mapping: the disk side of memory files.
#pragma once

#include <windows.h>

#include <cstdint>

#include "package_library/foundation/uri_filename.h"

namespace zodu_stream {

// Never throws: open and create answer false, map answers null, a failed write closes the stream.
class fstream {
public:
    fstream() = default;
    virtual ~fstream();
    fstream(const fstream&) = delete;
    fstream& operator=(const fstream&) = delete;

    // Opens an existing file for reading (share read); true when open.
    bool open(const zodu_filename::uri_filename& name);
    // Creates or truncates a file for writing (no sharing); true when open.
    bool create(const zodu_filename::uri_filename& name);
    // A read-only view of the whole file (kept until close), or null; empty files cannot be mapped.
    const void* map();
    // The size of the open file, 0 when unknown.
    std::int64_t file_size() const;
    // One WriteFile: the bytes written, or -1 (and the stream closed) on failure.
    std::int32_t write_data(const void* bytes, std::int32_t count);
    bool is_open() const { return f_file != INVALID_HANDLE_VALUE; }
    // When set, close() leaves the view, the mapping and the file to their new owner.
    void hand_over(bool flag) { f_handed_over = flag; }
    // Releases view, mapping and file unless handed over; forgets them in every case.
    void close();

    const zodu_filename::uri_filename& name() const { return f_name; }
    HANDLE file_handle() const { return f_file; }
    HANDLE mapping_handle() const { return f_mapping; }

private:
    zodu_filename::uri_filename f_name;
    HANDLE f_file = INVALID_HANDLE_VALUE;
    HANDLE f_mapping = nullptr;
    const void* f_view = nullptr;
    bool f_handed_over = false;
};

} // namespace zodu_stream
