// The install validation: its sequence of steps, and the steps over the list's names and the database's
// installed packages (directories, bare names, source packages, installed packages).
#include <stdexcept>

#include "package_library/database/didize_install.h"
#include "package_library/database/install_messages.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/control_values.h"

using zodu_filename::uri_filename;
using namespace install_messages;

namespace {

// The banner of a step, a debug message.
void step_banner(const char* banner)
{
    zodu_output::log(banner).with_debug_flags(debug_steps).with_module(zodu_output::module_validate_installation);
}

// The answer comes from the count kept by zodu_output, not from what the steps return, so a step
// that returns nothing can still make the validation fail by registering an error.
bool has_errors()
{
    return zodu_output::registered_error_count() != 0;
}

// The status word of a state no installation may start from, or null for a state it may.
const char* refused_state_word(package_state_t state)
{
    // Only the states listed here are refused. A state that falls to the default is accepted, so a
    // new state that must block an installation needs its own case.
    switch (state) {
    case package_state_unknown:
        return "unknown";
    case package_state_installing:
        return "installing";
    case package_state_upgrading:
        return "upgrading";
    case package_state_removing:
        return "removing";
    case package_state_purging:
        return "purging";
    case package_state_listing:
        return "listing";
    case package_state_verifying:
        return "verifying";
    case package_state_ready:
        return "ready";
    case package_state_half_installed:
        return "half-installed";
    case package_state_half_configured:
        return "half-configured";
    default:
        return nullptr;
    }
}

// The database package's "X-Selection" value, normal when it has none.
zodu_control::selection_kind selection_of(package_database& manager, const uri_filename& package)
{
    // The field is tested before it is read, so a package without a selection is handled as
    // normal. The callers here have already loaded the package.
    if (!manager.package_has_field(package, "X-Selection")) {
        return zodu_control::selection_normal;
    }
    return zodu_control::selection_from_text(manager.package_field_value(package, "X-Selection"));
}

} // namespace

// Runs the steps in a fixed order, since later ones use what earlier ones leave in f_packages. The
// directory, name and installed package steps can end the run with their own result. The steps
// from architecture to fields all run, whatever they find, and are judged together through the
// error count.
std::uint32_t didize_install::validate()
{
    // Calling without the lock is a programming error, so it throws instead of returning a
    // validation result.
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_install::validate()");
    }
    // Assigning replaces the whole list, so a repeated call starts again from "Depends" alone.
    f_dependency_fields.assign(1, "Depends");
    const uri_filename core("core");
    // The core package has to be loaded before its "Architecture" field is read on the next line.
    f_manager->load_package(core, false);
    f_architecture = f_manager->package_field_value(core, "Architecture");

    step_banner("validate directories");
    if (!validate_directories()) {
        return validation_errors;
    }
    step_banner("validate package name");
    // This result covers only names refused by that step. A badly named file registered as an
    // error by the directory step does not stop the run here; the error count tested at the end of
    // validate_installed_packages() does.
    if (const std::uint32_t result = validate_package_names(); result != validation_ok) {
        return result;
    }
    step_banner("validate installation type (source/binary)");
    validate_installation_type();
    // Build dependencies matter only when a source package is in the list, and the flag has just
    // been set by validate_installation_type().
    if (f_has_source_package) {
        follow_build_dependencies();
    }
    step_banner("validate installed packages");
    if (const std::uint32_t result = validate_installed_packages(); result != validation_ok) {
        return result;
    }
    step_banner("validate architecture");
    validate_architecture();
    step_banner("validate pre-dependencies");
    validate_predependencies();
    step_banner("validate dependencies");
    validate_dependencies();
    step_banner("validate distribution name");
    validate_distribution();
    step_banner("validate packager version");
    validate_packager_version();
    step_banner("validate fields");
    validate_fields();
    // Sizes and overwrites are examined only when everything before passed; with errors already
    // registered the installation is refused anyway.
    if (!has_errors()) {
        step_banner("validate size and overwrites");
        validate_size();
    }
    // The count is tested again because validate_size() may itself have registered errors. The
    // sort comes before the shared files check, and neither runs for a refused installation.
    if (!has_errors()) {
        sort_packages();
        validate_shared_files();
    }
    return has_errors() ? validation_errors : validation_ok;
}

