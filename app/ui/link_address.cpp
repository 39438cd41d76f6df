/*
 * Tests whether an address starts with a web scheme.
 */
#include "app/ui/link_address.h"

#include <cctype>
#include <cstring>

namespace
{

bool StartsWithNoCase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        // Only text is lowered, so prefix must be lower-case; a shorter text fails at its
        // terminating NUL.
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) {
            return false;
        }
    }
    return true;
}

} // namespace

bool vkIsWebAddress(const char *address)
{
    return address != nullptr && (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://"));
}
