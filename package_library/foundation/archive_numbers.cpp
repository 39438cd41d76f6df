// Fixed-width number fields of archive headers.
#include "package_library/foundation/archive_numbers.h"

#include <stdexcept>
#include <string>

#include "package_library/foundation/zodu_exception.h"

namespace memfile {

namespace {

// Converts between numbers and the fixed-width text fields of archive headers. str_to_int reads a
// field in three passes: leading blanks, digits, then a check that only padding is left.
// int64_to_str does the reverse, collecting the digits backwards before it places them, and
// int_to_str passes its 32-bit value on to it. printable_header_bytes makes the field readable in
// error messages.
bool is_digit_of(char c, int base)
{
    return c >= '0' && c < static_cast<char>('0' + base);
}

} // namespace

std::int64_t str_to_int(const char* text, std::int64_t length, int base)
{
    if (base != 8 && base != 10) {
        throw memfile_exception_parameter("str_to_int() only accepts a base of 8 or 10");
    }
    std::int64_t pos = 0;
    while (pos < length && text[pos] == ' ') {
        ++pos;
    }
    // Catches a field of blanks and one of length 0. A field of NULs alone passes, since NUL is
    // accepted as padding below, and reads as 0.
    if (pos >= length) {
        throw memfile_exception_compatibility("value string without any digits");
    }
    // Unsigned arithmetic: a run of digits too long for 64 bits wraps instead of overflowing.
    std::uint64_t value = 0;
    // In base 8, "644" gives 6, then 52, then 420. An "8" in an octal field ends the loop and is
    // then refused as a spurious character.
    for (; pos < length && is_digit_of(text[pos], base); ++pos) {
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(text[pos] - '0');
    }
    // Checks everything after the number, so "12 3" is refused and not read as 12.
    for (std::int64_t rest = pos; rest < length; ++rest) {
        if (text[rest] != ' ' && text[rest] != '\0') {
            const std::string field(text, static_cast<std::size_t>(length));
            throw memfile_exception_compatibility("spurious characters found in value string \"" +
                                                  printable_header_bytes(field.substr(pos)) + "\" (part of \"" +
                                                  printable_header_bytes(field) + "\")");
        }
    }
    return static_cast<std::int64_t>(value);
}

std::string printable_header_bytes(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 0xf];
        } else {
            text += ch;
        }
    }
    return text;
}

void int64_to_str(char* buffer, std::uint64_t value, std::int64_t length, int base, char fill)
{
    if (base != 8 && base != 10) {
        throw memfile_exception_parameter("int_to_str() only accepts a base of 8 or 10");
    }
    // A 64-bit value has at most 22 octal digits, so 32 places are enough for both bases.
    char digits[32];
    int count = 0;
    // The body runs at least once, so 0 is written as "0" and not as an empty field.
    do {
        digits[count++] = static_cast<char>('0' + value % static_cast<std::uint64_t>(base));
        value /= static_cast<std::uint64_t>(base);
    } while (value != 0);
    // Checked before anything is written, so the buffer is unchanged when this throws.
    if (count > length) {
        throw std::logic_error("resulting value larger than output buffer");
    }
    // For 420 in base 8 and length 8, fill '0' starts at 5 and gives "00000644"; a blank fill
    // starts at 0 and gives "644" followed by five blanks.
    const std::int64_t start = fill == '0' ? length - count : 0;
    for (std::int64_t i = 0; i < length; ++i) {
        buffer[i] = fill;
    }
    for (int i = 0; i < count; ++i) {
        // The digits were collected from the lowest up, so they are copied in reverse.
        buffer[start + i] = digits[count - 1 - i];
    }
}

void int_to_str(char* buffer, std::uint32_t value, std::int64_t length, int base, char fill)
{
    int64_to_str(buffer, value, length, base, fill);
}

} // namespace memfile
