// Machine serials and the "X-Machine-ID" lists that name hardware models.
#include "app/engine/machine_model.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

// Checks the helpers that read a machine's serial and match its model character against a
// comma-separated list, mainly through edge cases such as null, empty, short or oddly spaced
// input.
TEST(MachineModel, SerialsOfTheMaker)
{
    EXPECT_TRUE(vkIsMakerSerial("ZX7"));
    EXPECT_TRUE(vkIsMakerSerial("z"));
    EXPECT_FALSE(vkIsMakerSerial("QZ7"));
    EXPECT_FALSE(vkIsMakerSerial(""));
    EXPECT_FALSE(vkIsMakerSerial(nullptr));
    EXPECT_EQ(vkSerialModel("ZX7Q"), '7');
    EXPECT_EQ(vkSerialModel("ZX"), 0);
    EXPECT_EQ(vkSerialModel("Z"), 0);
    EXPECT_EQ(vkSerialModel(nullptr), 0);
    // A blank serial is exactly 64 zeros, so 63 and 65 are tried as its neighbours.
    EXPECT_TRUE(vkIsBlankSerial(std::string(64, '0').c_str()));
    EXPECT_FALSE(vkIsBlankSerial(std::string(63, '0').c_str()));
    EXPECT_FALSE(vkIsBlankSerial((std::string(64, '0') + "0").c_str()));
    EXPECT_FALSE(vkIsBlankSerial(nullptr));
}

TEST(MachineModel, ListsNameModelsByTheirFirstCharacter)
{
    struct Case {
        const char *ids;
        char model;
        bool included;
    };
    // An entry counts by its first character after blanks, so "76" names model 7 and "67" does
    // not. An empty entry matches nothing, not even model 0, the answer for a serial that is too
    // short.
    const Case cases[] = {
        {"6, 7", '7', true}, {"6,7", '7', true},  {"6", '7', false},   {"67", '7', false},
        {"76", '7', true},   {" \t7", '7', true}, {"6,,7", '7', true}, {"6, ", '7', false},
        {"", '7', false},    {",", 0, false},     {"6", 0, false},     {nullptr, '7', false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vkMachineIdsInclude(c.ids, c.model), c.included)
            << (c.ids != nullptr ? c.ids : "(null)") << " " << c.model;
    }
}

} // namespace
