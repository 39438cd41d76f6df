// Dependency matching of the install transaction: whether a list item satisfies one dependency entry,
// and the validation's messages.
#pragma once

#include <cstdint>

#include "package_library/database/install_item.h"
#include "package_library/foundation/output_log.h"
#include "package_library/metadata/dependency_list.h"

// 1 when item's "Version" satisfies dependency's relation (always without a version), else 0. Throws
// zodu_util_exception_invalid for an invalid version, didize_exception_invalid for the "!=" relation,
// std::logic_error for an unknown relation, and what reading the item's field throws.
std::int32_t match_dependency_version(const zodu_dependencies::dependency_entry& dependency, install_item_t& item);

// True when the item's architecture is "src" or "source" (loads the item with control data allowed).
bool is_source_package(install_item_t& item);

// The message with the validation's module ("validate-installation"), its action ("install-validation"),
// the level and package as given; delivered when the builder ends.
zodu_output::log& validation_message(zodu_output::log&& message, zodu_output::level_t level,
                                     const zodu_filename::uri_filename& package);
