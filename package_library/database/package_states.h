// Package states: the values read from the "X-Status" field of a package's status file.
#pragma once

#include <cstdint>
#include <string>

enum package_state_t : std::int32_t {
    package_state_no_package = 0,
    package_state_unknown = 1,
    package_state_not_installed = 2,
    package_state_config_files = 3,
    package_state_installing = 4,
    package_state_upgrading = 5,
    package_state_half_installed = 6,
    package_state_unpacked = 7,
    package_state_half_configured = 8,
    package_state_installed = 9,
    package_state_removing = 10,
    package_state_purging = 11,
    package_state_listing = 12,
    package_state_verifying = 13,
    package_state_ready = 14
};

// The state of an "X-Status" text: the whole text compared ignoring ASCII case; any other text is unknown.
package_state_t package_state_from_text(const std::string& status);
