// The items of an install transaction's list: lazy loading, field lookups, and the same-package search.
#include "package_library/database/install_item.h"

#include <array>
#include <optional>

#include "package_library/database/didize_package.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/compact_fields.h"
#include "package_library/metadata/paragraph_reader.h"

namespace {

constexpr std::array<const char*, 14> kTypeLabels{{
    "EXPLICIT",
    "IMPLICIT",
    "AVAILABLE",
    "NOT INSTALLED",
    "INSTALLED",
    "UNPACKED",
    "CONFIGURE",
    "UPGRADE",
    "UPGRADE IMPLICIT",
    "DOWNGRADE",
    "INVALID",
    "SAME",
    "OLDER",
    "DIRECTORY",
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

// The control text of an item and what is made of it, shared by the item's copies: a memory file given,
// or a repository's text kept with its fields, from which the memory file, the control file and the
// package file are made when first asked for. Items are used by one thread at a time.
struct install_item_t::control_source_t {
    struct made_t {
        // The text given, or made from fields when asked for.
        memory_file_pointer_t f_control_data;
        // The file read by the first load of a given text, or made from data when asked for.
        control_file_pointer_t f_control_file;
        // The package file of a repository's text, once made.
        location_pointer_t filename;
    };

    // Allocated at the first of them: most candidates never need one.
    made_t& made()
    {
        if (!made_parts) {
            made_parts = std::make_unique<made_t>();
        }
        return *made_parts;
    }

    // A repository's text with its fields, the name of its package file as their note, and the
    // repository that name is joined with.
    std::optional<zodu_field::compact_fields> fields;
    location_pointer_t repository;
    std::unique_ptr<made_t> made_parts;
};

install_item_t::install_item_t(package_database* manager, const uri_filename& filename, package_type_t type,
                               memory_file_pointer_t control_data)
    : f_manager(manager), f_filename(std::make_shared<const uri_filename>(filename)), f_type(type)
{
    if (control_data) {
        f_control = std::make_shared<control_source_t>();
        f_control->made().f_control_data = std::move(control_data);
    }
}

install_item_t::install_item_t(package_database* manager, package_type_t type,
                               std::shared_ptr<control_source_t> control)
    : f_manager(manager), f_control(std::move(control)), f_type(type)
{
}

// The package file is joined once before the read, so that a name the join refuses fails the reading
// as it always did; it is made again for the few items that are asked for it.
install_item_t install_item_t::from_control_text(package_database* manager, location_pointer_t repository,
                                                 const std::string& package_file, memfile::memory_file& data,
                                                 zodu_control::paragraph_reader& reader)
{
    repository->joined_with(package_file);
    zodu_control::binary_control_file& control = reader.read(data);
    const std::uint8_t* bytes = data.buffer().mapped_data();
    return from_read_text(manager, std::move(repository), package_file, control, bytes,
                          bytes == nullptr ? 0 : data.buffer().size());
}

install_item_t install_item_t::from_control_text(package_database* manager, location_pointer_t repository,
                                                 const std::string& package_file, const std::uint8_t* content,
                                                 std::int64_t size, zodu_control::paragraph_reader& reader)
{
    repository->joined_with(package_file);
    zodu_control::binary_control_file& control = reader.read(content, size);
    return from_read_text(manager, std::move(repository), package_file, control, content,
                          content == nullptr ? 0 : size);
}

install_item_t install_item_t::from_read_text(package_database* manager, location_pointer_t repository,
                                              const std::string& package_file,
                                              zodu_control::binary_control_file& control, const std::uint8_t* bytes,
                                              std::int64_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    auto source = std::make_shared<control_source_t>();
    source->fields.emplace(text, control.fields(), package_file);
    source->repository = std::move(repository);
    install_item_t item(manager, package_type_available, std::move(source));
    item.f_name = control.field_value("Package");
    item.f_architecture = control.field_value("Architecture");
    item.f_version = control.field_value("Version");
    item.f_status = package_state_unknown;
    item.f_loaded = 1;
    item.f_control_read = true;
    return item;
}

const install_item_t::uri_filename& install_item_t::get_filename() const
{
    if (!f_filename && !f_control) {
        static const uri_filename none; // a moved-from item's
        return none;
    }
    if (!f_filename) {
        control_source_t::made_t& made = f_control->made();
        if (!made.filename) {
            made.filename = std::make_shared<const uri_filename>(
                f_control->repository->joined_with(std::string(f_control->fields->note())));
        }
        f_filename = made.filename;
    }
    return *f_filename;
}

const install_item_t::memory_file_pointer_t& install_item_t::get_control_data() const
{
    static const memory_file_pointer_t none;
    if (!f_control) {
        return none;
    }
    control_source_t::made_t& made = f_control->made();
    if (!made.f_control_data) {
        const std::string_view text = f_control->fields->source_text();
        auto data = std::make_shared<memfile::memory_file>();
        data->assign_content(reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<std::int64_t>(text.size()));
        made.f_control_data = std::move(data);
    }
    return made.f_control_data;
}

const install_item_t::control_file_pointer_t& install_item_t::get_control_file() const
{
    static const control_file_pointer_t none;
    if (!f_control_read) {
        return none;
    }
    control_source_t::made_t& made = f_control->made();
    if (!made.f_control_file) {
        auto control = std::make_shared<zodu_control::binary_control_file>(
            std::make_shared<zodu_control::control_file::control_file_state_t>());
        const zodu_output::quiet_scope quiet;
        didize::read_fields(*control, *get_control_data());
        made.f_control_file = std::move(control);
    }
    return made.f_control_file;
}

void install_item_t::load(bool use_control_data)
{
    if (use_control_data && f_control) {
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
    if (f_status == package_state_unpacked && get_filename().is_bare_package_name()) {
        f_unpacked = true;
    }
}

// Each copy that loads reads the text and reports what it finds, as a control file of its own would.
void install_item_t::load_from_control_data()
{
    auto state = std::make_shared<zodu_control::control_file::control_file_state_t>();
    auto control = std::make_shared<zodu_control::binary_control_file>(state);
    didize::read_fields(*control, *get_control_data());
    f_name = control->field_value("Package");
    f_architecture = control->field_value("Architecture");
    f_version = control->field_value("Version");
    if (!f_control->fields && !f_control->made().f_control_file) {
        f_control->made().f_control_file = std::move(control);
    }
    f_status = package_state_unknown;
    f_loaded = 1;
    f_control_read = true;
}

void install_item_t::load_from_database()
{
    f_manager->load_package(get_filename(), false);
    if (f_loaded != 1) {
        f_name = f_manager->package_field_value(get_filename(), "Package");
        f_architecture = f_manager->package_field_value(get_filename(), "Architecture");
        f_version = f_manager->package_field_value(get_filename(), "Version");
    }
    const std::string filename_text = get_filename().to_text(false);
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
        return f_manager->package_field_value(get_filename(), field_name);
    }
    if (f_control_read && f_control->fields) {
        return f_control->fields->field_value(field_name);
    }
    if (f_control_read) {
        return f_control->made().f_control_file->field_value(field_name);
    }
    throw zodu_field::zodu_field_exception_undefined("field \"" + field_name + "\" is undefined");
}

bool install_item_t::has_field(const std::string& field_name)
{
    load(true);
    if (f_loaded == 2) {
        return f_manager->package_has_field(get_filename(), field_name);
    }
    if (f_control_read && f_control->fields) {
        return f_control->fields->has_field(field_name);
    }
    return f_control_read && f_control->made().f_control_file->has_field(field_name);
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
