// Byte searches and comparisons done here: under Wine the C library's search goes one byte at a time
// and a call to its comparison costs more than comparing a short name.
#pragma once

#include <cstddef>
#include <emmintrin.h>
#include <string_view>

namespace byte_search {

// Whether text holds the byte c.
inline bool holds_byte(std::string_view text, char c)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = 0;
    const __m128i wanted = _mm_set1_epi8(c);
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)) != 0) {
            return true;
        }
    }
    for (; at < size; ++at) {
        if (data[at] == c) {
            return true;
        }
    }
    return false;
}

// Whether a and b hold the same bytes (meant for short texts such as field names).
inline bool same_bytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace byte_search
