/*
 * Fills strings from a seeded generator and digests bytes through md5_context.
 */
#include "tests/support/byte_strings.h"

#include "package_library/foundation/md5.h"

namespace test_support {

std::string random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a sequence repeat after very short
        // periods.
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string md5_of(const std::string& bytes)
{
    return md5_of(bytes.data(), bytes.size());
}

std::string md5_of(const void* bytes, std::uint64_t size)
{
    md5_context md5;
    md5.add(bytes, size);
    return md5.hex_digest();
}

} // namespace test_support
