#include "app/core/native_text.h"

#include <windows.h>

#include <climits>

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
    // A failure (too small, invalid) may leave a partial text: the buffer is emptied again.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, buffer, clamp_to_int(count)) <= 0) {
        buffer[0] = L'\0';
        return nullptr;
    }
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
