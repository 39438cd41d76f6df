// The remove transaction: its list and options, and the removal of one package per call with its
// maintainer scripts, hooks and status sequence.
#include "package_library/database/didize_remove.h"

#include <stdexcept>

#include "package_library/database/install_backup.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/control_fields.h"

namespace {

using zodu_filename::uri_filename;

// Carries a removal from the package list to the final database status. Adding a package or
// changing an option withdraws the validation, and remove() refuses a non-empty list until
// validate() has succeeded again. Each remove() call then takes one pending item through the prerm
// scripts, the file deletion with its postrm scripts, and the closing status. Files leave through
// an install_backup, which is either committed or used by roll_back(), so the order of these steps
// decides what can still be undone.
const char kScriptsAction[] = "remove-scripts";
const char kBackupAction[] = "remove-remove";
const char kRemovedDate[] = "X-Removed-Date";

} // namespace

didize_remove::didize_remove(package_database& manager) : f_manager(&manager) {}

didize_remove::~didize_remove() = default;

void didize_remove::set_option(std::int32_t option, std::int32_t value)
{
    f_options[option] = value;
    // Validation depends on the options, so an earlier answer no longer counts.
    f_validated = false;
}

void didize_remove::add_package(const std::string& name)
{
    // Composed the same way as the text each item reports through filename(), so the comparison
    // below works on like forms.
    const std::string text = uri_filename(name).to_text(false);
    // Cleared before the duplicate check: even a repeated name that adds nothing calls for a new
    // validate().
    f_validated = false;
    for (const removal_item_t& item : f_packages) {
        if (item.filename() != text) {
            continue;
        }
        if (item.type() != removal_type_explicit) {
            zodu_output::log("package %1 defined twice on your command line using two different paths.")
                .with_level(zodu_output::level_error)
                .with_module(zodu_output::module_validate_removal)
                .with_action("remove-validation")
                .with_package(text)
                .add_quoted_argument(text);
        }
        return;
    }
    f_packages.emplace_back(*f_manager, text, removal_type_explicit);
}

std::string didize_remove::package_name_at(std::int32_t index)
{
    removal_item_t& item = f_packages[static_cast<std::size_t>(index)];
    item.load();
    return item.name();
}

// The result refers to the caller's temporary message, so further arguments must be chained within
// the same statement.
zodu_output::log& didize_remove::removal_message(zodu_output::log&& message, zodu_output::level_t level,
                                                 const char* action, const std::string& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_remove_package)
        .with_action(action)
        .with_package(package);
}

// The installer may call remove() after a validation that failed too; such a list is never touched, since its
// items may already be typed for removal (a package on hold, or one another package depends on).
std::int32_t didize_remove::remove()
{
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_remove::remove()");
    }
    // An empty list passes even when unvalidated and ends in -2, not -1.
    if (!f_validated && !f_packages.empty()) {
        removal_message(zodu_output::log("the removal of %1 was not validated, nothing is removed."),
                        zodu_output::level_error, kBackupAction, f_packages.front().filename())
            .add_quoted_argument(f_packages.front().filename());
        return -1;
    }
    // Each call scans from the start and relies on the removed mark to move on. With items typed
    // explicit, remove and dependent, successive successful calls return 1, 2 and then -2.
    for (std::size_t index = 0; index < f_packages.size(); ++index) {
        removal_item_t& item = f_packages[index];
        if (item.is_removed() || (item.type() != removal_type_remove && item.type() != removal_type_dependent)) {
            continue;
        }
        zodu_output::log("removing %1")
            .with_debug_flags(2048)
            .with_module(zodu_output::module_validate_removal)
            .with_package(item.name())
            .add_quoted_argument(item.name());
        if (!remove_package(item)) {
            return -1;
        }
        // Marked only after success: an item whose removal failed stays pending, and another call
        // would pick it again.
        item.mark_removed();
        return static_cast<std::int32_t>(index);
    }
    return -2;
}

void didize_remove::set_status(removal_item_t& item, const std::string& status)
{
    f_manager->set_field(item.package(), zodu_control::field_xstatus_factory.factory_name(), status, true);
}

void didize_remove::restore_status(removal_item_t& item)
{
    // Without a status text there is nothing to write back, and the package keeps the last status
    // set.
    if (!item.status_text().empty()) {
        set_status(item, item.status_text());
    }
}

