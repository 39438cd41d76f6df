// Decimal and hexadecimal digits of byte strings, without locale look-ups.
#pragma once

namespace ascii_digits {

// True for '0' to '9'; c is a char or a byte read as int (-1, an end of text, is no digit).
constexpr bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(int c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// True for a hexadecimal digit of either case.
constexpr bool is_hex_digit(int c)
{
    return hex_value(c) >= 0;
}

} // namespace ascii_digits
