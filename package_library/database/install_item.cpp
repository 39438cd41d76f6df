// The items of an install transaction's list: lazy loading, field lookups, and the same-package search.
#include "package_library/database/install_item.h"

#include <array>

#include "package_library/database/didize_package.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_util.h"

namespace {

constexpr std::array<const char*, 14> kTypeLabels{{
    "EXPLICIT", "IMPLICIT", "AVAILABLE", "NOT INSTALLED", "INSTALLED", "UNPACKED", "CONFIGURE", "UPGRADE",
    "UPGRADE IMPLICIT", "DOWNGRADE", "INVALID", "SAME", "OLDER", "DIRECTORY",
}};

} // namespace

const char* package_type_label(package_type_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= kTypeLabels.size()) {
        return "UNKNOWN";
    }
    return kTypeLabels[static_cast<std::size_t>(type)];
}

bool is_kept_type(package_type_t type)
{
    switch (type) {
    case package_type_explicit:
    case package_type_implicit:
    case package_type_configure:
    case package_type_upgrade:
    case package_type_upgrade_implicit:
    case package_type_downgrade:
        return true;
    default:
        return false;
    }
}

install_item_t::install_item_t(package_database* manager, const uri_filename& filename, package_type_t type,
                               memory_file_pointer_t control_data)
    : f_manager(manager), f_filename(filename), f_type(type), f_control_data(std::move(control_data))
{
}

void install_item_t::load(bool use_control_data)
{
    if (use_control_data && f_control_data) {
        if (f_loaded == 0) {
            load_from_control_data();
        }
        return;
    }
    if (f_loaded != 2) {
        load_from_database();
    }
    // The state read at load time only ever raises the flag: lowering it here would undo what the
    // unpacking set as soon as any accessor ran, and a later configure would find the item "not yet
    // unpacked". The state of a package file is that of the installed entry of its name: it says
    // nothing about this file's contents, which an upgrade must still unpack.
    if (f_status == package_state_unpacked && f_filename.is_bare_package_name()) {
        f_unpacked = true;
    }
}

void install_item_t::load_from_control_data()
{
    auto state = std::make_shared<zodu_control::control_file::control_file_state_t>();
    auto control = std::make_shared<zodu_control::binary_control_file>(state);
    didize::read_fields(*control, *f_control_data);
    f_name = control->field_value("Package");
    f_architecture = control->field_value("Architecture");
    f_version = control->field_value("Version");
    f_control_file = std::move(control);
    f_status = package_state_unknown;
    f_loaded = 1;
}

void install_item_t::load_from_database()
{
    f_manager->load_package(f_filename, false);
    if (f_loaded != 1) {
        f_name = f_manager->package_field_value(f_filename, "Package");
        f_architecture = f_manager->package_field_value(f_filename, "Architecture");
        f_version = f_manager->package_field_value(f_filename, "Version");
    }
    const std::string filename_text = f_filename.to_text(false);
    f_status = f_manager->package_state_with_fallback(f_name.c_str(), filename_text.c_str());
    f_loaded = 2;
}

const std::string& install_item_t::get_name()
{
    load(true);
    return f_name;
}

const std::string& install_item_t::get_architecture()
{
    load(true);
    return f_architecture;
}

const std::string& install_item_t::get_version()
{
    load(true);
    return f_version;
}

std::string install_item_t::get_field(const std::string& field_name)
{
    load(true);
    if (f_loaded == 2) {
        return f_manager->package_field_value(f_filename, field_name);
    }
    if (f_control_file) {
        return f_control_file->field_value(field_name);
    }
    throw zodu_field::zodu_field_exception_undefined("field \"" + field_name + "\" is undefined");
}

bool install_item_t::has_field(const std::string& field_name)
{
    load(true);
    if (f_loaded == 2) {
        return f_manager->package_has_field(f_filename, field_name);
    }
    return f_control_file && f_control_file->has_field(field_name);
}

install_list_t::iterator find_same_package(install_list_t::iterator first, install_list_t::iterator last,
                                           install_item_t& item)
{
    const std::string name = item.get_name();
    const std::string version = item.get_version();
    for (; first != last; ++first) {
        if (is_kept_type(first->get_type()) && first->get_name() == name &&
            zodu_util::compare_version_strings(first->get_version(), version) == 0) {
            return first;
        }
    }
    return last;
}
