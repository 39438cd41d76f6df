/*
 * Expands a printf-style format into a bounded buffer and JSON-escapes the text values that fall
 * between quotes of the format. The format is walked once: literal text is copied, and each
 * conversion is parsed, its argument taken and the result appended through a text_sink. While a
 * piece is written, room for the rest of the format stays reserved, so a long value is shortened
 * rather than the quotes and braces after it. A cut does not end the walk; the sink remembers it
 * and the caller can ask for it through whole. Arguments must be read in format order with their
 * exact types, or later values would be wrong.
 */
#include "app/core/json_fields.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"

namespace
{

// Appends to a buffer, never beyond its limit.
class text_sink
{
  public:
    // The size includes the terminator. Nothing is written here, so the caller must have ended the
    // empty buffer itself.
    text_sink(char *buffer, std::size_t size) : f_buffer(buffer), f_size(size) {}

    std::size_t length() const { return f_length; }
    // Room for bytes while keeping reserve bytes free.
    bool has_room(std::size_t bytes, std::size_t reserve = 0) const { return f_length + bytes + reserve + 1 <= f_size; }
    // Makes no check of its own: ask has_room for the same count first. The terminator is renewed
    // each time, so the buffer is a complete string between calls.
    void put(const char *bytes, std::size_t count)
    {
        std::memcpy(f_buffer + f_length, bytes, count);
        f_length += count;
        f_buffer[f_length] = '\0';
    }
    // Records that something was left out for want of room.
    void mark_cut() { f_cut = true; }
    bool cut() const { return f_cut; }

  private:
    char *f_buffer;
    std::size_t f_size;
    std::size_t f_length = 0;
    bool f_cut = false;
};

// Judges by the lead byte alone, for text that is copied raw. Continuation bytes and values from
// 0xF8 up count as single bytes.
std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// Length of the well-formed UTF-8 character at p (shortest form, no surrogate, at most U+10FFFF), or 0.
std::size_t valid_utf8_length(const char *p)
{
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range does the fine checks: after 0xE0, a byte below 0xA0 would be an
        // overlong form; after 0xED, one above 0x9F would be a surrogate, as in ED A0 80 for
        // U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 at most 0x8F to
        // stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A terminator is outside the accepted ranges here and in the loop below, so text that ends
    // inside a character is not read past its end.
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(static_cast<int>(i)) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Puts text, escaped or raw, keeping reserve bytes free; stops before a piece that does not fit. Escaped,
// a byte that begins no well-formed UTF-8 character is written as the Latin-1 character of its value
// ("\u00e9"), so the string stays valid JSON.
void put_value(text_sink &sink, const char *text, bool escape, std::size_t reserve)
{
    for (const char *p = text; *p != '\0';) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char escaped[8];
        // The piece is either a stretch of the text itself or the escaped buffer; the step at the
        // end of the loop depends on which.
        const char *piece = p;
        std::size_t length = 1;
        if (escape && (c == '"' || c == '\\' || c < 0x20)) {
            piece = escaped;
            switch (c) {
            case '"':
                length = 2, std::memcpy(escaped, "\\\"", 2);
                break;
            case '\\':
                length = 2, std::memcpy(escaped, "\\\\", 2);
                break;
            case '\n':
                length = 2, std::memcpy(escaped, "\\n", 2);
                break;
            case '\r':
                length = 2, std::memcpy(escaped, "\\r", 2);
                break;
            case '\t':
                length = 2, std::memcpy(escaped, "\\t", 2);
                break;
            case '\b':
                length = 2, std::memcpy(escaped, "\\b", 2);
                break;
            case '\f':
                length = 2, std::memcpy(escaped, "\\f", 2);
                break;
            default:
                length = static_cast<std::size_t>(std::snprintf(escaped, sizeof(escaped), "\\u%04x", c));
                break;
            }
        } else if (escape && c >= 0x80) {
            length = valid_utf8_length(p);
            if (length == 0) {
                piece = escaped;
                length = static_cast<std::size_t>(std::snprintf(escaped, sizeof(escaped), "\\u%04x", c));
            }
        } else {
            length = utf8_sequence_length(c);
            // The lead byte may promise more bytes than the text has, so the length is shortened
            // at the terminator.
            for (std::size_t i = 1; i < length; ++i) {
                if (p[i] == '\0') {
                    length = i;
                    break;
                }
            }
        }
        // A piece goes in whole or not at all, so a cut never splits an escape or a valid
        // character. The rest of the text is dropped with it, which leaves a plain prefix.
        if (!sink.has_room(length, reserve)) {
            sink.mark_cut();
            return;
        }
        sink.put(piece, length);
        // An escape stands for one source byte whatever its own length: a quote writes two
        // characters but advances by one.
        p += piece == p ? length : 1;
    }
}

// One parsed conversion. The written part leaves out length modifier and type, because
// format_number adds its own.
struct conversion {
    char written[32] = {}; // "%", flags, width and precision as written, for snprintf
    char length[3] = {};   // length modifier: "", "h", "hh", "l", "ll", "L", "z", "j", "t", "I64"
    char type = '\0';
    int precision = -1;
    const char *end = nullptr; // first character after the conversion
};

// Parses the conversion at p (just after '%'); '*' widths and precisions are taken from args.
conversion parse_conversion(const char *p, va_list &args)
{
    conversion result;
    std::size_t n = 0;
    result.written[n++] = '%';
    auto keep = [&](char c) {
        if (n < sizeof(result.written) - 8) {
            result.written[n++] = c;
        }
    };
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
        keep(*p++);
    }
    if (*p == '*') {
        // The number replaces the '*', so the later snprintf needs only the value: "%*d" with 6 is
        // kept as "%6". A negative width comes out as the '-' flag and a width, which is what
        // printf makes of it.
        n += std::snprintf(result.written + n, 12, "%d", va_arg(args, int));
        ++p;
    }
    while (*p >= '0' && *p <= '9') {
        keep(*p++);
    }
    if (*p == '.') {
        keep(*p++);
        result.precision = 0;
        if (*p == '*') {
            result.precision = va_arg(args, int);
            n += std::snprintf(result.written + n, 12, "%d", result.precision);
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            result.precision = result.precision * 10 + (*p - '0');
            keep(*p++);
        }
    }
    // Longer modifiers are tried first; otherwise "ll" would be read as "l" with a second 'l' as
    // the type.
    if (std::strncmp(p, "I64", 3) == 0) {
        std::strcpy(result.length, "ll");
        p += 3;
    } else if (std::strncmp(p, "hh", 2) == 0 || std::strncmp(p, "ll", 2) == 0) {
        std::memcpy(result.length, p, 2);
        p += 2;
    } else if (*p != '\0' && std::strchr("hlLzjt", *p) != nullptr) {
        result.length[0] = *p++;
    }
    result.type = *p;
    // When the format ends inside a conversion, end stays on the terminator, so the caller's loop
    // stops there.
    result.end = *p != '\0' ? p + 1 : p;
    return result;
}

