// Validation of a remove transaction: the names, the database's packages, the removal checks,
// the dependencies of the other installed packages and the validate hooks.
#include "package_library/database/didize_remove.h"

#include <stdexcept>

#include "package_library/database/package_database.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_values.h"
#include "package_library/metadata/dependency_list.h"

namespace {

using zodu_filename::uri_filename;

// The action name put on the log entries of banner() and validation_message().
const char kValidationAction[] = "remove-validation";

// How validation sees a database folder by its state.
enum folder_class_t {
    folder_not_installed,
    folder_config_files,
    folder_needs_repair,
    folder_unpacked,
    folder_installed,
    // The starting class in validate_installed_folder(), kept for states that are only reported.
    // Such a folder is neither added to f_packages nor allowed to change the type of an item.
    folder_ignored
};

void banner(const char* text)
{
    zodu_output::log(text)
        .with_debug_flags(2048)
        .with_module(zodu_output::module_validate_removal)
        .with_action(kValidationAction);
}

// True for a package the user named that is to be removed, and for one pulled in by --recursive.
// Packages that stay installed have other types, so this test separates the two sides of the
// dependency check.
bool is_removed_type(removal_type_t type)
{
    return type == removal_type_remove || type == removal_type_dependent;
}

// The one caller passes five states, so the default stands only for package_state_ready. Another
// state sent here without its own case would be reported as "ready".
const char* unexpected_state_word(package_state_t state)
{
    switch (state) {
    case package_state_removing:
        return "removing";
    case package_state_purging:
        return "purging";
    case package_state_listing:
        return "listing";
    case package_state_verifying:
        return "verifying";
    default:
        return "ready";
    }
}

// A stop asked by the stop check ends validation; other failures are reported and skipped.
void rethrow_stop(const std::exception& e)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. The bare
    // throw passes on the exception being handled, so this function may only be called from inside
    // a catch block.
    if (dynamic_cast<const didize::didize_exception_stop*>(&e) != nullptr) {
        throw;
    }
}

} // namespace

// An option that is absent and one stored as 0 both count as not set. Using find() leaves the map
// unchanged.
bool didize_remove::option_set(std::int32_t option) const
{
    const auto found = f_options.find(option);
    return found != f_options.end() && found->second != 0;
}

// Sets the common fields of a validation message and counts it when its level is at least
// level_error; validate() later turns that count into its result. The returned reference belongs
// to the caller's temporary log, so the arguments must be chained on in the same statement.
zodu_output::log& didize_remove::validation_message(zodu_output::log&& message, zodu_output::level_t level,
                                                    const std::string& package)
{
    if (level >= zodu_output::level_error) {
        ++f_validation_errors;
    }
    return message.with_level(level)
        .with_module(zodu_output::module_validate_removal)
        .with_action(kValidationAction)
        .with_package(package);
}

// Runs the checks in an order they rely on: named items are loaded first, the folder scan then
// gives them a type and adds the other packages, and the removal and dependency checks work from
// those types. Returns 0 on success, 1022 when a dependent blocks the removal and 1023 for other
// errors. Most checks report and go on, so one run can show several problems.
std::int32_t didize_remove::validate()
{
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_remove::validate()");
    }
    // One option ignores dependents and the other removes them as well, so no single behavior
    // could satisfy both.
    if (option_set(removal_option_force_depends) && option_set(removal_option_recursive)) {
        throw std::runtime_error(
            "the --force-depends and --recursive flags are mutually exclusive, you must use one or the other");
    }
    // Cleared before any work, so an exception leaving a later step cannot keep the success of an
    // earlier call.
    f_validated = false;
    f_blocking_package.clear();
    f_validation_errors = 0;
    const std::uint32_t errors_before = zodu_output::registered_error_count();
    // Looks at two counts: the errors of this object's own messages, and the errors registered
    // globally since validation began. The second one catches errors logged by code called from
    // here. It is a lambda because the answer is needed both before and after the hooks.
    const auto errors_written = [&] {
        return f_validation_errors != 0 || zodu_output::registered_error_count() != errors_before;
    };

    banner("validate core package");
    f_manager->load_package(uri_filename("core"), false);
    banner("validate package names");
    validate_names();
    banner("validate explicit packages");
    validate_explicit_packages();
    banner("validate installed packages");
    validate_installed_packages();
    banner("validate removal");
    validate_removal();
    banner("validate dependencies");
    const std::int32_t dependencies = validate_dependencies();
    // The validate scripts run only when nothing has failed so far. A blocked dependency also ends
    // here, since its message was counted as an error.
    if (!errors_written()) {
        banner("validate hooks");
        validate_hooks();
    }
    // The dependency code wins over the general one: with a blocking package and other errors the
    // result is 1022, not 1023. The errors are counted again here, so a failing hook also gives
    // 1023.
    const std::int32_t result = dependencies != 0 ? dependencies : errors_written() ? 1023 : 0;
    f_validated = result == 0;
    return result;
}

