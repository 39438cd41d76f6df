// A position among the dependency entries of one install item's dependency fields, for the walks of the
// install validation that keep their levels on a stack of their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package_library/database/install_item.h"
#include "package_library/metadata/dependency_list.h"

class dependency_cursor {
public:
    // The current entry: the first entry of the first field of fields that item has, then each following
    // one after advance(); null once every field is done. Parses each field when it is reached (its
    // errors pass through); the entry stays valid until advance().
    const zodu_dependencies::dependency_entry* current(install_item_t& item, const std::vector<std::string>& fields);
    // Moves past the current entry.
    void advance() { ++f_entry; }
    // The index in fields of the current entry's field.
    std::size_t field() const { return f_field; }

private:
    std::size_t f_field = 0;
    bool f_parsed = false;
    zodu_dependencies::dependency_list f_entries;
    std::int32_t f_entry = 0;
};
