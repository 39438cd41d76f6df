// The install transaction's configuration: pre-configuration of packages left unpacked, the checked
// configure call, and configuring one package (configuration files, postinst and hooks, "Installed").
#include <cerrno>
#include <ctime>
#include <map>
#include <stdexcept>
#include <vector>

#include "package_library/database/didize_install.h"
#include "package_library/database/install_target.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

// Brings unpacked packages to the installed state: their configuration files are settled first,
// then the package's postinst and the global hook run. pre_configure() walks the package list and
// configure() takes one index; both need the manager locked and end in configure_package(). That
// method marks the entry "Half-Configured" before the first change and hands each configuration
// file to install_configuration_file(), which adds to a shared error count. Only a count of zero
// leads to "Installed" and to the commit of the backup held from the unpacking.
const char kOldMd5sums[] = "md5sums.zodu-old";

// The reference returned is to the caller's temporary message, so arguments have to be added in
// the same statement; a stored reference would dangle.
zodu_output::log& configure_message(zodu_output::log&& message, zodu_output::level_t level, const std::string& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_configure_package)
        .with_action("install-configure")
        .with_package(package);
}

// The MD5 of the file's content; the file is closed again before the caller renames it.
std::string file_md5(const uri_filename& file)
{
    memory_file data;
    data.read_file(file);
    return data.md5_hex_digest();
}

void step_banner(const char* text, install_item_t& item, zodu_output::debug_flags_t flags)
{
    zodu_output::log(text)
        .with_level(zodu_output::level_debug)
        .with_debug_flags(flags)
        .with_module(zodu_output::module_validate_installation)
        .add_quoted_argument(item.get_name());
}

} // namespace

// Configures the packages of type package_type_configure in list order and passes over the others.
// The first failure ends the walk, so later packages stay unconfigured while those already done
// keep their new state.
bool didize_install::pre_configure()
{
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_install::pre_configure()");
    }
    for (install_item_t& item : f_packages) {
        if (item.get_type() != package_type_configure) {
            continue;
        }
        step_banner("pre-configuring %1", item, 0x800);
        if (!configure_package(item)) {
            return false;
        }
    }
    return true;
}

// Checks the lock, the index and the package type, then leaves the work to configure_package(). A
// wrong call throws, while false means that the configuration itself failed.
bool didize_install::configure(std::int32_t index)
{
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_install::configure()");
    }
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // number. With three packages, 0 to 2 pass and both -1 and 3 throw.
    if (index < 0 || static_cast<std::size_t>(index) >= f_packages.size()) {
        throw std::out_of_range("index out of range in didize_install::configure()");
    }
    install_item_t& item = f_packages[static_cast<std::size_t>(index)];
    switch (item.get_type()) {
    case package_type_explicit:
    case package_type_implicit:
        if (!item.is_unpacked()) {
            throw std::logic_error(
                "somehow the didize_install::configure() function was called on a package that is not yet unpacked.");
        }
        break;
    case package_type_unpacked:
        break;
    // Such a package counts as a success without any work: no script runs and no status changes.
    case package_type_same:
        return true;
    default:
        throw std::logic_error("the didize_install::configure() function cannot be called with an index representing a "
                               "package other than explicit or implicit.");
    }
    step_banner("configuring %1", item, 0x800);
    return configure_package(item);
}

// Failures of configuration files and scripts are counted rather than thrown, and any count above
// zero returns false before "Installed" is written and before the backup is committed. Exceptions
// from the calls made here, other than a damaged md5sums list, pass on to the caller.
bool didize_install::configure_package(install_item_t& item)
{
    item.load(false);
    const std::string name = item.get_name();
    const uri_filename entry(name);
    std::vector<std::string> conffiles;
    f_manager->package_conffiles(entry, conffiles);
    std::map<std::string, std::string> md5sums;
    // The sums kept from the replaced version tell whether a configuration file was changed since.
    // Without that list, as on a first installation, the map stays empty and a configuration file
    // already in place is treated as foreign and left alone.
    if (f_manager->package_has_file(entry, kOldMd5sums)) {
        memory_file data;
        std::string file_name = kOldMd5sums;
        f_manager->fetch_control_file(data, entry, file_name, false);
        try {
            zodu_util::load_md5sums_map(md5sums, data);
        } catch (const zodu_util::zodu_util_exception& error) {
            // Left by a version installed before its list was checked: the configuration files it no longer
            // names count as changed, so they are kept as they are.
            configure_message(zodu_output::log("the md5sums file %1 of the previous version is damaged (%2); the "
                                               "configuration files it does not name are kept as they are."),
                              zodu_output::level_warning, name)
                .add_quoted_argument(data.filename())
                .add_argument(error.what());
        }
    }
    // Written before any file or script is touched, so a run that stops halfway leaves an entry
    // that does not claim to be installed.
    f_manager->set_field(entry, "X-Status", "Half-Configured", true);
    // May be null, in which case the configuration files are changed without copies.
    install_backup* backup = held_backup_of(item);
    std::int32_t errors = 0;
    for (const std::string& conffile : conffiles) {
        install_configuration_file(item, conffile, md5sums, errors, backup);
    }
    // The scripts run even when a configuration file failed above; that error still blocks
    // "Installed" below. The global hook, run under the name "core", gets the package name as an
    // extra argument and is called only after the package's own postinst succeeded.
    if (f_manager->run_package_script(entry, script_postinst, {"configure", item.get_version()})) {
        if (!f_manager->run_package_script(uri_filename("core"), script_postinst,
                                           {"configure", name, item.get_version()})) {
            ++errors;
            zodu_output::log("a postinst global hook failed for package %1, the installation is canceled.")
                .with_level(zodu_output::level_error)
                .with_module(zodu_output::module_unpack_package)
                .with_action("install-configure")
                .with_package(name)
                .add_quoted_argument(name);
        }
    } else {
        ++errors;
        configure_message(zodu_output::log("postinst script failed configuring the package."), zodu_output::level_error,
                          name);
    }
    if (errors != 0) {
        return false;
    }
    f_manager->set_field(entry, "X-Status", "Installed", true);
    f_manager->set_field(entry, "X-Configure-Date",
                         zodu_util::format_rfc2822_time(static_cast<std::int64_t>(std::time(nullptr))), true);
    // Comes last because a committed backup can no longer put files back: the scripts and both
    // status fields must have succeeded first.
    commit_held_backup(item);
    return true;
}

