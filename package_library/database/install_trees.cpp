// The install transaction's checks over candidate trees: an implicit target against the installed
// package, and the comparison of two trees by the versions of the packages they share.
#include <algorithm>
#include <stdexcept>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/control_values.h"

namespace {

// The installed package's "X-Selection" reads hold.
bool is_on_hold(package_database& manager, const zodu_filename::uri_filename& package)
{
    // A package without the field counts as not on hold, and its value is then not read.
    return manager.package_has_field(package, "X-Selection") &&
           zodu_control::selection_from_text(manager.package_field_value(package, "X-Selection")) ==
               zodu_control::selection_hold;
}

} // namespace

// Fills the list that accept_implicit_package() searches, so it has to run first: a name missing
// from that list is accepted as new, with no look at its state or version.
void didize_install::collect_installed_packages()
{
    f_manager->collect_package_names(f_installed_packages);
}

// True lets the implicit target stay in the tree. When it replaces an installed version, the tree
// changes too: the installed item of that name becomes an upgrade.
bool didize_install::accept_implicit_package(install_list_t& tree, std::size_t position)
{
    const std::string name = tree[position].get_name();
    if (std::find(f_installed_packages.begin(), f_installed_packages.end(), name) == f_installed_packages.end()) {
        return true;
    }
    const uri_filename installed(name);
    // Only a fully installed package goes on to the version check; leftover configuration files
    // count as a fresh installation, and every other state refuses the target.
    switch (f_manager->package_state(installed)) {
    case package_state_not_installed:
    case package_state_config_files:
        return true;
    case package_state_installed:
        break;
    default:
        return false;
    }
    const int order = zodu_util::compare_version_strings(f_manager->package_field_value(installed, "Version"),
                                                         tree[position].get_version());
    if (order == 0) {
        throw std::logic_error("an implicit target with the same version as the installed target was going to be added "
                               "to the list of packages to installed; this is an internal error and the code needs to "
                               "be fixed if it ever happens");
    }
    // With 1.2 installed, a target 1.1 gives a positive order and is refused as a downgrade; 1.3
    // passes unless the package is on hold.
    if (order > 0 || is_on_hold(*f_manager, installed)) {
        return false;
    }
    for (install_item_t& item : tree) {
        if (item.get_type() == package_type_installed && item.get_name() == name) {
            item.set_type(package_type_upgrade);
            return true;
        }
    }
    throw std::logic_error("an implicit target cannot upgrade an existing package if that package does not exist in "
                           "the f_packages vector; this is an internal error and the code needs to be fixed if it ever "
                           "happens");
}

// Positive when tree has the newer versions, negative when best has, and 0 when the shared
// packages are equal or disagree. A package found in one tree alone has no influence.
int didize_install::compare_trees(install_list_t& tree, install_list_t& best)
{
    int result = 0;
    for (install_item_t& candidate : tree) {
        f_manager->check_interrupt();
        if (!is_kept_type(candidate.get_type())) {
            continue;
        }
        for (install_item_t& kept : best) {
            if (!is_kept_type(kept.get_type()) || kept.get_name() != candidate.get_name()) {
                continue;
            }
            const int order = zodu_util::compare_version_strings(candidate.get_version(), kept.get_version());
            if (order == 0) {
                continue;
            }
            // The first difference sets the direction and later ones must equal it, which relies
            // on the comparison giving one fixed value per direction. A at 2.0 against 1.0, then B
            // at 1.0 against 1.1, ends in 0.
            if (result == 0) {
                result = order;
            } else if (order != result) {
                return 0;
            }
        }
    }
    return result;
}
