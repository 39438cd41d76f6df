/*
 * Picks the class that makes each field and checks that a finished control file has the fields its
 * kind needs. Names go through make_field_for() to the factory registry, with the answer
 * remembered in the reader's memo. The state classes hold the policy: the field checks ask them
 * whether to refuse Source or skip Architecture. Whole-file checks log through control_error() and
 * return, so an incomplete file is reported without an exception from here.
 */
#include "package_library/metadata/control_file.h"

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/control_field_registry.h"

namespace zodu_control {

bool control_file::control_file_state_t::skip_architecture_check() const
{
    return false;
}

bool control_file::control_file_state_t::refuse_source_field() const
{
    return false;
}

bool control_file::build_control_file_state_t::expand_values(const field_t&, const std::string&) const
{
    // The answer is the same for every field and value, so both parameters stay unnamed.
    return true;
}

bool control_file::build_control_file_state_t::refuse_source_field() const
{
    return true;
}

bool control_file::contents_control_file_state_t::skip_architecture_check() const
{
    return true;
}

control_file::control_file(control_state_pointer_t state) : field_file(std::move(state))
{
    // The factories must be registered before the first make_field_for(), or standard names would
    // become generic fields.
    register_standard_field_factories();
}

control_file::~control_file() = default;

control_file::field_pointer_t control_file::make_field_for(const std::string& name, const std::string& value)
{
    // The factory of a name that the reader stores again is kept with the name, while no factory
    // is registered.
    const std::uint64_t generation = field_factory_generation();
    // The memo may be null; the registry is then searched on each call.
    name_memo_t* memo = reading_memo(name);
    const control_field_factory_t* factory = nullptr;
    // The tag, not the pointer, tells whether the memo holds an answer. A null factory is
    // remembered too, so generic names also skip the search, and a new generation makes older
    // answers stale.
    if (memo != nullptr && memo->tag == generation) {
        factory = static_cast<const control_field_factory_t*>(memo->value);
    } else {
        // "Depends/dev" is looked up as "Depends", through a view that copies nothing; the field
        // itself is still made with the whole name.
        factory = find_field_factory(std::string_view(name).substr(0, byte_search::byte_position(name, '/')));
        if (memo != nullptr) {
            memo->value = factory;
            memo->tag = generation;
        }
    }
    if (factory == nullptr) {
        // The qualified call reaches the base class; an unqualified one would call this method
        // again without end.
        return field_file::make_field_for(name, value);
    }
    return factory->make_field(*this, name, value);
}

void control_file::control_error(const char* format, const char* argument) const
{
    zodu_output::log message(format);
    message.with_level(zodu_output::level_error)
        .with_module(zodu_output::module_control)
        .with_package(package_name())
        .with_action("control")
        .add_argument(input_filename());
    // Added after the file name so that it becomes "%2".
    if (argument != nullptr) {
        message.add_argument(argument);
    }
}

binary_control_file::binary_control_file(control_state_pointer_t state) : control_file(std::move(state)) {}

binary_control_file::~binary_control_file() = default;

void binary_control_file::check_whole_file()
{
    if (has_sub_package_fields()) {
        control_error("control:%1:-: a binary control file cannot include fields named for a sub-package");
    }
    // Made once: every paragraph of a package list asks for them.
    static const std::string required[] = {"Package", "Version", "Architecture", "Maintainer", "Description"};
    for (const std::string& name : required) {
        if (!has_field(name, true)) {
            control_error("control:%1:-: one or more of the 5 required fields are missing "
                          "(Package, Version, Architecture, Maintainer, Description)");
            // The message lists all five names, so the first missing field ends the check and
            // several missing ones give one message.
            return;
        }
    }
}

// Makes its own state, so callers cannot choose one and the Architecture value of a status file is
// not checked.
status_control_file::status_control_file() : control_file(std::make_shared<contents_control_file_state_t>()) {}

status_control_file::~status_control_file() = default;

void status_control_file::check_whole_file()
{
    // The two tests are independent: a file can get both messages.
    if (has_sub_package_fields()) {
        control_error("control:%1:-: a status control file cannot include fields named for a sub-package");
    }
    if (!has_field("X-Status")) {
        control_error("control:%1:-: a status file must have a %2 field", "X-Status");
    }
}

} // namespace zodu_control
