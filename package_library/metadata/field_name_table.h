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
        // The place of the name among the table's names in the order of the field maps, names equal
        // ignoring case sharing theirs; valid while ranking() stays as it was.
        std::uint32_t rank = 0;
    };

    // The most names held; the names met after them are not held.
    static constexpr std::size_t capacity = 1024;

    // The entry of name (the same bytes), added when missing; null when name is new and the table
    // is full or name holds a byte that is not ASCII (no field name does). Entries stay where they
    // are until clear(). previous is the entry asked for just before, null at the start of a
    // paragraph: the entry that came after it last time is tried first, as paragraphs name their
    // fields in the same order.
    entry_t* entry_for(std::string_view name, entry_t* previous);
    // Drops every entry and gives back the storage.
    void clear();
    // Drops every entry, keeping the storage for the names to come.
    void reset();
    // Changes whenever the ranks of the entries change (a name added, the table cleared).
    std::uint64_t ranking() const { return f_ranking; }

private:
    entry_t* find_or_add(std::string_view name);
    void grow();
    std::size_t slot_of(std::string_view name) const;
    // Places the entry added last among f_ordered and ranks every entry again.
    void rank_new_entry();

    // Each entry in a block of its own, so that it stays where it is as others are added.
    std::vector<std::unique_ptr<entry_t>> f_entries;
    // An open table of positions in f_entries plus one (0 for a free slot), probed from a hash of the name.
    std::vector<std::uint32_t> f_slots;
    // The entry asked for first in the last paragraph.
    entry_t* f_first = nullptr;
    // The entries in the order of the field maps.
    std::vector<entry_t*> f_ordered;
    std::uint64_t f_ranking = 0;
};

} // namespace zodu_field
