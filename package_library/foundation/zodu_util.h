// Utilities of the package library that build on its version parser: comparing version texts.
#pragma once

#include <string>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_util {

// -1, 0 or 1: the Debian order of two version texts; throws zodu_util_exception_invalid naming
// the side of an invalid text.
int compare_version_strings(const std::string& left, const std::string& right);

} // namespace zodu_util
