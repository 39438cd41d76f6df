// Maintainer scripts and global hooks of the package database: finding, checking and running them.
#include "package_library/database/maintainer_scripts.h"

#include <array>
#include <stdexcept>

#include "package_library/database/package_database.h"
#include "package_library/database/script_host.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"

namespace didize {

namespace {

// Runs the ".bat" scripts of a package, or the hooks gathered under core/hooks when the package is
// "core", and copies hooks into that folder or deletes them. run_package_script() picks the
// scripts and builds the argument text; run_script() checks path and arguments, hands them to the
// script host and turns the exit code into true or false. A non-zero code stays in
// f_last_script_exit_code until it is taken or replaced. The table below is indexed by script_t,
// so its order must follow that enumeration.
constexpr std::array<const char*, 5> kScriptNames{"validate", "preinst", "postinst", "prerm", "postrm"};

} // namespace

std::string script_file_name(script_t kind)
{
    // The range is checked first because kind is used directly as an index into kScriptNames;
    // script_prerm, value 3, gives "prerm.bat".
    if (kind < script_validate || kind > script_postrm) {
        throw std::logic_error("invalid script enumeration code");
    }
    return std::string(kScriptNames[kind]) + ".bat";
}

std::string script_argument_text(const std::vector<std::string>& parameters)
{
    std::string text;
    for (const std::string& parameter : parameters) {
        // The blank stays outside the quotes, so it separates the parameters; an empty list gives
        // an empty text.
        text += ' ';
        text += zodu_util::quote_for_console(parameter);
    }
    return text;
}

char forbidden_console_character(const std::string& text)
{
    for (const char c : text) {
        switch (c) {
        case '%':
        case '!':
        case '^':
        case '&':
        case '|':
        case '<':
        case '>':
        case '\r':
        case '\n':
            return c;
        default:
            break;
        }
    }
    return '\0';
}

bool is_hook_name_of(const std::string& lowered_name, const std::string& package_name)
{
    const std::string prefix = package_name + "_";
    // The test is <= so that a name made of the prefix alone, such as "foo_", is turned away
    // before the kind is cut out.
    if (lowered_name.size() <= prefix.size() || lowered_name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // For package "foo", "foo_postinst" leaves "postinst" and matches, while "foo_bar_postinst"
    // leaves "bar_postinst" and does not.
    const std::string kind = lowered_name.substr(prefix.size());
    for (const char* name : kScriptNames) {
        if (kind == name) {
            return true;
        }
    }
    return false;
}

} // namespace didize

namespace {

std::string character_name(char c)
{
    // Line ends are named in words, since the raw character would break the error message apart.
    if (c == '\r') {
        return "a carriage return";
    }
    if (c == '\n') {
        return "a line feed";
    }
    return std::string("\"") + c + "\"";
}

// Refuses text that cmd.exe would expand or redirect.
void check_console_text(const std::string& text, const char* what)
{
    const char c = didize::forbidden_console_character(text);
    if (c != '\0') {
        throw didize::didize_exception_invalid(std::string("the ") + what + " of a script cannot include " +
                                               character_name(c) + ": \"" + text + "\"");
    }
}

// The message with the script runner's module and action, about the package's script.
zodu_output::log& script_message(zodu_output::log&& message, const zodu_filename::uri_filename& package_name)
{
    return message.with_module(zodu_output::module_run_script).with_package(package_name).with_action("execute-script");
}

std::string lowered_hook_name(const std::string& base_name)
{
    std::string name = base_name;
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "Foo_PostInst.BAT" ends as "foo_postinst". A dot in first
    // place is kept, as cutting there would leave an empty name.
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    return zodu_filename::characters::to_lower(name);
}

} // namespace

bool package_database::run_package_script(const uri_filename& package_name, script_t kind,
                                          const std::vector<std::string>& parameters)
{
    // package_has_file() and package_folder() below throw for a package that is not loaded, so
    // loading comes first; without force, an installed package already loaded is used as it is.
    load_package(package_name, false);
    const std::string file_name = didize::script_file_name(kind);
    const std::string arguments = didize::script_argument_text(parameters);
    if (package_name.input_text() == "core") {
        const uri_filename hooks = database_directory().joined_with("core/hooks");
        if (!hooks.is_directory()) {
            return true;
        }
        const std::string pattern = "*/core/hooks/*_" + file_name;
        memfile::memory_file folder;
        folder.rewind_entries(hooks, true);
        memfile::memory_file::file_info info;
        while (folder.read_next_entry(info, nullptr)) {
            if (info.location().matches_pattern(pattern.c_str()) &&
                !run_script(package_name, info.location(), arguments)) {
                return false;
            }
        }
        return true;
    }
    if (package_has_file(package_name, file_name)) {
        return run_script(package_name, package_folder(package_name).joined_with(file_name), arguments);
    }
    return true;
}

bool package_database::run_script(const uri_filename& package_name, const uri_filename& script,
                                  const std::string& arguments)
{
    // The result is dropped; the call matters for its effect, which is to fix the root, or to
    // throw, before any script starts.
    root_directory();
    const std::string script_text = script.to_text(false);
    // Both checks throw before anything is logged or started, so refused text does not reach the
    // host.
    check_console_text(script_text, "path");
    check_console_text(arguments, "arguments");
    const std::string quoted_script = zodu_util::quote_for_console(script_text);
    script_message(zodu_output::log("running script %1"), package_name).add_quoted_argument(quoted_script);

    // A missing script never reaches the host: some hosts wait on a dialog for it despite batch mode.
    didize::script_host_result result;
    if (script.is_regular_file()) {
        result = didize::run_script_host(didize::script_host_text(quoted_script, arguments));
    } else {
        // Reported as the host reports a script that could not start.
        result.ran = true;
        // With ran set, this code takes the branch that logs a return value, where the signed cast
        // shows it as -1, and then ends in the "did not even start" error below.
        result.exit_code = 0xFFFFFFFF;
    }
    std::uint32_t exit_code = result.exit_code;
    if (!result.ran) {
        script_message(zodu_output::log("script %1 could not be started: %2"), package_name)
            .with_level(zodu_output::level_error)
            .add_quoted_argument(script)
            .add_argument(result.failure);
        exit_code = 0xFFFFFFFF;
    } else {
        script_message(zodu_output::log("script returned %1"), package_name)
            .add_argument(static_cast<std::int32_t>(exit_code));
    }
    // Success does not clear an earlier failure: after exit codes 3 and 0 the member still holds
    // 3.
    if (exit_code != 0) {
        f_last_script_exit_code = exit_code;
    }
    script_message(zodu_output::log("system() call returned %1"), package_name)
        .with_debug_flags(0x2)
        .add_argument(std::to_string(exit_code));
    // Three cases meet here: a missing script, a host that could not start it, and a script that
    // itself returns -1.
    if (exit_code == 0xFFFFFFFF) {
        script_message(zodu_output::log("script %1 could not be run properly (it looks like it did not even start!)"),
                       package_name)
            .with_level(zodu_output::level_error)
            .add_quoted_argument(script);
        return false;
    }
    return exit_code == 0;
}

std::uint32_t package_database::take_script_exit_code()
{
    const std::uint32_t code = f_last_script_exit_code;
    f_last_script_exit_code = 0;
    return code;
}

void package_database::keep_script_exit_code(std::uint32_t code)
{
    f_last_script_exit_code = code;
}

void package_database::install_hooks(const std::string& package_name)
{
    // Core is loaded here because package_folder() needs it. The package itself is not: the caller
    // must have loaded it, or package_folder() throws didize_exception_undefined.
    load_package(uri_filename("core"), false);
    const uri_filename hooks = package_folder(uri_filename("core")).joined_with("hooks");
    memfile::memory_file folder;
    folder.rewind_entries(package_folder(uri_filename(package_name)), false);
    memfile::memory_file::file_info info;
    while (folder.read_next_entry(info, nullptr)) {
        if (info.file_type() != memfile::file_type_regular) {
            continue;
        }
        const std::string name = lowered_hook_name(info.location().basename_part());
        // name is in lower case by now but package_name is compared as given, so one with capitals
        // matches nothing.
        if (didize::is_hook_name_of(name, package_name)) {
            memfile::memory_file data;
            data.read_file(info.location());
            // The extension becomes ".bat" whatever it was, because run_package_script() searches
            // for that ending; "Foo_PreRm.cmd" is stored as "foo_prerm.bat".
            data.save_file(hooks.joined_with(name + ".bat"), true, true);
        }
    }
}

void package_database::remove_hooks(const std::string& package_name)
{
    // Built from the database directory instead of package_folder(), so core need not be loaded.
    const uri_filename hooks = database_directory().joined_with("core/hooks");
    if (!hooks.is_directory()) {
        return;
    }
    const std::string pattern = "*/core/hooks/" + package_name + "_*";
    memfile::memory_file folder;
    folder.rewind_entries(hooks, true);
    memfile::memory_file::file_info info;
    while (folder.read_next_entry(info, nullptr)) {
        if (info.location().matches_pattern(pattern.c_str())) {
            uri_filename file = info.location();
            file.os_delete_file();
        }
    }
}
