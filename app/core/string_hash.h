// The 64-bit string hash that identifies package-table rows and install requests (MD5 based).
#pragma once

#include <cstdint>

// The first 8 bytes of the MD5 digest of text (without its terminator), little-endian; 0 for null.
std::uint64_t vkHashString(const char *text);
