// The available packages: downloaded index archives loaded into items and checked against the installation.
#include "package_library/database/repository_index.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>

#include "package_library/database/package_database.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/architecture.h"
#include "package_library/metadata/control_file.h"
#include "package_library/metadata/control_values.h"

using zodu_filename::uri_filename;

namespace {

const std::string cause_uninitialized = "package is not yet fully initialized";
const std::string cause_architecture = "package has an incompatible architecture";
const std::string cause_downgrade = "package has an older version, we do not allow downgrading in auto-upgrade mode";

// Whether an item of architecture arch may be installed on target. An index asks this for each of its
// items with a handful of architectures: the last answer is kept, as parsing both triplets costs more.
bool architecture_accepted(const std::string& arch, const std::string& target)
{
    if (arch == "all") {
        return true;
    }
    thread_local std::string last_arch;
    thread_local std::string last_target;
    thread_local bool last_answer = false;
    if (arch != last_arch || target != last_target) {
        last_answer = zodu_architecture::arch_pattern_matches(arch, target, false);
        last_arch = arch;
        last_target = target;
    }
    return last_answer;
}

} // namespace

index_item_t::index_item_t(package_database* database, std::shared_ptr<const index_member_t> member,
                           std::shared_ptr<const zodu_field::compact_fields> fields)
    : f_database(database), f_member(std::move(member)), f_fields(std::move(fields)), f_cause(&cause_uninitialized)
{
}

bool index_item_t::has_field(const std::string& name) const { return f_fields->has_field(name); }

std::string index_item_t::field_value(const std::string& name) const { return f_fields->field_value(name); }

memfile::memory_file::file_info index_item_t::file_info() const
{
    memfile::memory_file::file_info info;
    info.set_entry_name(f_member->entry_name);
    info.set_file_type(f_member->file_type);
    info.set_permissions(f_member->permissions);
    info.set_data_size(f_member->data_size);
    info.set_modified_time(f_member->modified_time);
    info.set_location(location());
    return info;
}

void index_item_t::check_installed_package(bool known)
{
    check_installed_package(known, f_database->package_field_value(uri_filename("core"), "Architecture"));
}

void index_item_t::check_installed_package(bool known, const std::string& target)
{
    f_state = state_not_installed;
    if (!architecture_accepted(architecture(), target)) {
        f_state = state_invalid;
        f_cause = &cause_architecture;
        return;
    }
    if (!known) {
        return;
    }
    try {
        compare_with_installed();
    } catch (const std::exception& e) {
        zodu_output::log("check_installed_package failed: %1.")
            .with_module(zodu_output::module_repository)
            .with_action("repository-index")
            .add_quoted_argument(e.what());
    }
}

void index_item_t::compare_with_installed()
{
    const uri_filename name(package_name());
    f_database->load_package(name, false);
    if (f_database->package_state(name) != package_state_installed) {
        return;
    }
    const int order = zodu_util::compare_version_strings(f_database->package_field_value(name, "Version"), version());
    if (order == 0) {
        f_state = state_same;
    } else if (order < 0) {
        f_state = state_newer;
        if (f_database->package_has_field(name, "X-Selection")
            && zodu_control::selection_from_text(f_database->package_field_value(name, "X-Selection"))
                == zodu_control::selection_hold) {
            f_state = state_newer_held;
        }
    } else {
        f_state = state_invalid;
        f_cause = &cause_downgrade;
    }
}

repository_index::repository_index(package_database* database) : f_database(database) {}

repository_index::~repository_index() = default;

bool repository_index::is_known_package(const std::string& name) const
{
    return std::binary_search(f_known_names.begin(), f_known_names.end(), name);
}

