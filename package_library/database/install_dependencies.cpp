// Dependency matching and the first pass over the explicit items' dependencies.
#include "package_library/database/dependency_matching.h"

#include <stdexcept>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_compatibility.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"

using zodu_dependencies::dependency_entry;
using zodu_filename::uri_filename;

// Decides whether the dependencies of the explicit packages can be met by other explicit or
// already installed packages, and holds the matching and message helpers that the tree code uses
// too. find_explicit_dependencies() goes through the dependency fields of the explicit items;
// check_dependency_field() then tries an entry against the explicit items first and turns to the
// installed ones only when no other explicit item has that name. Both lookups end in
// match_dependency_version(), which answers 1 or 0. The scan's own codes are 0 for settled, 1 for
// a reported error and 2 for a dependency that still has to be found elsewhere.
std::int32_t match_dependency_version(const dependency_entry& dependency, install_item_t& item)
{
    // Without a version or a relation, an item matches whatever its version is; the callers have
    // compared the names already.
    if (dependency.version().empty() || dependency.relation() == zodu_dependencies::relation_none) {
        return 1;
    }
    // The item's version is the left operand: for an item at 1.2 and a dependency on 1.0 or later,
    // rc is positive, rc >= 0 holds and the result is 1. With the relation earlier, the same rc
    // gives 0.
    const int rc = zodu_util::compare_version_strings(item.get_field("Version"), dependency.version());
    switch (dependency.relation()) {
    case zodu_dependencies::relation_earlier:
        return rc < 0;
    case zodu_dependencies::relation_earlier_or_equal:
        return rc <= 0;
    case zodu_dependencies::relation_equal:
        return rc == 0;
    case zodu_dependencies::relation_later_or_equal:
        return rc >= 0;
    case zodu_dependencies::relation_later:
        return rc > 0;
    // This relation ends in an exception rather than in a 0, so it breaks off whatever scan asked
    // for the match.
    case zodu_dependencies::relation_not_equal:
        throw didize::didize_exception_invalid("the != operator is not legal in a control file.");
    default:
        throw std::logic_error("the operator_any cannot happen in match_dependency_version() unless the if() "
                               "checking this value earlier is invalid");
    }
}

// Both spellings of the architecture count. The scans use the answer to allow build fields on an
// item and to restrict which fields may name it.
bool is_source_package(install_item_t& item)
{
    const std::string& architecture = item.get_architecture();
    return architecture == "src" || architecture == "source";
}

namespace {

// A debug message of the choice of a package for a dependency (debug flag 128, no action).
zodu_output::log& choice_message(zodu_output::log&& message, const uri_filename& package)
{
    return message.with_debug_flags(0x80).with_module(zodu_output::module_validate_installation).with_package(package);
}

// package is the file that holds the dependency and sets the message's context, whereas %1 is the
// source package it names and %2 the field.
void report_source_dependency(install_item_t& source, const std::string& field, const uri_filename& package)
{
    validation_message(zodu_output::log("package %1 is a source package and it cannot be part of the list of "
                                        "dependencies defined in %2."),
                       zodu_output::level_error, package)
        .add_quoted_argument(source.get_filename())
        .add_argument(field);
}

bool same_disk_file(const install_item_t& a, const install_item_t& b)
{
    return zodu_compatibility::is_same_disk_file(a.get_filename().os_filename().utf8_text(),
                                                 b.get_filename().os_filename().utf8_text());
}

} // namespace

// Returns a reference so that callers can chain the arguments for %1, %2 and so on, in the order
// of those numbers. The chain has to stay in the statement that creates the temporary message,
// which ends with that statement.
zodu_output::log& validation_message(zodu_output::log&& message, zodu_output::level_t level,
                                     const uri_filename& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_validate_installation)
        .with_action("install-validation")
        .with_package(package);
}

// The size test makes a second call change nothing, as the fields are added only while the list
// holds one. They go behind that entry, and this order matters: the scans treat index 0 as the
// field any package may have and the later ones as build fields, legal only in source packages.
void didize_install::follow_build_dependencies()
{
    if (f_dependency_fields.size() == 1) {
        f_dependency_fields.insert(f_dependency_fields.end(),
                                   {"Build-Depends", "Build-Depends-Arch", "Build-Depends-Indep", "Built-Using"});
    }
}

// Returns 1 at the first error, 2 if some dependency must still be found elsewhere, else 0. A 2
// does not end the scan, since a later item may still hold an error; validate_dependencies() reads
// the repositories only on a 2.
std::int32_t didize_install::find_explicit_dependencies()
{
    std::int32_t result = 0;
    for (std::size_t j = 0; j < f_packages.size(); ++j) {
        if (f_packages[j].get_type() != package_type_explicit) {
            continue;
        }
        const bool source = is_source_package(f_packages[j]);
        for (const std::string& field : f_dependency_fields) {
            if (!f_packages[j].has_field(field)) {
                continue;
            }
            // The mere presence of a build field in a binary package is an error, raised before
            // the field is parsed.
            if (!source && field != f_dependency_fields.front()) {
                validation_message(zodu_output::log("%1 is a binary package and yet it includes build dependencies."),
                                   zodu_output::level_error, uri_filename(f_packages[j].get_name()))
                    .add_quoted_argument(f_packages[j].get_filename());
                return 1;
            }
            const std::int32_t found = check_dependency_field(j, field);
            if (found == 1) {
                return 1;
            }
            if (found == 2 && result == 0) {
                result = 2;
            }
        }
    }
    return result;
}

