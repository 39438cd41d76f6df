// UTF-8 and UTF-16 conversion into buffers that the caller supplies.
#pragma once

#include <cstddef>

namespace VkNativeUtils
{

// Converts the whole UTF-8 text with its terminator into buffer (count UTF-16 units): the buffer, or
// null (buffer emptied when it has room) for null text, invalid UTF-8 or a text that does not fit whole.
wchar_t *UTF8ToWide(const char *text, wchar_t *buffer, std::size_t count);

} // namespace VkNativeUtils

// Converts the whole UTF-16 text with its terminator into buffer (size bytes): the buffer, or null
// (buffer emptied when it has room) for null text, invalid UTF-16 or a text that does not fit whole.
char *WideToUTF8(const wchar_t *text, char *buffer, std::size_t size);
