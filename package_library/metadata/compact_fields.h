// The fields of one paragraph kept in little memory: every name and value in one text, for the
// packages of an index kept by the ten thousand after their read.
#pragma once

#include <cstdint>
#include <memory>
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
    // The same for fields read from the paragraph text, which is kept (source_text()): the names and
    // values found in it as the reader took them are not copied again. note is kept after them, for
    // the owner (the name of the file the paragraph describes, say).
    compact_fields(std::string_view text, const field_file::field_map_t& fields, std::string_view note = {});

    std::size_t size() const { return f_count; }
    // As field_file::has_field(name): ignoring case, a missing "a/b" looked up again as "a".
    bool has_field(std::string_view name) const;
    // The raw value of the field has_field() finds; throws zodu_field_exception_undefined when it finds none.
    std::string field_value(const std::string& name) const;
    // The name and raw value of the entry at position (below size()), in name order.
    std::string_view name_at(std::size_t position) const;
    std::string value_at(std::size_t position) const;
    // The paragraph text given at construction; empty for the fields of a map alone.
    std::string_view source_text() const { return text().substr(0, f_source_size); }
    std::string_view note() const;

private:
    struct entry_t {
        std::uint32_t name_at;
        std::uint32_t name_size;
        std::uint32_t value_at;
        std::uint32_t value_size;
    };

    // Lays out the entries and the text: source, then the names and values placed after it.
    void build(std::string_view source, const field_file::field_map_t& fields, std::vector<entry_t>& places,
               std::string_view note);
    std::size_t entry_size() const { return f_narrow ? 4 * sizeof(std::uint16_t) : sizeof(entry_t); }
    entry_t entry(std::size_t position) const;
    std::string_view text() const;
    std::string_view name_of(const entry_t& entry) const { return text().substr(entry.name_at, entry.name_size); }
    // The position of the entry named name ignoring case, or size().
    std::size_t find_exact(std::string_view name) const;
    std::size_t find(std::string_view name) const;
    std::string value_of(const entry_t& entry) const;

    // One block: the entries (four 16-bit numbers each when the text is that small, else entry_t), the
    // text, then the note.
    std::unique_ptr<char[]> f_block;
    std::uint32_t f_count = 0;
    std::uint32_t f_text_size = 0;
    std::uint32_t f_note_size = 0;
    // The leading bytes of the text that are the paragraph; a value there that spans lines is kept as
    // those lines and folded when asked for.
    std::uint32_t f_source_size = 0;
    bool f_narrow = false;
};

} // namespace zodu_field
