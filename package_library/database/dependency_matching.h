// Dependency matching of the install transaction: whether a list item satisfies one dependency entry.
#pragma once

#include <cstdint>

#include "package_library/database/install_item.h"
#include "package_library/metadata/dependency_list.h"

// 1 when item's "Version" satisfies dependency's relation (always without a version), else 0. Throws
// zodu_util_exception_invalid for an invalid version, didize_exception_invalid for the "!=" relation,
// std::logic_error for an unknown relation, and what reading the item's field throws.
std::int32_t match_dependency_version(const zodu_dependencies::dependency_entry& dependency, install_item_t& item);

// True when the item's architecture is "src" or "source" (loads the item with control data allowed).
bool is_source_package(install_item_t& item);
