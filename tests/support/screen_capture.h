// Screenshots of screen regions for window tests (BitBlt from the screen DC, which also sees other
// processes' windows), compared by dominant colour or by the share of pixels unlike a background.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class screen_region {
public:
    // Captures the screen rectangle (screen coordinates); empty when it cannot be read.
    explicit screen_region(const RECT& area);

    bool empty() const { return f_pixels.empty(); }
    int width() const { return f_width; }
    int height() const { return f_height; }
    // The colour (0x00RRGGBB) at (x, y) of the region, 0 outside it.
    std::uint32_t pixel(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < f_width && y < f_height ? f_pixels[static_cast<std::size_t>(y) * f_width + x]
                                                               : 0;
    }
    // The share of pixels unlike colour in the columns [left, right) of row y.
    double row_fraction_unlike(int y, int left, int right, std::uint32_t colour, int tolerance = 24) const;
    // The colour (0x00RRGGBB) that most pixels have.
    std::uint32_t dominant_colour() const;
    // The share (0 to 1) of pixels whose channels differ from colour by more than tolerance.
    double fraction_unlike(std::uint32_t colour, int tolerance = 24) const;
    // The share of pixels unlike the pixel at the same place of other (1 when the sizes differ).
    double fraction_unlike(const screen_region& other, int tolerance = 24) const;
    // The share of pixels within tolerance of colour.
    double fraction_like(std::uint32_t colour, int tolerance = 24) const
    {
        return 1.0 - fraction_unlike(colour, tolerance);
    }
    // Writes the region as a 24-bit BMP file (to look at a failing test's screen): false on failure.
    bool save_bmp(const std::string& path) const;

private:
    int f_width = 0;
    int f_height = 0;
    std::vector<std::uint32_t> f_pixels; // 0x00RRGGBB, row by row from the top
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace test_support
