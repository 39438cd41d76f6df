// VxTransferRate: the smoothed byte rate of a measured download and the time it still needs.
#pragma once

#include <cstdint>

#include "app/ui/vk_low_pass.h"

// Seconds after the switch to measured progress during which no time left is given.
constexpr std::uint32_t kVxTransferRate_QuietSeconds = 2;

// Answers of VxTransferRate::Update.
constexpr int kVxTransferRate_Unchanged = 0;
constexpr int kVxTransferRate_CountsOnly = 1;
constexpr int kVxTransferRate_TimeLeft = 2;

class VxTransferRate
{
  public:
    // Starts a new measurement at now (milliseconds): the filter forgets every earlier rate and the next
    // update only records its count, so the rate of a previous download never carries over.
    void Restart(std::uint32_t now);
    // Records done of total bytes at now and answers what the text shows. kVxTransferRate_TimeLeft, with
    // the whole seconds left in secondsLeft, once the quiet seconds have passed and the smoothed rate is
    // above 0 and gives a finite time that fits 32 bits; else kVxTransferRate_CountsOnly. An update within
    // the same millisecond as the last one records the count, measures nothing and answers
    // kVxTransferRate_Unchanged.
    int Update(std::uint32_t now, std::int64_t done, std::int64_t total, std::uint32_t *secondsLeft);
    // The smoothed rate in bytes per second (0 before the first measured step).
    double GetRate() const { return mSeeded ? mFilter.GetOutput() : 0.0; }

  private:
    VkLowPass mFilter;
    std::uint32_t mStartTime = 0;
    std::uint32_t mLastUpdateTime = 0;
    std::int64_t mLastDone = 0;
    bool mCounting = false; // a count has been recorded since the restart
    bool mSeeded = false;   // the filter holds a measured rate
};