// The fate of one configuration file: a user-changed or foreign file is never touched, an untouched
// one is replaced (kept as ".zodu-old"), a missing one is put in place from ".zodu-user" or ".zodu-new".
// Every file renamed or deleted goes into the unpacking's backup first, when there is one.
void didize_install::install_configuration_file(install_item_t& item, const std::string& conffile,
                                                const std::map<std::string, std::string>& md5sums, std::int32_t& errors,
                                                install_backup* backup)
{
    const std::string name = item.get_name();
    const uri_filename target = install_target::checked_path(*f_manager, conffile);
    const uri_filename new_file = target.with_suffix(".zodu-new");
    // A missing file is listed too, so that also a killed run's recovery deletes what the renames make.
    const auto back_up = [backup](const std::vector<uri_filename>& files) {
        if (backup == nullptr) {
            return;
        }
        for (const uri_filename& file : files) {
            if (file.path_exists()) {
                backup->backup(file);
            } else if (const std::string listed = backup->unrecorded_name(file); !listed.empty()) {
                // The list has to be open before a line can be added. The name goes to the list on
                // disk before the file is made, for a killed run, and into memory for a restore by
                // this run; an empty name means that it is recorded already.
                backup->open_list();
                backup->list_created(listed);
                backup->record_created(listed);
            }
        }
    };
    if (!target.path_exists()) {
        const uri_filename user = target.with_suffix(".zodu-user");
        // A ".zodu-user" file wins over the package's ".zodu-new". When neither exists, the move
        // below fails and is counted as an error.
        uri_filename source = user.path_exists() ? user : new_file;
        back_up({target, source});
        if (!source.os_move_to(target, false)) {
            // Saved at once, as building the message could change errno.
            const std::int32_t error = errno;
            ++errors;
            configure_message(zodu_output::log("configuration file %1 could not be renamed %2 (errno: %3)."),
                              zodu_output::level_error, name)
                .add_quoted_argument(new_file)
                .add_quoted_argument(target)
                .add_argument(error);
        }
        return;
    }
    const auto listed = md5sums.find(install_target::relative_name(conffile));
    if (listed == md5sums.end()) {
        configure_message(zodu_output::log("configuration file %1 already exists but it does not appear to be part of "
                                           "the old package."),
                          zodu_output::level_warning, name)
            .add_quoted_argument(conffile);
        return;
    }
    // A sum that differs from the previous version's means the file was edited after it was
    // installed. It stays in use and the new one stays beside it as ".zodu-new"; this is no error,
    // so the package can still become "Installed".
    if (file_md5(target) != listed->second) {
        configure_message(zodu_output::log("configuration file %1 from package %2 was modified so the configuration "
                                           "process did not touch it. The new configuration is available in %3."),
                          zodu_output::level_info, name)
            .add_quoted_argument(conffile)
            .add_quoted_argument(name)
            .add_quoted_argument(new_file);
        return;
    }
    if (!new_file.path_exists()) {
        configure_message(zodu_output::log("configuration file %1 is missing, package %2 still marked as installed."),
                          zodu_output::level_warning, name)
            .add_quoted_argument(new_file)
            .add_quoted_argument(name);
        return;
    }
    zodu_output::log("replacing configuration file %1 from package %2 because it was never modified (md5sum is still "
                     "the same).")
        .with_level(zodu_output::level_debug)
        .with_debug_flags(0x80)
        .with_module(zodu_output::module_configure_package)
        .with_package(name)
        .add_quoted_argument(target)
        .add_quoted_argument(name);
    uri_filename old = target.with_suffix(".zodu-old");
    // All three names are about to change: the target is replaced, an earlier ".zodu-old" is
    // deleted and ".zodu-new" is moved away. They must be backed up before the deletion on the
    // next line.
    back_up({target, old, new_file});
    old.os_delete_file();
    uri_filename current(target);
    uri_filename source(new_file);
    const bool moved_old = current.os_move_to(old, false);
    // The second move is tried only after the first succeeded, so the current file is never
    // overwritten before it is kept as ".zodu-old". The message then names the pair of the move
    // that failed.
    if (!moved_old || !source.os_move_to(target, false)) {
        ++errors;
        configure_message(zodu_output::log("configuration file %1 could not be renamed %2, package %3 not marked "
                                           "installed."),
                          zodu_output::level_error, name)
            .add_quoted_argument(moved_old ? new_file : target)
            .add_quoted_argument(moved_old ? target : old)
            .add_quoted_argument(name);
    }
}
