// HttpChunkDecoder: undoes the chunked transfer coding of an HTTP/1.1 reply body, piece by piece, in place.
#pragma once

#include <cstddef>
#include <cstdint>

class HttpChunkDecoder
{
  public:
    // Decodes the next length bytes of the coded body at data, moving the payload bytes to its front: the
    // payload byte count. Bytes after the last chunk's trailer are ignored; after a malformed byte nothing of
    // the piece counts (0) and Malformed() holds.
    std::size_t Decode(char *data, std::size_t length);
    // Whether the last chunk and its trailer have been read.
    bool Done() const { return mState == State::Done; }
    // Whether the coding was broken (a bad size line, a chunk not followed by CR LF, an over-long line).
    bool Malformed() const { return mState == State::Malformed; }

  private:
    enum class State {
        Size,
        Extension,
        SizeEnd,
        Data,
        DataCR,
        DataLF,
        Trailer,
        TrailerLF,
        TrailerEnd,
        Done,
        Malformed
    };

    bool Step(char c);

    State mState = State::Size;
    std::uint64_t mRemaining = 0; // of the current chunk's payload
    int mDigits = 0;              // of the current size line
    std::size_t mLine = 0;        // bytes of the current size line, or of the whole trailer
    bool mLineStart = false;      // in the trailer, at the start of a line
};
