// The machine's Debian package lists as test input.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// Decompresses the largest package list under /var/lib/apt/lists into folder as "Packages" and returns
// that file's path, or "" when the machine has none; source, when given, receives the list's Linux path.
std::string decompress_package_list(const temp_dir& folder, std::string* source = nullptr);

} // namespace test_support
