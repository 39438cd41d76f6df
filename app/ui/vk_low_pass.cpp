/*
 * Smooths a series of samples by mixing the current and previous input with the previous output.
 */
#include "app/ui/vk_low_pass.h"

#include <cmath>

VkLowPass::VkLowPass()
{
    constexpr double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * 25.0 / 100000.0;
    mFeedback = std::cos(w) / (1.0 + std::sin(w));
    // Makes 2 * mGain + mFeedback equal 1, so a constant input settles at its own value.
    mGain = (1.0 - mFeedback) / 2.0;
}

double VkLowPass::Step(double x)
{
    mOutput = (x + mPreviousInput) * mGain + mFeedback * mOutput;
    mPreviousInput = x;
    return mOutput;
}

void VkLowPass::Seed(double value)
{
    mPreviousInput = value;
    mOutput = value;
}
