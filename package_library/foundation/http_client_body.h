// Reading an HTTP reply from a connection: a buffered byte reader and the body by length, by close or chunked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace http_client {

// Where the received bytes come from (the connected socket of a read).
class byte_source {
public:
    virtual ~byte_source() = default;
    // Bytes read into buffer (at most size), 0 when the peer closed, -1 on error.
    virtual int receive(char* buffer, int size) = 0;
    // True when the last failed receive() failed because its time-out passed.
    virtual bool timed_out() const = 0;
};

// A buffer in front of a byte source, so that the header need not be received one byte per call.
class buffered_reader {
public:
    static constexpr int kPieceSize = 65536;
    // Body bytes are received in pieces of up to this size (each receive costs system calls).
    static constexpr int kReceiveSize = 1 << 20;

    explicit buffered_reader(byte_source& source) : f_source(source), f_buffer(kPieceSize) {}

    // The next byte into c: 1, 0 when the peer closed, -1 on error.
    int next_byte(char& c);
    // At most size bytes: what is buffered, else one receive(); the count, 0 at close, -1 on error.
    int read_some(char* buffer, int size);
    bool timed_out() const { return f_source.timed_out(); }

private:
    byte_source& f_source;
    std::vector<char> f_buffer;
    int f_begin = 0;
    int f_end = 0;
};

// The receiver of a body's bytes.
class body_sink {
public:
    virtual ~body_sink() = default;
    // Stores the next piece of the body; may throw.
    virtual void append(const char* data, std::size_t size) = 0;
    // Told after every 64 KiB of the body stored, and at the end of each piece: bytes so far and the total
    // (all bits set when unknown); true stops the read.
    virtual bool progress(std::uint64_t read, std::uint64_t total) = 0;
};

// How the end of a body is known.
enum class body_framing { content_length, until_close, chunked };

// What the messages of a read name.
struct read_context {
    std::string name;                // the name's text, without password
    unsigned receive_timeout_ms = 0; // the receive time-out in force
};

// Reads the body into sink in pieces of at most 1 MiB and returns its size. Throws
// memfile_exception_io on receive errors, time-outs, a body shorter than its length or a bad chunk, and
// memfile_exception_canceled "HTTP read canceled." when sink.progress() asks to stop.
std::uint64_t read_body(buffered_reader& in, body_framing framing, std::int64_t length, body_sink& sink,
                        const read_context& context);

// Throws the memfile_exception_io for a failed receive of the reply header ("while reading HTTP response").
[[noreturn]] void throw_header_receive_error(const buffered_reader& in, const read_context& context);

} // namespace http_client
