// The install validation's checks of the packages to install: architecture, pre-dependencies,
// distribution, packager version and field conditions.
#include "package_library/database/dependency_matching.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/install_messages.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/library_identity.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/architecture.h"

using zodu_dependencies::dependency_entry;
using zodu_filename::uri_filename;
using namespace install_messages;

namespace {

// Tells the packages this run brings in from the entries the database already had. Installed,
// unpacked or upgraded entries give false, so the checks that filter with this leave them alone.
bool is_installed_here(package_type_t type)
{
    return type == package_type_explicit || type == package_type_implicit;
}

} // namespace

// Compares each explicit item's architecture with f_architecture; implicit items and database
// entries are passed over. A mismatch is reported and the loop goes on, so one run lists every
// mismatch. Option 0 lets such files through with another text and level, and option 14 makes the
// pattern match ignore the vendor.
void didize_install::validate_architecture()
{
    const bool ignore_vendor = get_option(14, 0) != 0;
    const bool forced = get_option(0, 0) != 0;
    for (install_item_t& item : f_packages) {
        f_manager->check_interrupt();
        if (item.get_type() != package_type_explicit) {
            continue;
        }
        const std::string& architecture = item.get_architecture();
        // These three names fit any target, so they are accepted before the pattern is tried. The
        // package's architecture is the pattern and f_architecture the value held against it, in
        // that order.
        if (architecture == "all" || architecture == "src" || architecture == "source" ||
            zodu_architecture::arch_pattern_matches(architecture, f_architecture, ignore_vendor)) {
            continue;
        }
        // The flag picks both the text and, through error_unless(), the level. Change them
        // together, or the message will contradict the outcome.
        validation_message(zodu_output::log(forced ? "file %1 has an incompatible architecture (%2) for the current "
                                                     "target (%3), but since --force-architecture was used it will "
                                                     "anyway be installed."
                                                   : "file %1 has an incompatible architecture (%2) for the current "
                                                     "target (%3)."),
                           error_unless(forced), item.get_filename())
            .add_quoted_argument(item.get_filename())
            .add_argument(architecture)
            .add_argument(f_architecture);
    }
}

// Hands the "Pre-Depends" entries of each explicit package one by one to check_predependency(),
// which reports by itself, so one bad entry does not hide the next. That call may change the type
// of another item of f_packages, but it adds and removes none, so the index stays valid.
void didize_install::validate_predependencies()
{
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        f_manager->check_interrupt();
        if (f_packages[i].get_type() != package_type_explicit || !f_packages[i].has_field("Pre-Depends")) {
            continue;
        }
        const uri_filename filename = f_packages[i].get_filename();
        const zodu_dependencies::dependency_list dependencies =
            zodu_dependencies::parse_dependency_list(f_packages[i].get_field("Pre-Depends"));
        for (std::int32_t d = 0; d < dependencies.entry_count(); ++d) {
            check_predependency(filename, dependencies.entry_at(d));
        }
    }
}

// Checks one entry in four stages: is the name known, is the package installed or unpacked, does
// the version fit, is it configured. A version mismatch forced by option 5 still goes on to the
// last stage. For "a (>= 2)" with version 1 unpacked, options 4 and 5 set and option 2 not, two
// warnings result: one for the version, one for the state.
void didize_install::check_predependency(const uri_filename& filename, const dependency_entry& dependency)
{
    const std::string text = dependency.dependency_text(true);
    // The database entries of removed packages kept for their configuration files (not installed) are
    // no candidates: they count as missing, as in a list without them.
    install_item_t* found = nullptr;
    // The search stops at the first item of that name, and the stages below judge that item alone.
    for (install_item_t& item : f_packages) {
        if (item.get_type() != package_type_directory && item.get_type() != package_type_not_installed &&
            item.get_name() == dependency.package_name()) {
            found = &item;
            break;
        }
    }
    // Option 4 changes the level alone. The return comes either way, since the later stages need
    // an item to look at.
    if (found == nullptr) {
        validation_message(zodu_output::log("package %1 has pre-dependency %2 which is not installed."),
                           error_unless(get_option(4, 0) != 0), filename)
            .add_quoted_argument(filename)
            .add_quoted_argument(text);
        return;
    }
    const package_type_t type = found->get_type();
    // A pre-dependency must be met by what is on the target already. A package that is itself to
    // be installed in this run has the explicit or implicit type and fails here, and no option
    // softens this error.
    if (type != package_type_installed && type != package_type_unpacked) {
        validation_message(zodu_output::log("file %1 has a pre-dependency (%2) which is not in a valid state to "
                                            "continue our installation (it was removed or purged?)"),
                           zodu_output::level_error, filename)
            .add_quoted_argument(filename)
            .add_quoted_argument(dependency.package_name());
        return;
    }
    // Just a result of 1 counts as a fit; any other value is treated as a mismatch.
    if (match_dependency_version(dependency, *found) == 1) {
        validation_debug(zodu_output::log("use file %1 to satisfy pre-dependency %2."), debug_choices, filename)
            .add_quoted_argument(found->get_filename())
            .add_quoted_argument(text);
    } else if (get_option(5, 0) != 0) {
        // Option 5 accepts the wrong version without returning, because the package may still be
        // unpacked and not configured.
        validation_message(zodu_output::log("use file %1 even though it has an incompatible version for "
                                            "pre-dependency %2."),
                           zodu_output::level_warning, filename)
            .add_quoted_argument(found->get_filename())
            .add_quoted_argument(text);
    } else {
        validation_message(zodu_output::log("file %1 has an incompatible version for pre-dependency %2."),
                           zodu_output::level_error, filename)
            .add_quoted_argument(found->get_filename())
            .add_quoted_argument(text);
        return;
    }
    // An installed package needs no configuring. Past this point the type can only be unpacked, as
    // the state test above let no third type through.
    if (type == package_type_installed) {
        return;
    }
    // Option 2 is asked before option 4, so with both set the package is configured rather than
    // accepted as it is.
    if (get_option(2, 0) != 0) {
        validation_message(zodu_output::log("file %1 has pre-dependency %2 which is not yet configured, zodu will "
                                            "auto-configure it before the rest of the installation proceeds."),
                           zodu_output::level_warning, filename)
            .add_quoted_argument(filename)
            .add_quoted_argument(text);
        // The pointer leads into f_packages, so later steps see the new type: validate_size()
        // counts a package to configure among those a new package replaces.
        found->set_type(package_type_configure);
    } else if (get_option(4, 0) != 0) {
        validation_message(zodu_output::log("file %1 has pre-dependency %2 but it is not yet configured and still "
                                            "accepted because you used --force-depends."),
                           zodu_output::level_warning, filename)
            .add_quoted_argument(filename)
            .add_quoted_argument(text);
    } else {
        validation_message(zodu_output::log("file %1 has pre-dependency %2 which still needs to be configured."),
                           zodu_output::level_error, filename)
            .add_quoted_argument(filename)
            .add_quoted_argument(text);
    }
}

