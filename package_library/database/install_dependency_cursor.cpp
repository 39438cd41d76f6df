// A position among the dependency entries of an install item's dependency fields.
#include "package_library/database/install_dependency_cursor.h"

// Finds the entry at the cursor's position, parsing a field only when the position reaches it;
// fields the item lacks and fields that parse to no entries are stepped over.
const zodu_dependencies::dependency_entry* dependency_cursor::current(install_item_t& item,
                                                                      const std::vector<std::string>& fields)
{
    while (!f_parsed || f_entry >= f_entries.entry_count()) {
        if (f_parsed) {
            ++f_field;
        }
        while (f_field < fields.size() && !item.has_field(fields[f_field])) {
            ++f_field;
        }
        if (f_field >= fields.size()) {
            // Leaves the cursor parsed with an empty list, so a further call enters the loop
            // again, finds no field and returns null once more.
            f_parsed = true;
            f_entries = zodu_dependencies::dependency_list();
            f_entry = 0;
            return nullptr;
        }
        f_entries = zodu_dependencies::parse_dependency_list(item.get_field(fields[f_field]));
        f_parsed = true;
        f_entry = 0;
    }
    return &f_entries.entry_at(f_entry);
}
