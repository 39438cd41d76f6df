// The output of a decompression: pieces appended to the target memory file, and read in order by the
// caller's readers (digests, say), each on a thread of its own while the next pieces are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "package_library/foundation/md5.h"
#include "package_library/foundation/slim_lock.h"

namespace memfile {

class memory_file;

// Reads decompressed data piece by piece, in order; called from one thread at a time.
class decompressed_reader {
public:
    virtual ~decompressed_reader();
    virtual void read(const std::uint8_t* bytes, std::size_t count) = 0;
};

// The MD5 of the whole decompressed data.
class digest_reader : public decompressed_reader {
public:
    void read(const std::uint8_t* bytes, std::size_t count) override { f_md5.add(bytes, count); }
    // The 16 bytes of the digest of what was read.
    void digest(unsigned char output[16]) const { f_md5.digest(output); }

private:
    md5_context f_md5;
};

class decompressed_pieces {
public:
    // Bytes of one piece.
    static constexpr std::size_t piece_size = 262144;

    // Appends to target; the readers (not owned) read every piece, on threads of their own when they
    // can be started, else in take(). With readers, the pieces are appended to target on a thread too.
    decompressed_pieces(memory_file& target, const std::vector<decompressed_reader*>& readers);
    // Stops the readers' threads; what they have not read yet they never read.
    ~decompressed_pieces();
    decompressed_pieces(const decompressed_pieces&) = delete;
    decompressed_pieces& operator=(const decompressed_pieces&) = delete;

    // The buffer to decode the next piece into (piece_size bytes), free once no reader needs it.
    std::uint8_t* buffer();
    // Appends the first count bytes of buffer() to the target (what append_bytes() throws passes) and
    // hands them to the readers.
    void take(std::size_t count);
    // Waits until every reader has read every piece; rethrows what a reader's thread threw.
    void finish();

private:
    class target_appender;

    void reader_loop(std::size_t reader);
    bool all_read(std::uint64_t pieces) const;

    memory_file& f_target;
    std::unique_ptr<target_appender> f_appender;
    // The appender first when there is one, then the caller's readers.
    std::vector<decompressed_reader*> f_readers;
    // A ring of buffers: the decoder fills f_next while the readers read the ones handed over before.
    std::vector<std::unique_ptr<std::uint8_t[]>> f_buffers;
    std::vector<std::size_t> f_counts;
    std::size_t f_next = 0;
    slim_lock::mutex f_mutex;
    slim_lock::condition f_changed;
    // Pieces handed over, and read by each reader, counted from the start.
    std::uint64_t f_handed = 0;
    std::vector<std::uint64_t> f_read;
    bool f_stopping = false;
    // What a reader threw on its thread (the reader then reads no more).
    std::exception_ptr f_error;
    std::vector<std::thread> f_threads;
};

} // namespace memfile