// Takes the target's distribution from the "core" package and compares it with that of each
// package to install, implicit ones included. Option 6 covers both findings, a missing field and a
// different value.
void didize_install::validate_distribution()
{
    const uri_filename core("core");
    // When core names no distribution there is nothing to compare with, so packages pass with or
    // without the field.
    if (!f_manager->package_has_field(core, "Distribution")) {
        return;
    }
    const std::string target = f_manager->package_field_value(core, "Distribution");
    const bool forced = get_option(6, 0) != 0;
    for (install_item_t& item : f_packages) {
        f_manager->check_interrupt();
        // Source packages are exempt, so they need no Distribution field.
        if (!is_installed_here(item.get_type()) || is_source_package(item)) {
            continue;
        }
        if (!item.has_field("Distribution")) {
            validation_message(zodu_output::log(forced ? "package %1 is missing the Distribution field."
                                                       : "package %1 is missing the required Distribution field."),
                               error_unless(forced), item.get_filename())
                .add_quoted_argument(item.get_filename());
            continue;
        }
        const std::string distribution = item.get_field("Distribution");
        // The values are compared exactly, letter case included: "Stable" does not match "stable".
        if (distribution != target) {
            validation_message(zodu_output::log(forced ? "package %1 may not be compatible with your installation "
                                                         "target, it is for a different distribution: %2 instead of %3."
                                                       : "package %1 is not compatible with your installation target, "
                                                         "it is for a different distribution: %2 instead of %3."),
                               error_unless(forced), item.get_filename())
                .add_quoted_argument(item.get_filename())
                .add_quoted_argument(distribution)
                .add_quoted_argument(target);
        }
    }
}

// Reports packages without a packager version and those made by a newer packager. Neither finding
// is an error, just a warning and an information, so no force option is asked.
void didize_install::validate_packager_version()
{
    const std::string library_version = library_identity::library_version_string();
    for (install_item_t& item : f_packages) {
        if (!is_installed_here(item.get_type())) {
            continue;
        }
        if (!item.has_field("Packager-Version")) {
            validation_message(zodu_output::log("package %1 does not define a Packager-Version field. It was not "
                                                "created using zodu and it may not install properly."),
                               zodu_output::level_warning, item.get_filename())
                .add_quoted_argument(item.get_name());
            continue;
        }
        const std::string version = item.get_field("Packager-Version");
        // The library's version goes first, so a result below zero means the package's packager is
        // newer. With library 1.2, a package made by 1.3 is reported and one made by 1.1 is not.
        if (zodu_util::compare_version_strings(library_version, version) < 0) {
            validation_message(zodu_output::log("package %1 was build with packager v%2 which may not be 100%% "
                                                "compatible with this packager v%3."),
                               zodu_output::level_info, item.get_filename())
                .add_quoted_argument(item.get_name())
                .add_argument(version)
                .add_argument(library_version);
        }
    }
}

// Tests every package to install against every condition. Each failing pair gets its own error, so
// two packages that both fail three conditions give six messages, and no option lowers the level.
void didize_install::validate_fields()
{
    // Without conditions the packages need not be loaded at all.
    if (f_field_conditions.empty()) {
        return;
    }
    for (install_item_t& item : f_packages) {
        f_manager->check_interrupt();
        if (!is_installed_here(item.get_type())) {
            continue;
        }
        for (const std::string& condition : f_field_conditions) {
            // The load has to come before get_loaded(), whose answer decides where the fields are
            // looked up.
            item.load(true);
            // In state 2 the database evaluates the condition by the package's filename. In any
            // other state the item's own control file does, so the item must hold one by then.
            const bool satisfied = item.get_loaded() == 2
                                       ? f_manager->package_matches_condition(item.get_filename(), condition)
                                       : item.get_control_file()->satisfies_expression(condition);
            if (!satisfied) {
                validation_message(zodu_output::log("package %1 did not validate against %2."),
                                   zodu_output::level_error, item.get_filename())
                    .add_quoted_argument(item.get_name())
                    .add_quoted_argument(condition);
            }
        }
    }
}