std::int32_t didize_install::check_dependency_field(std::size_t index, const std::string& field)
{
    const uri_filename filename = f_packages[index].get_filename();
    const zodu_dependencies::dependency_list dependencies =
        zodu_dependencies::parse_dependency_list(f_packages[index].get_field(field));
    std::int32_t result = 0;
    for (std::int32_t i = 0; i < dependencies.entry_count(); ++i) {
        f_manager->check_interrupt();
        const dependency_entry& dependency = dependencies.entry_at(i);
        const std::int32_t explicit_result = find_explicit_dependency(index, filename, dependency, field);
        if (explicit_result == 1) {
            return 1;
        }
        // The installed items are asked only on a 2, that is when no other explicit item has the
        // name. An explicit item of the wrong version has already led to a 1, so an installed one
        // cannot stand in for it.
        if (explicit_result == 2 && find_installed_dependency(index, filename, dependency, field) == 2) {
            result = 2;
        }
    }
    return result;
}

// The first explicit item of the dependency's name decides; later ones are the same file given twice
// (made invalid) or a second file of the same package (an error that does not end the scan).
std::int32_t didize_install::find_explicit_dependency(std::size_t index, const uri_filename& filename,
                                                      const dependency_entry& dependency, const std::string& field)
{
    // The size of the list stands for nothing found yet, as no index can reach it.
    std::size_t first = f_packages.size();
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        install_item_t& item = f_packages[i];
        if (i == index || item.get_type() != package_type_explicit || item.get_name() != dependency.package_name()) {
            continue;
        }
        if (first == f_packages.size()) {
            first = i;
            // Built-Using is the one field that may name a source package; for the others the
            // lookup stops here.
            if (is_source_package(item) && field != "Built-Using") {
                report_source_dependency(item, field, filename);
                return 1;
            }
        } else if (same_disk_file(item, f_packages[first])) {
            // Being invalid, the duplicate no longer counts as explicit in the scans that follow.
            item.set_type(package_type_invalid);
        } else {
            validation_message(zodu_output::log("files %1 and %2 define the same package (their Package field "
                                                "match) but are distinct files."),
                               zodu_output::level_error, filename)
                .add_quoted_argument(item.get_filename())
                .add_quoted_argument(f_packages[first].get_filename());
        }
    }
    if (first == f_packages.size()) {
        return 2;
    }
    if (match_dependency_version(dependency, f_packages[first]) == 1) {
        choice_message(zodu_output::log("use file %1 to satisfy dependency %2 as it was specified on the command "
                                        "line."),
                       filename)
            .add_quoted_argument(f_packages[first].get_filename())
            .add_quoted_argument(dependency.dependency_text(true));
        return 0;
    }
    validation_message(zodu_output::log("file %1 has an incompatible version for dependency %2."),
                       zodu_output::level_error, filename)
        .add_quoted_argument(f_packages[first].get_filename())
        .add_quoted_argument(dependency.dependency_text(true));
    return 1;
}

// Only installed items count: an installed package of a version that does not match counts as missing,
// so that a newer one is looked for in the repositories.
std::int32_t didize_install::find_installed_dependency(std::size_t index, const uri_filename& filename,
                                                       const dependency_entry& dependency, const std::string& field)
{
    std::size_t found = f_packages.size();
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        install_item_t& item = f_packages[i];
        if (i == index || item.get_type() != package_type_installed || item.get_name() != dependency.package_name()) {
            continue;
        }
        // Tested before the version, so two installed items of one name are an error even if just
        // one of them would match.
        if (found != f_packages.size()) {
            validation_message(zodu_output::log("found two distinct installed packages, %1 and %2, with the same "
                                                "name?!"),
                               zodu_output::level_fatal, filename)
                .add_quoted_argument(item.get_filename())
                .add_quoted_argument(f_packages[found].get_filename());
            return 1;
        }
        if (is_source_package(item) && field != "Built-Using") {
            report_source_dependency(item, field, filename);
            return 1;
        }
        found = i;
    }
    if (found != f_packages.size() && match_dependency_version(dependency, f_packages[found]) == 1) {
        choice_message(zodu_output::log("use installed package %1 to satisfy dependency %2."), filename)
            .add_quoted_argument(f_packages[found].get_name())
            .add_quoted_argument(dependency.dependency_text(true));
        return 0;
    }
    return 2;
}
