#include "package_library/metadata/control_field_registry.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/metadata/control_fields.h"

namespace zodu_control {

namespace {

using registry_t = std::map<nocase_string, const control_file::control_field_factory_t*, libutf8::nocase_less>;

// Counts the registrations, from 1 before the first.
std::uint64_t& generation()
{
    static std::uint64_t count = 1;
    return count;
}

// Created by the first registration and never freed: factories are static and outlive every file.
registry_t*& registry()
{
    static registry_t* instance = nullptr;
    return instance;
}

// The ASCII names of the registry folded to lower case, to the factory entries of the registry, in an
// open table probed by a hash of the folded bytes: an ASCII name is answered, found or not, by one
// probe and one comparison instead of a walk of case-insensitive comparisons (lists name fields by the
// dozen that have no factory). Other names are searched in the registry itself.
class folded_names_t {
public:
    using entry_t = const control_file::control_field_factory_t* const*;

    // Adds name (ASCII) for entry; a name already there keeps its entry (the registry updates it in place).
    void add(std::string_view name, entry_t entry)
    {
        if ((f_count + 1) * 2 > f_slots.size()) {
            grow();
        }
        const std::size_t name_hash = hash(name);
        slot_t& slot = f_slots[probe(name, name_hash)];
        if (slot.entry == nullptr) {
            slot.folded = folded(name);
            slot.hash = name_hash;
            slot.entry = entry;
            ++f_count;
        }
    }

    // The entry of name (ASCII), or null.
    entry_t find(std::string_view name) const
    {
        return f_slots.empty() ? nullptr : f_slots[probe(name, hash(name))].entry;
    }

    // A hash of name folded to lower case, from its length and three of its bytes: field names of
    // one length mostly differ there, and a collision costs only a comparison.
    static std::size_t hash(std::string_view name)
    {
        if (name.empty()) {
            return 0;
        }
        const auto byte = [name](std::size_t i) {
            return static_cast<std::size_t>(static_cast<unsigned char>(lower(name[i])));
        };
        const std::size_t value = (name.size() * 0x9E3779B1u) ^ (byte(0) * 0x85EBCA77u) ^
                                  (byte(name.size() / 2) * 0xC2B2AE3Du) ^ (byte(name.size() - 1) * 0x27D4EB2Fu);
        return value ^ (value >> 16);
    }

private:
    struct slot_t {
        std::string folded;
        std::size_t hash = 0;
        entry_t entry = nullptr;
    };

    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    static std::string folded(std::string_view name)
    {
        std::string text(name);
        for (char& c : text) {
            c = lower(c);
        }
        return text;
    }

    static bool equal_folded(std::string_view name, const std::string& folded_name)
    {
        if (name.size() != folded_name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (lower(name[i]) != folded_name[i]) {
                return false;
            }
        }
        return true;
    }

    // The slot of name (of hash name_hash), or the empty slot where it would go (the table is never full).
    std::size_t probe(std::string_view name, std::size_t name_hash) const
    {
        const std::size_t mask = f_slots.size() - 1;
        std::size_t index = name_hash & mask;
        for (;;) {
            const slot_t& slot = f_slots[index];
            if (slot.entry == nullptr || (slot.hash == name_hash && equal_folded(name, slot.folded))) {
                return index;
            }
            index = (index + 1) & mask;
        }
    }

    void grow()
    {
        std::vector<slot_t> old(f_slots.empty() ? 128 : f_slots.size() * 2);
        old.swap(f_slots);
        f_count = 0;
        for (slot_t& slot : old) {
            if (slot.entry != nullptr) {
                slot_t& target = f_slots[probe(slot.folded, slot.hash)];
                target = std::move(slot);
                ++f_count;
            }
        }
    }

