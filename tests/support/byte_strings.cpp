#include "tests/support/byte_strings.h"

#include "package_library/foundation/md5.h"

namespace test_support {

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