repository_index::item_list_t& repository_index::available_packages()
{
    if (!f_items.empty()) {
        return f_items;
    }
    if (read_update_index() == nullptr || f_records.empty()) {
        return f_items;
    }
    f_database->load_package(uri_filename("core"), false);
    f_database->collect_package_names(f_known_names);
    for (std::size_t i = 0; i < f_records.size(); ++i) {
        if (f_records[i].last_success() == 0) {
            continue;
        }
        const uri_filename file = f_database->database_directory().joined_with(
            "core/indexes/update-" + std::to_string(f_records[i].index()) + ".index.gz");
        memfile::memory_file index;
        index.read_file(file);
        if (index.is_compressed()) {
            memfile::memory_file archive;
            index.decompress_into(archive);
            load_index_entries(i, archive);
        } else {
            load_index_entries(i, index);
        }
    }
    return f_items;
}

namespace {

std::string package_file_name(const std::string& member)
{
    const std::size_t dot = member.rfind('.');
    if (dot != std::string::npos && member.compare(dot, std::string::npos, ".ctrl") == 0) {
        return member.substr(0, dot) + ".deb";
    }
    return member;
}

// A control file that tells whether its reads made variables: they stay from one read to the next.
class member_control_file : public zodu_control::binary_control_file {
public:
    using binary_control_file::binary_control_file;

    field_pointer_t make_variable_for(const std::string& name, const std::string& value) override
    {
        f_made_variables = true;
        return binary_control_file::make_variable_for(name, value);
    }
    bool made_variables() const { return f_made_variables; }

private:
    bool f_made_variables = false;
};

} // namespace

// Made when asked: the items of a Debian-sized index would hold some 60,000 parsed locations.
uri_filename index_item_t::location() const
{
    return f_member->repository->joined_with(package_file_name(f_member->entry_name));
}

void repository_index::load_index_entries(std::size_t record_position, memfile::memory_file& archive)
{
    const auto repository =
        std::make_shared<const uri_filename>(repository_location(f_records.at(record_position).uri()));
    f_database->load_package(uri_filename("core"), false);
    if (is_empty_tar_archive(archive)) {
        return; // a repository that offers nothing
    }
    auto state = std::make_shared<zodu_control::control_file::control_file_state_t>();
    item_list_t loaded;
    archive.rewind_entries(uri_filename(), false);
    memfile::memory_file::file_info info;
    memfile::memory_file data;
    // One control file reads the members one after the other, as a package list's paragraphs are
    // read: names and field objects are reused. What a read leaves behind beyond its fields (a
    // sub-package name seen, variables) would change the next read, so such a file is not reused.
    std::unique_ptr<member_control_file> control;
    // The core package's Architecture, read at the first item.
    std::optional<std::string> target;
    while (archive.read_next_entry(info, &data)) {
        if (!memfile::file_type_has_data(info.file_type())) {
            continue;
        }
        const std::string name = info.entry_name();
        // A member name that climbs out would make the package's location point outside its repository.
        if (!zodu_util::is_plain_relative_path(name)) {
            zodu_output::log("skip index member %1: its name does not stay inside the repository.")
                .with_level(zodu_output::level_warning)
                .with_module(zodu_output::module_repository)
                .with_action("repository-index")
                .add_quoted_argument(name);
            continue;
        }
        if (!control || control->has_sub_package_fields() || control->made_variables()) {
            control = std::make_unique<member_control_file>(state);
        } else {
            control->clear_fields();
            control->set_package_name(std::string());
        }
        control->set_input_file(&data);
        control->read();
        auto member = std::make_shared<index_member_t>();
        member->repository = repository;
        member->entry_name = name;
        member->data_size = info.data_size();
        member->modified_time = info.modified_time();
        member->file_type = info.file_type();
        member->permissions = info.permissions();
        index_item_t item(f_database, std::move(member),
                          std::make_shared<const zodu_field::compact_fields>(control->fields()));
        if (!target) {
            target = f_database->package_field_value(uri_filename("core"), "Architecture");
        }
        item.check_installed_package(is_known_package(item.package_name()), *target);
        loaded.push_back(std::move(item));
    }
    if (f_items.empty()) {
        f_items = std::move(loaded);
    } else {
        f_items.insert(f_items.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    }
}
