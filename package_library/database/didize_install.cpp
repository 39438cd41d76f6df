// The install transaction's set-up: options, adding packages, lookups over the list, summary and status.
#include "package_library/database/didize_install.h"

#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_output.h"

didize_install::didize_install(package_database* manager) : f_manager(manager) {}

void didize_install::set_option(std::int32_t option, std::int32_t value)
{
    f_options[option] = value;
}

std::int32_t didize_install::get_option(std::int32_t option, std::int32_t default_value) const
{
    // find() rather than operator[], which would insert a missing option; an option stored as 0
    // therefore answers 0, not default_value.
    const auto found = f_options.find(option);
    return found == f_options.end() ? default_value : found->second;
}

void didize_install::add_package(const std::string& name)
{
    const uri_filename filename(name);
    const auto found = find_package_by_path(filename);
    if (found == f_packages.end()) {
        // Appending may move the list's items, so an iterator or reference taken before this call
        // must not be used after it.
        f_packages.emplace_back(f_manager, filename, package_type_explicit);
        return;
    }
    if (found->get_type() == package_type_explicit) {
        return;
    }
    zodu_output::log("package %1 defined twice on your command line using two different paths.")
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_validate_installation)
        .with_package(filename)
        .with_action("install-validation")
        .add_quoted_argument(filename);
}

install_list_t::iterator didize_install::find_package_by_path(const uri_filename& filename)
{
    // Composed once, ahead of the loop; each item's text is made with the same flag, as the two
    // must match character for character.
    const std::string text = filename.to_text(false);
    for (auto item = f_packages.begin(); item != f_packages.end(); ++item) {
        if (item->get_filename().to_text(false) == text) {
            return item;
        }
    }
    return f_packages.end();
}

install_list_t::iterator didize_install::find_by_name(const std::string& name)
{
    for (auto item = f_packages.begin(); item != f_packages.end(); ++item) {
        // A directory item is no package: loading it would fail.
        if (item->get_type() != package_type_directory && item->get_name() == name) {
            return item;
        }
    }
    return f_packages.end();
}

std::vector<install_summary_t> didize_install::install_summary()
{
    std::vector<install_summary_t> summary;
    for (install_item_t& item : f_packages) {
        // The kind is tested first, so items of other kinds, directories among them, are passed
        // over before get_name() would load them.
        const package_type_t type = item.get_type();
        if (type != package_type_explicit && type != package_type_implicit) {
            continue;
        }
        install_summary_t row;
        row.f_package_name = item.get_name();
        row.f_version = item.get_version();
        row.f_package_type = type == package_type_explicit ? 1 : 2;
        // Compared with -1, not tested for non-zero: a value of 0 counts as an upgrade too, and -1
        // alone means none.
        row.f_upgrade = item.get_upgrade() != -1;
        summary.push_back(std::move(row));
    }
    return summary;
}

// A negative index fails the same way: -1 cast to std::size_t becomes the largest value, which
// at() rejects.
std::string didize_install::package_name_at(std::int32_t index)
{
    // at(): an index outside the list throws std::out_of_range instead of reading past the vector.
    return f_packages.at(static_cast<std::size_t>(index)).get_name();
}

// The first entry available wins: with both config_files and replaced given, this call leaves the
// replaced entry's status alone. The name of new_item is asked for only when both are null.
void didize_install::set_package_status(install_item_t& new_item, install_item_t* replaced,
                                        install_item_t* config_files, const std::string& text)
{
    uri_filename entry;
    if (config_files != nullptr) {
        entry = config_files->get_filename();
    } else if (replaced != nullptr) {
        entry = replaced->get_filename();
    } else {
        entry = uri_filename(new_item.get_name());
    }
    f_manager->set_field(entry, "X-Status", text, true);
}
