// The fields of one paragraph kept in little memory: every name and value in one text, for the
// packages of an index kept by the ten thousand after their read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/metadata/field_file.h"

namespace zodu_field {

// The names and raw values of a field map, in its order (by name ignoring case); read-only once made.
class compact_fields {
public:
    // Copies the names and raw values of fields (the values as field_value() gives them for a file whose
    // state expands nothing); throws zodu_field_exception_invalid for a text of 4 GiB or more.
    explicit compact_fields(const field_file::field_map_t& fields);

    std::size_t size() const { return f_entries.size(); }
    // As field_file::has_field(name): ignoring case, a missing "a/b" looked up again as "a".
    bool has_field(std::string_view name) const;
    // The raw value of the field has_field() finds; throws zodu_field_exception_undefined when it finds none.
    std::string field_value(const std::string& name) const;
    // The name and raw value of the entry at position (below size()), in name order.
    std::string_view name_at(std::size_t position) const;
    std::string_view value_at(std::size_t position) const;

private:
    struct entry_t {
        std::uint32_t name_at;
        std::uint32_t name_size;
        std::uint32_t value_at;
        std::uint32_t value_size;
    };

    // The entry named name ignoring case, or null.
    const entry_t* find_exact(std::string_view name) const;
    const entry_t* find(std::string_view name) const;

    std::string f_text;
    std::vector<entry_t> f_entries;
};

} // namespace zodu_field
