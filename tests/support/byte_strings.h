// Byte strings of tests: the MD5 digest of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The MD5 digest of the bytes in lower-case hex.
std::string md5_of(const std::string& bytes);
std::string md5_of(const void* bytes, std::uint64_t size);

} // namespace test_support
