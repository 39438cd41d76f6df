/*
 * Moves bytes between strings and memory files, and reads an archive into a list of entries by
 * rewinding it and pulling entries until a read fails.
 */
#include "tests/support/memory_file_bytes.h"

#include <gtest/gtest.h>

namespace test_support {

std::string data_of(memfile::memory_file& file)
{
    const std::uint8_t* data = file.buffer().mapped_data();
    // The explicit length keeps NUL bytes in the data; a std::string must not be built from a null
    // pointer.
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), file.content_size());
}

void append(memfile::memory_file& file, const std::string& bytes)
{
    // ASSERT_EQ returns from this function alone, so the caller goes on after a failure.
    ASSERT_EQ(file.append_bytes(bytes.data(), static_cast<std::int64_t>(bytes.size())),
              static_cast<std::int64_t>(bytes.size()));
}

void fill(memfile::memory_file& file, std::int32_t format, const std::string& bytes)
{
    file.create(format);
    append(file, bytes);
}

void fill(memfile::memory_file& file, const std::string& bytes)
{
    fill(file, memfile::format_other, bytes);
}

std::vector<entry> entries_of(memfile::memory_file& archive)
{
    archive.rewind_entries(zodu_filename::uri_filename(), false);
    std::vector<entry> entries;
    // The bound ends the loop even if the reader never reports an end.
    for (int guard = 0; guard < 1000; ++guard) {
        entry e;
        memfile::memory_file data;
        if (!archive.read_next_entry(e.info, &data)) {
            break;
        }
        e.data = data_of(data);
        entries.push_back(e);
    }
    return entries;
}

} // namespace test_support
