/*
 * Computes MD5 over data that arrives in pieces of any length. add() collects partial blocks in
 * f_block and runs transform() on each full 64 bytes, which folds them into f_state, so the result
 * does not depend on how the data was cut up. digest() pads and finishes a copy, which lets the
 * caller read a digest midway and continue adding.
 */
#include "package_library/foundation/md5.h"

#include <cstring>

namespace {

// Entry i is the whole part of 2^32 times the absolute sine of i + 1 radians, one for each step.
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round, and the columns repeat every four steps: step 17 is round 1, column 1, a
// shift of 9.
constexpr unsigned shift_table[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// count must be 1 to 31, since a shift by 32 is undefined; the table holds 4 to 23.
std::uint32_t rotate_left(std::uint32_t value, unsigned count)
{
    return (value << count) | (value >> (32 - count));
}

// Built byte by byte because add() passes on the caller's own pointer, which may have any
// alignment.
std::uint32_t load_le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The low byte goes first: 0x67452301 is stored as 01 23 45 67.
void store_le32(unsigned char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

} // namespace

void md5_context::start()
{
    f_byte_count = 0;
    f_state[0] = 0x67452301;
    f_state[1] = 0xefcdab89;
    f_state[2] = 0x98badcfe;
    f_state[3] = 0x10325476;
    // Bytes left in f_block need no clearing, as this count tells how many are valid.
    f_block_used = 0;
}

// The RFC 1321 compression function over one 64-byte block.
void md5_context::transform(const unsigned char block[64])
{
    std::uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = load_le32(block + 4 * i);
    }
    std::uint32_t a = f_state[0], b = f_state[1], c = f_state[2], d = f_state[3];
    // Unrolled, every step's round, word, constant and shift are known when it is compiled.
#pragma GCC unroll 64
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned round = i / 16;
        std::uint32_t mixed;
        unsigned index;
        // Each round uses all 16 words once in its own order; step 17 takes word (5 * 17 + 1) % 16
        // = 6.
        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            index = i;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            index = (5 * i + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            index = (3 * i + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            index = (7 * i) % 16;
            break;
        }
        // The sums must wrap modulo 2^32, which the unsigned type provides.
        const std::uint32_t next = b + rotate_left(a + mixed + sine_table[i] + words[index], shift_table[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Added to the old state, not stored over it, so each block's result depends on those before
    // it.
    f_state[0] += a;
    f_state[1] += b;
    f_state[2] += c;
    f_state[3] += d;
}

void md5_context::add(const void* bytes, std::uint64_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    f_byte_count += length;
    while (length > 0) {
        // Whole blocks are read straight from the caller's memory, but only with nothing buffered,
        // or bytes would be hashed out of order.
        if (f_block_used == 0 && length >= 64) {
            transform(p);
            p += 64;
            length -= 64;
            continue;
        }
        // With 60 bytes buffered and 10 added, 4 complete the block and 6 start the next.
        const std::uint64_t room = 64 - f_block_used;
        const std::size_t take = static_cast<std::size_t>(length < room ? length : room);
        std::memcpy(f_block + f_block_used, p, take);
        f_block_used += static_cast<std::uint32_t>(take);
        p += take;
        length -= take;
        // A full block is processed at once, so f_block_used is 0 to 63 between calls, as digest()
        // relies on.
        if (f_block_used == 64) {
            transform(f_block);
            f_block_used = 0;
        }
    }
}

void md5_context::digest(unsigned char output[16]) const
{
    md5_context tail = *this;
    const std::uint64_t bit_length = f_byte_count * 8;
    // The padding is 1 byte (55 buffered) to 64 bytes (56 buffered), so with the 8 length bytes 72
    // is enough.
    unsigned char padding[72] = {0x80};
    // One bit, then zeros up to 56 bytes modulo 64, then the bit length.
    const std::uint32_t pad_length = (f_block_used < 56 ? 56 : 120) - f_block_used;
    for (int i = 0; i < 8; ++i) {
        padding[pad_length + i] = static_cast<unsigned char>(bit_length >> (8 * i));
    }
    // This ends exactly on a block boundary, leaving nothing buffered and the digest complete in
    // tail.f_state.
    tail.add(padding, pad_length + 8);
    for (int i = 0; i < 4; ++i) {
        store_le32(output + 4 * i, tail.f_state[i]);
    }
}

std::string md5_context::hex_digest() const
{
    unsigned char raw[16];
    digest(raw);
    return md5_hex_text(raw);
}

std::string md5_hex_text(const unsigned char digest[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return text;
}
