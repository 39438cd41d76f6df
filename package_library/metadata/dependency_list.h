// Dependency lists: the package relations of a dependency field, parsed and printed back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_dependencies {

// Relation codes of a dependency entry.
constexpr std::int32_t relation_none = 0;             // no version
constexpr std::int32_t relation_earlier = 1;          // <<
constexpr std::int32_t relation_earlier_or_equal = 2; // <=
constexpr std::int32_t relation_equal = 3;            // =
constexpr std::int32_t relation_not_equal = 4;        // refused by the parser
constexpr std::int32_t relation_later_or_equal = 5;   // >= or a version alone
constexpr std::int32_t relation_later = 6;            // >>

// The text of a relation: "<<", "<=", "=", "" for later-or-equal, ">>"; throws
// zodu_dependencies_exception_invalid for codes 0, 4 and unknown codes.
std::string operator_to_string(std::int32_t relation);

// One package relation: name, optional version relation, optional architecture list.
class dependency_entry {
public:
    dependency_entry() = default;
    dependency_entry(std::string package_name, std::string version, std::int32_t relation, bool alternative_follows,
                     bool architectures_negated, std::vector<std::string> architectures);

    const std::string& package_name() const { return f_package_name; }
    // Empty when the entry has no version.
    const std::string& version() const { return f_version; }
    // One of the relation_ codes.
    std::int32_t relation() const { return f_relation; }
    // True when a "|" follows: this entry and the next are alternatives.
    bool alternative_follows() const { return f_alternative_follows; }
    // True when the architecture list was written with "!" before each name.
    bool architectures_negated() const { return f_architectures_negated; }
    // The names between the brackets, as written; empty without a list.
    const std::vector<std::string>& architectures() const { return f_architectures; }

    // The entry as text ("name (op version) [archs]"), without the list when omit_architectures;
    // the text parses back into an equal entry (the alternative flag aside).
    std::string dependency_text(bool omit_architectures) const;

    bool operator==(const dependency_entry& other) const = default;

private:
    std::string f_package_name;
    std::string f_version;
    std::int32_t f_relation = relation_none;
    bool f_alternative_follows = false;
    bool f_architectures_negated = false;
    std::vector<std::string> f_architectures;
};

// The entries of one field value in text order; alternatives are runs of entries flagged
// alternative_follows but the last.
class dependency_list {
public:
    // Appends a copy of entry.
    void add_entry(const dependency_entry& entry) { f_entries.push_back(entry); }
    std::int32_t entry_count() const { return static_cast<std::int32_t>(f_entries.size()); }
    // The caller keeps index between 0 and entry_count() - 1; it is not checked.
    const dependency_entry& entry_at(std::int32_t index) const { return f_entries[static_cast<std::size_t>(index)]; }

private:
    std::vector<dependency_entry> f_entries;
};

// Parses a dependency field value; throws zodu_dependencies_exception_invalid at the first error,
// or zodu_architecture::zodu_architecture_exception_invalid for an invalid architecture name.
dependency_list parse_dependency_list(std::string_view value);

// The text parse_dependency_list() would throw as zodu_dependencies_exception_invalid for value, or
// null when it parses; builds nothing, and throws the same architecture exception.
const char* dependency_list_error(std::string_view value);

} // namespace zodu_dependencies
