// gzip and bzip2 compression and decompression from one memory file into another.
#include "package_library/foundation/memory_file.h"

#include "package_library/foundation/decompressed_pieces.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace memfile {

namespace {

// Compressed output is produced and appended in pieces of this size.
constexpr unsigned kPieceSize = 65536;
// Decompressed output is produced in pieces of this size.
constexpr unsigned kOutputPiece = static_cast<unsigned>(decompressed_pieces::piece_size);
// zlib and libbzip2 take 32-bit input counts; larger data is handed over in pieces of this size.
constexpr std::int64_t kMaxInputPiece = std::int64_t{1} << 30;

// Thrown by check_gz() and check_bz2() when a library reports that it is out of memory, so that
// handlers for std::bad_alloc catch it like a failed new.
class bad_allocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// Passes on the codes that the loops below handle themselves and throws for the rest. Z_BUF_ERROR
// passes because it only says that no progress was possible: the compressor takes it as the end,
// the decompressor as a need for more input or as cut-off data.
int check_gz(int result)
{
    if (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) {
        return result;
    }
    if (result == Z_MEM_ERROR) {
        throw bad_allocation();
    }
    throw memfile_exception_io("gz compression failed with error code " + std::to_string(result));
}

// BZ_RUN_OK and BZ_FINISH_OK are the normal answers of a compressor that is still at work, the
// other two serve both directions. The result is returned so that the caller can look for
// BZ_STREAM_END.
int check_bz2(int result)
{
    if (result == BZ_OK || result == BZ_RUN_OK || result == BZ_FINISH_OK || result == BZ_STREAM_END) {
        return result;
    }
    if (result == BZ_MEM_ERROR) {
        throw bad_allocation();
    }
    throw memfile_exception_io("bz2 compression failed");
}

// The source data, handed to a stream in pieces that fit its 32-bit counters.
struct input_cursor {
    // Stays at the start of the data: the library moves its own next_in through the contiguous
    // bytes, so a refill only has to set avail_in.
    const std::uint8_t* data;
    // Bytes not yet handed to the stream. Together with the stream's avail_in this gives all that
    // is still unread.
    std::int64_t left;

