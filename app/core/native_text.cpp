#include "app/core/native_text.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace
{

int clamp_to_int(std::size_t count)
{
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

} // namespace

namespace VkNativeUtils
{

wchar_t *UTF8ToWide(const char *text, wchar_t *buffer, std::size_t count)
{
    if (buffer == nullptr || count == 0) {
        return nullptr;
    }
    buffer[0] = L'\0';
    if (text == nullptr) {
        return nullptr;
    }
    // The length is given and the terminator written here: with -1 some converters drop it after an
    // incomplete last character. A failure (too small, invalid) may leave a partial text: the buffer is
    // emptied again.
    const std::size_t length = std::strlen(text);
    if (length == 0) {
        return buffer;
    }
    // A room of 0 units would only ask for the size: the answer is then above the room and refused.
    const int units = length > static_cast<std::size_t>(INT_MAX)
                          ? 0
                          : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), buffer,
                                                clamp_to_int(count - 1));
    if (units <= 0 || static_cast<std::size_t>(units) >= count) {
        buffer[0] = L'\0';
        return nullptr;
    }
    buffer[units] = L'\0';
    return buffer;
}

} // namespace VkNativeUtils

char *WideToUTF8(const wchar_t *text, char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return nullptr;
    }
    buffer[0] = '\0';
    if (text == nullptr) {
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer, clamp_to_int(size), nullptr, nullptr) <=
        0) {
        buffer[0] = '\0';
        return nullptr;
    }
    return buffer;
}
