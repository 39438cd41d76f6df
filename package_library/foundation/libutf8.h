// UTF-8 decoding and encoding, UTF-8/UTF-16 conversion and case-insensitive strings.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The key of a name that holds a byte other than ASCII among its first eight.
inline constexpr std::uint64_t no_nocase_key = ~std::uint64_t{0};

namespace detail {

inline std::uint64_t load_big_endian_8(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

inline std::uint64_t load_big_endian_4(const char* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return __builtin_bswap32(word);
}

inline std::uint64_t byte_at(std::string_view text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

inline constexpr std::uint64_t high_bits = 0x8080808080808080u;

} // namespace detail

// The first eight bytes of name in the order compare_nocase_inline() gives them: ASCII letters folded
// to upper case, the first byte highest, zeros after a shorter name; no_nocase_key when one of them
// is not ASCII. Two names whose keys differ (and are not no_nocase_key) compare as their keys do.
inline std::uint64_t nocase_order_key(std::string_view name)
{
    // Loads that overlap rather than a loop over the bytes.
    const std::size_t size = name.size();
    std::uint64_t key;
    if (size >= 8) {
        key = detail::load_big_endian_8(name.data());
    } else if (size >= 4) {
        key = detail::load_big_endian_4(name.data()) << 32 | detail::load_big_endian_4(name.data() + size - 4)
                                                                 << (64 - 8 * size);
    } else if (size > 0) {
        key = detail::byte_at(name, 0) << 56 | detail::byte_at(name, size / 2) << (56 - 8 * (size / 2)) |
              detail::byte_at(name, size - 1) << (64 - 8 * size);
    } else {
        return 0;
    }
    if ((key & detail::high_bits) != 0) {
        return no_nocase_key;
    }
    // Every byte is below 0x80, so no sum carries into the next byte: the high bit of (b + 0x1f) is
    // set from 'a' up, that of (b + 0x05) above 'z'.
    const std::uint64_t lower_case = (key + 0x1f1f1f1f1f1f1f1fu) & ~(key + 0x0505050505050505u) & detail::high_bits;
    return key - (lower_case >> 2);
}

// compare_nocase_inline(lhs, rhs) given their nocase_order_key()s: keys that differ decide at once;
// equal keys leave the bytes after the eighth to compare (names of the same bytes in ASCII words
// at once), or the lengths when a name has no more.
inline int compare_nocase_keyed(std::uint64_t lhs_key, std::string_view lhs, std::uint64_t rhs_key,
                                std::string_view rhs)
{
    if (lhs_key == no_nocase_key || rhs_key == no_nocase_key) {
        return compare_nocase_inline(lhs, rhs);
    }
    if (lhs_key != rhs_key) {
        return lhs_key < rhs_key ? -1 : 1;
    }
    const std::size_t size = lhs.size();
    if (size <= 8 || rhs.size() <= 8) {
        return size == rhs.size() ? 0 : size < rhs.size() ? -1 : 1;
    }
    if (size == rhs.size()) {
        bool same = true;
        for (std::size_t at = 8; same && at < size; at += 8) {
            const std::size_t word = at + 8 <= size ? at : size - 8;
            const std::uint64_t bytes = detail::load_big_endian_8(lhs.data() + word);
            same = bytes == detail::load_big_endian_8(rhs.data() + word) && (bytes & detail::high_bits) == 0;
        }
        if (same) {
            return 0;
        }
    }
    return compare_nocase_inline(lhs.substr(8), rhs.substr(8));
}

// The order of nocase_string for ordered containers; transparent, so that a map keyed by
// nocase_string is searched with any text without making a key.
struct nocase_less {
    using is_transparent = void;
    bool operator()(std::string_view lhs, std::string_view rhs) const { return compare_nocase_inline(lhs, rhs) < 0; }
};

// Every comparison of a nocase_string, on either side, with another nocase_string,
// a standard string or a C string, ignores case.
inline bool operator==(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) == 0;
}
inline bool operator==(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) == 0;
}
inline bool operator==(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) == 0;
}
inline bool operator==(const std::string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) == 0;
}
inline bool operator==(const char* l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) == 0;
}

inline bool operator!=(const nocase_string& l, const nocase_string& r)
{
    return !(l == r);
}
inline bool operator!=(const nocase_string& l, const std::string& r)
{
    return !(l == r);
}
inline bool operator!=(const nocase_string& l, const char* r)
{
    return !(l == r);
}
inline bool operator!=(const std::string& l, const nocase_string& r)
{
    return !(l == r);
}
inline bool operator!=(const char* l, const nocase_string& r)
{
    return !(l == r);
}

inline bool operator<(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) < 0;
}
inline bool operator<(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) < 0;
}
inline bool operator<(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) < 0;
}
inline bool operator<(const std::string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) < 0;
}
inline bool operator<(const char* l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) < 0;
}

inline bool operator>(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) > 0;
}
inline bool operator>(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) > 0;
}
inline bool operator>(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) > 0;
}
inline bool operator>(const std::string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) > 0;
}
inline bool operator>(const char* l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) > 0;
}

inline bool operator<=(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) <= 0;
}
inline bool operator<=(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) <= 0;
}
inline bool operator<=(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) <= 0;
}
inline bool operator<=(const std::string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) <= 0;
}
inline bool operator<=(const char* l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) <= 0;
}

inline bool operator>=(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) >= 0;
}
inline bool operator>=(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) >= 0;
}
inline bool operator>=(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) >= 0;
}
inline bool operator>=(const std::string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) >= 0;
}
inline bool operator>=(const char* l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) >= 0;
}

inline std::weak_ordering operator<=>(const nocase_string& l, const nocase_string& r)
{
    return utf8_compare_nocase(l, r) <=> 0;
}
inline std::weak_ordering operator<=>(const nocase_string& l, const std::string& r)
{
    return utf8_compare_nocase(l, r) <=> 0;
}
inline std::weak_ordering operator<=>(const nocase_string& l, const char* r)
{
    return utf8_compare_nocase(l, r) <=> 0;
}

} // namespace libutf8

using libutf8::nocase_string;
