// The database object: its directories, interrupt check, progress callback and repository list.
#include "package_library/database/package_database.h"

#include "package_library/database/program_location.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"

// Holds the settings the database works from: its two directories, the stop check, the progress
// callback, the repository list and the tracker. The root is fixed once, either by
// set_root_directory() or by the first root_directory() call, which derives it from the program's
// path; a caller with its own root must therefore set it before anything asks for it. The database
// directory may change until a package is loaded. Stop check, callback and tracker are optional
// and skipped when unset.
package_database::package_database()
    : f_control_state(std::make_shared<zodu_control::control_file::build_control_file_state_t>())
{
}

package_database::~package_database() = default;

void package_database::set_database_directory(const uri_filename& directory)
{
    // Installed packages keep a folder built from the directory in force when they were loaded, so
    // a later change would leave them pointing at the old place. Loaded package files block the
    // change as well.
    if (!f_packages.empty() || !f_package_files.empty()) {
        throw didize::didize_exception_parameter("cannot change the database path once packages were read");
    }
    f_database_directory = directory;
}

zodu_filename::uri_filename package_database::database_directory()
{
    if (f_database_directory.input_text().empty()) {
        throw didize::didize_exception_undefined("the database path was not defined yet");
    }
    if (f_database_directory.has_absolute_path()) {
        return f_database_directory;
    }
    // Asking for the root here also fixes it if it was not set, so set_root_directory() throws
    // from then on.
    return root_directory().joined_with(f_database_directory.path_part(true));
}

void package_database::set_root_directory(const uri_filename& directory)
{
    if (f_root_defined) {
        throw didize::didize_exception_invalid("the root path is already defined");
    }
    // Resolved before the flag is raised: if this throws, the root still counts as unset and can
    // be set again.
    f_root_directory = directory.resolved_path();
    f_root_defined = true;
}

zodu_filename::uri_filename package_database::root_directory()
{
    if (!f_root_defined) {
        f_root_directory = didize::root_from_program_path(didize::program_file_name());
        f_root_defined = true;
    }
    return f_root_directory;
}

zodu_filename::uri_filename package_database::core_folder()
{
    return database_directory().joined_with("core");
}

void package_database::check_interrupt()
{
    if (f_interrupt && f_interrupt->stop_requested()) {
        throw didize::didize_exception_stop("external interrupt point triggered");
    }
}

void package_database::set_progress_callback(memfile::progress_callback callback, void* data)
{
    f_progress_callback = callback;
    f_progress_data = data;
}

void package_database::report_progress(std::uint64_t done, std::uint64_t total)
{
    if (f_progress_callback != nullptr) {
        f_progress_callback(nullptr, done, total, f_progress_data);
    }
}

void package_database::add_repository_folder(const uri_filename& location)
{
    // Only direct paths are looked up on disk; other locations join the list unchecked.
    if (location.is_direct_path()) {
        const char* problem = nullptr;
        if (!location.path_exists()) {
            problem = "repository %1 does not exist or is not accessible.";
        } else if (!location.is_directory()) {
            problem = "repository %1 is not a directory as expected.";
        }
        if (problem != nullptr) {
            zodu_output::log(problem)
                .with_level(zodu_output::level_error)
                .with_module(zodu_output::module_validate_removal)
                .with_action("validation")
                .add_quoted_argument(location);
            return;
        }
    }
    f_repository_list.push_back(location);
}

void package_database::replace_repository_list(const std::vector<uri_filename>& locations)
{
    // locations must not be the vector repository_list() returns, since this would empty it before
    // the loop. Refused folders are left out, so the new list can be shorter than the input.
    f_repository_list.clear();
    for (const uri_filename& location : locations) {
        add_repository_folder(location);
    }
}

void package_database::track(const std::string& line, const std::string& package_name)
{
    if (f_tracker) {
        f_tracker->track(line, package_name);
    }
}

bool package_database::is_self_package(const std::string& package_name)
{
    if (f_self_packages.count(package_name) == 0) {
        return false;
    }
    // The flag stays raised: later calls with other names do not lower it.
    f_self_touched = true;
    return true;
}
