/*
 * Checks the scroll arithmetic as plain integer functions, without a window: position clamping,
 * range and line step, and wheel direction.
 */
#include "app/ui/scroll_steps.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace
{

TEST(ScrollSteps, PositionsStayInsideTheContent)
{
    // The last valid position is maximum - page + 1, here 999 - 400 + 1 = 600; a page larger than
    // the content (99 - 500 + 1 = -400) leaves only 0.
    const struct {
        std::int32_t p, maximum, page, expected;
    } cases[] = {
        {50, 999, 400, 50},   {-10, 999, 400, 0},         {700, 999, 400, 600},
        {600, 999, 400, 600}, {5000, 999, 400, 600},      {10, 99, 500, 0},
        {0, 0, 0, 0},         {INT32_MAX, 999, 400, 600}, {INT32_MIN, 999, 400, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vkClampScrollPosition(c.p, 0, c.maximum, c.page), c.expected) << c.p << " " << c.maximum;
    }
}

TEST(ScrollSteps, MaximumAndLineStep)
{
    EXPECT_EQ(vkScrollMaximum(1000), 999);
    EXPECT_EQ(vkScrollMaximum(0), 0);
    EXPECT_EQ(vkScrollMaximum(-5), 0);
    EXPECT_EQ(vkScrollLineStep(19, 3), 57);
    EXPECT_EQ(vkScrollLineStep(0, 3), 0);
    // The product exceeds 32 bits, so the step must saturate rather than wrap to a small or
    // negative one.
    EXPECT_EQ(vkScrollLineStep(19, 0xFFFFFFFFu), INT32_MAX); // WHEEL_PAGESCROLL
}

// A wheel message of no lines (the dispatch hands on only whole notches) does not move the list.
TEST(ScrollSteps, WheelDirectionFollowsTheSign)
{
    EXPECT_EQ(vkWheelDirection(-1), 1);
    EXPECT_EQ(vkWheelDirection(-2), 1);
    EXPECT_EQ(vkWheelDirection(1), -1);
    EXPECT_EQ(vkWheelDirection(0), 0);
}

} // namespace
