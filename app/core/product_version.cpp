/*
 * Reads the version numbers out of the running module's own resources and, separately, parses
 * numbers from a dotted text. fixed_version fetches the resource block, vkGetProductVersion
 * unpacks its product fields and vkGetProductVersionText formats the result. Both number-returning
 * functions write through store, which lets a caller pass null for parts it does not need.
 */
#include "app/core/product_version.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/core_memory.h"

namespace
{

void store(std::uint32_t *out, std::uint32_t value)
{
    if (out != nullptr) {
        *out = value;
    }
}

// The fixed part of version resource 1; false when there is none.
bool fixed_version(VS_FIXEDFILEINFO *fixed)
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)); // RT_VERSION
    if (found == nullptr) {
        return false;
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const DWORD size = SizeofResource(nullptr, found);
    const void *bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr || size == 0) {
        return false;
    }
    // The version query may write into its block: it gets a copy of the read-only resource.
    void *copy = vkAllocate(size);
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, bytes, size);
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    const bool has = VerQueryValueW(copy, L"\\", reinterpret_cast<void **>(&info), &length) && info != nullptr &&
                     length >= sizeof(VS_FIXEDFILEINFO);
    // info points into copy, so the values must be taken out before the block is freed.
    if (has) {
        *fixed = *info;
    }
    vkFree(copy);
    return has;
}

} // namespace

bool vkGetProductVersion(std::uint32_t *major, std::uint32_t *minor, std::uint32_t *build, std::uint32_t *revision)
{
    VS_FIXEDFILEINFO fixed = {};
    if (!fixed_version(&fixed)) {
        return false;
    }
    // Each 32-bit field packs two 16-bit numbers, the upper one first: 0x00020005 gives major 2
    // and minor 5.
    store(major, HIWORD(fixed.dwProductVersionMS));
    store(minor, LOWORD(fixed.dwProductVersionMS));
    store(build, HIWORD(fixed.dwProductVersionLS));
    store(revision, LOWORD(fixed.dwProductVersionLS));
    return true;
}

bool vkGetProductVersionText(char *buffer, std::size_t size)
{
    std::uint32_t parts[4] = {};
    if (buffer == nullptr || size == 0 || !vkGetProductVersion(&parts[0], &parts[1], &parts[2], &parts[3])) {
        return false;
    }
    // The parts are at most 65535, so the casts to int keep their values. A text cut by a small
    // buffer still returns true.
    std::snprintf(buffer, size, "%d.%d.%d.%d", static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                  static_cast<int>(parts[2]), static_cast<int>(parts[3]));
    return true;
}

// Outputs without a matching piece keep their old values: "1..2" stores 1 in major and 2 in minor
// and leaves build and revision alone.
bool vkParseVersion(const char *text, std::uint32_t *major, std::uint32_t *minor, std::uint32_t *build,
                    std::uint32_t *revision)
{
    if (text == nullptr) {
        return false;
    }
    std::uint32_t *outputs[4] = {major, minor, build, revision};
    int found = 0;
    const char *piece = text;
    while (*piece != '\0' && found < 4) {
        const char *end = std::strchr(piece, '.');
        const std::size_t length = end == nullptr ? std::strlen(piece) : static_cast<std::size_t>(end - piece);
        if (length > 0) {
            char number[32] = {};
            // At most 31 characters are copied, so the zeroed array keeps a terminator for
            // strtoul.
            std::memcpy(number, piece, length < sizeof(number) - 1 ? length : sizeof(number) - 1);
            // A piece without leading digits is stored as 0 and still counts as found; "2beta"
            // gives 2.
            store(outputs[found++], static_cast<std::uint32_t>(std::strtoul(number, nullptr, 10)));
        }
        piece += length;
        if (*piece == '.') {
            ++piece;
        }
    }
    return found > 0;
}
