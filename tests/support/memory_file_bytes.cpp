#include "tests/support/memory_file_bytes.h"

#include <gtest/gtest.h>

namespace test_support {

std::string data_of(memfile::memory_file& file)
{
    const std::uint8_t* data = file.buffer().mapped_data();
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), file.content_size());
}

void append(memfile::memory_file& file, const std::string& bytes)
{
    ASSERT_EQ(file.append_bytes(bytes.data(), static_cast<std::int64_t>(bytes.size())),
              static_cast<std::int64_t>(bytes.size()));
}

} // namespace test_support
