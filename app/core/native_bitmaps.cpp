/*
 * Makes 32-bit GDI bitmaps from raw pixels, and loads and deletes bitmaps. Scaling goes through a
 * temporary memory device context: a DIB section is created, selected, stretched into, taken out
 * again and, for red-first input, reordered in place. The caller owns the bitmap it gets and can
 * release it with DeleteBitmap.
 */
#include "app/core/native_bitmaps.h"

#include <cstdint>

#include "app/core/debug_print.h"

namespace
{

BITMAPINFO bottom_up_32(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The fourth byte of a pixel stays as it is: 10 20 30 40 becomes 30 20 10 40.
void swap_red_blue(unsigned char *bits, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned char *pixel = bits + i * 4;
        const unsigned char red = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = red;
    }
}

} // namespace

namespace VkNativeUtils
{

HBITMAP CreateScaledBitmapFromBuffer(const void *pixels, int sourceWidth, int sourceHeight, int targetWidth,
                                     int targetHeight, int format)
{
    if (pixels == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        DebugPrint("VkNativeUtils::CreateScaledBitmapFromBuffer:CreateCompatibleDC failed: %d\n",
                   static_cast<int>(GetLastError()));
        return nullptr;
    }
    const BITMAPINFO target = bottom_up_32(targetWidth, targetHeight);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        DebugPrint("VkNativeUtils::CreateScaledBitmapFromBuffer:CreateDIBSection failed: %d\n",
                   static_cast<int>(GetLastError()));
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        DeleteDC(dc);
        return nullptr;
    }
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    const BITMAPINFO source = bottom_up_32(sourceWidth, sourceHeight);
    StretchDIBits(dc, 0, 0, targetWidth, targetHeight, 0, 0, sourceWidth, sourceHeight, pixels, &source, DIB_RGB_COLORS,
                  SRCCOPY);
    // GDI may batch drawing calls; the flush makes sure the pixels have reached bits before
    // swap_red_blue touches them directly.
    GdiFlush();
    // The bitmap goes back out of the memory device context before that is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);

    const std::size_t count = static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight);
    // The reorder runs after the stretch, so the caller's pixels stay unchanged. bits belongs to
    // the bitmap and outlives the device context.
    if (format == kVkNativeUtils_FormatRGBA) {
        swap_red_blue(static_cast<unsigned char *>(bits), count);
    } else if (format != kVkNativeUtils_FormatBGRA) {
        // Only reported: the bitmap is still returned, with its bytes in the order they came in.
        DebugPrint("VkNativeUtils::CreateScaledBitmapFromBuffer: Unsupported texture format: %d\n", format);
    }
    return bitmap;
}

void DeleteBitmap(HBITMAP bitmap)
{
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

HBITMAP LoadBitmapResource(int resourceId)
{
    // A null module name means the running program's own file, so a resource held in a DLL is not
    // found here.
    return LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId));
}

} // namespace VkNativeUtils
