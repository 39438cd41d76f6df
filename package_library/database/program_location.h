// Where the running program lives, and the installation root that follows from it.
#pragma once

#include <string>

#include "package_library/foundation/uri_filename.h"

namespace didize {

// The program's own file name (UTF-8); didize_exception_invalid "could not determine the path to zodu"
// when it cannot be read or does not fit in 1004 characters.
std::string program_file_name();

// The folder above the "\bin\" folder that holds the program (C:\bin\p.exe gives C:\);
// didize_exception_invalid "zodu does not seem to be installed under /bin" otherwise.
zodu_filename::uri_filename root_from_program_path(const std::string& program);

} // namespace didize