    // Counts the next piece as handed over and returns its size: 2.5 GiB of data gives 1 GiB, 1
    // GiB, 0.5 GiB and then 0.
    unsigned take()
    {
        const auto piece = static_cast<unsigned>(left < kMaxInputPiece ? left : kMaxInputPiece);
        left -= piece;
        return piece;
    }
};

// After the end of a stream: true when another stream (magic) starts at next, false when the data ends
// or only NUL bytes follow; any other byte throws memfile_exception_io with message.
bool another_stream_follows(const std::uint8_t* next, std::int64_t left, const std::string& magic, const char* message)
{
    // The size is tested first so that memcmp() does not read past the data. A lone first byte of
    // a magic at the end is therefore no new stream and throws below.
    if (left >= static_cast<std::int64_t>(magic.size()) && std::memcmp(next, magic.data(), magic.size()) == 0) {
        return true;
    }
    for (std::int64_t i = 0; i < left; ++i) {
        if (next[i] != 0) {
            throw memfile_exception_io(message);
        }
    }
    return false;
}

// Ends a stream when the scope is left, also by an exception; ended() marks a stream ended by hand.
template <class End> class stream_end_guard {
public:
    explicit stream_end_guard(End end) : f_end(end) {}
    ~stream_end_guard()
    {
        // Without this test a stream ended by hand would be ended a second time.
        if (!f_ended) {
            f_end();
        }
    }
    stream_end_guard(const stream_end_guard&) = delete;
    stream_end_guard& operator=(const stream_end_guard&) = delete;
    void ended() { f_ended = true; }

private:
    End f_end;
    bool f_ended = false;
};

// Data made of several members (as `cat a.gz b.gz` gives) is decoded whole; NUL bytes may follow the
// last member, nothing else. A member that ends before its end marker (a cut-off download) is an
// error: its data is incomplete.
void decompress_gz(input_cursor& input, decompressed_pieces& output)
{
    z_stream stream{};
    // The window bits 31 are 15 for the largest window plus 16 for a gzip wrapper, so raw deflate
    // or zlib data is refused. The guard is made only after a successful init.
    check_gz(inflateInit2_(&stream, 31, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
    stream_end_guard guard([&stream] { inflateEnd(&stream); });
    stream.next_in = const_cast<Bytef*>(input.data);
    stream.avail_in = input.take();
    int result = Z_OK;
    for (;;) {
        stream.next_out = output.buffer();
        stream.avail_out = kOutputPiece;
        result = check_gz(inflate(&stream, Z_NO_FLUSH));
        output.take(kOutputPiece - stream.avail_out);
        if (result == Z_STREAM_END) {
            // The unread data is what the stream still holds plus what the cursor has not handed
            // over; either part alone would miss a member behind a piece border.
            if (!another_stream_follows(stream.next_in, stream.avail_in + input.left, "\x1f\x8b",
                                        "gz decompression failed: data that is not gzip follows the compressed data")) {
                break;
            }
            // Resets the decoder but leaves next_in and avail_in alone, so decoding goes on at the
            // next member's header.
            check_gz(inflateReset(&stream));
            continue;
        }
        // Must come before the test for Z_BUF_ERROR: with input left, that code only means that
        // the next piece is due, for example when a member ended exactly at a piece border.
        if (stream.avail_in == 0 && input.left != 0) {
            stream.avail_in = input.take();
            continue;
        }
        // Room left in the output means that the input is used up. A piece filled to the brim may
        // hide more output, so another round is made, and Z_BUF_ERROR then tells that there was
        // none.
        if (stream.avail_out != 0 || result == Z_BUF_ERROR) {
            break;
        }
    }
    // Empty input also ends here, as inflate() cannot make progress on it.
    if (result != Z_STREAM_END) {
        throw memfile_exception_io("gz decompression failed: the compressed data ends before the end of its stream");
    }
}

// Several streams (pbzip2 output, `cat a.bz2 b.bz2`) are decoded whole, as for gzip.
void decompress_bz2(input_cursor& input, decompressed_pieces& output)
{
    bz_stream stream{};
    check_bz2(BZ2_bzDecompressInit(&stream, 0, 0));
    stream_end_guard guard([&stream] { BZ2_bzDecompressEnd(&stream); });
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input.data));
    stream.avail_in = input.take();
    int result = BZ_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<char*>(output.buffer());
        stream.avail_out = kOutputPiece;
        result = check_bz2(BZ2_bzDecompress(&stream));
        output.take(kOutputPiece - stream.avail_out);
        if (result == BZ_STREAM_END) {
            if (!another_stream_follows(
                    reinterpret_cast<const std::uint8_t*>(stream.next_in), stream.avail_in + input.left, "BZh",
                    "bz2 decompression failed: data that is not bzip2 follows the compressed data")) {
                break;
            }
            // libbzip2 has no reset call, so the stream is ended and set up anew for the next one;
            // the place in the input is carried across by hand.
            char* const next_in = stream.next_in;
            const unsigned avail_in = stream.avail_in;
            check_bz2(BZ2_bzDecompressEnd(&stream));
            check_bz2(BZ2_bzDecompressInit(&stream, 0, 0));
            stream.next_in = next_in;
            stream.avail_in = avail_in;
            continue;
        }
        if (stream.avail_in == 0 && input.left != 0) {
            stream.avail_in = input.take();
            continue;
        }
        // libbzip2 has no counterpart to Z_BUF_ERROR: without input it returns BZ_OK and leaves
        // room in the output, which ends the loop.
        if (stream.avail_out != 0) {
            break;
        }
    }
    // Comes before the call that ends the stream, since check_bz2() may throw and the guard would
    // then end it again.
    guard.ended();
    check_bz2(BZ2_bzDecompressEnd(&stream));
    if (result != BZ_STREAM_END) {
        throw memfile_exception_io("bz2 decompression failed: the compressed data ends before the end of its stream");
    }
}

// Lets only gzip and bzip2 through. The formats known but not decoded are tested first, or they
// would be reported as not compressed.
void check_decompressible(std::int32_t format)
{
    if (format == format_lzma || format == format_xz) {
        throw memfile_exception_compatibility("this compression (lzma, xz) is not yet supported by zodu");
    }
    if (format != format_gz && format != format_bz2) {
        throw memfile_exception_compatibility("this memory file is not compressed, see is_compressed()");
    }
}

} // namespace

// The checks all come before target.reset(), so a refused call leaves the target as it was; an
// error during compression finds it already reset.
void memory_file::compress_into(memory_file& target, std::int32_t format, std::int32_t level)
{
    if (!f_created && !f_loaded) {
        throw memfile_exception_undefined("this memory file is still undefined and it cannot be compressed");
    }
    if (level < 1 || level > 9) {
        throw memfile_exception_parameter("zlevel must be between 1 and 9");
    }
    if (f_format == format_undefined) {
        throw memfile_exception_compatibility("this memory file has an undefined format");
    }
    if (is_compressed()) {
        throw memfile_exception_compatibility("this memory file is already compressed");
    }
    if (format != format_best_compression && format != format_gz && format != format_bz2) {
        throw memfile_exception_compatibility("the output format must be a supported compressed format");
    }
    // Resetting the target would drop the very data to be compressed.
    if (&target == this) {
        throw memfile_exception_parameter("the target of compress_into() cannot be its source");
    }
    target.reset();
    // format_best_compression ends up as gzip too; only an explicit format_bz2 gives bzip2.
    target.f_format = format == format_bz2 ? format_bz2 : format_gz;
    target.f_created = true;
    if (format == format_bz2) {
        compress_bz2(target, level);
    } else {
        compress_gz(target, level);
    }
}

