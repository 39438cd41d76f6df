// The steps around unpacking one package: the maintainer scripts and hooks before and after, the
// removal of the replaced version's files, and the two ways back (abort-install, abort-upgrade).
#include <stdexcept>

#include "package_library/database/didize_install.h"
#include "package_library/database/install_target.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_output.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

const uri_filename kCore("core");

// A message of the unpacking steps: module unpack-package, action "install-unpack"; no package when
// package is empty.
zodu_output::log& step_message(zodu_output::log&& message, zodu_output::level_t level, const std::string& package)
{
    message.with_level(level).with_module(zodu_output::module_unpack_package).with_action("install-unpack");
    if (!package.empty()) {
        message.with_package(package);
    }
    return message;
}

void step_error(const char* text, const std::string& argument, const std::string& package)
{
    step_message(zodu_output::log(text), zodu_output::level_error, package).add_quoted_argument(argument);
}

// The arguments with the old version appended when there is one.
std::vector<std::string> with_old_version(std::vector<std::string> arguments, const std::string& old_version)
{
    if (!old_version.empty()) {
        arguments.push_back(old_version);
    }
    return arguments;
}

// Removes the folders last first; one that is not empty or cannot be removed stays, silently.
void remove_emptied_folders(const std::vector<uri_filename>& folders)
{
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        try {
            uri_filename entry;
            if (!zodu_filename::os_dir(*folder).read_next_name(entry)) {
                uri_filename(*folder).os_unlink_rf(false);
            }
        } catch (...) {
        }
    }
}

// The restored database entry read again, in place of the rewritten one held in memory; one that cannot
// be read stays as memory holds it (the roll-back goes on with it).
void reload_entry(package_database& manager, const std::string& name)
{
    try {
        manager.load_package(uri_filename(name), true);
    } catch (const std::exception&) {
    }
}

// A file of the old version that another installed package lists stays for that package.
void keep_shared_file(const std::string& package, const uri_filename& file)
{
    zodu_output::log("file %1 is also installed by another package, it is kept.")
        .with_level(zodu_output::level_warning)
        .with_module(zodu_output::module_unpack_package)
        .with_package(package)
        .add_quoted_argument(file);
}

} // namespace

bool didize_install::run_prerm_upgrade(install_item_t& item, install_item_t& replaced)
{
    try {
        f_replaced_status_text = f_manager->package_field_value(replaced.get_filename(), "X-Status");
    } catch (const std::runtime_error&) {
        f_replaced_status_text.clear();
    }
    f_manager->set_field(replaced.get_filename(), "X-Status", "Half-Installed", true);
    if (f_replaced_status != package_state_installed) {
        return true;
    }
    if (!f_manager->run_package_script(kCore, script_prerm, {"upgrade", item.get_name(), item.get_version()})) {
        restore_replaced_status(replaced);
        step_error("a prerm global validation hook failed for package %1, the installation is canceled.",
                   item.get_name(), "");
        return false;
    }
    if (f_manager->run_package_script(replaced.get_filename(), script_prerm, {"upgrade", item.get_version()}) ||
        f_manager->run_package_script(item.get_filename(), script_prerm, {"failed-upgrade", replaced.get_version()})) {
        return true;
    }
    f_manager->set_field(replaced.get_filename(), "X-Status", "Half-Configured", true);
    if (f_manager->run_package_script(replaced.get_filename(), script_postinst,
                                      {"abort-upgrade", item.get_version()})) {
        f_manager->set_field(replaced.get_filename(), "X-Status", "Installed", true);
        step_error("the upgrade scripts failed to prepare the upgrade, however it could restore the package state so "
                   "%1 is marked as Installed.",
                   replaced.get_name(), item.get_name());
    } else {
        step_error("the upgrade scripts failed to prepare the upgrade, package %1 is now Half-Configured.",
                   replaced.get_name(), item.get_name());
    }
    return false;
}

// A refusing global hook changes nothing: the replaced entry gets the status it had before the upgrade
// began, so that an intact installed package is not taken for a broken one later.
void didize_install::restore_replaced_status(install_item_t& replaced)
{
    if (!f_replaced_status_text.empty()) {
        f_manager->set_field(replaced.get_filename(), "X-Status", f_replaced_status_text, true);
    }
}