// Formats one number conversion into out.
void format_number(const conversion &c, va_list &args, char *out, std::size_t size)
{
    char format[40];
    const char *l = c.length;
    const bool is_float = std::strchr("eEfFgGaA", c.type) != nullptr;
    const bool is_unsigned = std::strchr("uxXo", c.type) != nullptr;
    // Integers are widened to long long and printed with "ll"; their own modifier only decides how
    // the argument is read. "%08hx" with 0x12345 keeps 0x2345, uses "%08llx" and gives "00002345".
    std::snprintf(format, sizeof(format), "%s%s%c", c.written, is_float ? (l[0] == 'L' ? "L" : "") : "ll", c.type);
    if (is_float) {
        if (l[0] == 'L') {
            std::snprintf(out, size, format, va_arg(args, long double));
        } else {
            std::snprintf(out, size, format, va_arg(args, double));
        }
        return;
    }
    long long value;
    if (std::strcmp(l, "ll") == 0 || std::strcmp(l, "j") == 0) {
        value = va_arg(args, long long);
    } else if (std::strcmp(l, "z") == 0 || std::strcmp(l, "t") == 0) {
        value = static_cast<long long>(va_arg(args, std::intptr_t));
        if (is_unsigned) {
            // Where pointers have 32 bits, this removes the sign extension: a size with all bits
            // set prints as 4294967295, not as a 64-bit number.
            value = static_cast<long long>(static_cast<std::uintptr_t>(value));
        }
    } else if (is_unsigned) {
        // Variable arguments shorter than int arrive as int, so the value is read at full size and
        // narrowed afterwards: "%hhu" with 300 gives 44.
        const unsigned v = va_arg(args, unsigned);
        value = std::strcmp(l, "hh") == 0 ? static_cast<unsigned char>(v)
                : l[0] == 'h'             ? static_cast<unsigned short>(v)
                                          : v;
    } else {
        const int v = va_arg(args, int); // int and long are both 32 bits here
        value = std::strcmp(l, "hh") == 0 ? static_cast<signed char>(v) : l[0] == 'h' ? static_cast<short>(v) : v;
    }
    std::snprintf(out, size, format, value);
}

} // namespace

