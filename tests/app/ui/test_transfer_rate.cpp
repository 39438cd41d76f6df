#include "app/ui/transfer_rate.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace
{

TEST(LowPass, ConstantsAndOneStep)
{
    VkLowPass filter;
    EXPECT_NEAR(filter.GetFeedback(), 0.998430, 1e-6);
    EXPECT_NEAR(filter.GetGain(), 7.84782e-4, 1e-9);
    const double first = filter.Step(1000.0);
    EXPECT_NEAR(first, 1000.0 * filter.GetGain(), 1e-9);
    EXPECT_NEAR(filter.Step(1000.0), 2000.0 * filter.GetGain() + filter.GetFeedback() * first, 1e-9);
}

// Feeds a steady download of rate bytes a second from start, one update every step milliseconds.
struct paced {
    VxTransferRate rate;
    std::uint32_t now;
    std::int64_t done = 0;
    std::int64_t total;
    std::uint32_t left = 0;
    paced(std::uint32_t start, std::int64_t bytes) : now(start), total(bytes) { rate.Restart(now); }
    int advance(std::uint32_t ms, std::int64_t bytesPerSecond)
    {
        now += ms;
        done += bytesPerSecond * ms / 1000;
        return rate.Update(now, done, total, &left);
    }
};

TEST(TransferRate, QuietSecondsThenTheTimeLeftOfASteadyRate)
{
    paced p(5000, 100'000'000);
    EXPECT_EQ(p.rate.Update(p.now, 0, p.total, &p.left), kVxTransferRate_CountsOnly);
    for (int i = 0; i < 19; ++i) { // 1.9 s
        EXPECT_EQ(p.advance(100, 1'000'000), kVxTransferRate_CountsOnly) << i;
    }
    EXPECT_EQ(p.advance(100, 1'000'000), kVxTransferRate_TimeLeft);
    EXPECT_NEAR(p.left, (p.total - p.done) / 1'000'000.0, 1.0); // seeded: right from the first rate
}

TEST(TransferRate, SameMillisecondRecordsTheCountOnly)
{
    paced p(0, 1000);
    p.rate.Update(0, 0, p.total, &p.left);
    EXPECT_EQ(p.rate.Update(0, 400, p.total, &p.left), kVxTransferRate_Unchanged);
    p.done = 400;
    p.advance(3000, 0); // 3 s without bytes after the 400 (recorded): a rate of 0
    EXPECT_EQ(p.rate.GetRate(), 0.0);
}

// A stalled download has a rate of 0: the time left would be a division by zero.
TEST(TransferRate, NoTimeLeftWhileTheRateIsZeroOrBelow)
{
    paced p(0, 1'000'000);
    p.rate.Update(0, 0, p.total, &p.left);
    EXPECT_EQ(p.advance(3000, 0), kVxTransferRate_CountsOnly);
    paced q(0, 1'000'000);
    q.rate.Update(0, 500'000, q.total, &q.left);
    EXPECT_EQ(q.rate.Update(3000, 100'000, q.total, &q.left), kVxTransferRate_CountsOnly); // went back
}

// A time that does not fit 32 bits of seconds is not shown.
TEST(TransferRate, NoTimeLeftOnOverflow)
{
    paced p(0, INT64_C(9'000'000'000'000'000'000));
    p.rate.Update(0, 0, p.total, &p.left);
    EXPECT_EQ(p.advance(3000, 1), kVxTransferRate_CountsOnly);
}

// The next download shown by the same view starts from nothing: without the restart its first rate is
// the new count minus the old one (negative) and the filter still holds the old download's rate.
TEST(TransferRate, RestartForgetsThePreviousDownload)
{
    paced p(1000, 50'000'000);
    p.rate.Update(p.now, 0, p.total, &p.left);
    for (int i = 0; i < 50; ++i) {
        p.advance(100, 10'000'000);
    }
    p.now += 100;
    p.rate.Restart(p.now);
    p.done = 0;
    p.total = 4'000'000;
    EXPECT_EQ(p.rate.Update(p.now, 0, p.total, &p.left), kVxTransferRate_CountsOnly);
    EXPECT_EQ(p.rate.GetRate(), 0.0);
    int answer = kVxTransferRate_CountsOnly;
    for (int i = 0; i < 21; ++i) {
        answer = p.advance(100, 1'000'000);
    }
    ASSERT_EQ(answer, kVxTransferRate_TimeLeft);
    EXPECT_NEAR(p.rate.GetRate(), 1'000'000.0, 1000.0);
    EXPECT_NEAR(p.left, 1.0, 1.0); // 2.1 MB of 4 MB done at 1 MB/s
}

TEST(TransferRate, ClockWrapsAround)
{
    paced p(0xFFFFF000u, 10'000'000);
    p.rate.Update(p.now, 0, p.total, &p.left);
    int answer = 0;
    for (int i = 0; i < 25; ++i) {
        answer = p.advance(100, 1'000'000);
    }
    EXPECT_EQ(answer, kVxTransferRate_TimeLeft);
    EXPECT_NEAR(p.left, 7.5, 1.0);
}

} // namespace
