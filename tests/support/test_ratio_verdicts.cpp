#include "tests/support/ratio_verdicts.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using test_support::bench_ratio;
using test_support::bench_times;

// Seconds of "env:PARCELRY_TEST_ANCHOR_SECONDS" while the object lives.
class anchor_seconds {
public:
    explicit anchor_seconds(const char* seconds) { _putenv_s(kName, seconds); }
    ~anchor_seconds() { _putenv_s(kName, ""); }
    static constexpr const char* kName = "PARCELRY_TEST_ANCHOR_SECONDS";
};

TEST(RatioVerdicts, EachRatioIsPrintedWithItsValueOrWhyItHasNone)
{
    const anchor_seconds anchor("4");
    bench_times times;
    times.record_seconds("fast", 1.0);
    times.record_seconds("slow", 2.0);
    times.record_error("broken", "the install failed");
    times.record_seconds("empty", 0.0);
    const struct {
        bench_ratio ratio;
        std::string line;
    } cases[] = {
        {{"fast", "slow", 1.1}, "ratio fast / slow = 0.50x (target <= 1.10x)"},
        {{"slow", "fast", 2.0}, "ratio slow / fast = 2.00x (target <= 2.00x)"},
        {{"slow", "fast", 1.1}, "ratio slow / fast = 2.00x (target <= 1.10x)  MISSED"},
        {{"slow", "fast", 0}, "ratio slow / fast = 2.00x (for reference)"},
        {{"slow", "env:PARCELRY_TEST_ANCHOR_SECONDS", 1.0},
         "ratio slow / env:PARCELRY_TEST_ANCHOR_SECONDS = 0.50x (target <= 1.00x)"},
        // A side without a time fails its target, with the reason.
        {{"broken", "fast", 1.1}, "ratio broken / fast not measured  MISSED: broken errored: the install failed"},
        {{"fast", "filtered", 1.1}, "ratio fast / filtered not measured  MISSED: filtered did not run"},
        {{"empty", "fast", 1.1}, "ratio empty / fast not measured  MISSED: empty measured no time"},
        {{"fast", "env:PARCELRY_TEST_UNSET_SECONDS", 1.1},
         "ratio fast / env:PARCELRY_TEST_UNSET_SECONDS not measured  MISSED: PARCELRY_TEST_UNSET_SECONDS is not set"},
        {{"broken", "filtered", 1.1},
         "ratio broken / filtered not measured  MISSED: broken errored: the install failed; filtered did not run"},
        {{"broken", "fast", 0}, "ratio broken / fast not measured (for reference): broken errored: the install failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_support::ratio_line(times, c.ratio), c.line);
    }
}

} // namespace
