// VkImageBuffer: a PNG picture decoded with libpng into bottom-up 32-bit RGBA pixels.
#pragma once

#include <cstddef>

struct png_struct_def;

// Decode results.
constexpr int kVkImageBuffer_Done = 0;       // decoded, or a picture of a kind that is not decoded
constexpr int kVkImageBuffer_Failed = 4;     // no decoder state, no path, a libpng error or a refused size
constexpr int kVkImageBuffer_CannotOpen = 9; // the file or resource cannot be opened

// Largest width and height decoded; a header claiming more is refused.
constexpr int kVkImageBuffer_MaxSide = 4096;
// Largest block the decoder asks for (a chunk's data, a decompressed text): a chunk that claims more is not
// read, whatever its header says.
constexpr std::size_t kVkImageBuffer_MaxBlock = 1024 * 1024;

// The libpng read callback: libpng state, destination, byte count.
using VkPNGReadFunction = void (*)(png_struct_def *png, unsigned char *destination, std::size_t count);

class VkImageBuffer
{
  public:
    VkImageBuffer() = default;
    // Frees the pixels.
    virtual ~VkImageBuffer();
    VkImageBuffer(const VkImageBuffer &) = delete;
    VkImageBuffer &operator=(const VkImageBuffer &) = delete;

    // Decodes a PNG whose bytes readFunction delivers from source: a decode result. Only RGB and RGBA
    // pictures whose sides are powers of two are decoded; the sizes become the powers of two at or above
    // the picture's sides, and when that changed them without decoding, the old pixels are released.
    int LoadPNG(void *source, VkPNGReadFunction readFunction);
    // Decodes the PNG file at path (UTF-8): 4 for null, 9 when it is missing or cannot be opened.
    int LoadPNGFile(const char *path);
    // Decodes the program's RCDATA resource: 9 when it cannot be opened.
    int LoadPNGResource(int resourceId);

    // Width × height × 4 bytes (red, green, blue, alpha), last picture row first; null until decoded.
    unsigned char *mPixels = nullptr;
    int mHeight = 0;
    int mWidth = 0;
};

// The read callback over a VkFile (also a VkResourceFile) set as libpng's I/O pointer; a short read is a
// libpng error.
void ReadDataFromPNGFile(png_struct_def *png, unsigned char *destination, std::size_t count);
