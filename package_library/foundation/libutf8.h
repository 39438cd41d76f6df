// UTF-8 decoding and encoding, UTF-8/UTF-16 conversion and case-insensitive strings.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package_library/foundation/zodu_exception.h"

namespace libutf8 {

// Decodes one character at pos (count bytes left), advancing both: the byte length (1 to 6),
// 0 when no byte remains (code point 0), or -1 for invalid bytes (never throws).
int utf8_decode_next(std::uint32_t& code_point, const char*& pos, std::size_t& count);

// Writes the UTF-8 bytes of code_point and a NUL into buffer (at least 7 bytes); the byte count.
int utf8_from_code_point(char* buffer, std::uint32_t code_point);

// UTF-16 form of UTF-8 text; invalid bytes and code points from 0x110000 are dropped.
std::wstring utf8_to_wide(const std::string& text);

// UTF-8 form of UTF-16 text up to its first 0 unit; unpaired surrogates are dropped.
std::string wide_to_utf8(const std::wstring& text);

// -1, 0 or 1, comparing UTF-16 units with only the ASCII letters folded;
// throws libutf8_exception_decoding for invalid bytes or characters above 0x10FFFF.
int utf8_compare_nocase(std::string_view lhs, std::string_view rhs);

// A standard string whose every comparison ignores the case of ASCII letters.
class nocase_string : public std::string {
public:
    nocase_string() = default;
    nocase_string(const std::string& s) : std::string(s) {}
    nocase_string(std::string&& s) : std::string(std::move(s)) {}
    nocase_string(const char* s) : std::string(s) {}
    nocase_string(const char* s, std::size_t length) : std::string(s, length) {}

    int compare_nocase(const std::string& rhs) const { return utf8_compare_nocase(*this, rhs); }
};

// utf8_compare_nocase() inline over ASCII bytes (maps of names compare them by the million); the
// rest from the first byte that is not ASCII goes to utf8_compare_nocase().
inline int compare_nocase_inline(std::string_view lhs, std::string_view rhs)
{
    const std::size_t common = lhs.size() < rhs.size() ? lhs.size() : rhs.size();
    for (std::size_t i = 0; i < common; ++i) {
        unsigned l = static_cast<unsigned char>(lhs[i]);
        unsigned r = static_cast<unsigned char>(rhs[i]);
        if ((l | r) >= 0x80) {
            return utf8_compare_nocase(lhs.substr(i), rhs.substr(i));
        }
        if (l != r) {
            l = l >= 'a' && l <= 'z' ? l - ('a' - 'A') : l;
            r = r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
            if (l != r) {
                return l < r ? -1 : 1;
            }
        }
    }
    if (lhs.size() == rhs.size()) {
        return 0;
    }
    return lhs.size() < rhs.size() ? -1 : 1;
}

// The order of nocase_string for ordered containers; transparent, so that a map keyed by
// nocase_string is searched with any text without making a key.
struct nocase_less {
    using is_transparent = void;
    bool operator()(std::string_view lhs, std::string_view rhs) const { return compare_nocase_inline(lhs, rhs) < 0; }
};

// Every comparison of a nocase_string, on either side, with another nocase_string,
// a standard string or a C string, ignores case.
inline bool operator==(const nocase_string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) == 0; }
inline bool operator==(const nocase_string& l, const std::string& r) { return utf8_compare_nocase(l, r) == 0; }
inline bool operator==(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) == 0; }
inline bool operator==(const std::string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) == 0; }
inline bool operator==(const char* l, const nocase_string& r) { return utf8_compare_nocase(l, r) == 0; }

inline bool operator!=(const nocase_string& l, const nocase_string& r) { return !(l == r); }
inline bool operator!=(const nocase_string& l, const std::string& r) { return !(l == r); }
inline bool operator!=(const nocase_string& l, const char* r) { return !(l == r); }
inline bool operator!=(const std::string& l, const nocase_string& r) { return !(l == r); }
inline bool operator!=(const char* l, const nocase_string& r) { return !(l == r); }

inline bool operator<(const nocase_string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) < 0; }
inline bool operator<(const nocase_string& l, const std::string& r) { return utf8_compare_nocase(l, r) < 0; }
inline bool operator<(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) < 0; }
inline bool operator<(const std::string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) < 0; }
inline bool operator<(const char* l, const nocase_string& r) { return utf8_compare_nocase(l, r) < 0; }

inline bool operator>(const nocase_string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) > 0; }
inline bool operator>(const nocase_string& l, const std::string& r) { return utf8_compare_nocase(l, r) > 0; }
inline bool operator>(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) > 0; }
inline bool operator>(const std::string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) > 0; }
inline bool operator>(const char* l, const nocase_string& r) { return utf8_compare_nocase(l, r) > 0; }

inline bool operator<=(const nocase_string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) <= 0; }
inline bool operator<=(const nocase_string& l, const std::string& r) { return utf8_compare_nocase(l, r) <= 0; }
inline bool operator<=(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) <= 0; }
inline bool operator<=(const std::string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) <= 0; }
inline bool operator<=(const char* l, const nocase_string& r) { return utf8_compare_nocase(l, r) <= 0; }

inline bool operator>=(const nocase_string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) >= 0; }
inline bool operator>=(const nocase_string& l, const std::string& r) { return utf8_compare_nocase(l, r) >= 0; }
inline bool operator>=(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) >= 0; }
inline bool operator>=(const std::string& l, const nocase_string& r) { return utf8_compare_nocase(l, r) >= 0; }
inline bool operator>=(const char* l, const nocase_string& r) { return utf8_compare_nocase(l, r) >= 0; }

inline std::weak_ordering operator<=>(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) <=> 0;
}
inline std::weak_ordering operator<=>(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) <=> 0;
}
inline std::weak_ordering operator<=>(const nocase_string& l, const char* r) { return utf8_compare_nocase(l, r) <=> 0; }

} // namespace libutf8

using libutf8::nocase_string;
