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
        if (byte < 0x80) {
            // An ASCII byte stands for itself (the comparison below with a width of one).
            const signed char row_char = static_cast<signed char>(row_label[r]);
            if (row_char == 0) {
                return -1;
            }
            if (row_char != static_cast<signed char>(byte)) {
                return row_char < static_cast<signed char>(byte) ? -1 : 1;
            }
            ++r;
            continue;
        }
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

// The deepest row matched by a host and the index of the stored dot before its first label.
struct suffix_match {
    int row;
    int dot;
};

// The rule that child (found under parent) stands for at its depth: child itself, or, for a child that
// only leads to deeper rows, the "*" beside it ("*.a" covers "b.a" when "c.b.a" leads nowhere); -1 when none.
int rule_at(int parent, int child, bool single_label)
{
    if (!is_path_only(child)) {
        return child;
    }
    if (!single_label) {
        return -1;
    }
    const domain_row& row = domain_table[parent];
    const int star = domain_table_search(row.first_child, row.end_of_children, "*", 1);
    return star >= 0 && !is_path_only(star) ? star : -1;
}

// Walks from the top-level row down the host's labels; a row that only leads to deeper rows and
// ends the walk gives way to the deepest row above it that is a suffix of its own.
suffix_match walk_down(const char* host, const std::size_t* dots, int count, int top_row)
{
    suffix_match current{top_row, count - 1};
    suffix_match rule = current;
    bool used_every_dot = true;
    for (int i = count - 2; i >= 0; --i) {
        const std::size_t begin = dots[i] + 1;
        const std::size_t length = dots[i + 1] - begin;
        const int child = has_children(current.row) ? search_child(current.row, host + begin, length, true) : -1;
        if (child < 0) {
            used_every_dot = false;
            break;
        }
        const int matched = rule_at(current.row, child, true);
        current = {child, i};
        if (matched >= 0) {
            rule = {matched, i};
        }
    }
    if (used_every_dot) {
        // The leading text is one label only when no dot was dropped from the stored ones.
        const bool single_label = std::memchr(host, '.', dots[0]) == nullptr;
        const int child = search_child(current.row, host, dots[0], single_label);
        if (child >= 0) {
            const int matched = rule_at(current.row, child, single_label);
            current.row = child;
            if (matched >= 0) {
                rule = {matched, current.dot};
            }
        }
    }
    return is_path_only(current.row) ? rule : current;
}

int report(const char* host, const std::size_t* dots, int count, const suffix_match& match, domain_info& info)
{
    const domain_row& found = domain_table[match.row];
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
    info.suffix = host + dots[match.dot];
    info.offset = static_cast<int>(info.suffix - host);
    return found.status == domain_status_usable ? domain_found_usable : domain_found_unusable;
}

// The positions of the last kept dots of host and their number; adjacent set when two dots touch.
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
    const int top_row = domain_table_search(domain_table_top_first, domain_table_top_end, host + top, length - top);
    if (top_row < 0) {
        return domain_unknown_top;
    }
    const suffix_match match = walk_down(host, dots, count, top_row);
    return report(host, dots, count, match, info);
}

} // namespace tld_check