// The database entry of a fresh installation; an entry that could not be completed (a full disk, say) is
// taken away again when it did not exist before, so that no half-made entry blocks every later validation.
void didize_install::create_fresh_entry(install_item_t& item)
{
    uri_filename folder = f_manager->database_directory().joined_with(item.get_name());
    zodu_filename::status_record status;
    const bool existed = folder.os_file_attributes(status) == 0;
    try {
        item.create_database_entry(false, true);
    } catch (const std::exception&) {
        if (!existed) {
            try {
                folder.os_unlink_rf(false);
            } catch (...) {
            }
        }
        throw;
    }
}

bool didize_install::run_preinst(install_item_t& item, install_item_t* replaced, install_item_t*& config_files)
{
    config_files = nullptr;
    const std::string& name = item.get_name();
    if (replaced != nullptr) {
        const std::string& old_version = replaced->get_version();
        if (!f_manager->run_package_script(kCore, script_preinst, {"upgrade", name, item.get_version(), old_version})) {
            restore_replaced_status(*replaced);
            step_error("a preinst global validation hook failed for package %1, the installation is canceled.", name,
                       "");
            return false;
        }
        if (f_manager->run_package_script(item.get_filename(), script_preinst, {"upgrade", old_version})) {
            return true;
        }
        if (f_manager->run_package_script(item.get_filename(), script_postrm, {"abort-upgrade", old_version})) {
            f_manager->set_field(replaced->get_filename(), "X-Status", "Unpacked", true);
            if (f_manager->run_package_script(replaced->get_filename(), script_postinst,
                                              {"abort-upgrade", item.get_version()})) {
                f_manager->set_field(replaced->get_filename(), "X-Status",
                                     f_replaced_status == package_state_installed ? "Installed" : "Unpacked", true);
                step_error("the upgrade scripts failed to initialize the upgrade, however it could restore the package "
                           "state so %1 is marked as installed.",
                           replaced->get_name(), name);
            } else {
                step_error("the upgrade scripts failed to initialize the upgrade, package %1 is now unpacked.",
                           replaced->get_name(), name);
            }
        } else {
            step_message(zodu_output::log("the \"preinst install/upgrade %1\" script of %2 failed and restoring with "
                                          "\"new-postrm abort-upgrade %1\" did not restore the state properly."),
                         zodu_output::level_error, name)
                .add_argument(old_version)
                .add_quoted_argument(name);
        }
        return false;
    }
    for (install_item_t& other : f_packages) {
        if (other.get_type() == package_type_not_installed && other.get_name() == name) {
            if (f_manager->package_state(other.get_filename()) == package_state_config_files) {
                config_files = &other;
            }
            break;
        }
    }
    const std::string old_version = config_files != nullptr ? config_files->get_version() : std::string();
    if (config_files == nullptr) {
        // Hooks only once the files are in place (finish_unpack): a refused package must leave none.
        create_fresh_entry(item);
    }
    set_package_status(item, nullptr, config_files, "Half-Installed");
    if (!f_manager->run_package_script(kCore, script_preinst,
                                       with_old_version({"install", name, item.get_version()}, old_version))) {
        step_error("a preinst global validation hook failed for package %1, the installation is canceled.", name, "");
        return false;
    }
    if (f_manager->run_package_script(item.get_filename(), script_preinst,
                                      with_old_version({"install"}, old_version))) {
        return true;
    }
    step_error("the preinst install script failed to initialize package %1.", name, name);
    if (f_manager->run_package_script(item.get_filename(), script_postrm,
                                      with_old_version({"abort-install"}, old_version))) {
        set_package_status(item, nullptr, config_files, config_files != nullptr ? "Config-Files" : "Not-Installed");
        step_message(zodu_output::log("the postrm abort-install script succeeded for package %1;; its previous status "
                                      "was restored."),
                     zodu_output::level_info, name)
            .add_quoted_argument(name);
    } else {
        step_error("the postrm abort-install script failed for package %1;; package is marked as Half-Installed, "
                   "although it was not yet unpacked.",
                   name, name);
    }
    return false;
}

bool didize_install::run_postrm_upgrade(install_item_t& item, install_item_t& replaced, install_backup& backup)
{
    if (!f_manager->run_package_script(replaced.get_filename(), script_postrm, {"upgrade", item.get_version()}) &&
        !f_manager->run_package_script(item.get_filename(), script_postrm,
                                       {"failed-upgrade", replaced.get_version()})) {
        abort_upgrade(item, replaced, backup);
        return false;
    }
    if (!f_manager->run_package_script(kCore, script_postrm,
                                       {"upgrade", item.get_name(), item.get_version(), replaced.get_version()})) {
        step_error("a postrm global validation hook failed for package %1, the installation is canceled.",
                   item.get_name(), "");
        return false;
    }
    return true;
}