    std::vector<slot_t> f_slots;
    std::size_t f_count = 0;
};

folded_names_t& folded_names()
{
    static folded_names_t* const instance = new folded_names_t;
    return *instance;
}

bool is_ascii(std::string_view name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

struct standard_field_row {
    const char* name;
    const control_file::control_field_factory_t* factory;
};

// The 52 standard fields, in the order of their factory class names. A row names the static
// factory object of its field class.
const standard_field_row standard_fields[] = {
    {"Architecture", &field_architecture_factory},
    {"Breaks", &field_breaks_factory},
    {"Bugs", &field_bugs_factory},
    {"Build-Conflicts", &field_buildconflicts_factory},
    {"Build-Conflicts-Arch", &field_buildconflictsarch_factory},
    {"Build-Conflicts-Indep", &field_buildconflictsindep_factory},
    {"Build-Depends", &field_builddepends_factory},
    {"Build-Depends-Arch", &field_builddependsarch_factory},
    {"Build-Depends-Indep", &field_builddependsindep_factory},
    {"Build-Number", &field_buildnumber_factory},
    {"Built-Using", &field_builtusing_factory},
    {"Changed-By", &field_changedby_factory},
    {"Changes", &field_changes_factory},
    {"Changes-Date", &field_changesdate_factory},
    {"Checksums-Sha1", &field_checksumssha1_factory},
    {"Checksums-Sha256", &field_checksumssha256_factory},
    {"Component", &field_component_factory},
    {"Conffiles", &field_conffiles_factory},
    {"Conflicts", &field_conflicts_factory},
    {"Date", &field_date_factory},
    {"Depends", &field_depends_factory},
    {"Description", &field_description_factory},
    {"Distribution", &field_distribution_factory},
    {"DM-Upload-Allowed", &field_dmuploadallowed_factory},
    {"Enhances", &field_enhances_factory},
    {"Essential", &field_essential_factory},
    {"Files", &field_files_factory},
    {"Homepage", &field_homepage_factory},
    {"Install-Prefix", &field_installprefix_factory},
    {"Maintainer", &field_maintainer_factory},
    {"Minimum-Upgradable-Version", &field_minimumupgradableversion_factory},
    {"Origin", &field_origin_factory},
    {"Package", &field_package_factory},
    {"Packager-Version", &field_packagerversion_factory},
    {"Pre-Depends", &field_predepends_factory},
    {"Priority", &field_priority_factory},
    {"Provides", &field_provides_factory},
    {"Recommends", &field_recommends_factory},
    {"Replaces", &field_replaces_factory},
    {"Section", &field_section_factory},
    {"Source", &field_source_factory},
    {"Standards-Version", &field_standardsversion_factory},
    {"Sub-Packages", &field_subpackages_factory},
    {"Suggests", &field_suggests_factory},
    {"Uploaders", &field_uploaders_factory},
    {"Urgency", &field_urgency_factory},
    {"Vcs-Browser", &field_vcsbrowser_factory},
    {"Version", &field_version_factory},
    {"X-PrimarySection", &field_xprimarysection_factory},
    {"X-SecondarySection", &field_xsecondarysection_factory},
    {"X-Selection", &field_xselection_factory},
    {"X-Status", &field_xstatus_factory},
};

} // namespace

void enlist_field_factory(const control_file::control_field_factory_t* factory)
{
    if (registry() == nullptr) {
        registry() = new registry_t;
    }
    ++generation();
    const auto [entry, added] = registry()->try_emplace(nocase_string(factory->factory_name()), factory);
    if (added) {
        if (is_ascii(entry->first)) {
            folded_names().add(entry->first, &entry->second);
        }
    } else {
        entry->second = factory;
    }
}

void register_standard_field_factories()
{
    static const bool registered = [] {
        for (const standard_field_row& row : standard_fields) {
            enlist_field_factory(row.factory);
        }
        return true;
    }();
    (void)registered;
}

const control_file::control_field_factory_t* find_field_factory(std::string_view name)
{
    if (registry() == nullptr) {
        return nullptr;
    }
    // The table holds every ASCII name of the registry, and a name with other bytes never equals one of
    // them: only such a name that the table misses is searched in the registry.
    const folded_names_t::entry_t entry = folded_names().find(name);
    if (entry != nullptr) {
        return *entry;
    }
    if (is_ascii(name)) {
        return nullptr;
    }
    const auto it = registry()->find(name);
    return it == registry()->end() ? nullptr : it->second;
}

std::uint64_t field_factory_generation()
{
    return generation();
}

std::size_t registered_field_factory_count()
{
    return registry() == nullptr ? 0 : registry()->size();
}

} // namespace zodu_control