// The result does not show whether text was left out. Six bytes for each input byte and one for
// the terminator are enough for any text.
std::size_t vkEscapeJSONString(char *buffer, std::size_t size, const char *text)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    text_sink sink(buffer, size);
    put_value(sink, text != nullptr ? text : "", true, 0);
    return sink.length();
}

std::size_t vkFormatJSONFieldsV(char *buffer, std::size_t size, const char *format, va_list args)
{
    return vkFormatJSONFieldsWholeV(buffer, size, format, args, nullptr);
}

std::size_t vkFormatJSONFieldsWholeV(char *buffer, std::size_t size, const char *format, va_list args, bool *whole)
{
    // Without a usable buffer the result is not whole; a null format with a usable one counts as
    // whole and empty.
    if (whole != nullptr) {
        *whole = buffer != nullptr && size > 0;
    }
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (format == nullptr) {
        return 0;
    }
    text_sink sink(buffer, size);
    // Every way out of the loop below passes here, so whole is set at each return.
    struct report_whole {
        // Refers to the sink, so it must be declared after it: locals are destroyed in reverse
        // order.
        const text_sink &sink;
        bool *whole;
        ~report_whole()
        {
            if (whole != nullptr) {
                *whole = !sink.cut();
            }
        }
    } report{sink, whole};
    // Follows the quotes of the format only. Quotes inside values go through put_value and cannot
    // change it.
    bool in_string = false;
    for (const char *p = format; *p != '\0';) {
        // Counts the current character too, so it is at least 1 here and at least 2 at "%%", and
        // the subtractions below cannot wrap.
        const std::size_t rest = std::strlen(p);
        if (*p != '%') {
            if (*p == '"') {
                in_string = !in_string;
            } else if (*p == '\\' && in_string && p[1] != '\0' && sink.has_room(1, rest - 1)) {
                // The backslash takes the next character along, so \" in the format does not end
                // the string.
                sink.put(p++, 1);
            }
            if (sink.has_room(1, rest - 1)) {
                sink.put(p, 1);
            } else {
                sink.mark_cut();
            }
            ++p;
            continue;
        }
        if (p[1] == '%') {
            if (sink.has_room(1, rest - 2)) {
                sink.put("%", 1);
            } else {
                sink.mark_cut();
            }
            p += 2;
            continue;
        }
        const conversion c = parse_conversion(p + 1, args);
        // With 10 bytes, the format "%s"} (its quotes included) and the value abcdefgh, the
        // opening quote is written and 2 bytes are reserved for the closing quote and brace. The
        // value stops after abcdef, and the result is "abcdef"}, 9 characters and the terminator.
        const std::size_t reserve = std::strlen(c.end);
        p = c.end;
        // Each known type must take its argument even if nothing is written: for 'n' the pointer
        // is read and dropped, and nothing is stored through it.
        if (c.type == 's' || c.type == 'S') {
            if (c.type == 'S' || c.length[0] == 'l') {
                const wchar_t *wide = va_arg(args, const wchar_t *);
                // The narrow text is a new block in each case, also for "(null)", so it is freed
                // after use.
                char *narrow = vkUTF16ToUTF8(wide != nullptr ? wide : L"(null)");
                put_value(sink, narrow != nullptr ? narrow : "", in_string, reserve);
                vkFree(narrow);
            } else {
                const char *text = va_arg(args, const char *);
                put_value(sink, text != nullptr ? text : "(null)", in_string, reserve);
            }
        } else if (c.type == 'c') {
            // Made into a string so that a quote or control character gets the same escaping as
            // text; a zero character writes nothing.
            const char text[2] = {static_cast<char>(va_arg(args, int)), '\0'};
            put_value(sink, text, in_string, reserve);
        } else if (c.type == 'p') {
            char text[32];
            std::snprintf(text, sizeof(text), "%p", va_arg(args, void *));
            put_value(sink, text, false, reserve);
        } else if (c.type == 'n') {
            (void)va_arg(args, void *);
        } else if (c.type != '\0' && std::strchr("diuxXoeEfFgGaA", c.type) != nullptr) {
            char text[512];
            format_number(c, args, text, sizeof(text));
            // Formatted numbers contain nothing that JSON would need escaped, so they go in raw,
            // inside quotes or not.
            put_value(sink, text, false, reserve);
        }
    }
    return sink.length();
}

std::size_t vkFormatJSONFields(char *buffer, std::size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // This is the length written, not the length wanted as with snprintf, so it does not reveal a
    // cut.
    const std::size_t length = vkFormatJSONFieldsV(buffer, size, format, args);
    va_end(args);
    return length;
}
