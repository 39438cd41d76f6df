/*
 * Converts between UTF-8 and UTF-16 and copies UTF-8 into bounded buffers without splitting a
 * character. The allocating converters measure first, then allocate and convert; their caller owns
 * the result and releases it with vkFree. vkUTF16ToUTF8Buffer chains such a conversion with
 * vkCopyText, which leaves the choice of the cut to vkUTF8CutLength. VkWideText avoids the
 * allocation for short texts by converting into a buffer inside the object.
 */
#include "app/core/utf16_text.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "app/core/core_memory.h"

namespace
{

// Converts length bytes of UTF-8 into wide (room for capacity units, terminator not included) and
// terminates it: the units written, or -1. Explicit lengths throughout: with -1 some converters drop
// the terminator after an incomplete last character.
int utf8_to_utf16(const char *text, std::size_t length, wchar_t *wide, int capacity)
{
    if (length == 0) {
        wide[0] = L'\0';
        return 0;
    }
    if (length > static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, capacity);
    if (units <= 0 || units > capacity) {
        return -1;
    }
    wide[units] = L'\0';
    return units;
}

} // namespace

wchar_t *vkUTF8ToUTF16(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    int units = 0;
    // Zero means failure to the converter, so an empty text skips the measuring and still yields
    // an allocated empty string, not null.
    if (length > 0) {
        units = length > static_cast<std::size_t>(INT_MAX)
                    ? 0
                    : MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
        if (units <= 0) {
            return nullptr;
        }
    }
    wchar_t *wide = static_cast<wchar_t *>(vkAllocateZeroed(sizeof(wchar_t) * (static_cast<std::size_t>(units) + 1)));
    if (wide != nullptr && utf8_to_utf16(text, length, wide, units) < 0) {
        vkFree(wide);
        return nullptr;
    }
    return wide;
}

char *vkUTF16ToUTF8(const wchar_t *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    // With -1 the count includes the terminator: an empty text gives 1, and 0 can only mean
    // failure.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return nullptr;
    }
    char *narrow = static_cast<char *>(vkAllocateZeroed(bytes));
    if (narrow != nullptr && WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, bytes, nullptr, nullptr) <= 0) {
        vkFree(narrow);
        return nullptr;
    }
    return narrow;
}

bool vkUTF16ToUTF8Buffer(const wchar_t *text, char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    char *narrow = vkUTF16ToUTF8(text);
    if (narrow == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    const bool whole = vkCopyText(buffer, size, narrow);
    vkFree(narrow);
    return whole;
}

// For "a" followed by the three-byte E2 82 AC, a length of 3 finds the lead E2 at offset 1 with
// only two of its three bytes inside, so the answer is 1; a length of 4 is kept.
std::size_t vkUTF8CutLength(const char *text, std::size_t length)
{
    // Step back over continuation bytes to the lead byte; drop the character when it is incomplete.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    // Nothing but continuation bytes, or no bytes at all: there is no lead byte to judge by, so
    // the length stays as it is.
    if (start == 0) {
        return length;
    }
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t need = 1;
    if (lead >= 0xF0) {
        need = 4;
    } else if (lead >= 0xE0) {
        need = 3;
    } else if (lead >= 0xC0) {
        need = 2;
    }
    return length - (start - 1) >= need ? length : start - 1;
}

bool vkCopyText(char *buffer, std::size_t size, const char *source)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    const std::size_t length = source == nullptr ? 0 : std::strlen(source);
    // The cut is made at size - 1 to leave room for the terminator. It is reached only with a
    // non-null source, as a null one has length 0, which is below any size accepted here.
    std::size_t copied = length < size ? length : vkUTF8CutLength(source, size - 1);
    if (copied > 0) {
        std::memcpy(buffer, source, copied);
    }
    buffer[copied] = '\0';
    return copied == length;
}

VkWideText::VkWideText(const char *text)
{
    if (text == nullptr) {
        return;
    }
    // A UTF-8 text never has fewer bytes than UTF-16 units: a short one fits the inner buffer.
    const std::size_t length = std::strlen(text);
    // The strict comparison keeps one unit free for the terminator. If this conversion fails, the
    // allocating path below is tried.
    if (length < static_cast<std::size_t>(kShortUnits) && utf8_to_utf16(text, length, mShort, kShortUnits - 1) >= 0) {
        // mText now points into the object itself, so the pointer is good only as long as this
        // object exists.
        mText = mShort;
        return;
    }
    mLong = vkUTF8ToUTF16(text);
    mText = mLong;
}

VkWideText::~VkWideText()
{
    // Only the allocated text is released; the inner buffer goes with the object.
    vkFree(mLong);
}
