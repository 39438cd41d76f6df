#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Support, HostShellSeesTheTempFolder)
{
    test_support::temp_dir dir;
    const std::string linux_dir = test_support::linux_path(dir.path());
    const auto r = test_support::run_host_shell("printf 'hello' > '" + linux_dir + "/made-by-sh' && echo ok");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(test_support::read_file(dir.file("made-by-sh")), "hello");
}

TEST(Support, SelfRunSeesEnvironment)
{
    if (test_support::in_child_test()) {
        EXPECT_STREQ(getenv("PARCELRY_PROBE"), "42");
        return;
    }
    test_support::expect_child_passes("Support.SelfRunSeesEnvironment", {{"PARCELRY_PROBE", "42"}});
}

} // namespace
