/*
 * Moves a reply body from the connection to a sink and finds its end in one of three ways: a known
 * length, chunk sizes, or the close of the connection. read_body() picks the loop, and each loop
 * takes pieces from the buffered reader and passes them to deliver(), which keeps the running
 * count and lets the sink cancel. The reader gives out what was buffered during the header before
 * it receives more, so header and body must be read through the same one. Failures leave as
 * exceptions, and pieces already delivered remain with the sink.
 */
#include "package_library/foundation/http_client_body.h"

#include <algorithm>

#include "package_library/foundation/zodu_exception.h"

namespace http_client {

namespace {

// The largest 64-bit value, given to progress() as the total when the length is not known
// beforehand.
constexpr std::uint64_t kUnknownTotal = ~std::uint64_t(0);

std::string seconds_text(unsigned ms)
{
    // Rounded up, so that a limit of 500 ms reads as 1 second and not as 0.
    return std::to_string((ms + 999) / 1000);
}

[[noreturn]] void throw_body_receive_error(const buffered_reader& in, const read_context& context)
{
    if (in.timed_out()) {
        throw memfile::memfile_exception_io("HTTP server sent nothing for " + seconds_text(context.receive_timeout_ms) +
                                            " seconds while reading " + context.name);
    }
    throw memfile::memfile_exception_io("I/O error while reading HTTP file");
}

[[noreturn]] void throw_bad_chunk(const read_context& context)
{
    throw memfile::memfile_exception_io("invalid HTTP chunked body received for " + context.name);
}

// Hands one piece to the sink and asks whether to go on once per 64 KiB of it, as often as receives
// of 64 KiB would have asked.
void deliver(body_sink& sink, const char* data, int size, std::uint64_t& read, std::uint64_t total)
{
    // The whole piece is appended before the sink is asked, so a cancel does not take back its
    // bytes. A piece of 150 KiB asks three times, after 64, 128 and 150 KiB.
    sink.append(data, static_cast<std::size_t>(size));
    for (int done = 0; done < size;) {
        const int step = std::min(size - done, buffered_reader::kPieceSize);
        done += step;
        read += static_cast<std::uint64_t>(step);
        if (sink.progress(read, total)) {
            throw memfile::memfile_exception_canceled("HTTP read canceled.");
        }
    }
}

// One line of the chunked framing, without its "\r\n"; the peer closing before its end is an error.
std::string chunk_line(buffered_reader& in, const read_context& context)
{
    std::string line;
    for (;;) {
        char c = 0;
        const int got = in.next_byte(c);
        if (got < 0) {
            throw_body_receive_error(in, context);
        }
        if (got == 0) {
            throw memfile::memfile_exception_io("HTTP connection closed before the end of the chunked body of " +
                                                context.name);
        }
        if (c == '\n') {
            // A line that ends in "\n" alone is accepted as well, and at most one "\r" is removed.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        // Limits the memory that a line without an end can take.
        if (line.size() >= 4096) {
            throw_bad_chunk(context);
        }
        line += c;
    }
}

// The size of a chunk from its line "hex-digits[;extensions]".
std::uint64_t chunk_size(const std::string& line, const read_context& context)
{
    std::uint64_t size = 0;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            // Setting bit 0x20 turns an ASCII capital into its small letter: "F" is 0x46, becomes
            // 0x66, and gives 15.
            digit = (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        // At most 15 digits, leading zeros included, keep the size below 2^60, so neither the
        // shift by 16 nor a later cast can overflow.
        if (i >= 15) {
            throw_bad_chunk(context);
        }
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    // After the digits and any blanks only the end of the line or an extension may follow:
    // "1a;x=y" gives 1 * 16 + 10 = 26, while "1g" throws.
    if (i == 0 || (i < line.size() && line[i] != ';')) {
        throw_bad_chunk(context);
    }
    return size;
}

std::uint64_t read_sized(buffered_reader& in, std::int64_t length, body_sink& sink, const read_context& context)
{
    std::vector<char> piece(buffered_reader::kReceiveSize);
    std::uint64_t read = 0;
    // The length must not be negative here, since the cast would make it a huge total. A length of
    // 0 skips the loop and the sink gets no call.
    const auto total = static_cast<std::uint64_t>(length);
    while (read < total) {
        // Never asks for more than is left, so nothing behind the body is consumed. The piece size
        // keeps the value within int.
        const int want = static_cast<int>(std::min<std::uint64_t>(total - read, piece.size()));
        const int got = in.read_some(piece.data(), want);
        if (got < 0) {
            throw_body_receive_error(in, context);
        }
        if (got == 0) {
            throw memfile::memfile_exception_io("HTTP connection closed after " + std::to_string(read) + " of " +
                                                std::to_string(total) + " bytes of " + context.name);
        }
        deliver(sink, piece.data(), got, read, total);
    }
    return read;
}

std::uint64_t read_until_close(buffered_reader& in, body_sink& sink, const read_context& context)
{
    std::vector<char> piece(buffered_reader::kReceiveSize);
    std::uint64_t read = 0;
    for (;;) {
        const int got = in.read_some(piece.data(), static_cast<int>(piece.size()));
        if (got < 0) {
            throw_body_receive_error(in, context);
        }
        // The close is the regular end here, so a body cut short by an orderly close cannot be
        // told from a complete one.
        if (got == 0) {
            return read;
        }
        deliver(sink, piece.data(), got, read, kUnknownTotal);
    }
}

std::uint64_t read_chunked(buffered_reader& in, body_sink& sink, const read_context& context)
{
    std::vector<char> piece(buffered_reader::kReceiveSize);
    std::uint64_t read = 0;
    for (;;) {
        std::uint64_t left = chunk_size(chunk_line(in, context), context);
        // A chunk of size 0 ends the data, and only the trailer follows.
        if (left == 0) {
            break;
        }
        while (left > 0) {
            // A chunk larger than the piece is delivered in several parts, and a receive never
            // runs into the line after the chunk.
            const int want = static_cast<int>(std::min<std::uint64_t>(left, piece.size()));
            const int got = in.read_some(piece.data(), want);
            if (got < 0) {
                throw_body_receive_error(in, context);
            }
            if (got == 0) {
                throw memfile::memfile_exception_io("HTTP connection closed before the end of the chunked body of " +
                                                    context.name);
            }
            left -= static_cast<std::uint64_t>(got);
            deliver(sink, piece.data(), got, read, kUnknownTotal);
        }
        // The data of a chunk is followed by a line end, which reads as an empty line. Anything
        // else means that size and data do not agree.
        if (!chunk_line(in, context).empty()) {
            throw_bad_chunk(context);
        }
    }
    // Trailer fields, up to the empty line, are read and dropped.
    for (int fields = 0; !chunk_line(in, context).empty(); ++fields) {
        // Accepts 100 trailer fields and throws at the next, so an endless trailer cannot hold the
        // read forever.
        if (fields >= 100) {
            throw_bad_chunk(context);
        }
    }
    return read;
}

} // namespace

int buffered_reader::next_byte(char& c)
{
    // Receives only when every buffered byte has been used, so the refill overwrites nothing
    // unread. On an error or a close the positions stay equal and the buffer stays empty.
    if (f_begin == f_end) {
        const int got = f_source.receive(f_buffer.data(), static_cast<int>(f_buffer.size()));
        if (got <= 0) {
            return got < 0 ? -1 : 0;
        }
        f_begin = 0;
        f_end = got;
    }
    c = f_buffer[static_cast<std::size_t>(f_begin++)];
    return 1;
}

int buffered_reader::read_some(char* buffer, int size)
{
    // Buffered bytes come first to keep the order. With 300 left and 65536 asked for, the call
    // returns 300 without receiving, so callers have to loop.
    if (f_begin < f_end) {
        const int count = std::min(size, f_end - f_begin);
        std::copy_n(f_buffer.data() + f_begin, count, buffer);
        f_begin += count;
        return count;
    }
    // With the buffer empty, the bytes go straight into the caller's memory, which saves a copy.
    const int got = f_source.receive(buffer, size);
    return got < 0 ? -1 : got;
}

std::uint64_t read_body(buffered_reader& in, body_framing framing, std::int64_t length, body_sink& sink,
                        const read_context& context)
{
    switch (framing) {
    case body_framing::content_length:
        return read_sized(in, length, sink, context);
    case body_framing::chunked:
        return read_chunked(in, sink, context);
    case body_framing::until_close:
        break;
    }
    return read_until_close(in, sink, context);
}

void throw_header_receive_error(const buffered_reader& in, const read_context& context)
{
    // receive_header() comes here for a failed receive and for an early close alike, and only a
    // time-out gets its own message.
    if (in.timed_out()) {
        throw memfile::memfile_exception_io("HTTP server sent nothing for " + seconds_text(context.receive_timeout_ms) +
                                            " seconds while reading the HTTP response for " + context.name);
    }
    throw memfile::memfile_exception_io("memory_file::read_file error while reading HTTP response for " + context.name);
}

} // namespace http_client
