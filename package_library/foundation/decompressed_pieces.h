// The output of a decompression: pieces appended to the target memory file, and digested on a second
// thread while the next pieces are decoded when the caller wants the MD5 of the whole output.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "package_library/foundation/md5.h"

namespace memfile {

class memory_file;

class decompressed_pieces {
public:
    // Bytes of one piece.
    static constexpr std::size_t piece_size = 262144;

    // Appends to target (not owned); with digest not null, the pieces are also digested (on a thread
    // of its own when one can be started).
    decompressed_pieces(memory_file& target, unsigned char* digest);
    // Stops the digesting thread; the digest is not written unless finish() ran.
    ~decompressed_pieces();
    decompressed_pieces(const decompressed_pieces&) = delete;
    decompressed_pieces& operator=(const decompressed_pieces&) = delete;

    // The buffer to decode the next piece into (piece_size bytes), free once the digest no longer reads it.
    std::uint8_t* buffer();
    // Appends the first count bytes of buffer() to the target (what append_bytes() throws passes) and
    // hands them to the digest.
    void take(std::size_t count);
    // Waits for the digest of every piece and writes it.
    void finish();

private:
    void digest_loop();

    memory_file& f_target;
    unsigned char* f_digest;
    md5_context f_md5;
    // A ring of buffers: the decoder fills f_next while the thread digests the ones handed over before.
    std::vector<std::unique_ptr<std::uint8_t[]>> f_buffers;
    std::vector<std::size_t> f_counts;
    std::size_t f_next = 0;
    std::mutex f_mutex;
    std::condition_variable f_changed;
    // Pieces handed over and pieces digested, counted from the start.
    std::uint64_t f_handed = 0;
    std::uint64_t f_digested = 0;
    bool f_stopping = false;
    std::thread f_thread;
};

} // namespace memfile