// Turns each directory of the list into the package files found in it. The directory item stays in
// f_packages, marked as a directory so that later steps can skip it. Returns false when the list
// holds no explicit or implicit package afterwards, which also covers an empty list.
bool didize_install::validate_directories()
{
    const bool recursive = get_option(16, 0) != 0;
    // An index is used, and the size read again on each pass, because add_package() is called
    // within the loop and may grow f_packages, which would invalidate iterators and references.
    // For the same reason the folder name is held in a local variable.
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        const uri_filename folder = f_packages[i].get_filename();
        if (f_packages[i].get_type() == package_type_directory || !folder.is_directory()) {
            continue;
        }
        // The mark is set before the listing is read, so a directory without a usable file is
        // still skipped by the later steps.
        f_packages[i].set_type(package_type_directory);
        memfile::memory_file listing;
        listing.rewind_entries(folder, recursive);
        memfile::memory_file::file_info info;
        for (;;) {
            // Checked for every entry, so that a long recursive listing can be interrupted.
            f_manager->check_interrupt();
            if (!listing.read_next_entry(info, nullptr)) {
                break;
            }
            if (info.file_type() != memfile::file_type_regular) {
                continue;
            }
            const std::string name = info.entry_name();
            // Only the last dot counts: "/pool/foo_1.0_all.deb" gives "deb" and is kept, while
            // "/pool/foo_1.0.txt" gives "txt" and is passed over without a message. A name ending
            // in a dot compares an empty extension, which does not match.
            const std::size_t dot = name.rfind('.');
            if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "deb") != 0) {
                continue;
            }
            // The listing names each file by its full path, which always holds a "/": the file's own name
            // is the one that must hold a "_".
            if (name.substr(name.find_last_of('/') + 1).find('_') == std::string::npos) {
                // For "/my_pool/foo.deb" the part after the last "/" is "foo.deb", without "_", so
                // the file is reported and left out; the "_" of the directory does not help. The
                // loop then goes on, so one bad name does not hide the others.
                validation_message(zodu_output::log("file %1 does not have a valid package name."),
                                   zodu_output::level_error, uri_filename(name))
                    .add_quoted_argument(name);
                continue;
            }
            add_package(name);
        }
    }
    for (const install_item_t& item : f_packages) {
        if (item.get_type() == package_type_explicit || item.get_type() == package_type_implicit) {
            return true;
        }
    }
    validation_message(zodu_output::log("the directories you specified do not include any valid *.deb files, did you "
                                        "forget --recursive?"),
                       zodu_output::level_error);
    return false;
}

std::uint32_t didize_install::validate_package_names()
{
    // The refusal is remembered instead of returned at once, so every bare name is reported in a
    // single run.
    bool refused = false;
    for (const install_item_t& item : f_packages) {
        if (item.get_type() != package_type_directory && item.get_filename().is_bare_package_name()) {
            validation_message(zodu_output::log("package %1 cannot be used with --install, --unpack, or "
                                                "--check-install."),
                               zodu_output::level_error, item.get_filename())
                .add_quoted_argument(item.get_filename());
            refused = true;
        }
    }
    return refused ? validation_errors : validation_ok;
}

void didize_install::validate_installation_type()
{
    // Reset first, so that the flag reflects only the current list when the step is run again.
    f_has_source_package = false;
    for (install_item_t& item : f_packages) {
        if (item.get_type() == package_type_directory) {
            continue;
        }
        const std::string& architecture = item.get_architecture();
        // Both spellings mark a source package. One is enough to settle the flag, so the search
        // stops there.
        if (architecture == "src" || architecture == "source") {
            f_has_source_package = true;
            return;
        }
    }
}

