// The registry of control-field factories: field names (ignoring case) to the factory of their class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "package_library/metadata/control_file.h"

namespace zodu_control {

// Registers factory (not owned, must live for the run) under its factory_name(), replacing an
// earlier factory of an equal name ignoring case; the first call creates the registry.
void enlist_field_factory(const control_file::control_field_factory_t* factory);

// Registers the factories of the 52 standard fields, once; later calls do nothing.
void register_standard_field_factories();

// The factory registered under name (ignoring case), or null.
const control_file::control_field_factory_t* find_field_factory(std::string_view name);

// The number of names registered.
std::size_t registered_field_factory_count();

// A number that changes with every registration (never 0): an answer of find_field_factory() kept
// with the number holds while the number is the same.
std::uint64_t field_factory_generation();

} // namespace zodu_control
