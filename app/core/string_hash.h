// The 64-bit string hash that identifies package-table rows and install requests (MD5 based).
#pragma once

#include <cstddef>
#include <cstdint>

// An MD5 (RFC 1321) computation: chaining words, bit count (low, high), block buffer, digest.
struct VkMD5Context {
    std::uint32_t state[4];
    std::uint32_t bits[2];
    unsigned char buffer[64];
    unsigned char digest[16];
};

// Starts a context with the RFC 1321 chaining words and a bit count of 0.
void vkMD5Init(VkMD5Context *context);
// Adds length bytes.
void vkMD5Update(VkMD5Context *context, const void *bytes, std::size_t length);
// Pads, stores the 16-byte digest in the context and clears the bit count and the block buffer.
void vkMD5Final(VkMD5Context *context);

// The first 8 bytes of the MD5 digest of text (without its terminator), little-endian; 0 for null.
std::uint64_t vkHashString(const char *text);
