// MD5 digests (RFC 1321) and their hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

// An MD5 computation in progress; a plain value that may be copied at any point.
class md5_context {
public:
    // A started context (as after start()).
    md5_context() { start(); }

    // Restarts: RFC 1321 initial state, no bytes added.
    void start();
    // Adds length bytes from bytes (may be null when length is 0).
    void add(const void* bytes, std::uint64_t length);
    // Writes the 16-byte digest of the bytes added so far; the context is left unchanged.
    void digest(unsigned char output[16]) const;
    // The digest as 32 lower-case hexadecimal digits.
    std::string hex_digest() const;

private:
    void transform(const unsigned char block[64]);

    std::uint64_t f_byte_count = 0;
    std::uint32_t f_state[4] = {};
    std::uint32_t f_block_used = 0;
    unsigned char f_block[64] = {};
};

// 32 lower-case hexadecimal digits for the 16 bytes of digest, high nibble first.
std::string md5_hex_text(const unsigned char digest[16]);
