/*
 * Measures how long PNG bytes in memory take to become a small bitmap. The icon is encoded once,
 * before the timed loop, with write_memory() collecting libpng's output in a string. Each
 * iteration decodes that string through read_memory() and scales the pixels from 64 x 64 to 32 x
 * 32; creating and deleting the bitmap are part of the measured time.
 */
#include <png.h>

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "app/core/native_bitmaps.h"
#include "app/core/vk_image_buffer.h"

namespace
{

// A read cursor over a string it does not own; the string must outlive it.
struct memory_source {
    const std::string *bytes;
    std::size_t position;
};

void read_memory(png_struct_def *png, unsigned char *destination, std::size_t count)
{
    auto *source = static_cast<memory_source *>(png_get_io_ptr(png));
    if (source->position + count > source->bytes->size()) {
        // png_error() does not return, so the copy below never runs past the end of the string.
        png_error(png, "short");
    }
    std::memcpy(destination, source->bytes->data() + source->position, count);
    source->position += count;
}

void write_memory(png_structp png, png_bytep data, std::size_t count)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), count);
}

// A 64 x 64 RGBA icon with varied pixels, encoded by libpng.
std::string icon_png()
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The empty string returned then makes the first
    // read fail, and the benchmark is skipped with an error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, write_memory, nullptr);
    png_set_IHDR(png, info, 64, 64, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char row[64 * 4];
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The product wraps at 256: x = 20 and y = 20 give 400, stored as 144.
            const unsigned char pixel[4] = {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 4),
                                            static_cast<unsigned char>(x * y), 255};
            std::memcpy(row + x * 4, pixel, 4);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One package icon: decoded and scaled to the 32 x 32 bitmap of a cell.
void BM_DecodeAndScaleIcon(benchmark::State &state)
{
    const std::string icon = icon_png();
    for (auto _ : state) {
        VkImageBuffer image;
        // Decoding moves the position on, so each iteration needs a source that starts at 0.
        memory_source source = {&icon, 0};
        if (image.LoadPNG(&source, read_memory) != kVkImageBuffer_Done || image.mPixels == nullptr) {
            state.SkipWithError("the icon did not decode");
            break;
        }
        HBITMAP bitmap = VkNativeUtils::CreateScaledBitmapFromBuffer(image.mPixels, image.mWidth, image.mHeight, 32, 32,
                                                                     kVkNativeUtils_FormatRGBA);
        benchmark::DoNotOptimize(bitmap);
        VkNativeUtils::DeleteBitmap(bitmap);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndScaleIcon)->Unit(benchmark::kMicrosecond);

} // namespace