void didize_install::remove_old_files(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                                      install_backup& backup)
{
    (void)config_files;
    if (replaced == nullptr) {
        return;
    }
    memory_file data;
    std::string archive_name = "data.tar";
    f_manager->fetch_control_file(data, uri_filename(item.get_name()), archive_name, false);
    data.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    std::vector<uri_filename> folders;
    const install_target::path_checker paths(*f_manager);
    const auto shared = installed_files::files_by_owner(*f_manager, {item.get_name()});
    while (data.read_next_entry(info, nullptr)) {
        const std::string name = info.entry_name();
        install_target::check_archive_name(name);
        const std::string relative = install_target::relative_name(name);
        // Looked up by the normalised name: dpkg-deb writes "./etc/x.conf", the list holds "/etc/x.conf".
        if (install_target::names_the_directory(relative) ||
            f_manager->is_conffile(replaced->get_filename(), "/" + relative)) {
            continue;
        }
        const std::int32_t type = info.file_type();
        if (type == memfile::file_type_directory) {
            folders.push_back(paths.checked_path(name));
        } else if (shared.count(installed_files::comparable_name(name)) != 0) {
            keep_shared_file(replaced->get_name(), paths.checked_path(name));
        } else if ((type == memfile::file_type_regular || type == memfile::file_type_continuous) &&
                   !rewritten(item, relative)) {
            delete_previous_file(item, *replaced, paths.checked_path(name), backup);
        }
    }
    remove_emptied_folders(folders);
}

// A regular file of the new version other than a configuration file was written over the old one (and
// backed up then): there is nothing to delete.
bool didize_install::rewritten(install_item_t& item, const std::string& relative)
{
    return f_folder_moves != nullptr && f_folder_moves->lists_file(installed_files::comparable_name(relative)) &&
           !f_manager->is_conffile(item.get_filename(), "/" + relative);
}

// Only the records of installed files (names beginning with "/") are walked: "control", "md5sums", the
// scripts and the archives are the database's own files, not the installation's.
void didize_install::remove_old_files_by_index(install_item_t& item, install_item_t* replaced,
                                               install_item_t* config_files, install_backup& backup)
{
    (void)config_files;
    if (replaced == nullptr) {
        return;
    }
    const package_database::file_map_t& files = f_manager->package_file_map(replaced->get_filename());
    const std::uint64_t total = files.size();
    std::uint64_t done = 0;
    std::vector<uri_filename> folders;
    const install_target::path_checker paths(*f_manager);
    const auto shared = installed_files::files_by_owner(*f_manager, {item.get_name()});
    for (const auto& [key, record] : files) {
        if (!key.empty() && key[0] == '/') {
            if (record->entry.entry_name().empty()) {
                throw std::runtime_error("a filename in the index file cannot be empty");
            }
            const std::int32_t type = record->entry.file_type();
            if (f_manager->is_conffile(replaced->get_filename(), key) ||
                install_target::names_the_directory(install_target::relative_name(key))) {
                // kept
            } else if (type == memfile::file_type_directory) {
                folders.push_back(paths.checked_path(key));
            } else if (shared.count(installed_files::comparable_name(key)) != 0) {
                keep_shared_file(replaced->get_name(), paths.checked_path(key));
            } else if (type == memfile::file_type_regular || type == memfile::file_type_symbolic_link ||
                       type == memfile::file_type_continuous) {
                delete_previous_file(item, *replaced, paths.checked_path(key), backup);
            }
        }
        f_manager->report_progress(done++, total);
    }
    remove_emptied_folders(folders);
}

// A file the new version wrote was backed up then, so backup() is false and it stays; so does a file
// that is already gone.
void didize_install::delete_previous_file(install_item_t& item, install_item_t& replaced, const uri_filename& file,
                                          install_backup& backup)
{
    if (!backup.backup(file)) {
        return;
    }
    uri_filename target(file);
    try {
        if (!target.os_delete_file()) {
            zodu_output::log("file %1 could not be removed while upgrading because it did not exist.")
                .with_level(zodu_output::level_debug)
                .with_debug_flags(0x40)
                .with_module(zodu_output::module_unpack_package)
                .with_package(replaced.get_name())
                .add_quoted_argument(file);
        }
    } catch (const zodu_filename::zodu_filename_exception_io&) {
        zodu_output::log("file %1 from the previous version of the package could not be deleted.")
            .with_level(zodu_output::level_error)
            .with_module(zodu_output::module_unpack_package)
            .with_action("install-unpack-tar")
            .with_package(item.get_name())
            .add_quoted_argument(file);
    }
}

