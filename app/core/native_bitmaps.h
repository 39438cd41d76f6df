// GDI bitmaps of the program: decoded pixels scaled into 32-bit bitmaps, and bitmap resources.
#pragma once

#include <windows.h>

// Pixel orders of CreateScaledBitmapFromBuffer.
constexpr int kVkNativeUtils_FormatRGBA = 2; // red first: swapped to the blue-first order of GDI
constexpr int kVkNativeUtils_FormatBGRA = 3; // already in GDI order

namespace VkNativeUtils
{

// A new bottom-up 32-bit bitmap of the target size stretched from bottom-up 32-bit pixels of the source
// size (the caller owns it); null for no pixels, a size that is not positive or a GDI failure.
HBITMAP CreateScaledBitmapFromBuffer(const void *pixels, int sourceWidth, int sourceHeight, int targetWidth,
                                     int targetHeight, int format);
// Deletes the bitmap; null is ignored.
void DeleteBitmap(HBITMAP bitmap);
// The program's bitmap resource of that identifier, or null.
HBITMAP LoadBitmapResource(int resourceId);

} // namespace VkNativeUtils
