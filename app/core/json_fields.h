// JSON text of analytics records: the one string escaper and the formatter that applies it to values.
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes text escaped as the inside of a JSON string into buffer (size bytes, terminated); a text that
// does not fit is cut before a whole character or escape; a byte that begins no well-formed UTF-8
// character is written as the Latin-1 character of its value. The length written.
std::size_t vkEscapeJSONString(char *buffer, std::size_t size, const char *text);

// printf-style formatting of JSON fields text into buffer (size bytes, terminated): every value put
// inside a JSON string of the format ("%s", "%S" UTF-16, "%c") is escaped; a value outside quotes is
// put as it is (a list built by the caller). Values are cut so that the format's own text always fits.
// The length written.
std::size_t vkFormatJSONFieldsV(char *buffer, std::size_t size, const char *format, va_list args);
std::size_t vkFormatJSONFields(char *buffer, std::size_t size, const char *format, ...);
// As vkFormatJSONFieldsV; whole (when given) tells whether everything went in uncut.
std::size_t vkFormatJSONFieldsWholeV(char *buffer, std::size_t size, const char *format, va_list args, bool *whole);
