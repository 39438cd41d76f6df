#include "app/core/smbios_table.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "app/core/core_memory.h"
#include "package_library/foundation/ascii_digits.h"

namespace
{

using ascii_digits::hex_value;
using ascii_digits::is_hex_digit;

// Windows puts a header before the structures: calling method, major and minor version, DMI revision,
// the table length (32 bits).
constexpr std::size_t kHeaderBytes = 8;

unsigned char *gTable = nullptr; // the value as read
std::size_t gTableEnd = 0;       // end of the structures within gTable
const unsigned char *gStructures[kVkSmbios_MaxStructures] = {};
int gStructureCount = 0;

// The end of a structure's string set (one past its ending NUL pair), or 0 when it runs past end.
std::size_t string_set_end(std::size_t at, std::size_t end)
{
    if (at + 2 > end) {
        return 0;
    }
    if (gTable[at] == 0) {
        return gTable[at + 1] == 0 ? at + 2 : 0;
    }
    for (std::size_t i = at; i + 1 < end; ++i) {
        if (gTable[i] == 0 && gTable[i + 1] == 0) {
            return i + 2;
        }
    }
    return 0;
}

bool is_alphanumeric(int value)
{
    return (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z');
}

void decode_hex(char *text)
{
    char decoded[256];
    std::size_t count = 0;
    std::size_t at = 0;
    bool whole = false;
    // Both digits of a pair are checked before the next is looked at: a short string ends the loop.
    while (count < sizeof(decoded) - 1) {
        if (text[at] == '\0') {
            whole = true;
            break;
        }
        if (!is_hex_digit(text[at]) || !is_hex_digit(text[at + 1])) {
            break;
        }
        const int value = hex_value(text[at]) * 16 + hex_value(text[at + 1]);
        if (value == 0) {
            whole = true;
            break;
        }
        if (!is_alphanumeric(value)) {
            break;
        }
        decoded[count++] = static_cast<char>(value);
        at += 2;
    }
    if (count == 0) {
        return;
    }
    if ((decoded[0] == 'Z' && whole) || decoded[0] == 'R') {
        // The decoded text is half as long as what it was decoded from: it fits in place.
        std::memcpy(text, decoded, count);
        text[count] = '\0';
    }
}

// Decodes the strings of the set at [at, end) once, when the table is read: each decoded string is moved
// up against the one before, the set ends with its NUL pair and the bytes freed up to end are zeroed, so a
// later split finds the same strings under the same numbers.
void decode_string_set(std::size_t at, std::size_t end)
{
    char *set = reinterpret_cast<char *>(gTable);
    if (set[at] == '\0') {
        return; // no strings
    }
    std::size_t write = at;
    std::size_t read = at;
    while (set[read] != '\0') {
        const std::size_t stored = std::strlen(set + read);
        decode_hex(set + read);
        const std::size_t kept = std::strlen(set + read);
        std::memmove(set + write, set + read, kept + 1);
        write += kept + 1;
        read += stored + 1;
    }
    std::memset(set + write, 0, end - write);
}

void walk()
{
    std::size_t at = kHeaderBytes;
    while (at + 4 <= gTableEnd) {
        const std::size_t length = gTable[at + 1];
        if (length < 4 || at + length > gTableEnd) {
            break;
        }
        const std::size_t next = string_set_end(at + length, gTableEnd);
        if (next == 0) {
            break; // a string set cut by the end of the value
        }
        if (gStructureCount == kVkSmbios_MaxStructures) {
            errno = ENOMEM;
            break;
        }
        gStructures[gStructureCount++] = gTable + at;
        decode_string_set(at + length, next);
        at = next;
    }
}

} // namespace

namespace VkSmbiosTable
{

void Load()
{
    errno = 0;
    gStructureCount = 0;
    vkFree(gTable);
    gTable = nullptr;
    gTableEnd = 0;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\mssmbios\\Data", 0,
                                   KEY_READ | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) {
        errno = static_cast<int>(status);
        return;
    }
    // The value's size first: the whole table is read, however long.
    DWORD size = 0;
    status = RegQueryValueExW(key, L"SMBiosData", nullptr, nullptr, nullptr, &size);
    if (status == ERROR_SUCCESS && (size <= kHeaderBytes || size > kVkSmbios_MaxTableBytes)) {
        status = ERROR_INVALID_DATA;
    }
    if (status == ERROR_SUCCESS) {
        gTable = static_cast<unsigned char *>(vkAllocateZeroed(size));
        status = gTable == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                                   : RegQueryValueExW(key, L"SMBiosData", nullptr, nullptr, gTable, &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        vkFree(gTable);
        gTable = nullptr;
        errno = static_cast<int>(status);
        return;
    }
    // The header's length limits the structures to the value.
    DWORD length = 0;
    std::memcpy(&length, gTable + 4, sizeof(length));
    gTableEnd = kHeaderBytes + (length < size - kHeaderBytes ? length : size - kHeaderBytes);
    walk();
}

const unsigned char *FindStructure(int type, char **strings, int size)
{
    if (gStructureCount == 0) {
        Load();
    }
    if (strings == nullptr || size <= 0) {
        return nullptr;
    }
    std::memset(strings, 0, sizeof(char *) * static_cast<std::size_t>(size));
    for (int i = 0; i < gStructureCount; ++i) {
        if (gStructures[i][0] != type) {
            continue;
        }
        SplitStrings(gStructures[i], strings, size); // decoded once by Load
        return gStructures[i];
    }
    return nullptr;
}

int SplitStrings(const unsigned char *structure, char **strings, int size)
{
    errno = 0;
    if (structure == nullptr || strings == nullptr || size <= 0) {
        return 0;
    }
    strings[0] = nullptr;
    // Only recorded structures come here: their string sets end inside the table.
    char *text = reinterpret_cast<char *>(const_cast<unsigned char *>(structure)) + structure[1];
    int stored = 1;
    if (*text == '\0') {
        return stored;
    }
    while (*text != '\0') {
        if (stored == size) {
            errno = ENOMEM;
            break;
        }
        strings[stored++] = text;
        text += std::strlen(text) + 1;
    }
    return stored;
}

int StructureCount()
{
    return gStructureCount;
}

} // namespace VkSmbiosTable
