// Character classes and percent-encoding steps shared by the file-name modules (ASCII only, no locale).
#pragma once

#include <string>

#include "package_library/foundation/ascii_digits.h"

namespace zodu_filename::characters {

using ascii_digits::hex_value;
using ascii_digits::is_digit;

inline bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

inline bool is_letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The C run-time's space test: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Letters, digits, "-" and "_": the characters a scheme word may hold.
inline bool is_scheme_character(char c)
{
    return is_letter(c) || is_digit(c) || c == '-' || c == '_';
}

inline char to_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char to_upper(int c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

inline std::string to_lower(std::string text)
{
    for (char& c : text) {
        c = to_lower(c);
    }
    return text;
}

// The byte of "%XX" at text[pos], or -1 when no "%" and two hex digits are there.
inline int percent_byte_at(const std::string& text, std::size_t pos)
{
    if (pos + 2 >= text.size() || text[pos] != '%') {
        return -1;
    }
    const int high = hex_value(text[pos + 1]);
    const int low = hex_value(text[pos + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Appends "%" and the byte's two upper-case hex digits.
inline void append_percent_encoded(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

} // namespace zodu_filename::characters
