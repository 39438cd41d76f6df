// Arithmetic of the scroll view: positions kept inside the content, steps of lines, pages and the wheel.
#pragma once

#include <cstdint>

// The position p kept between minimum and the last position that still fills a page
// (maximum - page + 1); never below minimum, also when the content is shorter than a page.
std::int32_t vkClampScrollPosition(std::int32_t p, std::int32_t minimum, std::int32_t maximum, std::int32_t page);
// The largest position of a content of that height (content height - 1, 0 for none or a negative height).
std::int32_t vkScrollMaximum(std::int32_t contentHeight);
// One scroll step of a line: lineHeight × wheelLines pixels (0 when either is not positive, or on overflow
// the largest 32-bit step).
std::int32_t vkScrollLineStep(std::int32_t lineHeight, std::uint32_t wheelLines);
// The direction a wheel message of that many lines scrolls: +1 down for negative lines, -1 up for positive
// lines, 0 for none.
int vkWheelDirection(std::int64_t lines);
