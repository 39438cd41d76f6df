// Fixed-width decimal and octal number fields of archive headers (ar, tar, index archives).
#pragma once

#include <cstdint>
#include <string>

namespace memfile {

// Reads a number of base 8 or 10 from length bytes: leading blanks, digits, then only blanks and NULs.
// Throws memfile_exception_parameter for another base, memfile_exception_compatibility for a field
// without digits ("value string without any digits") or with spurious characters after the number.
std::int64_t str_to_int(const char* text, std::int64_t length, int base);

// Writes value (as unsigned 32 bits) in exactly length characters, no NUL: fill '0' right-aligns with
// zeros, any other fill left-aligns and pads with it. Throws memfile_exception_parameter for a base
// other than 8 or 10 and std::logic_error when the digits do not fit.
void int_to_str(char* buffer, std::uint32_t value, std::int64_t length, int base, char fill);

// int_to_str() over the full 64-bit value, for header fields wide enough for sizes over 4 GiB.
void int64_to_str(char* buffer, std::uint64_t value, std::int64_t length, int base, char fill);

// Header bytes as message text: NUL and the other control bytes written as \x00 to \x1f and \x7f.
std::string printable_header_bytes(const std::string& bytes);

} // namespace memfile