std::uint32_t didize_install::validate_installed_packages()
{
    // The names must be collected before the loop. The loop walks f_installed_packages while
    // check_installed_package() appends to f_packages, so the appends do not disturb the
    // iteration.
    collect_installed_packages();
    for (const std::string& name : f_installed_packages) {
        f_manager->check_interrupt();
        // Only a result other than ok stops the loop. Problems that are merely registered as
        // errors let the remaining packages be checked, and are picked up by the count after the
        // loop.
        if (const std::uint32_t result = check_installed_package(name); result != validation_ok) {
            return result;
        }
    }
    return has_errors() ? validation_errors : validation_ok;
}

// One database package: its state gives its role in this installation, or ends the validation.
std::uint32_t didize_install::check_installed_package(const std::string& name)
{
    const uri_filename package(name);
    package_state_t state = package_state_unknown;
    try {
        f_manager->load_package(package, false);
        state = f_manager->package_state(package);
    } catch (const std::exception& e) {
        validation_message(zodu_output::log("installed package %1 could not be loaded (%2)."), zodu_output::level_error,
                           package)
            .add_quoted_argument(name)
            .add_argument(e.what());
        // Returning ok here only means "go on with the next package". The package gets no entry in
        // f_packages, and the message above carries the failure.
        return validation_ok;
    }
    if (state == package_state_no_package) {
        validation_message(zodu_output::log("somehow a folder named %1 found in your database does not represent an "
                                            "existing package."),
                           zodu_output::level_error, package)
            .add_quoted_argument(name);
        return validation_database_state;
    }
    if (const char* word = refused_state_word(state)) {
        // The two half states change only the level of the message. The result is the same for
        // every refused word and ends the validation.
        const bool half = state == package_state_half_installed || state == package_state_half_configured;
        validation_message(zodu_output::log("package %1 has an unexpected status of \"%2\"."),
                           half ? zodu_output::level_warning : zodu_output::level_error, package)
            .add_quoted_argument(name)
            .add_argument(word);
        return validation_database_state;
    }
    if (state == package_state_not_installed || state == package_state_config_files) {
        // A rejected selection matters only when the user named the package explicitly; otherwise
        // a package that is not installed is simply passed over.
        if (selection_of(*f_manager, package) == zodu_control::selection_reject) {
            const auto found = find_by_name(name);
            if (found != f_packages.end() && found->get_type() == package_type_explicit) {
                validation_message(zodu_output::log("package %1 is marked as rejected; use --set-selection to change "
                                                    "its status first."),
                                   zodu_output::level_error, package)
                    .add_quoted_argument(name);
            }
        }
        // The unpacking looks for a package's "Config-Files" entry among the not-installed items when it
        // installs over it.
        if (state == package_state_config_files) {
            append_database_entry(name, package_type_not_installed);
        }
        return validation_ok;
    }
    // This is a first role. check_installed_version() receives it by reference and may change it
    // before the entry is appended.
    package_type_t type = state == package_state_unpacked ? package_type_unpacked : package_type_installed;
    auto found = find_by_name(name);
    if (found != f_packages.end() && found->get_type() != package_type_explicit) {
        validation_message(zodu_output::log("package %1 found twice in the existing installation."),
                           zodu_output::level_fatal, package)
            .add_quoted_argument(name);
        // Dropping the match skips the version comparison, which is meant for explicit items only.
        found = f_packages.end();
    }
    if (found != f_packages.end()) {
        if (type == package_type_unpacked) {
            if (get_option(2, 0) != 0) {
                // The unpacked database entry is configured first; the new package stays explicit, is still
                // unpacked, and replaces that entry.
                validation_message(zodu_output::log("package %1 is unpacked, it will be configured before getting "
                                                    "upgraded."),
                                   zodu_output::level_warning, package)
                    .add_quoted_argument(name);
                type = package_type_configure;
            } else {
                validation_message(zodu_output::log("package %1 is unpacked, it cannot be updated with --install. Try "
                                                    "--configure first, or use --unpack."),
                                   zodu_output::level_error, package)
                    .add_quoted_argument(name);
            }
        }
        // The comparison has to come before the append below: growing f_packages may move its
        // items and leave the found iterator dangling.
        check_installed_version(*found, name, type);
    }
    append_database_entry(name, type);
    return validation_ok;
}

