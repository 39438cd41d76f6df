#include "package_library/foundation/tld_check.h"

#include "package_library/foundation/tld_table.h"

#include <cstring>

namespace tld_check {

namespace {

constexpr int max_kept_dots = 16;

const char hex_digits[] = "0123456789abcdef";

// Compares a table label with the given bytes written in the table's escaped form: <0, 0 or >0.
int compare_label(const char* row_label, const char* label, std::size_t length)
{
    std::size_t r = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(label[i]);
        char escaped[3] = {static_cast<char>(byte), 0, 0};
        int width = 1;
        if (byte >= 0x80) {
            escaped[0] = '%';
            escaped[1] = hex_digits[byte >> 4];
            escaped[2] = hex_digits[byte & 0xF];
            width = 3;
        }
        for (int k = 0; k < width; ++k, ++r) {
            const signed char row_char = static_cast<signed char>(row_label[r]);
            if (row_char == 0) {
                return -1;
            }
            const signed char key_char = static_cast<signed char>(escaped[k]);
            if (row_char != key_char) {
                return row_char < key_char ? -1 : 1;
            }
        }
    }
    return row_label[r] == '\0' ? 0 : 1;
}

void reset(domain_info& info)
{
    info = domain_info{};
}

bool has_children(int row)
{
    return domain_table[row].first_child != domain_no_index;
}

// The child of row whose label matches exactly, else its "*" child when wildcards may apply, else -1.
int search_child(int row, const char* label, std::size_t length, bool single_label)
{
    const domain_row& parent = domain_table[row];
    if (parent.first_child == domain_no_index) {
        return -1;
    }
    const int exact = domain_table_search(parent.first_child, parent.end_of_children, label, length);
    if (exact >= 0 || !single_label || length == 0) {
        return exact;
    }
    return domain_table_search(parent.first_child, parent.end_of_children, "*", 1);
}

bool is_path_only(int row)
{
    return domain_table[row].status == domain_status_path_only;
}

// The positions of the last kept dots of host; 0 when two dots touch, else the number stored.
int collect_dots(const char* host, std::size_t* dots, int keep, std::size_t& length, bool& adjacent)
{
    int count = 0;
    adjacent = false;
    std::size_t i = 0;
    for (; host[i] != '\0'; ++i) {
        if (host[i] != '.') {
            continue;
        }
        if (i > 0 && host[i - 1] == '.') {
            adjacent = true;
            return 0;
        }
        if (count == keep) {
            std::memmove(dots, dots + 1, (keep - 1) * sizeof dots[0]);
            --count;
        }
        dots[count++] = i;
    }
    length = i;
    return count;
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// An escape at p ("%" and two hex digits, first 2 to 9 or A to F) that the flags allow.
bool escape_valid(const char* p, int flags, bool refuse_space)
{
    if (!is_hex(p[1]) || !is_hex(p[2])) {
        return false;
    }
    const int high = hex_value(p[1]);
    if (high < 2) {
        return false;
    }
    if ((flags & uri_check_ascii_only) != 0 && high >= 8) {
        return false;
    }
    return !(refuse_space && high == 2 && p[2] == '0');
}

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool same_nocase(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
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
        const char* comma = std::strchr(entry, ',');
        const std::size_t entry_length = comma != nullptr ? static_cast<std::size_t>(comma - entry) : std::strlen(entry);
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
            if (end - p < 3 || !escape_valid(p, flags, true)) {
                return false;
            }
            p += 2;
        }
    }
    return true;
}

