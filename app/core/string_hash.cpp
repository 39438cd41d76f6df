/*
 * Condenses a text of any length into a fixed-size key.
 */
#include "app/core/string_hash.h"

#include <cstring>

#include "package_library/foundation/md5.h"

std::uint64_t vkHashString(const char *text)
{
    if (text == nullptr) {
        return 0;
    }
    md5_context context;
    context.add(text, std::strlen(text));
    unsigned char digest[16];
    context.digest(digest);
    std::uint64_t hash = 0;
    // Runs downwards so that digest[0] ends as the lowest byte.
    for (int i = 7; i >= 0; --i) {
        hash = hash << 8 | digest[i];
    }
    return hash;
}
