// The built-in table of top-level domains and the public registration domains below them.
#pragma once

#include <cstdint>

namespace tld_check {

// Sentinel of the 16-bit index columns: no children, no exception target.
constexpr std::uint16_t domain_no_index = 0xFFFF;

// Status values of a row (1 to 5 are other registry states).
constexpr std::uint8_t domain_status_usable = 0;
constexpr std::uint8_t domain_status_exception = 100;
constexpr std::uint8_t domain_status_path_only = 101; // not a suffix itself, only leads to deeper rows

// One row of the table; children are one contiguous range sorted by label in byte order.
struct domain_row {
    std::uint8_t category;          // 0 to 7, stored and reported only
    std::uint8_t status;            // one of the status values above
    std::uint16_t first_child;      // index of the first child, or domain_no_index
    std::uint16_t end_of_children;  // one past the last child, or domain_no_index
    std::uint16_t exception_target; // for exception rows, the row the exception belongs to
    std::uint8_t level;             // labels from the top level down to this row (1 for a top-level row)
    const char* label;              // lower case; UTF-8 bytes from 0x80 as "%" and two hex digits; "*" any label
    const char* description;        // country name of country rows, null for all others
};

// Rows grouped by level, deepest first; the top-level rows are [domain_table_top_first, domain_table_top_end).
extern const domain_row domain_table[];
extern const std::uint16_t domain_table_size;
extern const std::uint16_t domain_table_top_first;
extern const std::uint16_t domain_table_top_end;
// Number of trailing dots of a host that the lookup keeps (at least the deepest level).
extern const int domain_table_kept_dots;

} // namespace tld_check
