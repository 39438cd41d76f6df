// The kinds of maintainer script, their file names and the checks of what is handed to the command interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum script_t : std::int32_t {
    script_validate = 0,
    script_preinst = 1,
    script_postinst = 2,
    script_prerm = 3,
    script_postrm = 4
};

namespace didize {

// "validate.bat" to "postrm.bat"; any other value throws std::logic_error "invalid script enumeration code".
std::string script_file_name(script_t kind);
// The parameters, each after one blank and quoted for the console.
std::string script_argument_text(const std::vector<std::string>& parameters);
// The first of % ! ^ & | < > CR LF in text (which cmd.exe would interpret), or 0 when there is none.
char forbidden_console_character(const std::string& text);
// True when a hook's lower-cased base name (without ".bat") belongs to the package: the prefix
// package + "_" followed by exactly one script kind name.
bool is_hook_name_of(const std::string& lowered_name, const std::string& package_name);

} // namespace didize
