#include "app/engine/download_limits.h"

namespace
{

constexpr VxDownloadLimits kProgramLimits = {
    15000,       // connect, per address
    30000,       // silence
    60000,       // rate window
    16 * 1024,   // bytes at least in each window
    120000,      // retry period
    1024 * 1024, // progress that starts the retry period again
    500,         // retry delay
};

VxDownloadLimits limits = kProgramLimits;

} // namespace

const VxDownloadLimits &vkDownloadLimits()
{
    return limits;
}

void vkSetDownloadLimitsForTesting(const VxDownloadLimits *replacement)
{
    limits = replacement != nullptr ? *replacement : kProgramLimits;
}
