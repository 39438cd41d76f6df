/*
 * Checks how month names, package dates and the version text of a package are produced. The suite
 * starts VxEnvironment once before its first test and cleans it up after the last, so both tests
 * share it.
 */
#include "app/engine/version_text.h"

#include <string>

#include <gtest/gtest.h>

#include "app/core/vx_environment.h"
#include "tests/support/taken_text.h"

namespace
{

using test_support::taken;

class VersionText : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(VxEnvironment::init()); }
    static void TearDownTestSuite() { VxEnvironment::cleanup(); }
};

TEST_F(VersionText, MonthsAndDates)
{
    EXPECT_EQ(vkMonthFromName("Jan"), 1);
    EXPECT_EQ(vkMonthFromName("Dec"), 12);
    // Names match case-sensitively, and 0 means no month.
    EXPECT_EQ(vkMonthFromName("dec"), 0);
    EXPECT_EQ(vkMonthFromName(nullptr), 0);
    EXPECT_EQ(taken(vkFormatPackageDate("Wed, 02 Oct 2024 13:14:15 +0000", 0)), "Oct 02, 2024");
    // A negative zone does not match the pattern: the text is shown as it is.
    EXPECT_EQ(taken(vkFormatPackageDate("Wed, 02 Oct 2024 13:14:15 -0500", 0)), "Wed, 02 Oct 2024 13:14:15 -0500");
    EXPECT_EQ(taken(vkFormatPackageDate("yesterday", 0)), "yesterday");
    // A month name the locale cannot place falls back to the plain form.
    EXPECT_EQ(taken(vkFormatPackageDate("Wed, 02 Okt 2024 13:14:15 +0000", 0)), "Okt 2, 2024");
    EXPECT_EQ(vkFormatPackageDate(nullptr, 0), nullptr);
}

TEST_F(VersionText, TheThreeTexts)
{
    // A given update version selects the installed/update pair; without one the text shows the
    // version and, when there is a date, the install line.
    EXPECT_EQ(taken(vkMakeVersionText("1.2", nullptr, "Vorlex", "1.3", 0)),
              "Vorlex\r\nInstalled Version: 1.2\r\nUpdate Version: 1.3");
    EXPECT_EQ(taken(vkMakeVersionText("1.2", "Wed, 02 Oct 2024 13:14:15 +0000", "Vorlex", nullptr, 0)),
              "Vorlex\r\nVersion 1.2\r\nInstalled Oct 02, 2024");
    // Without a name the first line stays empty, so the text begins with its line break.
    EXPECT_EQ(taken(vkMakeVersionText("1.2", nullptr, nullptr, nullptr, 0)), "\r\nVersion 1.2");
    EXPECT_EQ(vkMakeVersionText(nullptr, nullptr, "Vorlex", "1.3", 0), nullptr);
}

} // namespace