void memory_file::compress_gz(memory_file& target, std::int32_t level)
{
    input_cursor input{f_buffer.mapped_data(), f_buffer.size()};
    z_stream stream{};
    check_gz(deflateInit2_(&stream, level, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                           static_cast<int>(sizeof(z_stream))));
    stream_end_guard guard([&stream] { deflateEnd(&stream); });
    // zlib keeps only a pointer to this header and writes it during deflate(), so it must live as
    // long as the loop. The time makes the output differ between runs over the same data.
    gz_header header{};
    header.time = static_cast<uLong>(std::time(nullptr));
    header.os = 0;
    check_gz(deflateSetHeader(&stream, &header));
    std::vector<std::uint8_t> piece(kPieceSize);
    stream.next_in = const_cast<Bytef*>(input.data);
    stream.avail_in = input.take();
    for (;;) {
        // Z_FINISH starts with the last piece and then stays, as zlib demands. For 1.5 GiB, the
        // first 1 GiB runs with Z_NO_FLUSH and the rest with Z_FINISH; an empty source finishes at
        // once and still gives a valid gzip member.
        const int flush = input.left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = piece.data();
        stream.avail_out = kPieceSize;
        const int result = check_gz(deflate(&stream, flush));
        target.append_bytes(piece.data(), kPieceSize - stream.avail_out);
        if (flush == Z_FINISH && (stream.avail_out != 0 || result == Z_STREAM_END || result == Z_BUF_ERROR)) {
            break;
        }
        // Refills only when the piece is used up; setting avail_in earlier would lose count of the
        // unread bytes.
        if (stream.avail_in == 0 && input.left != 0) {
            stream.avail_in = input.take();
        }
    }
}

void memory_file::compress_bz2(memory_file& target, std::int32_t level)
{
    input_cursor input{f_buffer.mapped_data(), f_buffer.size()};
    bz_stream stream{};
    // The level is the block size in units of 100,000 bytes, so 9 means blocks of 900,000. The
    // last 0 selects the default work factor.
    check_bz2(BZ2_bzCompressInit(&stream, level, 0, 0));
    stream_end_guard guard([&stream] { BZ2_bzCompressEnd(&stream); });
    std::vector<std::uint8_t> piece(kPieceSize);
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input.data));
    stream.avail_in = input.take();
    for (;;) {
        const int action = input.left == 0 ? BZ_FINISH : BZ_RUN;
        stream.next_out = reinterpret_cast<char*>(piece.data());
        stream.avail_out = kPieceSize;
        const int result = check_bz2(BZ2_bzCompress(&stream, action));
        target.append_bytes(piece.data(), kPieceSize - stream.avail_out);
        // BZ_STREAM_END must stop the loop even when the piece is exactly full, because a further
        // call after the end is a sequence error.
        if (action == BZ_FINISH && (stream.avail_out != 0 || result == BZ_STREAM_END)) {
            break;
        }
        // libbzip2 rejects a BZ_RUN call that can make no progress, so the next piece must be in
        // place before the next round.
        if (stream.avail_in == 0 && input.left != 0) {
            stream.avail_in = input.take();
        }
    }
    guard.ended();
    check_bz2(BZ2_bzCompressEnd(&stream));
}

void memory_file::decompress_into(memory_file& target)
{
    if (!f_created && !f_loaded) {
        throw memfile_exception_undefined("this memory file is still undefined and it cannot be decompressed");
    }
    check_decompressible(f_format);
    // decompress_view() resets the target before it reads the bytes, which here would be the
    // source's own.
    if (&target == this) {
        throw memfile_exception_parameter("the target of decompress_into() cannot be its source");
    }
    decompress_view(f_buffer.mapped_data(), f_buffer.size(), f_format, target, {});
}

// Works on bytes held by the caller, which must not belong to target, and passes the readers on to
// the output pieces. If decoding throws, target stays created with format_other.
void memory_file::decompress_view(const std::uint8_t* bytes, std::int64_t size, std::int32_t format,
                                  memory_file& target, const std::vector<decompressed_reader*>& readers)
{
    check_decompressible(format);
    target.reset();
    target.f_format = format_other;
    target.f_created = true;
    input_cursor input{bytes, size};
    decompressed_pieces output(target, readers);
    if (format == format_gz) {
        decompress_gz(input, output);
    } else {
        decompress_bz2(input, output);
    }
    output.finish();
    // The real format is looked up only after decoding and finish() have succeeded.
    target.f_format = target.detect_format();
}

} // namespace memfile
