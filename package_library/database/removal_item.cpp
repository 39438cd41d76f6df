// One package of a remove transaction: loading its fields from the package database.
#include "package_library/database/removal_item.h"

#include <utility>

#include "package_library/database/package_database.h"
#include "package_library/metadata/control_fields.h"

removal_item_t::removal_item_t(package_database& manager, std::string filename, removal_type_t type)
    : f_manager(&manager), f_filename(std::move(filename)), f_type(type)
{
}

std::string removal_item_t::optional_field(const std::string& field)
{
    return f_manager->package_has_field(package(), field) ? f_manager->package_field_value(package(), field)
                                                          : std::string();
}

// Each value is read into a local first and the members are set after the last call that reads the
// database. If a read throws, the item keeps its earlier fields and a later load() starts over.
void removal_item_t::load()
{
    if (f_loaded) {
        return;
    }
    const zodu_filename::uri_filename name = package();
    f_manager->load_package(name, false);
    // "Package" is read without the check in optional_field(), so a package lacking it gets
    // whatever package_field_value() does for a missing field.
    std::string package_name = f_manager->package_field_value(name, zodu_control::field_package_factory.factory_name());
    std::string architecture = optional_field(zodu_control::field_architecture_factory.factory_name());
    std::string version = optional_field(zodu_control::field_version_factory.factory_name());
    std::string status_text = optional_field(zodu_control::field_xstatus_factory.factory_name());
    const package_state_t status = f_manager->package_state(name);
    f_name = std::move(package_name);
    f_architecture = std::move(architecture);
    f_version = std::move(version);
    f_status_text = std::move(status_text);
    f_status = status;
    f_loaded = true;
}

// Refreshes just f_status: status_text() goes on giving the text that load() read, and is_loaded()
// does not change.
void removal_item_t::reload_state()
{
    f_status = f_manager->package_state(package());
}
