/*
 * Checks reading an embedded resource as a read-only file: size and existence are available before
 * opening, data only after OpenResource, and Close allows opening again.
 */
#include "app/core/vk_resource_file.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

constexpr int kTenBytes = 7;
constexpr int kMissing = 4242;

TEST(VkResourceFile, ReadsAndSeeks)
{
    VkResourceFile file(kTenBytes);
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(file.GetSize(), 10u); // known before opening
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u); // not loaded yet
    EXPECT_EQ(file.Seek(3), 0);

    ASSERT_EQ(file.OpenResource(), 0);
    EXPECT_EQ(file.OpenResource(), -1);
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);

    struct Step {
        bool relative;
        std::int64_t offset;
        std::int64_t position;
    };
    // Positions are held within 0 and the size, 10. The steps build on each other: 20 stops at 10,
    // 4 is taken as is, 4 + 3 gives 7, 7 - 10 stops at 0, and 0 + 25 stops at 10.
    const Step steps[] = {{false, 20, 10}, {false, 4, 4}, {true, 3, 7}, {true, -10, 0}, {true, 25, 10}, {false, -1, 0}};
    for (const auto &step : steps) {
        EXPECT_EQ(step.relative ? file.SeekRelative(step.offset) : file.Seek(step.offset), step.position)
            << step.relative << " " << step.offset;
        EXPECT_EQ(file.Tell(), static_cast<std::uint64_t>(step.position));
    }
    file.Seek(6);
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "678");
    EXPECT_EQ(file.Write("x", 1), 0u);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Tell(), 0u);
    // Succeeds because of the Close; a second open without it returned -1 above.
    EXPECT_EQ(file.OpenResource(), 0);
}

TEST(VkResourceFile, MissingResource)
{
    VkResourceFile missing(kMissing);
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(missing.OpenResource(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());
}

} // namespace