bool didize_remove::remove_package(removal_item_t& item)
{
    // A failure here needs no roll_back(): no file has been touched and run_prerm() deals with the
    // status itself.
    if (!run_prerm(item)) {
        return false;
    }
    install_backup backup(*f_manager, item.name(), kBackupAction);
    if (!remove_files(item, backup)) {
        roll_back(item, backup);
        return false;
    }
    // Hooks go only once the files are removed, so a removal that was rolled back still has them.
    f_manager->remove_hooks(item.name());
    // From here the files are gone for good: a status that cannot be written leaves the package
    // "Half-Installed" without files, which the next run's recovery forgets.
    backup.commit();
    // This is the item's own state from before the removal, not the "Half-Installed" now in the
    // database. An unpacked package ends as "Not-Installed"; an installed one ends as
    // "Config-Files", matching the configuration files that remove_listed_files() leaves on disk.
    const bool files_only_unpacked =
        item.status() == package_state_unpacked || item.status() == package_state_not_installed;
    set_status(item, files_only_unpacked ? "Not-Installed" : "Config-Files");
    f_manager->set_field(item.package(), kRemovedDate, zodu_util::format_rfc2822_time(0), true);
    // Must follow the decision above, which needs the earlier state.
    item.reload_state();
    return true;
}

// A failing global hook or prerm leaves the package as it was: its status is written back.
bool didize_remove::run_prerm(removal_item_t& item)
{
    const package_state_t state = f_manager->package_state(item.package());
    // In any other state, such as half-installed, no prerm script runs and the status stays
    // unchanged; the removal goes straight on to the files.
    if (state != package_state_installed && state != package_state_unpacked) {
        return true;
    }
    // Written before any script starts, so a run killed inside one does not leave the package
    // recorded as installed.
    set_status(item, "Half-Installed");
    // The global hook runs first and is told which package and version is concerned. If it
    // refuses, the package's own prerm has not run, so writing the status back is enough.
    if (!f_manager->run_package_script(uri_filename("core"), script_prerm, {"remove", item.name(), item.version()})) {
        removal_message(
            zodu_output::log("a prerm global validation hook failed for package %1, the removal is canceled."),
            zodu_output::level_error, kScriptsAction, item.name())
            .add_quoted_argument(item.name());
        restore_status(item);
        return false;
    }
    if (f_manager->run_package_script(item.package(), script_prerm, {"remove"})) {
        return true;
    }
    removal_message(zodu_output::log("the prerm script failed for package %1, the removal is canceled."),
                    zodu_output::level_warning, kScriptsAction, item.name())
        .add_quoted_argument(item.name());
    // The prerm may have done part of its work before failing, so the postinst is asked to undo
    // it. Only if that succeeds is the old status restored; otherwise the package stays
    // "Half-Installed".
    if (f_manager->run_package_script(item.package(), script_postinst, {"abort-remove"})) {
        restore_status(item);
    } else {
        removal_message(zodu_output::log("the postinst script failed to restore package %1 state, the package is now "
                                         "half-installed or half-configured."),
                        zodu_output::level_warning, kScriptsAction, item.name())
            .add_quoted_argument(item.name());
    }
    return false;
}

// Runs after the listed files are gone. A script reporting failure only causes a warning, but an
// exception reaches remove_files(), which then reports failure and triggers the roll-back.
void didize_remove::run_postrm(removal_item_t& item)
{
    if (!f_manager->run_package_script(item.package(), script_postrm, {"remove"})) {
        removal_message(
            zodu_output::log("the postrm script failed for package %1, the failure will be ignored though."),
            zodu_output::level_warning, "remove-delete", item.name())
            .add_quoted_argument(item.name());
    }
    // The global hook comes last, the reverse of the prerm order, and runs even when the package's
    // own postrm failed.
    if (!f_manager->run_package_script(uri_filename("core"), script_postrm, {"remove", item.name(), item.version()})) {
        removal_message(
            zodu_output::log("a postrm global hook failed for package %1, the failure will be ignored though."),
            zodu_output::level_warning, "remove-delete", item.name())
            .add_quoted_argument(item.name());
    }
}