void didize_remove::validate_names()
{
    for (const removal_item_t& item : f_packages) {
        f_manager->check_interrupt();
        // Either character is enough to refuse a name: "a_1.0" and "a/b" both fail, "a-b" passes.
        // The loop goes on, so each bad name gets its own message.
        if (item.filename().find_first_of("_/") != std::string::npos) {
            validation_message(zodu_output::log("package name %1 cannot be used for removal."),
                               zodu_output::level_error, item.filename())
                .add_quoted_argument(item.filename());
        }
    }
}

// The state query loads a bare name's folder; a name without a folder throws there and is reported as
// unknown to this target, a folder that cannot be read with the failure.
void didize_remove::validate_explicit_packages()
{
    for (removal_item_t& item : f_packages) {
        f_manager->check_interrupt();
        const std::string& name = item.filename();
        package_state_t state = package_state_no_package;
        try {
            state = f_manager->package_state(item.package());
            if (state != package_state_no_package) {
                item.load();
            }
        } catch (const std::exception& e) {
            rethrow_stop(e);
            // The bare name test comes first, so a name holding a path is not joined to the
            // database folder. If the folder exists, the package is there but unreadable, and the
            // continue avoids a second message calling it unknown.
            if (item.package().is_bare_package_name() &&
                f_manager->database_directory().joined_with(name).is_directory()) {
                validation_message(zodu_output::log("installed package %1 could not be loaded (%2)."),
                                   zodu_output::level_error, name)
                    .add_quoted_argument(name)
                    .add_argument(e.what());
                continue;
            }
            // Needed because item.load() can throw after the state was read, leaving another value
            // in the variable.
            state = package_state_no_package;
        }
        const char* problem = nullptr;
        zodu_output::level_t level = zodu_output::level_error;
        switch (state) {
        case package_state_no_package:
            problem = "package %1 is not known on this target.";
            break;
        case package_state_unknown:
            problem = "package %1 is in an unknown state and it will not be removed.";
            break;
        case package_state_not_installed:
            problem = "package %1 cannot be removed because it is not even installed.";
            break;
        case package_state_config_files:
            problem = "package %1 is not installed, --remove will have no effect (--purge or --deconfigure?).";
            // A warning is not counted as an error, so a package with only its configuration files
            // left does not make validation fail. validate_installed_folder() later marks it as
            // having no effect.
            level = zodu_output::level_warning;
            break;
        // These four states can be removed, so nothing is reported; the folder scan switches the
        // item to removal_type_remove.
        case package_state_half_installed:
        case package_state_unpacked:
        case package_state_half_configured:
        case package_state_installed:
            break;
        default:
            problem = "package %1 has an unexpected status for a --remove, --purge, or --deconfigure command.";
            break;
        }
        if (problem != nullptr) {
            validation_message(zodu_output::log(problem), level, name).add_quoted_argument(name);
        }
    }
}

// Goes through the package names of the database, not just the named ones, because the dependency
// check needs the other installed packages too. One folder that fails is reported and the scan
// continues with the next.
void didize_remove::validate_installed_packages()
{
    std::vector<std::string> names;
    f_manager->collect_package_names(names);
    for (const std::string& folder : names) {
        f_manager->check_interrupt();
        try {
            validate_installed_folder(folder);
        } catch (const std::exception& e) {
            rethrow_stop(e);
            validation_message(zodu_output::log("installed package %1 could not be loaded (%2)."),
                               zodu_output::level_error, folder)
                .add_quoted_argument(folder)
                .add_argument(e.what());
        }
    }
}

