/*
 * Converts between UTF-8 and UTF-16 and orders UTF-8 text without regard to ASCII case, with one
 * decoder, utf8_decode_next(), under both. The decoder moves the caller's position and count past
 * whatever it consumed, valid or not, so a caller goes on simply by calling again. The conversions
 * drop what they cannot represent, while the comparison throws on it. Both treat characters from
 * 0x10000 on as surrogate pairs, so the comparison follows UTF-16 order, not code point order.
 */
#include "package_library/foundation/libutf8.h"

#include <cctype>

namespace libutf8 {

namespace {

bool is_continuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Bytes 80-BF, FE and FF cannot start a character.
bool can_start(unsigned char c)
{
    return c < 0x80 || (c >= 0xC0 && c <= 0xFD);
}

} // namespace

int utf8_decode_next(std::uint32_t& code_point, const char*& pos, std::size_t& count)
{
    code_point = 0;
    if (count == 0) {
        return 0;
    }
    const unsigned char lead = static_cast<unsigned char>(*pos);
    if (lead < 0x80) {
        code_point = lead;
        ++pos;
        --count;
        return 1;
    }
    // A run of bytes that cannot start a character is one error: 80 80 41 gives -1 once, and the
    // next call returns 'A'. At least one byte is consumed, so a caller that loops over errors
    // still ends.
    if (!can_start(lead)) {
        do {
            ++pos;
            --count;
        } while (count > 0 && !can_start(static_cast<unsigned char>(*pos)));
        return -1;
    }
    int needed;
    std::uint32_t value;
    // The lead byte gives the number of continuation bytes and the top bits of the value. E2 82 AC
    // starts with needed 2 and value 2, grows to 0x82 and then 0x20AC, and returns 3.
    if (lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
    } else if (lead <= 0xF7) {
        needed = 3;
        value = lead & 0x07;
    } else if (lead <= 0xFB) {
        needed = 4;
        value = lead & 0x03;
    } else {
        needed = 5;
        value = lead & 0x01;
    }
    ++pos;
    --count;
    // A character cut off by the end of the data is one error together with its continuation
    // bytes; a byte that can start a character stays for the next call.
    if (count < static_cast<std::size_t>(needed)) {
        while (count > 0 && is_continuation(static_cast<unsigned char>(*pos))) {
            ++pos;
            --count;
        }
        return -1;
    }
    for (int i = 0; i < needed; ++i) {
        const unsigned char c = static_cast<unsigned char>(*pos);
        if (!is_continuation(c)) {
            return -1; // the byte is left for the next call
        }
        value = (value << 6) | (c & 0x3F);
        ++pos;
        --count;
    }
    // Stored only on success, so code_point stays 0 with each -1.
    code_point = value;
    return needed + 1;
}

int utf8_from_code_point(char* buffer, std::uint32_t code_point)
{
    int length;
    unsigned char lead;
    if (code_point < 0x80) {
        buffer[0] = static_cast<char>(code_point);
        buffer[1] = '\0';
        return 1;
    }
    if (code_point < 0x800) {
        length = 2;
        lead = 0xC0;
    } else if (code_point < 0x10000) {
        length = 3;
        lead = 0xE0;
    } else if (code_point < 0x200000) {
        length = 4;
        lead = 0xF0;
    } else if (code_point < 0x4000000) {
        length = 5;
        lead = 0xF8;
    } else {
        length = 6;
        lead = 0xFC;
    }
    // Filled from the last byte back, six bits at a time, until the rest fits beside the lead
    // mark: 0x20AC gives AC, then 82, then E0 | 2 = E2.
    for (int i = length - 1; i > 0; --i) {
        buffer[i] = static_cast<char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    buffer[0] = static_cast<char>(lead | code_point);
    buffer[length] = '\0';
    return length;
}

std::wstring utf8_to_wide(const std::string& text)
{
    std::wstring result;
    // No UTF-8 sequence yields more UTF-16 units than it has bytes, so the string does not grow
    // again.
    result.reserve(text.size());
    const char* pos = text.data();
    std::size_t count = text.size();
    std::uint32_t cp;
    int r;
    while ((r = utf8_decode_next(cp, pos, count)) != 0) {
        if (r < 0 || cp >= 0x110000) {
            continue;
        }
        // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a subtraction: 0x1F600 gives 0x7D +
        // 0xD7C0 = 0xD83D, then 0xDE00.
        if (cp >= 0x10000) {
            result += static_cast<wchar_t>((cp >> 10) + 0xD7C0);
            result += static_cast<wchar_t>((cp & 0x3FF) | 0xDC00);
        } else {
            result += static_cast<wchar_t>(cp);
        }
    }
    return result;
}

std::string wide_to_utf8(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    char buffer[8];
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        std::uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the text 0 stands in for the next unit, so a final high surrogate
            // counts as unpaired.
            const std::uint32_t next = i + 1 < size ? static_cast<std::uint16_t>(text[i + 1]) : 0;
            // Only the high surrogate is dropped; the unit after it is examined by the next turn.
            if (next < 0xDC00 || next > 0xDFFF) {
                continue;
            }
            cp = ((unit - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            continue;
        }
        // The length argument is computed before append() runs, so buffer is already filled when
        // it is read.
        result.append(buffer, utf8_from_code_point(buffer, cp));
    }
    return result;
}

namespace {

// Walks one side of a comparison as UTF-16 units.
class unit_reader {
public:
    // The text is not copied and must outlive the reader; side only names the operand in exception
    // messages.
    unit_reader(std::string_view s, const char* side) : f_pos(s.data()), f_count(s.size()), f_side(side) {}

    // The low half of a pair can still be waiting after the last byte was decoded.
    bool exhausted() const { return f_count == 0 && f_pending == 0; }

    // Call only while exhausted() is false: at the end it would return 0, as if the text held a
    // NUL.
    std::uint32_t next()
    {
        if (f_pending != 0) {
            const std::uint32_t unit = f_pending;
            f_pending = 0;
            return unit;
        }
        std::uint32_t cp;
        if (utf8_decode_next(cp, f_pos, f_count) < 0) {
            throw libutf8_exception_decoding(std::string("the ") + f_side + " string includes invalid UTF-8 bytes");
        }
        if (cp > 0x10FFFF) {
            throw libutf8_exception_decoding(std::string("characters over 20 bits, found in ") + f_side +
                                             ", are not supported by MS-Windows");
        }
        if (cp >= 0x10000) {
            f_pending = (cp & 0x3FF) | 0xDC00;
            return (cp >> 10) + 0xD7C0;
        }
        return cp;
    }

private:
    const char* f_pos;
    std::size_t f_count;
    const char* f_side;
    // The low surrogate still to be returned; 0 means none, as low surrogates begin at 0xDC00.
    std::uint32_t f_pending = 0;
};

// toupper of the "C" locale: only a to z change.
std::uint32_t ascii_upper(std::uint32_t unit)
{
    return unit >= 'a' && unit <= 'z' ? unit - ('a' - 'A') : unit;
}

// The walk over UTF-16 units from the first byte that is not ASCII on either side.
int compare_units_nocase(std::string_view lhs, std::string_view rhs)
{
    unit_reader left(lhs, "lhs");
    unit_reader right(rhs, "rhs");
    while (!left.exhausted() && !right.exhausted()) {
        std::uint32_t l = left.next();
        std::uint32_t r = right.next();
        if (l == r) {
            continue;
        }
        l = ascii_upper(l);
        r = ascii_upper(r);
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    // The text that ends first sorts first. The rest of the longer one is not decoded, so invalid
    // bytes there do not throw.
    if (left.exhausted() && right.exhausted()) {
        return 0;
    }
    return left.exhausted() ? -1 : 1;
}

} // namespace

// Names are nearly always ASCII, whose bytes are their own UTF-16 units: those are compared
// directly, and only a byte from 0x80 on starts the decoding walk, from the byte where it occurs.
int utf8_compare_nocase(std::string_view lhs, std::string_view rhs)
{
    const std::size_t common = lhs.size() < rhs.size() ? lhs.size() : rhs.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto l = static_cast<unsigned char>(lhs[i]);
        const auto r = static_cast<unsigned char>(rhs[i]);
        // One test covers both bytes. All bytes before i are ASCII and equal but for case, so i
        // starts a character on both sides and the earlier bytes can be dropped.
        if ((l | r) >= 0x80) {
            return compare_units_nocase(lhs.substr(i), rhs.substr(i));
        }
        if (l != r) {
            // Folding goes to upper case, which puts '_' (0x5F) after the letters: "ab" sorts
            // before "a_".
            const std::uint32_t upper_l = ascii_upper(l);
            const std::uint32_t upper_r = ascii_upper(r);
            if (upper_l != upper_r) {
                return upper_l < upper_r ? -1 : 1;
            }
        }
    }
    if (lhs.size() == rhs.size()) {
        return 0;
    }
    return lhs.size() < rhs.size() ? -1 : 1;
}

} // namespace libutf8
