#include "app/engine/http_chunk_decoder.h"

#include <algorithm>
#include <cstring>

#include "package_library/foundation/ascii_digits.h"

namespace
{

// A size line (digits and extension) and the whole trailer are bounded: a stream of framing bytes never
// ends the body otherwise.
constexpr std::size_t kMaxSizeLine = 4096;
constexpr std::size_t kMaxTrailer = 65536;
// 15 hexadecimal digits: sizes stay far from 64-bit wrapping.
constexpr int kMaxSizeDigits = 15;

using ascii_digits::hex_value;

} // namespace

std::size_t HttpChunkDecoder::Decode(char *data, std::size_t length)
{
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < length && mState != State::Done && mState != State::Malformed) {
        if (mState == State::Data) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(mRemaining, length - at));
            if (out != at) {
                std::memmove(data + out, data + at, take);
            }
            out += take;
            at += take;
            mRemaining -= take;
            if (mRemaining == 0) {
                mState = State::DataCR;
            }
            continue;
        }
        if (!Step(data[at++])) {
            mState = State::Malformed;
        }
    }
    return mState == State::Malformed ? 0 : out;
}

// One framing byte: false when it breaks the coding.
bool HttpChunkDecoder::Step(char c)
{
    switch (mState) {
    case State::Size: {
        const int digit = hex_value(c);
        if (digit >= 0) {
            if (++mDigits > kMaxSizeDigits) {
                return false;
            }
            mRemaining = mRemaining * 16 + static_cast<std::uint64_t>(digit);
            ++mLine;
            return true;
        }
        if (mDigits == 0) {
            return false;
        }
        if (c == '\r') {
            mState = State::SizeEnd;
            return true;
        }
        // A chunk extension (or blanks before it) is skipped to the end of the line.
        mState = State::Extension;
        return c == ';' || c == ' ' || c == '\t';
    }
    case State::Extension:
        if (c == '\r') {
            mState = State::SizeEnd;
            return true;
        }
        return c != '\n' && ++mLine <= kMaxSizeLine;
    case State::SizeEnd:
        if (c != '\n') {
            return false;
        }
        mState = mRemaining == 0 ? State::Trailer : State::Data;
        mLine = 0;
        mLineStart = true;
        return true;
    case State::DataCR:
        mState = State::DataLF;
        return c == '\r';
    case State::DataLF:
        mState = State::Size;
        mDigits = 0;
        mLine = 0;
        return c == '\n';
    case State::Trailer:
        // mLine counts the whole trailer; a CR at a line start ends it.
        if (c == '\r') {
            mState = mLineStart ? State::TrailerEnd : State::TrailerLF;
            return true;
        }
        mLineStart = false;
        return c != '\n' && ++mLine <= kMaxTrailer;
    case State::TrailerLF:
        mState = State::Trailer;
        mLineStart = true;
        return c == '\n';
    case State::TrailerEnd:
        mState = State::Done;
        return c == '\n';
    default:
        return false;
    }
}