// Works in two steps: the state is reduced to a folder class, with a message for unusual states,
// then the class is applied. A named package has its item's type changed, while another one is
// added to f_packages when its class calls for it.
void didize_remove::validate_installed_folder(const std::string& folder)
{
    const package_state_t state = f_manager->package_state(uri_filename(folder));
    folder_class_t kind = folder_ignored;
    const char* problem = nullptr;
    switch (state) {
    case package_state_no_package:
        problem = "somehow a folder named %1 found in your database does not represent an existing package.";
        break;
    case package_state_unknown:
        problem = "package %1 has an unexpected status of \"unknown\".";
        break;
    case package_state_not_installed:
        kind = folder_not_installed;
        break;
    case package_state_config_files:
        kind = folder_config_files;
        break;
    case package_state_installing:
        problem = "package %1 has an unexpected status of \"installing\".";
        break;
    case package_state_upgrading:
        problem = "package %1 has an unexpected status of \"upgrading\".";
        break;
    case package_state_half_installed:
    case package_state_half_configured:
        kind = folder_needs_repair;
        validation_message(zodu_output::log(state == package_state_half_installed
                                                ? "trying to repair half-installed package %1."
                                                : "trying to repair half-configured package %1."),
                           zodu_output::level_info, folder)
            .add_quoted_argument(folder);
        break;
    case package_state_unpacked:
        kind = folder_unpacked;
        break;
    case package_state_installed:
        kind = folder_installed;
        break;
    case package_state_removing:
    case package_state_purging:
    case package_state_listing:
    case package_state_verifying:
    case package_state_ready:
        validation_message(zodu_output::log("package %1 has an unexpected status of \"%2\"."), zodu_output::level_error,
                           folder)
            .add_quoted_argument(folder)
            .add_argument(unexpected_state_word(state));
        break;
    }
    if (problem != nullptr) {
        validation_message(zodu_output::log(problem), zodu_output::level_error, folder).add_quoted_argument(folder);
    }

    removal_item_t* item = loaded_item_named(folder);
    // Nobody named this package. Here removal_type_explicit only means "do not add": a folder that
    // is not installed, needs repair or was ignored keeps it and no item is created.
    if (item == nullptr) {
        removal_type_t type = removal_type_explicit;
        if (kind == folder_installed) {
            type = removal_type_installed;
        } else if (kind == folder_unpacked) {
            type = removal_type_unpacked;
        } else if (kind == folder_config_files) {
            type = removal_type_config_files;
        } else if (kind == folder_needs_repair) {
            // Only a warning: a half-installed package that was not named does not stop the
            // removal of others. It is not added either, so its dependencies are not looked at.
            validation_message(
                zodu_output::log(
                    "package %1 needs repair, it must be included in the list of packages to be removed or "
                    "purged."),
                zodu_output::level_warning, folder)
                .add_quoted_argument(folder);
        }
        if (type != removal_type_explicit) {
            removal_item_t added(*f_manager, folder, type);
            // Loading comes before the push, so a failure leaves f_packages as it was and is
            // reported by validate_installed_packages().
            added.load();
            f_packages.push_back(std::move(added));
        }
        return;
    }
    // The item was already switched to removal by an earlier folder of the same name in this scan.
    if (item->type() == removal_type_remove) {
        validation_message(zodu_output::log("package %1 found twice in the existing installation."),
                           zodu_output::level_error, folder)
            .add_quoted_argument(folder);
    } else if (item->type() != removal_type_explicit) {
        validation_message(zodu_output::log("package %1 found with an unexpected package type."),
                           zodu_output::level_error, folder)
            .add_quoted_argument(folder);
    } else if (kind == folder_not_installed) {
        validation_message(
            zodu_output::log("package %1 is not installed and thus it cannot be removed, purged, or deconfigured. (1)"),
            zodu_output::level_error, folder)
            .add_quoted_argument(folder);
    } else if (kind == folder_installed || kind == folder_unpacked || kind == folder_needs_repair) {
        item->set_type(removal_type_remove);
    } else if (kind == folder_config_files) {
        item->set_type(removal_type_no_effect);
    }
}

