// Maintainer-script fixtures: batch files that log how they were called.
#pragma once

#include <string>

namespace test_support {

// A batch file that appends its name and arguments to the log (a line "NAME ARGS"), runs the extra
// batch lines, and exits with the code.
std::string logging_script(const std::string& log, const std::string& name, int code,
                           const std::string& extra_lines = "");

// The path with "\" separators, as batch files want them.
std::string windows_separators(std::string path);

} // namespace test_support