// The explicit item against the installed version: upgrade, downgrade or the same version again.
void didize_install::check_installed_version(install_item_t& item, const std::string& name, package_type_t& type)
{
    const uri_filename package(name);
    const std::string installed = f_manager->package_field_value(package, "Version");
    const bool on_hold = selection_of(*f_manager, package) == zodu_control::selection_hold;
    const bool hold_forced = get_option(9, 0) != 0;
    // A database entry that is configured first keeps that role; it is still the one replaced.
    const auto replace_as = [&](package_type_t role) {
        if (type != package_type_configure) {
            type = role;
        }
    };
    // A negative result means the installed version is the older one: installed 1.0 against a new
    // 2.0 is an upgrade, installed 2.0 against a new 1.0 is a downgrade.
    const int rc = zodu_util::compare_version_strings(installed, item.get_version());
    if (rc < 0) {
        if (on_hold) {
            validation_message(zodu_output::log(hold_forced ? "package %1 is being upgraded even though it is on hold."
                                                            : "package %1 is not getting upgraded because it is on "
                                                              "hold."),
                               error_unless(hold_forced), package)
                .add_quoted_argument(name);
        }
        if (item.has_field("Minimum-Upgradable-Version")) {
            const std::string minimum = item.get_field("Minimum-Upgradable-Version");
            // The minimum applies to the installed version, not the new one. With a minimum of
            // 1.5, an installed 1.0 is reported, while an installed 1.5 compares equal and passes.
            if (zodu_util::compare_version_strings(installed, minimum) < 0) {
                const bool forced = get_option(13, 0) != 0;
                validation_message(zodu_output::log(forced
                                                        ? "package %1 version %2 is being upgraded even though the "
                                                          "Minimum-Upgradable-Version says it won't work right since "
                                                          "it was not upgraded to at least version %3 first."
                                                        : "package %1 version %2 is not getting upgraded because the "
                                                          "Minimum-Upgradable-Version says it won't work right "
                                                          "without first upgrading it to at least version %3."),
                                   error_unless(forced), package)
                    .add_quoted_argument(name)
                    .add_argument(installed)
                    .add_argument(minimum);
            }
        }
        // The role is set even after a hold or minimum version message, so the later checks still
        // see a complete list.
        replace_as(package_type_upgrade);
    } else if (rc > 0) {
        if (get_option(7, 0) == 0) {
            validation_message(zodu_output::log("package %1 cannot be downgraded."), zodu_output::level_error, package)
                .add_quoted_argument(name);
            // Leaves the type untouched, so the database entry is appended with the role it came
            // in with.
            return;
        }
        if (on_hold) {
            validation_message(zodu_output::log(hold_forced ? "package %1 is being downgraded even though it is on "
                                                              "hold."
                                                            : "package %1 is not getting downgraded because it is on "
                                                              "hold."),
                               error_unless(hold_forced), package)
                .add_quoted_argument(name);
        }
        validation_message(zodu_output::log("package %1 is being downgraded which may cause some dependency issues."),
                           zodu_output::level_warning, package)
            .add_quoted_argument(name);
        replace_as(package_type_downgrade);
    } else if (get_option(17, 0) != 0) {
        // Here the explicit item changes its type, not the database entry, which keeps its role.
        item.set_type(package_type_same);
    } else {
        // Without option 17, installing the same version again is handled as an upgrade.
        replace_as(package_type_upgrade);
    }
}

void didize_install::append_database_entry(const std::string& name, package_type_t type)
{
    // Appending may reallocate f_packages, so callers must not keep iterators or references to its
    // items across this call.
    f_packages.emplace_back(f_manager, uri_filename(name), type);
}
