// The machine's SMBIOS table, read from the registry value Windows keeps, and its strings.
#pragma once

#include <cstddef>

// Structures recorded at most.
constexpr int kVkSmbios_MaxStructures = 128;
// Largest "SMBiosData" value read.
constexpr std::size_t kVkSmbios_MaxTableBytes = 1024 * 1024;
// Type of the system-information structure and offset of its serial-number string number.
constexpr int kVkSmbios_SystemInformation = 1;
constexpr int kVkSmbios_SerialOffset = 7;

namespace VkSmbiosTable
{

// Reads "SMBiosData" of HKLM "SYSTEM\CurrentControlSet\Services\mssmbios\Data" (64-bit view) whole and
// records its structures, replacing what an earlier read recorded; their hexadecimal strings are decoded
// once, here: a string written in hexadecimal pairs that decode to a text beginning with 'Z' (when the
// whole string or up to a 00 pair decoded) or with 'R' is replaced, in place, by that text. errno is the
// registry's error when it cannot be read (nothing recorded then), ENOMEM when more than 128 structures
// are there.
void Load();
// The first structure of type with its strings in strings[0..size) (entry 0 null), read on first use;
// null when none.
const unsigned char *FindStructure(int type, char **strings, int size);
// Points strings[1..] at the structure's strings, entry 0 null: 1 + the strings stored; errno ENOMEM when
// the array was full.
int SplitStrings(const unsigned char *structure, char **strings, int size);
// Number of structures recorded, 0 until the table has been read.
int StructureCount();

} // namespace VkSmbiosTable
