/*
 * Holds each field name once and finds it again by two routes: links that remember which name
 * followed which, then an open hash table. entry_for() tries the link and falls back on
 * find_or_add(), which stores a new name, enlarges the slots when needed and has the names ranked
 * again. Slots, ordered pointers and links all refer to f_entries, so they are emptied together
 * with it, and f_ranking then tells callers that the ranks they hold are out of date.
 */
#include "package_library/metadata/field_name_table.h"

#include <algorithm>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/libutf8.h"

namespace zodu_field {

namespace {

// Names of other bytes never pass the reader's rules, and may not even be UTF-8: the order of the
// names held is taken over ASCII names only, which compare without fail.
bool is_ascii(std::string_view name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

field_name_table::entry_t* field_name_table::entry_for(std::string_view name, entry_t* previous)
{
    // A reference to the link itself, so the assignment below redirects it. If A was followed by B
    // last time and by C now, A's link moves from B to C; a null result leaves it as it was.
    entry_t*& expected = previous != nullptr ? previous->next : f_first;
    if (expected != nullptr && byte_search::same_bytes(expected->name, name)) {
        return expected;
    }
    entry_t* const found = find_or_add(name);
    if (found != nullptr) {
        expected = found;
    }
    return found;
}

field_name_table::entry_t* field_name_table::find_or_add(std::string_view name)
{
    // slot_of() needs at least one slot, and there are none before the first name or after
    // clear(). Looking up before the capacity test lets a full table still find the names it
    // holds.
    if (!f_slots.empty()) {
        const std::size_t slot = slot_of(name);
        if (f_slots[slot] != 0) {
            return f_entries[f_slots[slot] - 1].get();
        }
    }
    if (f_entries.size() >= capacity || !is_ascii(name)) {
        return nullptr;
    }
    // At most half the slots in use keeps the probes short.
    if ((f_entries.size() + 1) * 2 > f_slots.size()) {
        grow();
    }
    // Searched after grow(), since a new slot count changes where the name belongs.
    const std::size_t slot = slot_of(name);
    entry_t& entry = *f_entries.emplace_back(std::make_unique<entry_t>());
    entry.name.assign(name.data(), name.size());
    entry.order_key = libutf8::nocase_order_key(name);
    f_slots[slot] = static_cast<std::uint32_t>(f_entries.size());
    rank_new_entry();
    return &entry;
}

void field_name_table::rank_new_entry()
{
    entry_t* const added = f_entries.back().get();
    const auto before = [](const entry_t* a, const entry_t* b) {
        return libutf8::compare_nocase_keyed(a->order_key, a->name, b->order_key, b->name) < 0;
    };
    f_ordered.insert(std::upper_bound(f_ordered.begin(), f_ordered.end(), added, before), added);
    // The rank rises only where two neighbours differ ignoring case: "Package", "package" and
    // "Version" get 0, 0 and 1.
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < f_ordered.size(); ++at) {
        if (at > 0 && before(f_ordered[at - 1], f_ordered[at])) {
            ++rank;
        }
        f_ordered[at]->rank = rank;
    }
    ++f_ranking;
}

void field_name_table::clear()
{
    f_first = nullptr;
    std::vector<std::unique_ptr<entry_t>>().swap(f_entries);
    std::vector<std::uint32_t>().swap(f_slots);
    std::vector<entry_t*>().swap(f_ordered);
    ++f_ranking;
}

void field_name_table::reset()
{
    // The entries are destroyed below, so this pointer would dangle.
    f_first = nullptr;
    f_entries.clear();
    std::fill(f_slots.begin(), f_slots.end(), 0);
    f_ordered.clear();
    ++f_ranking;
}

void field_name_table::grow()
{
    f_slots.assign(f_slots.empty() ? 64 : f_slots.size() * 2, 0);
    for (std::size_t at = 0; at < f_entries.size(); ++at) {
        f_slots[slot_of(f_entries[at]->name)] = static_cast<std::uint32_t>(at + 1);
    }
}

// The slot of name, or the free slot where it goes (the table is never full).
std::size_t field_name_table::slot_of(std::string_view name) const
{
    // Works as a remainder because the slot count is a power of two: 64, then doubled.
    const std::size_t mask = f_slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(byte_search::short_text_hash(name)) & mask;
    while (f_slots[slot] != 0 && !byte_search::same_bytes(f_entries[f_slots[slot] - 1]->name, name)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

} // namespace zodu_field