void didize_install::abort_install(install_item_t& item, install_item_t* config_files, install_backup& backup)
{
    backup.restore();
    if (config_files != nullptr) {
        reload_entry(*f_manager, item.get_name());
    }
    const std::string old_version = config_files != nullptr ? config_files->get_version() : std::string();
    if (f_manager->run_package_script(item.get_filename(), script_postrm,
                                      with_old_version({"abort-install"}, old_version))) {
        set_package_status(item, nullptr, config_files, config_files != nullptr ? "Config-Files" : "Not-Installed");
    } else {
        step_error("installation cancellation of package %1 failed, it will remain in the Half-Installed state.",
                   item.get_name(), item.get_name());
    }
    // A rolled-back package must leave no hooks that would run in every later transaction.
    f_manager->remove_hooks(item.get_name());
}

void didize_install::abort_upgrade(install_item_t& item, install_item_t& replaced, install_backup& backup)
{
    const std::string& name = item.get_name();
    f_manager->set_field(replaced.get_filename(), "X-Status", "Half-Installed", true);
    backup.restore();
    reload_entry(*f_manager, name);
    if (!f_manager->run_package_script(replaced.get_filename(), script_preinst,
                                       {"abort-upgrade", item.get_version()})) {
        step_error("the upgrade scripts failed to cancel the upgrade, package %1 is now half-installed.",
                   replaced.get_name(), name);
        return;
    }
    if (!f_manager->run_package_script(item.get_filename(), script_postrm, {"abort-upgrade", replaced.get_version()})) {
        step_error("the upgrade scripts failed to cancel the upgrade, and it could not properly restore the state of "
                   "%1 (half-installed).",
                   replaced.get_name(), name);
        return;
    }
    if (f_manager->run_package_script(replaced.get_filename(), script_postinst,
                                      {"abort-upgrade", item.get_version()})) {
        f_manager->set_field(replaced.get_filename(), "X-Status",
                             f_replaced_status == package_state_installed ? "Installed" : "Unpacked", true);
        step_error("the upgrade was canceled, yet it could properly restore the package state so %1 is marked as "
                   "installed.",
                   replaced.get_name(), name);
    } else {
        f_manager->set_field(replaced.get_filename(), "X-Status", "Unpacked", true);
        step_error("the upgrade scripts failed to cancel the upgrade, and it could not properly restore the state of "
                   "%1 (unpacked).",
                   replaced.get_name(), name);
    }
}

// The old version's files and entry come back whole from the backup whatever the abort-upgrade scripts
// answer: they only tell both versions that the old one is back. When some file could not be put back (its
// copy stays in the backup folder), the package is left "Half-Installed": the next clean-up puts back the
// rest and then finds the old version whole.
void didize_install::roll_back_upgrade(install_item_t& item, install_item_t& replaced,
                                       const std::string& replaced_status, install_backup& backup)
{
    const std::string& name = item.get_name();
    const bool whole = backup.restore();
    reload_entry(*f_manager, name);
    if (!whole) {
        f_manager->set_field(replaced.get_filename(), "X-Status", "Half-Installed", true);
        step_message(zodu_output::log("the configuration of package %1 failed and version %2 could not be put back "
                                      "whole yet; the next run completes it."),
                     zodu_output::level_error, name)
            .add_quoted_argument(name)
            .add_argument(replaced.get_version());
        return;
    }
    try {
        f_manager->remove_hooks(name);
        f_manager->install_hooks(name);
    } catch (const std::exception&) {
        // The old version's hooks could not all be put back; its files and entry are.
    }
    if (!f_manager->run_package_script(item.get_filename(), script_postrm, {"abort-upgrade", replaced.get_version()}) ||
        !f_manager->run_package_script(replaced.get_filename(), script_postinst,
                                       {"abort-upgrade", item.get_version()})) {
        step_message(zodu_output::log("the abort-upgrade scripts of package %1 failed; version %2 was put back all "
                                      "the same."),
                     zodu_output::level_warning, name)
            .add_quoted_argument(name)
            .add_argument(replaced.get_version());
    }
    f_manager->set_field(replaced.get_filename(), "X-Status", replaced_status, true);
    step_message(zodu_output::log("the configuration of package %1 failed, version %2 was put back."),
                 zodu_output::level_info, name)
        .add_quoted_argument(name)
        .add_argument(replaced.get_version());
}
