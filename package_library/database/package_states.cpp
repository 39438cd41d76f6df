// Package states and the field queries and setters of loaded packages.
#include "package_library/database/package_states.h"

#include <array>

#include "package_library/database/package_database.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/memory_file_in_place.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/metadata/control_fields.h"

namespace {

struct state_text {
    const char* text;
    package_state_t state;
};

// package_state_no_package and package_state_unknown have no row, so no text can match them. The
// array size has to equal the number of rows: a spare element would hold a null text, and
// comparing a std::string with that is undefined.
constexpr std::array<state_text, 13> kStateTexts{{
    {"not-installed", package_state_not_installed},
    {"config-files", package_state_config_files},
    {"installing", package_state_installing},
    {"upgrading", package_state_upgrading},
    {"half-installed", package_state_half_installed},
    {"unpacked", package_state_unpacked},
    {"half-configured", package_state_half_configured},
    {"installed", package_state_installed},
    {"removing", package_state_removing},
    {"purging", package_state_purging},
    {"listing", package_state_listing},
    {"verifying", package_state_verifying},
    {"ready", package_state_ready},
}};

} // namespace

package_state_t package_state_from_text(const std::string& status)
{
    // Just the input is folded, so the table's texts must stay in lower case. Blanks are not
    // trimmed: " installed" reads as unknown.
    const std::string lower = zodu_filename::characters::to_lower(status);
    for (const state_text& entry : kStateTexts) {
        if (lower == entry.text) {
            return entry.state;
        }
    }
    return package_state_unknown;
}

namespace {

// The status field's name comes from its factory.
std::string status_field_name()
{
    return zodu_control::field_xstatus_factory.factory_name();
}

} // namespace

// Answers from the packages already loaded and loads one on demand for a bare package name. Any
// other name that is not loaded gives package_state_no_package without a load attempt. What
// load_package() throws passes through to the caller.
package_state_t package_database::package_state(const uri_filename& name)
{
    if (packages_of(name).count(name.name_without_extension(false)) == 0) {
        if (!name.is_bare_package_name()) {
            return package_state_no_package;
        }
        load_package(name, false);
    }
    return package_state_from_text(find_package(name)->status_file().field_value(status_field_name()));
}

// A failed load ends as package_state_unknown, while package_state_no_package is still handed on
// as an answer of its own.
package_state_t package_database::package_state_or_unknown(const uri_filename& name)
{
    try {
        return package_state(name);
    } catch (...) {
        return package_state_unknown;
    }
}

// A name that does not even parse reads as unknown too, like every other failure.
package_state_t package_database::package_state_with_fallback(const char* first, const char* second)
{
    package_state_t state = package_state_unknown;
    try {
        state = package_state_or_unknown(uri_filename(first));
    } catch (...) {
    }
    // The second name is tried just for package_state_unknown. When the first gives
    // package_state_no_package, that is the result and the second is not looked at.
    if (state == package_state_unknown && second != nullptr) {
        try {
            state = package_state_or_unknown(uri_filename(second));
        } catch (...) {
        }
    }
    return state;
}

bool package_database::package_has_field(const uri_filename& name, const std::string& field)
{
    const package_pointer_t package = find_package(name);
    return package->control_file().has_field(field) || package->status_file().has_field(field);
}

// The control file wins when both files have the field. A field that neither has is asked of the
// status file, so that file decides what a missing field gives; callers that can't accept this ask
// package_has_field() first.
std::string package_database::package_field_value(const uri_filename& name, const std::string& field)
{
    const package_pointer_t package = find_package(name);
    if (package->control_file().has_field(field)) {
        return package->control_file().field_value(field);
    }
    return package->status_file().field_value(field);
}

// Uses the same order as package_field_value(), so the truth value and the text come from the same
// file.
bool package_database::package_field_is_true(const uri_filename& name, const std::string& field)
{
    const package_pointer_t package = find_package(name);
    if (package->control_file().has_field(field)) {
        return package->control_file().field_value_is_true(field);
    }
    return package->status_file().field_value_is_true(field);
}

// Conditions see the control file's fields alone; what set_field() stores in the status file plays
// no part.
bool package_database::package_matches_condition(const uri_filename& name, const std::string& condition)
{
    return find_package(name)->control_file().satisfies_expression(condition);
}

// Writes to the status file even when the control file has the field too, in which case
// package_field_value() goes on returning the control file's value.
void package_database::set_field(const uri_filename& name, const std::string& field, const std::string& value,
                                 bool save)
{
    const package_pointer_t package = find_package(name);
    package->status_file().store_field_text(field, value);
    // Without save the change stays in memory. save_status() writes the whole status file, so
    // after several calls with save off, one last call with it on stores them together.
    if (save) {
        save_status(*package);
    }
}

void package_database::set_field_number(const uri_filename& name, const std::string& field, std::uint32_t value,
                                        bool save)
{
    const package_pointer_t package = find_package(name);
    package->status_file().store_field_number(field, value);
    if (save) {
        save_status(*package);
    }
}

// The text goes to a new file that is then moved over "zodu-status": a reader, and the recovery after a
// run killed meanwhile, never sees half of it.
void package_database::save_status(didize::didize_package& package)
{
    // The fields are first written to memory, so a failure while producing them leaves the file on
    // disk untouched.
    memfile::memory_file data;
    package.status_file().write_fields(data, 0, {});
    const uri_filename folder = package.package_folder();
    // The folder has to exist before the new file can be placed in it.
    folder.mkdir_p(0755);
    const std::int64_t size = data.content_size();
    // With no fields there are no bytes to map, so null goes with a size of 0.
    memfile::write_replacing(size > 0 ? data.buffer().mapped_data() : nullptr, size, folder.joined_with("zodu-status"));
}