// Items whose package could not be loaded (unknown names) are never matched.
removal_item_t* didize_remove::loaded_item_named(const std::string& name)
{
    for (removal_item_t& item : f_packages) {
        if (item.is_loaded() && item.name() == name) {
            return &item;
        }
    }
    return nullptr;
}

void didize_remove::validate_removal()
{
    for (removal_item_t& item : f_packages) {
        f_manager->check_interrupt();
        // An item still explicit after the folder scan was matched to no removable folder: an
        // unknown name, a package that is not installed, or the second copy of a name given twice.
        if (item.type() == removal_type_explicit) {
            validation_message(
                zodu_output::log(
                    "package %1 is not installed and thus it cannot be removed, purged, or deconfigured. (2)"),
                zodu_output::level_error, item.filename())
                .add_quoted_argument(item.filename());
        } else if (item.type() == removal_type_remove) {
            // The returned value is not needed here, as a refusal has already been counted by
            // validation_message().
            removal_checks(item, true);
        }
    }
}

// Checks the priority, essential and hold fields and returns false if one of them forbids the
// removal. The named flag tells whether the user gave the package on the command line; the force
// options work only then, so a dependent found through --recursive is refused even when they are
// set. A failed check does not skip the next, so several reasons can be reported.
bool didize_remove::removal_checks(removal_item_t& item, bool named)
{
    const uri_filename package = item.package();
    const std::string& name = item.name();
    bool passed = true;
    const std::string priority = zodu_control::field_priority_factory.factory_name();
    // The value is compared in lowercase, so "Required" matches too. No option is consulted.
    if (f_manager->package_has_field(package, priority) &&
        zodu_filename::characters::to_lower(f_manager->package_field_value(package, priority)) == "required") {
        validation_message(zodu_output::log("package %1 is a required package and it cannot be removed, purged, or "
                                            "deconfigured (and there are no options to circumvent this case.)."),
                           zodu_output::level_fatal, name)
            .add_quoted_argument(name);
        passed = false;
    }
    const std::string essential = zodu_control::field_essential_factory.factory_name();
    if (f_manager->package_has_field(package, essential) && f_manager->package_field_is_true(package, essential)) {
        if (named && option_set(removal_option_force_essential)) {
            validation_message(
                zodu_output::log(
                    "package %1 is an essential package and it is going to be removed, purged, or deconfigured."),
                zodu_output::level_warning, name)
                .add_quoted_argument(name);
        } else {
            validation_message(
                zodu_output::log(
                    "package %1 is an essential package and it will not be removed, purged, or deconfigured "
                    "(use --force-remove-essentials to circumvent the situation, also if the package was not "
                    "specified on the command line, it is required there because implicit packages marked as "
                    "essential cannot automatically be removed)."),
                zodu_output::level_error, name)
                .add_quoted_argument(name);
            passed = false;
        }
    }
    const std::string selection = zodu_control::field_xselection_factory.factory_name();
    if (f_manager->package_has_field(package, selection) &&
        zodu_control::selection_from_text(f_manager->package_field_value(package, selection)) ==
            zodu_control::selection_hold) {
        if (named && option_set(removal_option_force_hold)) {
            validation_message(zodu_output::log("package %1 is being %2 even though it is on hold."),
                               zodu_output::level_warning, name)
                .add_quoted_argument(name)
                .add_argument("removed");
            // Returns passed rather than true: forcing the hold must not cancel a refusal from the
            // required or essential check.
            return passed;
        }
        validation_message(
            zodu_output::log("package %1 is not getting %2 because it is on hold. If you used --recursive "
                             "and this is an implicit package, you will also have to specify its name on "
                             "the command line."),
            zodu_output::level_error, name)
            .add_quoted_argument(name)
            .add_argument("removed");
        passed = false;
    }
    return passed;
}

