// The names a field reader has met, each held once with what was learnt about it: a paragraph of
// a package list names its fields as the one before did, so a name is copied and checked once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zodu_field {

class field_name_table {
public:
    // What a derived field file keeps about a name: a value, and a tag telling whether it still
    // holds (0 for nothing kept).
    struct memo_t {
        const void* value = nullptr;
        std::uint64_t tag = 0;
    };

    // One name as written, with its order key in the field maps (libutf8::nocase_order_key());
    // checked once it passed the reader's name rules with no "/" in it.
    struct entry_t {
        std::string name;
        std::uint64_t order_key = 0;
        bool checked = false;
        memo_t memo;
        // The entry asked for right after this one the last time.
        entry_t* next = nullptr;
    };

    // The most names held; the names met after them are not held.
    static constexpr std::size_t capacity = 1024;

    // The entry of name (the same bytes), added when missing; null when name is new and the table
    // is full. Entries stay where they are until clear(). previous is the entry asked for just
    // before, null at the start of a paragraph: the entry that came after it last time is tried
    // first, as paragraphs name their fields in the same order.
    entry_t* entry_for(std::string_view name, entry_t* previous);
    // Drops every entry and gives back the storage.
    void clear();

private:
    entry_t* find_or_add(std::string_view name);
    void grow();
    std::size_t slot_of(std::string_view name) const;

    // Each entry in a block of its own, so that it stays where it is as others are added.
    std::vector<std::unique_ptr<entry_t>> f_entries;
    // An open table of positions in f_entries plus one (0 for a free slot), probed from a hash of the name.
    std::vector<std::uint32_t> f_slots;
    // The entry asked for first in the last paragraph.
    entry_t* f_first = nullptr;
};

} // namespace zodu_field
