// Byte searches, comparisons and copies done here: under Wine the C library's search goes one byte
// at a time, and a call to its comparison or copy costs more than the work on a short name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <string>
#include <string_view>

namespace byte_search {

// The position of the first byte c of text, or std::string_view::npos.
inline std::size_t byte_position(std::string_view text, char c)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = 0;
    const __m128i wanted = _mm_set1_epi8(c);
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted));
        if (found != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
    }
    for (; at < size; ++at) {
        if (data[at] == c) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Whether text holds the byte c.
inline bool holds_byte(std::string_view text, char c)
{
    return byte_position(text, c) != std::string_view::npos;
}

// The position of the first byte of text that is a or b, or std::string_view::npos.
inline std::size_t either_byte_position(std::string_view text, char a, char b)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = 0;
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)));
        if (found != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
    }
    for (; at < size; ++at) {
        if (data[at] == a || data[at] == b) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The length of the C string text, reading no byte after its terminator (a wider load could reach past the
// end of the block that holds it): four bytes a round, in a loop the compiler does not turn into a call to
// the C library's strlen, which counts one byte a call under Wine.
inline std::size_t c_string_length(const char* text)
{
    const char* at = text;
    for (;;) {
        if (at[0] == '\0') {
            return static_cast<std::size_t>(at - text);
        }
        if (at[1] == '\0') {
            return static_cast<std::size_t>(at - text) + 1;
        }
        if (at[2] == '\0') {
            return static_cast<std::size_t>(at - text) + 2;
        }
        if (at[3] == '\0') {
            return static_cast<std::size_t>(at - text) + 3;
        }
        at += 4;
    }
}

namespace detail {

inline std::uint64_t load_8(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

inline std::uint32_t load_4(const char* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

} // namespace detail

// Whether a and b hold the same bytes (meant for short texts such as field names): eight bytes at a
// time, the last eight overlapping the ones before.
inline bool same_bytes(std::string_view a, std::string_view b)
{
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            if (detail::load_8(x + at) != detail::load_8(y + at)) {
                return false;
            }
        }
        return detail::load_8(x + size - 8) == detail::load_8(y + size - 8);
    }
    if (size >= 4) {
        return detail::load_4(x) == detail::load_4(y) && detail::load_4(x + size - 4) == detail::load_4(y + size - 4);
    }
    for (std::size_t at = 0; at < size; ++at) {
        if (x[at] != y[at]) {
            return false;
        }
    }
    return true;
}

// Copies count bytes from source to target (not overlapping) with loads and stores that overlap
// rather than a call of the C library, whose copy of a few bytes is slow under Wine.
inline void copy_bytes(char* target, const char* source, std::size_t count)
{
    if (count >= 16) {
        for (std::size_t at = 0; at + 16 < count; at += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + count - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + count - 16)));
    } else if (count >= 8) {
        const std::uint64_t head = detail::load_8(source);
        const std::uint64_t tail = detail::load_8(source + count - 8);
        std::memcpy(target, &head, 8);
        std::memcpy(target + count - 8, &tail, 8);
    } else if (count >= 4) {
        const std::uint32_t head = detail::load_4(source);
        const std::uint32_t tail = detail::load_4(source + count - 4);
        std::memcpy(target, &head, 4);
        std::memcpy(target + count - 4, &tail, 4);
    } else if (count > 0) {
        const char first = source[0];
        const char middle = source[count / 2];
        const char last = source[count - 1];
        target[0] = first;
        target[count / 2] = middle;
        target[count - 1] = last;
    }
}

// Makes target hold the bytes of text (which is not part of target). Within the storage target
// has, the length is set by a fill and the bytes copied by copy_bytes(); only a longer text goes
// to the library's assignment.
inline void assign_bytes(std::string& target, std::string_view text)
{
    const std::size_t size = text.size();
    if (size > target.capacity()) {
        target.assign(text.data(), size);
        return;
    }
    if (size < target.size()) {
        target.erase(size);
    } else {
        target.append(size - target.size(), '\0');
    }
    copy_bytes(target.data(), text.data(), size);
}

// A hash of all the bytes of a short text (a field name): its length, its first and its last eight
// bytes (fewer when it is shorter); texts that differ elsewhere share it.
inline std::uint64_t short_text_hash(std::string_view text)
{
    const std::size_t size = text.size();
    const char* bytes = text.data();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (size >= 8) {
        head = detail::load_8(bytes);
        tail = detail::load_8(bytes + size - 8);
    } else if (size >= 4) {
        head = detail::load_4(bytes);
        tail = detail::load_4(bytes + size - 4);
    } else if (size > 0) {
        head = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[size / 2]) << 8;
        tail = static_cast<unsigned char>(bytes[size - 1]);
    }
    std::uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15u) ^ size) * 0xFF51AFD7ED558CCDu;
    return hash ^ (hash >> 29);
}

} // namespace byte_search
