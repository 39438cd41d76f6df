// Reading and filling memory files as byte strings, and listing archive entries, in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"

namespace test_support {

// The data bytes of a memory file ("" when it holds none).
std::string data_of(memfile::memory_file& file);
// Appends bytes to a created memory file; fails the test when not all were written.
void append(memfile::memory_file& file, const std::string& bytes);
// Creates file in format (format_other when not given) holding bytes; fails the test when not all were written.
void fill(memfile::memory_file& file, std::int32_t format, const std::string& bytes);
void fill(memfile::memory_file& file, const std::string& bytes);

// One entry of an archive with its data.
struct entry {
    memfile::memory_file::file_info info;
    std::string data;
};

// Every entry of an archive from its start (at most 1000).
std::vector<entry> entries_of(memfile::memory_file& archive);

} // namespace test_support
