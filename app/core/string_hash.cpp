#include "app/core/string_hash.h"

#include <cstring>

namespace
{

inline std::uint32_t rotate_left(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

std::uint32_t load32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void transform(std::uint32_t state[4], const unsigned char block[64])
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = load32(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t rotated = rotate_left(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void vkMD5Init(VkMD5Context *context)
{
    std::memset(context, 0, sizeof(*context));
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void vkMD5Update(VkMD5Context *context, const void *bytes, std::size_t length)
{
    const unsigned char *input = static_cast<const unsigned char *>(bytes);
    std::size_t used = (context->bits[0] >> 3) & 63;
    const std::uint64_t bit_count =
        (std::uint64_t(context->bits[1]) << 32 | context->bits[0]) + std::uint64_t(length) * 8;
    context->bits[0] = static_cast<std::uint32_t>(bit_count);
    context->bits[1] = static_cast<std::uint32_t>(bit_count >> 32);
    while (length > 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(context->buffer + used, input, take);
        used += take;
        input += take;
        length -= take;
        if (used == 64) {
            transform(context->state, context->buffer);
            used = 0;
        }
    }
}

void vkMD5Final(VkMD5Context *context)
{
    unsigned char length_bytes[8];
    store32(length_bytes, context->bits[0]);
    store32(length_bytes + 4, context->bits[1]);
    const std::size_t used = (context->bits[0] >> 3) & 63;
    static const unsigned char padding[64] = {0x80};
    vkMD5Update(context, padding, used < 56 ? 56 - used : 120 - used);
    vkMD5Update(context, length_bytes, 8);
    for (int i = 0; i < 4; ++i) {
        store32(context->digest + 4 * i, context->state[i]);
    }
    context->bits[0] = context->bits[1] = 0;
    std::memset(context->buffer, 0, sizeof(context->buffer));
}

std::uint64_t vkHashString(const char *text)
{
    if (text == nullptr) {
        return 0;
    }
    VkMD5Context context;
    vkMD5Init(&context);
    vkMD5Update(&context, text, std::strlen(text));
    vkMD5Final(&context);
    std::uint64_t hash = 0;
    for (int i = 7; i >= 0; --i) {
        hash = hash << 8 | context.digest[i];
    }
    return hash;
}
