// The fields or variables of a field file: entries ordered by name ignoring case, held in one flat array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/libutf8.h"

namespace zodu_field {

// The part of std::map<nocase_string, Value, nocase_less> the field files use, without a node per entry:
// the entries stay where they were stored, in one array, and a sorted array of their positions gives
// the order, searched by halves. A paragraph holds a score of entries, so storing one moves a few
// small numbers rather than names (short names would be copied one by one). Iterators and references
// last until the next store.
template <class Value> class field_map {
public:
    using key_type = nocase_string;
    using mapped_type = Value;
    // The name is not to be changed through an iterator: the order rests on it.
    using value_type = std::pair<nocase_string, Value>;
    using size_type = std::size_t;

private:
    // An entry's place in the order: its position in f_entries and the order key of its name.
    struct order_slot {
        std::uint64_t key;
        std::uint32_t at;
    };

public:
    // Walks the entries in name order ignoring case.
    template <bool Constant> class basic_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = field_map::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Constant, const value_type&, value_type&>;
        using pointer = std::conditional_t<Constant, const value_type*, value_type*>;
        using entries_t = std::conditional_t<Constant, const std::vector<value_type>, std::vector<value_type>>;

        basic_iterator() = default;
        basic_iterator(entries_t* entries, const order_slot* at) : f_entries(entries), f_at(at) {}
        // A constant iterator from a mutable one.
        template <bool Other, class = std::enable_if_t<Constant && !Other>>
        basic_iterator(const basic_iterator<Other>& other) : f_entries(other.f_entries), f_at(other.f_at)
        {
        }

        reference operator*() const { return (*f_entries)[f_at->at]; }
        pointer operator->() const { return &(*f_entries)[f_at->at]; }
        basic_iterator& operator++()
        {
            ++f_at;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator old = *this;
            ++f_at;
            return old;
        }
        basic_iterator& operator--()
        {
            --f_at;
            return *this;
        }
        basic_iterator operator--(int)
        {
            basic_iterator old = *this;
            --f_at;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.f_at == b.f_at; }
        friend bool operator!=(const basic_iterator& a, const basic_iterator& b) { return a.f_at != b.f_at; }

    private:
        friend class field_map;
        template <bool> friend class basic_iterator;

        entries_t* f_entries = nullptr;
        const order_slot* f_at = nullptr;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    iterator begin() { return iterator(&f_entries, f_order.data()); }
    iterator end() { return iterator(&f_entries, f_order.data() + f_order.size()); }
    const_iterator begin() const { return const_iterator(&f_entries, f_order.data()); }
    const_iterator end() const { return const_iterator(&f_entries, f_order.data() + f_order.size()); }
    size_type size() const { return f_order.size(); }
    bool empty() const { return f_order.empty(); }
    libutf8::nocase_less key_comp() const { return {}; }

    // Calls visit(value) for every entry in the order they were stored (a paragraph's: the order read).
    template <class Visit> void visit_in_stored_order(Visit&& visit)
    {
        for (std::size_t at = 0; at < f_used; ++at) {
            visit(f_entries[at].second);
        }
    }

    // Removes every entry (their values are released); the storage and the names stay for the next ones.
    void clear()
    {
        for (std::size_t at = 0; at < f_used; ++at) {
            f_entries[at].second = Value();
        }
        f_used = 0;
        f_order.clear();
        ++f_changes;
    }
    // Counts the stores and clears so far: a caller that knows the order of the entries it stored
    // learns whether anybody else changed them.
    std::uint64_t changes() const { return f_changes; }
    // Gives back the storage that the entries do not use.
    void shrink_to_fit()
    {
        f_entries.resize(f_used);
        f_entries.shrink_to_fit();
        f_order.shrink_to_fit();
    }

    // The first entry whose name is not before name.
    iterator lower_bound(std::string_view name)
    {
        return iterator(&f_entries, lower_position(name, libutf8::nocase_order_key(name)));
    }
    const_iterator lower_bound(std::string_view name) const
    {
        return const_iterator(&f_entries, lower_position(name, libutf8::nocase_order_key(name)));
    }

    // lower_bound(name), and in found whether that entry is named name; key is
    // libutf8::nocase_order_key(name), which a caller may know already.
    iterator lower_bound(std::string_view name, std::uint64_t key, bool& found)
    {
        const order_slot* place = lower_position(name, key);
        found = names_entry(place, name, key);
        return iterator(&f_entries, place);
    }

    // The entry named name ignoring case, or end().
    iterator find(std::string_view name)
    {
        const std::uint64_t key = libutf8::nocase_order_key(name);
        const order_slot* place = lower_position(name, key);
        return iterator(&f_entries, names_entry(place, name, key) ? place : end_position());
    }
    const_iterator find(std::string_view name) const
    {
        const std::uint64_t key = libutf8::nocase_order_key(name);
        const order_slot* place = lower_position(name, key);
        return const_iterator(&f_entries, names_entry(place, name, key) ? place : end_position());
    }
    size_type count(std::string_view name) const { return find(name) == end() ? 0 : 1; }

    // The value of name, a new empty one stored first when name is missing.
    Value& operator[](std::string_view name)
    {
        const std::uint64_t key = libutf8::nocase_order_key(name);
        const order_slot* place = lower_position(name, key);
        if (names_entry(place, name, key)) {
            return f_entries[place->at].second;
        }
        return insert_at(place, name, key, Value())->second;
    }

    // Stores name and value at place when it is where name belongs (else at name's place); an entry
    // already named name is kept and returned, as std::map does.
    iterator emplace_hint(const_iterator place, std::string_view name, Value value)
    {
        return emplace_hint(place, name, libutf8::nocase_order_key(name), std::move(value));
    }
    // The same with key, libutf8::nocase_order_key(name).
    iterator emplace_hint(const_iterator place, std::string_view name, std::uint64_t key, Value value)
    {
        const order_slot* at = place.f_at;
        const order_slot* first = f_order.data();
        const bool after_previous = at == first || compare(at - 1, name, key) < 0;
        const bool before_place = at == end_position() || compare(at, name, key) > 0;
        if (!after_previous || !before_place) {
            at = lower_position(name, key);
            if (names_entry(at, name, key)) {
                return iterator(&f_entries, at);
            }
        }
        return insert_at(at, name, key, std::move(value));
    }

    // Stores name and value as the entry of place rank in the order, which the caller knows to be
    // name's place: that of lower_bound(name), no entry being named name.
    iterator emplace_at(size_type rank, std::string_view name, std::uint64_t key, Value value)
    {
        return insert_at(f_order.data() + rank, name, key, std::move(value));
    }

private:
    const order_slot* end_position() const { return f_order.data() + f_order.size(); }

    // The order of the entry at slot against name (of order key key), as compare_nocase_inline();
    // keys that decide leave the entry itself unread.
    int compare(const order_slot* slot, std::string_view name, std::uint64_t key) const
    {
        if (slot->key != key && slot->key != libutf8::no_nocase_key && key != libutf8::no_nocase_key) {
            return slot->key < key ? -1 : 1;
        }
        return libutf8::compare_nocase_keyed(slot->key, f_entries[slot->at].first, key, name);
    }

    // Whether the entry at place (end or not) is named name ignoring case.
    bool names_entry(const order_slot* place, std::string_view name, std::uint64_t key) const
    {
        return place != end_position() && compare(place, name, key) == 0;
    }

    const order_slot* lower_position(std::string_view name, std::uint64_t key) const
    {
        const auto before = [this, key](const order_slot& slot, std::string_view text) {
            return compare(&slot, text, key) < 0;
        };
        return std::lower_bound(f_order.data(), end_position(), name, before);
    }

    iterator insert_at(const order_slot* place, std::string_view name, std::uint64_t key, Value value)
    {
        const std::size_t rank = static_cast<std::size_t>(place - f_order.data());
        if (f_used < f_entries.size()) {
            // The entry left by clear() most often had the same name, as paragraphs repeat their names.
            value_type& entry = f_entries[f_used];
            if (!byte_search::same_bytes(entry.first, name)) {
                byte_search::assign_bytes(entry.first, name);
            }
            entry.second = std::move(value);
        } else {
            f_entries.emplace_back(nocase_string(name.data(), name.size()), std::move(value));
        }
        // The slot moves down to its rank one step at a time: a few steps, with no call of the C
        // library's copy, which costs more under Wine (a loop that shifts the slots would be
        // made into one by the compiler).
        f_order.push_back(order_slot{key, static_cast<std::uint32_t>(f_used)});
        ++f_used;
        ++f_changes;
        for (std::size_t at = f_order.size() - 1; at > rank; --at) {
            std::swap(f_order[at], f_order[at - 1]);
        }
        return iterator(&f_entries, f_order.data() + rank);
    }

    // The entries in the order they were stored: the first f_used are in the map, the others are
    // names left by clear() for the next entries.
    std::vector<value_type> f_entries;
    std::size_t f_used = 0;
    // The slots of the entries, in name order ignoring case.
    std::vector<order_slot> f_order;
    std::uint64_t f_changes = 0;
};

} // namespace zodu_field
