// Synthetic SMBIOS tables written as the registry value Windows keeps ("SMBiosData"); the caller holds
// the CTest RESOURCE_LOCK hklm_smbios.
#pragma once

#include <string>

namespace test_support {

// One structure: type, formatted area of length bytes (fields from offset 4), then its strings.
std::string smbios_structure(int type, int length, const std::string& fields, const std::string& strings);
// A system-information structure whose strings are maker, model and serial (number 3, at offset 7).
std::string smbios_system_information(const std::string& serial);
// A BIOS structure with its vendor and version strings.
std::string smbios_bios(const std::string& vendor = "Vendor");
// The registry value: Windows' header (with the table length) and the structures.
std::string smbios_table(const std::string& structures);
// Writes the value into HKLM (64-bit view); fails the test on error.
void write_smbios_value(const std::string& bytes);
// Removes the value; a missing one is ignored.
void delete_smbios_value();

} // namespace test_support
