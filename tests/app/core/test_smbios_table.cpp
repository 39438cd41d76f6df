#include "app/core/smbios_table.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/smbios_value.h"

namespace
{

std::string structure(int type, int length, const std::string &fields, const std::string &strings)
{
    return test_support::smbios_structure(type, length, fields, strings);
}

std::string system_information(const std::string &serial)
{
    return test_support::smbios_system_information(serial);
}

std::string bios(const std::string &vendor = "Vendor")
{
    return test_support::smbios_bios(vendor);
}

std::string table(const std::string &structures)
{
    return test_support::smbios_table(structures);
}

void write_value(const std::string &bytes)
{
    test_support::write_smbios_value(bytes);
}

void delete_value()
{
    test_support::delete_smbios_value();
}

// The serial number after a fresh read of the value; "(none)" without a system-information structure.
std::string serial_of(const std::string &value)
{
    write_value(value);
    VkSmbiosTable::Load();
    char *strings[16];
    const unsigned char *found = VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 16);
    if (found == nullptr) {
        return "(none)";
    }
    const int number = found[kVkSmbios_SerialOffset];
    return number == 0 || strings[number] == nullptr ? "(no serial)" : strings[number];
}

class Smbios : public ::testing::Test
{
  protected:
    void TearDown() override { delete_value(); }
};

TEST_F(Smbios, SerialNumbers)
{
    struct Case {
        std::string serial;
        std::string expected;
    };
    const Case cases[] = {
        {"5A413132", "ZA12"},     // hexadecimal, beginning with Z
        {"5a413132", "ZA12"},     // lower-case digits
        {"5A4131320041", "ZA12"}, // a 00 pair ends the text
        {"5AZZ", "5AZZ"},         // Z, then no pair: unchanged
        {"5A413", "5A413"},       // Z, then half a pair: unchanged
        {"52ZZ", "R"},            // R: whatever follows
        {"5", "5"},               // shorter than a pair
        {"ABC123", "ABC123"},     // plain letters and digits (AB is no letter)
        {"5A2D31", "5A2D31"},     // '-' is no letter or digit
    };
    for (const Case &c : cases) {
        EXPECT_EQ(serial_of(table(bios() + system_information(c.serial) + structure(127, 4, "", ""))), c.expected)
            << c.serial;
    }
}

TEST_F(Smbios, EveryLookupFindsTheSameStrings)
{
    // Decoded strings before the serial ("ZMAKER", "RY"), the serial itself decoded, one left as it is.
    const std::string strings = std::string("5A4D414B4552\0", 13) + std::string("5259\0", 5) +
                                std::string("5A463641313233343536\0", 21) + std::string("Plain\0", 6);
    write_value(table(bios() + structure(1, 0x1B, std::string("\1\2\0\3", 4), strings) + structure(127, 4, "", "")));
    VkSmbiosTable::Load();
    for (int lookup = 0; lookup < 3; ++lookup) {
        char *found[8];
        ASSERT_NE(VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, found, 8), nullptr);
        EXPECT_STREQ(found[1], "ZMAKER") << lookup;
        EXPECT_STREQ(found[2], "RY") << lookup;
        EXPECT_STREQ(found[3], "ZF6A123456") << lookup;
        EXPECT_STREQ(found[4], "Plain") << lookup;
        EXPECT_EQ(found[5], nullptr) << lookup;
    }
    EXPECT_EQ(VkSmbiosTable::StructureCount(), 3);
}

TEST_F(Smbios, TablesOfEverySize)
{
    // More than 8,192 bytes: the system information after a long BIOS structure is read.
    const std::string longBios = bios(std::string(8920, 'v'));
    const std::string big = table(longBios + system_information("5A413132"));
    ASSERT_GT(big.size(), 9000u);
    EXPECT_EQ(serial_of(big), "ZA12");
    EXPECT_EQ(VkSmbiosTable::StructureCount(), 2);

    EXPECT_EQ(serial_of(std::string(64, '\0')), "(none)"); // zeros
    EXPECT_EQ(VkSmbiosTable::StructureCount(), 0);
    EXPECT_EQ(serial_of(table(structure(1, 0x1B, "", ""))), "(no serial)"); // empty string set

    // A string set cut by the end of the value is not taken, nor read past.
    std::string cut = table(bios() + system_information("5A413132"));
    cut.resize(cut.size() - 2);
    EXPECT_EQ(serial_of(cut), "(none)");
    EXPECT_EQ(VkSmbiosTable::StructureCount(), 1);

    // A header length beyond the value is limited to the value.
    std::string longer = table(bios() + system_information("S1"));
    longer[4] = '\x7f';
    EXPECT_EQ(serial_of(longer), "S1");
}

TEST_F(Smbios, FullListsAndMissingValue)
{
    std::string many;
    for (int i = 0; i < 130; ++i) {
        many += structure(2, 4, "", "");
    }
    write_value(table(many + system_information("X")));
    VkSmbiosTable::Load();
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(VkSmbiosTable::StructureCount(), kVkSmbios_MaxStructures);

    write_value(table(system_information("S")));
    VkSmbiosTable::Load();
    char *strings[3];
    const unsigned char *found = VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 3);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(VkSmbiosTable::SplitStrings(found, strings, 3), 3); // entry 0 and two of three strings
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(strings[0], nullptr);
    EXPECT_STREQ(strings[2], "Model");

    delete_value();
    VkSmbiosTable::Load();
    EXPECT_EQ(errno, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(VkSmbiosTable::StructureCount(), 0);
    EXPECT_EQ(VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 3), nullptr);

    // A failed read is tried again by the next lookup; a good one is kept.
    write_value(table(system_information("5A413132")));
    found = VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 3);
    ASSERT_NE(found, nullptr);
    delete_value();
    EXPECT_EQ(VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 3), found);
}

} // namespace
