// The messages of the install validation: module "validate-installation", action "install-validation".
#pragma once

#include "package_library/database/dependency_matching.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/foundation/zodu_output.h"

namespace install_messages {

// Debug flags of the validation's debug messages.
constexpr zodu_output::debug_flags_t debug_graphs = 0x4;
constexpr zodu_output::debug_flags_t debug_choices = 0x80;
constexpr zodu_output::debug_flags_t debug_steps = 0x800;

// The message with the validation's module and action and the level, about no package (the one about a
// package is validation_message of dependency_matching.h).
inline zodu_output::log& validation_message(zodu_output::log&& message, zodu_output::level_t level)
{
    return message.with_level(level)
        .with_module(zodu_output::module_validate_installation)
        .with_action("install-validation");
}

// An error, or a warning when forced (the option that turns the error into a warning is set).
inline zodu_output::level_t error_unless(bool forced)
{
    return forced ? zodu_output::level_warning : zodu_output::level_error;
}

// A debug message of the validation (debug flags, module, no action), about package.
inline zodu_output::log& validation_debug(zodu_output::log&& message, zodu_output::debug_flags_t flags,
                                          const zodu_filename::uri_filename& package)
{
    return message.with_debug_flags(flags).with_module(zodu_output::module_validate_installation).with_package(package);
}

} // namespace install_messages
