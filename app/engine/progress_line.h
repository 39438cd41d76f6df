// Lines of a package's progress log: "<percent> <text>", with the escapes \n (a new line) and \\.
#pragma once

#include <cstddef>

// Longest line kept, terminator included; longer lines are dropped.
constexpr int kProgressLine_BufferSize = 2048;

// Reads the line's integer as "%d" does (leading white space and a sign allowed, the rest ignored) and
// writes the text after the first blank, with escapes applied, into text (size bytes, terminated; empty
// without a blank): false when the line holds no number.
bool vkParseProgressLine(const char *line, int *percent, char *text, std::size_t size);

// Cuts bytes into lines: a CR or LF ends a line, and one CR or LF right after it belongs to the same end.
class VxProgressLineSplitter
{
  public:
    // Calls onLine(line, context) for every complete line; the last incomplete part is kept for the next
    // call. A line of kProgressLine_BufferSize characters or more is reported with its full length but
    // only its start stored.
    template <typename OnLine> void Feed(const char *bytes, std::size_t count, OnLine &&onLine)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            const bool end = c == '\r' || c == '\n';
            if (mSkipNext && end) {
                mSkipNext = false;
                continue;
            }
            mSkipNext = false;
            if (!end) {
                if (mLineLength < kProgressLine_BufferSize - 1) {
                    mLine[mLineLength] = c;
                }
                ++mLineLength;
                continue;
            }
            mLine[mLineLength < kProgressLine_BufferSize ? mLineLength : kProgressLine_BufferSize - 1] = '\0';
            onLine(static_cast<const char *>(mLine), mLineLength);
            Reset();
            mSkipNext = true;
        }
    }
    // Forgets the incomplete line.
    void Reset()
    {
        mLineLength = 0;
        mLine[0] = '\0';
        mSkipNext = false;
    }

  private:
    char mLine[kProgressLine_BufferSize] = {};
    long long mLineLength = 0;
    bool mSkipNext = false;
};
