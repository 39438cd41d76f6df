// The backups an install transaction holds for the packages it unpacked until they are configured, and
// what becomes of them when a configuration fails or is given up.
#include <exception>
#include <utility>

#include "package_library/database/didize_install.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_output.h"

namespace {

using zodu_filename::uri_filename;

// The base of a delta package (its "X-Delta-BaseVersion" set, its base installed); empty for any other.
std::string installed_delta_base(package_database& manager, const std::string& name)
{
    // A failed lookup counts as no delta base, so holding a backup does not fail because of it.
    try {
        const uri_filename entry(name);
        if (!manager.package_has_field(entry, "X-Delta-BaseVersion")) {
            return std::string();
        }
        const std::string base = installed_files::delta_base(manager, entry, name);
        return !base.empty() && manager.package_state_or_unknown(uri_filename(base)) == package_state_installed
                   ? base
                   : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

// Backups neither committed nor given up by now stay behind for recovery; nothing is rolled back
// here.
didize_install::~didize_install()
{
    for (auto& [index, held] : f_held_backups) {
        held.backup->leave_for_recovery();
    }
}

std::int32_t didize_install::index_of(const install_item_t& item) const
{
    // The index comes from the item's address, not its name: the third element of f_packages gives
    // 2, and a copy of it held elsewhere gives -1.
    const install_item_t* first = f_packages.data();
    return &item >= first && &item < first + f_packages.size() ? static_cast<std::int32_t>(&item - first) : -1;
}

// Takes over the backup until commit_held_backup() or give_up_configuration() removes it. The
// related items are stored as indexes, with -1 for none, and item itself must be an element of
// f_packages because its index is the key.
void didize_install::hold_backup(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                                 std::unique_ptr<install_backup> backup)
{
    held_backup held;
    held.backup = std::move(backup);
    held.replaced = replaced != nullptr ? index_of(*replaced) : -1;
    held.config_files = config_files != nullptr ? index_of(*config_files) : -1;
    // The replaced package's status is recorded now for a later roll_back_upgrade(). An installed
    // state or an empty text becomes "Installed"; otherwise the text is kept as it is.
    held.replaced_status = f_replaced_status == package_state_installed || f_replaced_status_text.empty()
                               ? "Installed"
                               : f_replaced_status_text;
    // The delta base matters only when the item neither replaces a package nor takes over
    // configuration files, since give_up_configuration() tests those cases as well.
    if (replaced == nullptr && config_files == nullptr) {
        held.delta_base = installed_delta_base(*f_manager, item.get_name());
    }
    f_held_backups[index_of(item)] = std::move(held);
}

install_backup* didize_install::held_backup_of(const install_item_t& item)
{
    // The map keeps ownership, so the pointer is good only until the entry is committed, given up
    // or replaced.
    const auto found = f_held_backups.find(index_of(item));
    return found == f_held_backups.end() ? nullptr : found->second.backup.get();
}

// The copies go; the installation stays as the configuration left it.
void didize_install::commit_held_backup(const install_item_t& item)
{
    const auto found = f_held_backups.find(index_of(item));
    if (found != f_held_backups.end()) {
        found->second.backup->commit();
        f_held_backups.erase(found);
    }
}

bool didize_install::back_up_for_configuration(std::int32_t index, const uri_filename& file, bool move)
{
    // False also means that no backup is held for this index, in which case the file is left
    // untouched.
    const auto found = f_held_backups.find(index);
    if (found == f_held_backups.end()) {
        return false;
    }
    return move ? found->second.backup->move_out(file) : found->second.backup->backup(file);
}

// Returns true once a rollback was attempted, even one that failed and was logged. False means
// that no backup was held or that it was left for recovery.
bool didize_install::give_up_configuration(std::int32_t index)
{
    const auto found = f_held_backups.find(index);
    if (found == f_held_backups.end()) {
        return false;
    }
    // The entry leaves the map before the rollback starts, so lookups during it find no held
    // backup and the destructor does not handle it a second time.
    held_backup held = std::move(found->second);
    f_held_backups.erase(found);
    install_item_t& item = f_packages.at(static_cast<std::size_t>(index));
    if (held.replaced < 0 && held.config_files < 0 && held.delta_base.empty()) {
        // A fresh installation goes as after a killed run: the next clean-up puts its backup back.
        held.backup->leave_for_recovery();
        return false;
    }
    // The exit code is set aside here and put back after the rollback, so that the caller still
    // sees the failed configuration's code whatever the rollback does to it.
    const std::uint32_t exit_code = f_manager->take_script_exit_code();
    try {
        // A replaced package takes precedence over configuration files. With replaced at -1,
        // abort_install() gets the configuration files' item, or null when only a delta base led
        // here.
        if (held.replaced >= 0) {
            roll_back_upgrade(item, f_packages.at(static_cast<std::size_t>(held.replaced)), held.replaced_status,
                              *held.backup);
        } else {
            abort_install(
                item, held.config_files >= 0 ? &f_packages.at(static_cast<std::size_t>(held.config_files)) : nullptr,
                *held.backup);
            if (!held.delta_base.empty()) {
                // The base's control file came back with the backup.
                f_manager->load_package(uri_filename(held.delta_base), true);
            }
        }
    } catch (const std::exception& error) {
        // When a rollback step throws, the backup is restored directly, and the error is logged
        // instead of passed on, so the exit code below is still put back.
        held.backup->restore();
        zodu_output::log("the installation of package %1 could not be rolled back completely: %2")
            .with_level(zodu_output::level_error)
            .with_module(zodu_output::module_configure_package)
            .with_action("install-configure")
            .with_package(item.get_name())
            .add_quoted_argument(item.get_name())
            .add_argument(error.what());
    }
    f_manager->keep_script_exit_code(exit_code);
    return true;
}
