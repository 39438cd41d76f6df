// Value tables of the Priority, Urgency and Section fields, their lookups, and X-Selection values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zodu_control {

// One row of a value table: a comma-separated list of accepted names; the last row has none (null).
struct value_table_row {
    const char* names;
};

// The Priority table: required, important, standard, optional, extra.
extern const value_table_row priority_table[];
// The Urgency table: low, medium, high, emergency, critical.
extern const value_table_row urgency_table[];
// The 58 rows of the Section table ("main" is not one of them).
extern const value_table_row section_table[];

// The first row of table with a name equal to text (bytes and length), or null.
const value_table_row* find_value_exact(const value_table_row* table, std::string_view text);

// The first row of table with a name equal to text ignoring case, or null.
const value_table_row* find_value_nocase(const value_table_row* table, std::string_view text);

// The meaning of an X-Selection value.
using selection_kind = std::int32_t;
constexpr selection_kind selection_unknown = -1; // any other text, the empty text included
constexpr selection_kind selection_auto = 0;     // "auto"
constexpr selection_kind selection_normal = 1;   // "normal" or "manual"
constexpr selection_kind selection_hold = 2;     // "hold"
constexpr selection_kind selection_reject = 3;   // "reject"

// The selection of text, ignoring case; selection_unknown for any other text.
selection_kind selection_from_text(const std::string& text);

} // namespace zodu_control
