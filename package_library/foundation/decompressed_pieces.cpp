#include "package_library/foundation/decompressed_pieces.h"

#include <system_error>

#include "package_library/foundation/memory_file.h"

namespace memfile {

namespace {

// Buffers of the ring while readers run on threads: the decoder runs ahead by this many pieces at most.
constexpr std::size_t kReaderRing = 4;

} // namespace

decompressed_reader::~decompressed_reader() = default;

// While readers run beside the decoding, the pieces are appended to the target by a thread of their own
// too, so that the decoder only decodes.
class decompressed_pieces::target_appender : public decompressed_reader {
public:
    explicit target_appender(memory_file& target) : f_target(target) {}
    void read(const std::uint8_t* bytes, std::size_t count) override
    {
        f_target.append_bytes(bytes, static_cast<std::int64_t>(count));
    }

private:
    memory_file& f_target;
};

decompressed_pieces::decompressed_pieces(memory_file& target, const std::vector<decompressed_reader*>& readers)
    : f_target(target)
{
    if (!readers.empty()) {
        f_appender = std::make_unique<target_appender>(target);
        f_readers.push_back(f_appender.get());
    }
    f_readers.insert(f_readers.end(), readers.begin(), readers.end());
    f_read.assign(f_readers.size(), 0);
    const std::size_t buffers = readers.empty() ? 1 : kReaderRing;
    while (f_buffers.size() < buffers) {
        f_buffers.emplace_back(new std::uint8_t[piece_size]);
    }
    f_counts.resize(buffers);
    try {
        for (std::size_t i = 0; i < f_readers.size(); ++i) {
            f_threads.emplace_back([this, i] { reader_loop(i); });
        }
    } catch (const std::system_error&) {
        // The readers without a thread read in take().
    }
}

decompressed_pieces::~decompressed_pieces()
{
    {
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_stopping = true;
    }
    f_changed.notify_all();
    for (std::thread& thread : f_threads) {
        thread.join();
    }
}

// Every reader with a thread has read the first pieces (the others read in take()).
bool decompressed_pieces::all_read(std::uint64_t pieces) const
{
    for (std::size_t i = 0; i < f_threads.size(); ++i) {
        if (f_read[i] < pieces) {
            return false;
        }
    }
    return true;
}

std::uint8_t* decompressed_pieces::buffer()
{
    if (!f_threads.empty() && f_handed >= f_buffers.size()) {
        // The buffer was handed over a ring ago: wait until every reader is past it.
        std::unique_lock<slim_lock::mutex> lock(f_mutex);
        f_changed.wait(lock, [this] { return f_error || all_read(f_handed - f_buffers.size() + 1); });
        if (f_error) {
            std::rethrow_exception(f_error);
        }
    }
    return f_buffers[f_next].get();
}

void decompressed_pieces::take(std::size_t count)
{
    std::uint8_t* piece = f_buffers[f_next].get();
    if (f_appender == nullptr) {
        f_target.append_bytes(piece, static_cast<std::int64_t>(count));
    }
    for (std::size_t i = f_threads.size(); i < f_readers.size(); ++i) {
        f_readers[i]->read(piece, count);
    }
    if (f_threads.empty()) {
        return;
    }
    {
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_counts[f_next] = count;
        ++f_handed;
    }
    f_changed.notify_all();
    f_next = (f_next + 1) % f_buffers.size();
}

void decompressed_pieces::finish()
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    f_changed.wait(lock, [this] { return f_error || all_read(f_handed); });
    if (f_error) {
        std::rethrow_exception(f_error);
    }
}

// Reads the pieces in the order handed over.
void decompressed_pieces::reader_loop(std::size_t reader)
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    for (;;) {
        f_changed.wait(lock, [this, reader] { return f_stopping || f_read[reader] < f_handed; });
        if (f_stopping) {
            return;
        }
        const std::size_t at = static_cast<std::size_t>(f_read[reader] % f_buffers.size());
        const std::size_t count = f_counts[at];
        lock.unlock();
        std::exception_ptr error;
        try {
            f_readers[reader]->read(f_buffers[at].get(), count);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            f_error = error;
            f_changed.notify_all();
            return;
        }
        ++f_read[reader];
        f_changed.notify_all();
    }
}

} // namespace memfile
