// Byte strings of tests: pseudo-random bytes, and the MD5 digest of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// size bytes that compress poorly, the same for the same seed (a linear congruential sequence).
std::string random_bytes(std::size_t size, std::uint32_t seed = 12345);

// The MD5 digest of the bytes in lower-case hex.
std::string md5_of(const std::string& bytes);
std::string md5_of(const void* bytes, std::uint64_t size);

} // namespace test_support
