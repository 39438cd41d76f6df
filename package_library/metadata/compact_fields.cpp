#include "package_library/metadata/compact_fields.h"

#include <algorithm>
#include <limits>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_exception.h"

namespace zodu_field {

compact_fields::compact_fields(const field_file::field_map_t& fields)
{
    std::size_t total = 0;
    for (const auto& entry : fields) {
        total += entry.first.size() + (entry.second ? entry.second->raw_value().size() : 0);
    }
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw zodu_field_exception_invalid("the fields of a paragraph cannot hold 4 GiB or more.");
    }
    f_text.reserve(total);
    f_entries.reserve(fields.size());
    for (const auto& entry : fields) {
        // A slot stored without an object answers as a missing field, as in the field file.
        if (!entry.second) {
            continue;
        }
        const std::string& value = entry.second->raw_value();
        entry_t place;
        place.name_at = static_cast<std::uint32_t>(f_text.size());
        place.name_size = static_cast<std::uint32_t>(entry.first.size());
        f_text.append(entry.first);
        place.value_at = static_cast<std::uint32_t>(f_text.size());
        place.value_size = static_cast<std::uint32_t>(value.size());
        f_text.append(value);
        f_entries.push_back(place);
    }
}

std::string_view compact_fields::name_at(std::size_t position) const
{
    const entry_t& entry = f_entries.at(position);
    return std::string_view(f_text).substr(entry.name_at, entry.name_size);
}

std::string_view compact_fields::value_at(std::size_t position) const
{
    const entry_t& entry = f_entries.at(position);
    return std::string_view(f_text).substr(entry.value_at, entry.value_size);
}

// The entries are in the order of the field map, which compare_nocase_inline() gives.
const compact_fields::entry_t* compact_fields::find_exact(std::string_view name) const
{
    const std::string_view text(f_text);
    const auto before = [text](const entry_t& entry, std::string_view wanted) {
        return libutf8::compare_nocase_inline(text.substr(entry.name_at, entry.name_size), wanted) < 0;
    };
    const auto found = std::lower_bound(f_entries.begin(), f_entries.end(), name, before);
    if (found == f_entries.end()
        || libutf8::compare_nocase_inline(text.substr(found->name_at, found->name_size), name) != 0) {
        return nullptr;
    }
    return &*found;
}

const compact_fields::entry_t* compact_fields::find(std::string_view name) const
{
    if (const entry_t* entry = find_exact(name)) {
        return entry;
    }
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? nullptr : find_exact(name.substr(0, slash));
}

bool compact_fields::has_field(std::string_view name) const { return find(name) != nullptr; }

std::string compact_fields::field_value(const std::string& name) const
{
    const entry_t* entry = find(name);
    if (entry == nullptr) {
        throw zodu_field_exception_undefined("field \"" + name + "\" is undefined");
    }
    return f_text.substr(entry->value_at, entry->value_size);
}

} // namespace zodu_field
