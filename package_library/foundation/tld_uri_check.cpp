/*
 * Decides whether a URI is well formed and which public suffix its host has. The check goes from
 * left to right through scheme, "://", authority and path, and the first part refused ends it as
 * invalid. After that the host is decoded into a local buffer and passed to domain_suffix_lookup,
 * whose answer is translated back to a position in the caller's text. The order matters:
 * decode_host converts hex digits without testing them, because authority_valid has already done
 * so.
 */
#include "package_library/foundation/tld_check.h"

#include <string_view>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/byte_search.h"

namespace tld_check {

namespace {

using ascii_digits::hex_value;
using ascii_digits::is_hex_digit;

// An escape at p ("%" and two hex digits, first 2 to 9 or A to F) that the flags allow.
bool escape_valid(const char* p, int flags, bool refuse_space)
{
    // The test stops at the first character that is no hex digit, so an escape cut short by the
    // final NUL is not read past it.
    if (!is_hex_digit(p[1]) || !is_hex_digit(p[2])) {
        return false;
    }
    const int high = hex_value(p[1]);
    // Refuses %00 to %1F, so decoding cannot put a NUL into the host and end it early.
    if (high < 2) {
        return false;
    }
    if ((flags & uri_check_ascii_only) != 0 && high >= 8) {
        return false;
    }
    return !(refuse_space && high == 2 && p[2] == '0');
}

// The number of bytes of text before its first stop byte or its end, counted here: a call of the C
// library's search costs more under Wine than a URI's few bytes.
std::size_t length_before(const char* text, char stop)
{
    std::size_t length = 0;
    while (text[length] != '\0' && text[length] != stop) {
        ++length;
    }
    return length;
}

bool is_scheme_char(char c)
{
    // A digit may come first, but "+", "-" and "." are not accepted, so "git+ssh" is refused
    // whatever the list says.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool same_nocase(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Setting bit 0x20 turns upper case into lower case: "H" (0x48) becomes 0x68. Digits
        // already have the bit.
        if ((a[i] | 0x20) != (b[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

bool scheme_accepted(const char* scheme, std::size_t length, const char* schemes)
{
    if (schemes == nullptr) {
        return false;
    }
    for (const char* entry = schemes; *entry != '\0';) {
        // Entries are compared as written, without trimming: in "http, ftp" the second entry is "
        // ftp" with 4 bytes and does not match "ftp".
        const std::size_t entry_length = length_before(entry, ',');
        if (entry_length == 1 && entry[0] == '*') {
            return true;
        }
        if (entry_length == length && same_nocase(entry, scheme, length)) {
            return true;
        }
        entry += entry_length;
        if (*entry == ',') {
            ++entry;
        }
    }
    return false;
}

bool authority_valid(const char* begin, const char* end, int flags, const char*& at)
{
    at = nullptr;
    for (const char* p = begin; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (*p == '@') {
            if (at != nullptr) {
                return false;
            }
            at = p;
        } else if (*p == ' ' || *p == '+' || byte < 0x20) {
            return false;
        } else if (byte >= 0x80 && (flags & uri_check_ascii_only) != 0) {
            return false;
        } else if (*p == '%') {
            // All three bytes must lie before end, or the skip below would pass it. An escaped "@"
            // (%40) is skipped as well and does not count as the separator.
            if (end - p < 3 || !escape_valid(p, flags, true)) {
                return false;
            }
            p += 2;
        }
    }
    return true;
}

// The first ":" of [begin, end), or null.
const char* first_colon(const char* begin, const char* end)
{
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    const std::size_t at = byte_search::byte_position(text, ':');
    return at == std::string_view::npos ? nullptr : begin + at;
}

bool user_info_valid(const char* begin, const char* at)
{
    // The first ":" ends the name, and neither side of it may be empty: "u" and "u:p" pass, ":p"
    // and "u:" are refused.
    const char* colon = first_colon(begin, at);
    const char* name_end = colon != nullptr ? colon : at;
    if (name_end == begin) {
        return false;
    }
    return colon == nullptr || colon + 1 < at;
}

bool port_valid(const char* begin, const char* end)
{
    if (begin == end) {
        return false;
    }
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// Checks the authority [begin, end): user information, host and port; host_begin and host_end
// delimit the host.
bool split_authority(const char* begin, const char* end, int flags, const char*& host_begin, const char*& host_end)
{
    const char* at = nullptr;
    if (!authority_valid(begin, end, flags, at)) {
        return false;
    }
    host_begin = begin;
    if (at != nullptr) {
        if (!user_info_valid(begin, at)) {
            return false;
        }
        host_begin = at + 1;
    }
    host_end = end;
    // The search starts behind the "@", so the ":" before a password is not taken for a port. A
    // bracketed IPv6 address is refused, since the text after its first ":" is not all digits.
    const char* colon = first_colon(host_begin, end);
    if (colon != nullptr) {
        if (!port_valid(colon + 1, end)) {
            return false;
        }
        host_end = colon;
    }
    return true;
}

bool path_valid(const char* p, int flags)
{
    bool in_query = false;
    bool in_anchor = false;
    // True right after "?" or "&", where a "=" would belong to a variable without a name:
    // "?a=1&=2" is refused, "?a=1&b" passes.
    bool at_name_start = false;
    for (; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        const bool refuse_space = (flags & uri_check_no_path_space) != 0;
        if (byte < 0x20 || (byte >= 0x80 && (flags & uri_check_ascii_only) != 0)) {
            return false;
        }
        if (refuse_space && (*p == ' ' || *p == '+')) {
            return false;
        }
        if (*p == '%') {
            if (!escape_valid(p, flags, refuse_space)) {
                return false;
            }
            p += 2;
            at_name_start = false;
            continue;
        }
        // The byte and escape tests above still apply to an anchor; only "?", "&" and "=" lose
        // their meaning there.
        if (in_anchor) {
            continue;
        }
        if (*p == '#') {
            in_anchor = true;
        } else if (*p == '?' && !in_query) {
            in_query = true;
            at_name_start = true;
        } else if (*p == '&') {
            if (!in_query) {
                return false;
            }
            at_name_start = true;
        } else if (*p == '=' && at_name_start) {
            return false;
        } else {
            at_name_start = false;
        }
    }
    return true;
}

// Decodes the escapes of [begin, end) into host (NUL-terminated); raw_position[i] is the distance
// from begin of the text that gave host byte i.
void decode_host(const char* begin, const char* end, char* host, unsigned short* raw_position)
{
    std::size_t n = 0;
    for (const char* p = begin; p < end; ++p, ++n) {
        // For "a%2Eb" the host becomes "a.b" with positions 0, 1 and 4, so an escaped dot
        // separates labels in the lookup like a plain one.
        raw_position[n] = static_cast<unsigned short>(p - begin);
        if (*p == '%') {
            host[n] = static_cast<char>(hex_value(p[1]) * 16 + hex_value(p[2]));
            p += 2;
        } else {
            host[n] = *p;
        }
    }
    host[n] = '\0';
}

} // namespace

int uri_check(const char* uri, domain_info& info, const char* schemes, int flags)
{
    info = domain_info{};
    if (uri == nullptr || *uri == '\0') {
        return domain_empty;
    }
    const char* p = uri;
    for (; *p != '\0' && *p != ':'; ++p) {
        if (!is_scheme_char(*p)) {
            return domain_invalid;
        }
    }
    if (*p != ':' || p == uri || !scheme_accepted(uri, p - uri, schemes)) {
        return domain_invalid;
    }
    if (p[1] != '/' || p[2] != '/') {
        return domain_invalid;
    }

    const char* authority = p + 3;
    const char* authority_end = authority + length_before(authority, '/');
    const char* host_begin = nullptr;
    const char* host_end = nullptr;
    if (!split_authority(authority, authority_end, flags, host_begin, host_end)) {
        return domain_invalid;
    }
    if (!path_valid(authority_end, flags)) {
        return domain_invalid;
    }
    // This counts raw bytes. Decoding never lengthens the text, so 255 bytes and the NUL fit the
    // 256-element arrays below.
    const std::ptrdiff_t host_length = host_end - host_begin;
    if (host_length < 1 || host_length > 255) {
        return domain_invalid;
    }

    char host[256];
    unsigned short raw_position[256];
    decode_host(host_begin, host_end, host, raw_position);
    const int result = domain_suffix_lookup(host, info);
    if (info.suffix != nullptr) {
        info.suffix = host_begin + raw_position[info.suffix - host];
        info.offset = static_cast<int>(info.suffix - uri);
    }
    return result;
}

} // namespace tld_check