bool user_info_valid(const char* begin, const char* at)
{
    const char* colon = static_cast<const char*>(std::memchr(begin, ':', at - begin));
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

bool path_valid(const char* p, int flags)
{
    bool in_query = false;
    bool in_anchor = false;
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

int domain_table_search(int first, int end, const char* label, std::size_t length)
{
    int lo = first;
    int hi = end;
    while (lo < hi) {
        const int middle = lo + (hi - lo) / 2;
        const int order = compare_label(domain_table[middle].label, label, length);
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            lo = middle + 1;
        } else {
            hi = middle;
        }
    }
    return -1;
}

int domain_suffix_lookup(const char* host, domain_info& info)
{
    reset(info);
    if (host == nullptr || *host == '\0') {
        return domain_empty;
    }
    const int keep = domain_table_kept_dots < max_kept_dots ? domain_table_kept_dots : max_kept_dots;
    std::size_t dots[max_kept_dots];
    std::size_t length = 0;
    bool adjacent = false;
    const int count = collect_dots(host, dots, keep, length, adjacent);
    if (adjacent) {
        return domain_invalid;
    }
    if (count == 0) {
        return domain_no_dot;
    }

    const std::size_t top = dots[count - 1] + 1;
    int row = domain_table_search(domain_table_top_first, domain_table_top_end, host + top, length - top);
    if (row < 0) {
        return domain_unknown_top;
    }
    int matched_dot = count - 1;
    int rule_row = row;
    int rule_dot = matched_dot;
    bool used_every_dot = true;
    for (int i = count - 2; i >= 0; --i) {
        const std::size_t begin = dots[i] + 1;
        const int child = has_children(row) ? search_child(row, host + begin, dots[i + 1] - begin, true) : -1;
        if (child < 0) {
            used_every_dot = false;
            break;
        }
        row = child;
        matched_dot = i;
        if (!is_path_only(row)) {
            rule_row = row;
            rule_dot = i;
        }
    }
    if (used_every_dot) {
        const bool single_label = std::memchr(host, '.', dots[0]) == nullptr;
        const int child = search_child(row, host, dots[0], single_label);
        if (child >= 0) {
            row = child;
            if (!is_path_only(row)) {
                rule_row = row;
                rule_dot = matched_dot;
            }
        }
    }
    if (is_path_only(row)) {
        row = rule_row;
        matched_dot = rule_dot;
    }

    const domain_row& found = domain_table[row];
    if (found.status == domain_status_exception) {
        const domain_row& target = domain_table[found.exception_target];
        const int dot = count - target.level;
        info.category = target.category;
        info.country = target.description;
        info.status = domain_status_usable;
        info.suffix = host + dots[dot < 0 ? 0 : dot];
        info.offset = static_cast<int>(info.suffix - host);
        return domain_found_usable;
    }
    info.category = found.category;
    info.status = found.status;
    info.country = found.description;
    info.suffix = host + dots[matched_dot];
    info.offset = static_cast<int>(info.suffix - host);
    return found.status == domain_status_usable ? domain_found_usable : domain_found_unusable;
}

int uri_check(const char* uri, domain_info& info, const char* schemes, int flags)
{
    reset(info);
    if (uri == nullptr || *uri == '\0') {
        return domain_empty;
    }
    const char* p = uri;
    for (; *p != '\0' && *p != ':'; ++p) {
        if (!is_scheme_char(*p)) {
            return domain_invalid;
        }
    }
    if (*p != ':' || p == uri || !scheme_accepted(uri, p - uri, schemes) || std::strncmp(p, "://", 3) != 0) {
        return domain_invalid;
    }

    const char* authority = p + 3;
    const char* slash = std::strchr(authority, '/');
    const char* authority_end = slash != nullptr ? slash : authority + std::strlen(authority);
    const char* at = nullptr;
    if (!authority_valid(authority, authority_end, flags, at)) {
        return domain_invalid;
    }
    const char* host_begin = authority;
    if (at != nullptr) {
        if (!user_info_valid(authority, at)) {
            return domain_invalid;
        }
        host_begin = at + 1;
    }
    const char* host_end = authority_end;
    const char* colon = static_cast<const char*>(std::memchr(host_begin, ':', authority_end - host_begin));
    if (colon != nullptr) {
        if (!port_valid(colon + 1, authority_end)) {
            return domain_invalid;
        }
        host_end = colon;
    }
    if (!path_valid(authority_end, flags)) {
        return domain_invalid;
    }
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
