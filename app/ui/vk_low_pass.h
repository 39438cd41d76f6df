// VkLowPass: the first-order low-pass filter (bilinear form) that smooths a download's byte rate.
#pragma once

class VkLowPass
{
  public:
    // A filter with a cut-off of 25 at a sampling rate of 100000, previous input and output 0.
    VkLowPass();
    virtual ~VkLowPass() = default;

    // One step with input x: the new output.
    double Step(double x);
    // Previous input and output both become value, so the next outputs start from it.
    void Seed(double value);
    double GetOutput() const { return mOutput; }
    double GetGain() const { return mGain; }
    double GetFeedback() const { return mFeedback; }

  private:
    double mPreviousInput = 0.0;
    double mOutput = 0.0;
    double mGain;
    double mFeedback;
};
