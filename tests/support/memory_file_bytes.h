// Reading and filling memory files as byte strings in tests.
#pragma once

#include <string>

#include "package_library/foundation/memory_file.h"

namespace test_support {

// The data bytes of a memory file ("" when it holds none).
std::string data_of(memfile::memory_file& file);
// Appends bytes to a created memory file; fails the test when not all were written.
void append(memfile::memory_file& file, const std::string& bytes);

} // namespace test_support
