// The checks of the fields whose values come from the value tables: Priority, Urgency and Section.
#include <string_view>
#include <unordered_set>

#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_fields_frame.h"
#include "package_library/metadata/control_values.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_control {

using namespace field_checks;

namespace {

using text_spaces::is_space;

bool is_capital(char c)
{
    return c >= 'A' && c <= 'Z';
}

// The first word of an urgency, in lower-case ASCII; empty when the value begins with white space.
std::string urgency_word(const std::string& value)
{
    std::string word;
    for (const char c : value) {
        if (is_space(c) || c == ';') {
            break;
        }
        word += is_capital(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return word;
}

// The names of the Section table's rows, hashed once: every paragraph of a package list names a section.
const std::unordered_set<std::string_view>& section_names()
{
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> all;
        for (const value_table_row* row = section_table; row->names != nullptr; ++row) {
            std::string_view rest(row->names);
            for (;;) {
                const std::size_t comma = rest.find(',');
                all.insert(rest.substr(0, comma));
                if (comma == std::string_view::npos) {
                    break;
                }
                rest.remove_prefix(comma + 1);
            }
        }
        return all;
    }();
    return names;
}

// True when the section name of value (after an area and "/", else its first word) is a row of the
// Section table; a capital letter before the first white space or "/" fails at once.
bool is_known_section(std::string_view value)
{
    std::size_t pos = 0;
    while (pos < value.size() && !is_space(value[pos]) && value[pos] != '/') {
        if (is_capital(value[pos])) {
            return false;
        }
        ++pos;
    }
    const std::string_view name =
        pos < value.size() && value[pos] == '/' ? value.substr(pos + 1) : value.substr(0, pos);
    return section_names().count(name) != 0;
}

} // namespace

void field_priority_t::check_value()
{
    if (value_passed()) {
        return;
    }
    std::string expanded;
    const std::string& value = examined_value(*this, expanded);
    if (find_value_nocase(priority_table, value) == nullptr) {
        report(*this, "control:%1:%2: %3 is not a valid priority", {quoted_text(value)});
    } else {
        note_pass(*this, value);
    }
}

void field_urgency_t::check_value()
{
    const std::string value = transformed_value();
    if (find_value_exact(urgency_table, urgency_word(value)) == nullptr) {
        report(*this, "control:%1:%2: %3 is not a valid urgency", {quoted_text(value)});
    }
}

void field_section_t::check_value()
{
    check_no_sub_package(*this);
    if (value_passed()) {
        return;
    }
    std::string expanded;
    const std::string& value = examined_value(*this, expanded);
    if (!is_known_section(value)) {
        report(*this, "control:%1:%2: invalid %3 name %4, it is not recognized as a Debian section",
               {name(), quoted_text(value)});
    } else {
        note_pass(*this, value);
    }
}

} // namespace zodu_control
