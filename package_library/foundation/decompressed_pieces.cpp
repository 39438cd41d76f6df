#include "package_library/foundation/decompressed_pieces.h"

#include <system_error>

#include "package_library/foundation/memory_file.h"

namespace memfile {

namespace {

// Buffers of the ring while a thread digests: the decoder runs ahead by this many pieces at most.
constexpr std::size_t kDigestRing = 4;

} // namespace

decompressed_pieces::decompressed_pieces(memory_file& target, unsigned char* digest)
    : f_target(target), f_digest(digest)
{
    f_buffers.emplace_back(new std::uint8_t[piece_size]);
    if (digest == nullptr) {
        return;
    }
    while (f_buffers.size() < kDigestRing) {
        f_buffers.emplace_back(new std::uint8_t[piece_size]);
    }
    f_counts.resize(kDigestRing);
    try {
        f_thread = std::thread([this] { digest_loop(); });
    } catch (const std::system_error&) {
        // take() digests each piece itself.
    }
}

decompressed_pieces::~decompressed_pieces()
{
    if (f_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(f_mutex);
            f_stopping = true;
        }
        f_changed.notify_all();
        f_thread.join();
    }
}

std::uint8_t* decompressed_pieces::buffer()
{
    if (f_thread.joinable()) {
        // The buffer was handed over kDigestRing pieces ago: wait until the thread has digested it.
        std::unique_lock<std::mutex> lock(f_mutex);
        f_changed.wait(lock, [this] { return f_handed - f_digested < f_buffers.size(); });
    }
    return f_buffers[f_next].get();
}

void decompressed_pieces::take(std::size_t count)
{
    std::uint8_t* piece = f_buffers[f_next].get();
    f_target.append_bytes(piece, static_cast<std::int64_t>(count));
    if (f_digest == nullptr) {
        return;
    }
    if (!f_thread.joinable()) {
        f_md5.add(piece, count);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(f_mutex);
        f_counts[f_next] = count;
        ++f_handed;
    }
    f_changed.notify_all();
    f_next = (f_next + 1) % f_buffers.size();
}

void decompressed_pieces::finish()
{
    if (f_digest == nullptr) {
        return;
    }
    if (f_thread.joinable()) {
        std::unique_lock<std::mutex> lock(f_mutex);
        f_changed.wait(lock, [this] { return f_digested == f_handed; });
    }
    f_md5.digest(f_digest);
}

// Digests the pieces in the order handed over; the context is the thread's alone until finish() has
// seen every piece digested.
void decompressed_pieces::digest_loop()
{
    std::unique_lock<std::mutex> lock(f_mutex);
    for (;;) {
        f_changed.wait(lock, [this] { return f_stopping || f_digested < f_handed; });
        if (f_stopping) {
            return;
        }
        const std::size_t at = static_cast<std::size_t>(f_digested % f_buffers.size());
        const std::size_t count = f_counts[at];
        lock.unlock();
        f_md5.add(f_buffers[at].get(), count);
        lock.lock();
        ++f_digested;
        f_changed.notify_all();
    }
}

} // namespace memfile
