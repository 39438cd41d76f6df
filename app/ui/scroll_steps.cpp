/*
 * Stateless scroll arithmetic that widens to 64 bits where 32-bit values could overflow.
 */
#include "app/ui/scroll_steps.h"

#include <limits>

std::int32_t vkClampScrollPosition(std::int32_t p, std::int32_t minimum, std::int32_t maximum, std::int32_t page)
{
    // For maximum 99 and page 20 the last position is 80; for maximum 9 it is -10.
    const std::int64_t last = static_cast<std::int64_t>(maximum) - page + 1;
    std::int64_t position = p;
    if (position > last) {
        position = last;
    }
    // Tested last so that minimum wins when last lies below it.
    if (position < minimum) {
        position = minimum;
    }
    return static_cast<std::int32_t>(position);
}

std::int32_t vkScrollMaximum(std::int32_t contentHeight)
{
    return contentHeight > 0 ? contentHeight - 1 : 0;
}

std::int32_t vkScrollLineStep(std::int32_t lineHeight, std::uint32_t wheelLines)
{
    if (lineHeight <= 0 || wheelLines == 0) {
        return 0;
    }
    // The product of a positive 31-bit and a 32-bit value fits 64 bits, so it can be compared
    // before narrowing.
    const std::uint64_t step = static_cast<std::uint64_t>(lineHeight) * wheelLines;
    const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(step > largest ? largest : step);
}

int vkWheelDirection(std::int64_t lines)
{
    if (lines < 0) {
        return 1;
    }
    return lines > 0 ? -1 : 0;
}
