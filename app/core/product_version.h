// The program's product version from its version resource, and dotted version texts.
#pragma once

#include <cstddef>
#include <cstdint>

// The product version of version resource 1 into the outputs that are given: false when there is no such
// resource or it has no fixed part.
bool vkGetProductVersion(std::uint32_t *major, std::uint32_t *minor, std::uint32_t *build, std::uint32_t *revision);
// The product version as "%d.%d.%d.%d" into buffer (size bytes, cut to it): false for a null buffer, a
// size of 0 or no version.
bool vkGetProductVersionText(char *buffer, std::size_t size);
// The first four dot-separated pieces of text (empty pieces skipped) as decimal numbers into the outputs
// that are given: true when at least one piece was found; false for null text.
bool vkParseVersion(const char *text, std::uint32_t *major, std::uint32_t *minor, std::uint32_t *build,
                    std::uint32_t *revision);