// True when the package's "Pre-Depends" or "Depends" names the package (byte for byte).
bool didize_remove::depends_on(removal_item_t& dependent, const std::string& name)
{
    // The fields can only be read once the package is loaded.
    dependent.load();
    const uri_filename package = dependent.package();
    std::string relations;
    for (const char* field :
         {zodu_control::field_predepends_factory.factory_name(), zodu_control::field_depends_factory.factory_name()}) {
        if (f_manager->package_has_field(package, field)) {
            // Joins both fields into one list, with a comma only between them: "a" and "b, c"
            // become "a,b, c", which is parsed in a single pass.
            relations += (relations.empty() ? "" : ",") + f_manager->package_field_value(package, field);
        }
    }
    if (relations.empty()) {
        return false;
    }
    const zodu_dependencies::dependency_list list = zodu_dependencies::parse_dependency_list(relations);
    for (std::int32_t i = 0; i < list.entry_count(); ++i) {
        // Only the name is compared. A version condition on the dependency plays no part, so any
        // dependency on the name counts.
        if (list.entry_at(i).package_name() == name) {
            return true;
        }
    }
    return false;
}

// Walks from the removed packages to those that depend on them, using a stack of indexes into
// f_packages. Suppose b depends on a, c depends on b, and a is removed. With --recursive, a is
// popped and b is marked and pushed, then b is popped and c is marked. Without it, b becomes the
// blocking package and 1022 is returned at once.
std::int32_t didize_remove::validate_dependencies()
{
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        if (is_removed_type(f_packages[i].type())) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        const std::size_t removed = stack.back();
        stack.pop_back();
        const std::string name = f_packages[removed].name();
        for (std::size_t i = 0; i < f_packages.size(); ++i) {
            removal_item_t& other = f_packages[i];
            const removal_type_t type = other.type();
            // Only packages that are present can be broken by a removal, so items with just
            // configuration files, without effect or still explicit are passed over.
            if (i == removed || (type != removal_type_remove && type != removal_type_installed &&
                                 type != removal_type_unpacked && type != removal_type_dependent)) {
                continue;
            }
            f_manager->check_interrupt();
            // The cheap tests come first because depends_on() loads the package and parses its
            // fields. Skipping packages already marked for removal also ends the walk on circular
            // dependencies, since an index is pushed at most once. With --force-depends no
            // dependent is ever examined and the result is 0.
            if (is_removed_type(type) || option_set(removal_option_force_depends) || !depends_on(other, name)) {
                continue;
            }
            if (!option_set(removal_option_recursive)) {
                validation_message(
                    zodu_output::log("package %1 depends on %2 preventing its removal (try --recursive)."),
                    zodu_output::level_error, name)
                    .add_quoted_argument(other.name())
                    .add_quoted_argument(name);
                f_blocking_package = other.name();
                return 1022;
            }
            // A refused dependent keeps its type and is not pushed, so its own dependents are not
            // followed. The walk still returns 0 in that case; the error counted by
            // removal_checks() is what makes validate() fail.
            if (removal_checks(other, false)) {
                validation_message(
                    zodu_output::log("%1 is a dependent of %2 which will automatically be removed because "
                                     "you used --recursive."),
                    zodu_output::level_info, name)
                    .add_quoted_argument(name)
                    .add_quoted_argument(other.name());
                // The new type must be set along with the push, otherwise the same package could
                // be pushed again for another removed package.
                other.set_type(removal_type_dependent);
                stack.push_back(i);
            }
        }
    }
    return 0;
}

// Runs the validate script of each package to be removed, including the recursive dependents, with
// "remove" and its version. A failure does not stop the loop, so the other scripts still run and
// report.
void didize_remove::validate_hooks()
{
    std::string names;
    bool failed = false;
    for (removal_item_t& item : f_packages) {
        if (!is_removed_type(item.type())) {
            continue;
        }
        // Each name is followed by a space, so removing a and b hands "a b " to the global hook as
        // a single argument.
        names += item.filename() + " ";
        if (!f_manager->run_package_script(item.package(), script_validate, {"remove", item.version()})) {
            validation_message(
                zodu_output::log("the validate script of package %1 returned with an error, removal aborted."),
                zodu_output::level_error, item.name())
                .add_quoted_argument(item.name());
            failed = true;
        }
    }
    // The global hooks run under the "core" package, and only if no package script has failed.
    if (!failed && !f_manager->run_package_script(uri_filename("core"), script_validate, {"remove", names})) {
        validation_message(zodu_output::log("a global validation hook failed, the removal is canceled."),
                           zodu_output::level_error, std::string());
    }
}
