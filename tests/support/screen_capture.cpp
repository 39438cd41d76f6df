/*
 * Copies a rectangle of the screen into memory once, in the constructor, and answers questions
 * about that copy. Each stored pixel has its top byte cleared, so whole values can be compared and
 * counted. The share functions test pixels through alike(), channel by channel, while
 * dominant_colour() counts exact values. A capture that fails at any step leaves the region empty
 * with zero sizes, and the other methods have a defined answer for that.
 */
#include "tests/support/screen_capture.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace test_support {

namespace {

// Shift 16 gives red, 8 green and 0 blue: 0x102030 yields 0x10, 0x20 and 0x30.
int channel(std::uint32_t colour, int shift)
{
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Each channel has to be within tolerance by itself, the limit included: with 24, a channel of 231
// is still like 255, and 230 is not.
bool alike(std::uint32_t a, std::uint32_t b, int tolerance)
{
    return std::abs(channel(a, 16) - channel(b, 16)) <= tolerance &&
           std::abs(channel(a, 8) - channel(b, 8)) <= tolerance && std::abs(channel(a, 0) - channel(b, 0)) <= tolerance;
}

} // namespace

screen_region::screen_region(const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // An empty or inverted rectangle leaves the members at their defaults, before any GDI object
    // exists that would need releasing.
    if (width <= 0 || height <= 0) {
        return;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && memory != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
            // GDI may batch drawing calls, so they are flushed before the bitmap's memory is read
            // directly.
            GdiFlush();
            const auto* pixels = static_cast<const std::uint32_t*>(bits);
            // At 32 bits a pixel the rows have no padding, so the whole bitmap is one run of width
            // * height values.
            f_pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
            f_width = width;
            f_height = height;
            for (std::uint32_t& pixel : f_pixels) {
                // The fourth byte carries no colour; left in, it could make equal colours count as
                // different in dominant_colour().
                pixel &= 0xFFFFFF;
            }
        }
        // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes
        // back first.
        SelectObject(memory, previous);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
}

bool screen_region::save_bmp(const std::string& path) const
{
    if (f_pixels.empty()) {
        return false;
    }
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    const int row = (f_width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = f_width;
    // The negative height marks the rows as stored from the top, the order of f_pixels.
    info.biHeight = -f_height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(row * f_height);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    std::vector<char> line(static_cast<std::size_t>(row), 0);
    for (int y = 0; y < f_height; ++y) {
        for (int x = 0; x < f_width; ++x) {
            const std::uint32_t pixel = f_pixels[static_cast<std::size_t>(y) * f_width + x];
            // The file holds blue, green, red; padding bytes at the end of line stay zero from its
            // construction.
            line[x * 3] = static_cast<char>(pixel & 0xFF);
            line[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
            line[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
        }
        out.write(line.data(), row);
    }
    return static_cast<bool>(out);
}

// Counts exact values in one pass. On a tie the colour that reached the count first wins, and an
// empty region gives 0, the same as black.
std::uint32_t screen_region::dominant_colour() const
{
    std::map<std::uint32_t, int> counts;
    std::uint32_t best = 0;
    int most = 0;
    for (std::uint32_t pixel : f_pixels) {
        const int n = ++counts[pixel];
        if (n > most) {
            most = n;
            best = pixel;
        }
    }
    return best;
}

double screen_region::fraction_unlike(std::uint32_t colour, int tolerance) const
{
    if (f_pixels.empty()) {
        return 0;
    }
    std::size_t unlike = 0;
    for (std::uint32_t pixel : f_pixels) {
        if (!alike(pixel, colour, tolerance)) {
            ++unlike;
        }
    }
    return static_cast<double>(unlike) / static_cast<double>(f_pixels.size());
}

double screen_region::row_fraction_unlike(int y, int left, int right, std::uint32_t colour, int tolerance) const
{
    int unlike = 0;
    int count = 0;
    for (int x = left; x < right; ++x) {
        ++count;
        // pixel() returns 0 outside the region, so columns beyond the edge count as black rather
        // than being skipped.
        unlike += alike(pixel(x, y), colour, tolerance) ? 0 : 1;
    }
    return count > 0 ? static_cast<double>(unlike) / count : 0.0;
}

double screen_region::fraction_unlike(const screen_region& other, int tolerance) const
{
    // An empty region counts as wholly unlike, even against another empty one, so two failed
    // captures never pass as equal.
    if (f_pixels.empty() || f_width != other.f_width || f_height != other.f_height) {
        return 1;
    }
    std::size_t unlike = 0;
    for (std::size_t i = 0; i < f_pixels.size(); ++i) {
        if (!alike(f_pixels[i], other.f_pixels[i], tolerance)) {
            ++unlike;
        }
    }
    return static_cast<double>(unlike) / static_cast<double>(f_pixels.size());
}

} // namespace test_support
