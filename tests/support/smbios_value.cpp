/*
 * Builds SMBIOS data as byte strings and puts it into the registry or takes it out. The structure
 * functions go through smbios_structure(), their results are concatenated by the caller, and
 * smbios_table() puts the header in front. write_smbios_value() stores the bytes as given,
 * replacing an earlier value.
 */
#include "tests/support/smbios_value.h"

#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace test_support {

namespace {
const wchar_t kDataKey[] = L"SYSTEM\\CurrentControlSet\\Services\\mssmbios\\Data";
}

// length has to be at least 4 and leave room for fields after the first 4 bytes; longer fields
// would make the area larger than its length byte says. Each string in strings carries its own
// ending zero.
std::string smbios_structure(int type, int length, const std::string& fields, const std::string& strings)
{
    std::string s(static_cast<std::size_t>(length), '\0');
    s[0] = static_cast<char>(type);
    s[1] = static_cast<char>(length);
    s.replace(4, fields.size(), fields);
    // One more zero after the last string's own closes the structure; without strings, two zeros
    // stand there.
    return s + (strings.empty() ? std::string(2, '\0') : strings + std::string(1, '\0'));
}

std::string smbios_system_information(const std::string& serial)
{
    // The explicit lengths keep the embedded zeros, at which a plain literal would be cut. The
    // field bytes 1, 2, 0, 3 land at offsets 4 to 7.
    return smbios_structure(1, 0x1B, std::string("\1\2\0\3", 4), std::string("Maker\0Model\0", 12) + serial + '\0');
}

std::string smbios_bios(const std::string& vendor)
{
    return smbios_structure(0, 0x18, std::string("\1", 1), vendor + '\0' + std::string("1.0\0", 4));
}

std::string smbios_table(const std::string& structures)
{
    std::string header("\0\3\4\0", 4);
    const std::uint32_t length = static_cast<std::uint32_t>(structures.size());
    // The length counts the structures alone, without these 8 header bytes.
    header.append(reinterpret_cast<const char*>(&length), 4);
    return header + structures;
}

void write_smbios_value(const std::string& bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDataKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"SMBiosData", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void delete_smbios_value()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDataKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"SMBiosData");
        RegCloseKey(key);
    }
}

} // namespace test_support
