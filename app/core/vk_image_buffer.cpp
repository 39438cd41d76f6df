#include "app/core/vk_image_buffer.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/vk_file.h"
#include "app/core/vk_resource_file.h"

namespace
{

// The smallest power of two not below value (at most 2^31).
std::uint32_t power_of_two_at_least(std::uint32_t value)
{
    std::uint32_t power = 1;
    while (power < value && power < 0x80000000u) {
        power <<= 1;
    }
    return power;
}

// What the header says.
struct png_plan {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    int interlace;
};

// Whether the pixel block was taken or written by this decode (kept in memory, not in a register, so it
// survives the jump back).
struct decode_state {
    bool pixelsTouched;
};

// Holds only plain data: a libpng error jumps back to the setjmp here, past every frame below it.
// Answers the decode result.
int decode(png_structp png, png_infop info, VkImageBuffer *image, void *source, VkPNGReadFunction read,
           decode_state *state)
{
    if (setjmp(png_jmpbuf(png))) {
        DebugPrint("VkImageBuffer::LoadPNG: longjmp here. error within libPNG\n");
        return kVkImageBuffer_Failed;
    }
    png_set_read_fn(png, source, read);
    png_read_info(png, info);
    png_plan plan = {};
    png_get_IHDR(png, info, &plan.width, &plan.height, &plan.bitDepth, &plan.colorType, &plan.interlace, nullptr,
                 nullptr);
    if (plan.colorType != PNG_COLOR_TYPE_RGB && plan.colorType != PNG_COLOR_TYPE_RGB_ALPHA) {
        return kVkImageBuffer_Done;
    }
    // Icons are downloaded data: a header claiming a huge picture is refused before any size is taken.
    if (plan.width > kVkImageBuffer_MaxSide || plan.height > kVkImageBuffer_MaxSide) {
        DebugPrint("VkImageBuffer::LoadPNG: picture of %u x %u refused\n", plan.width, plan.height);
        return kVkImageBuffer_Failed;
    }
    const int width = static_cast<int>(power_of_two_at_least(plan.width));
    const int height = static_cast<int>(power_of_two_at_least(plan.height));
    if (plan.width != static_cast<png_uint_32>(width) || plan.height != static_cast<png_uint_32>(height)) {
        // Not decoded: the old picture stays, its pixels with their own sizes.
        return kVkImageBuffer_Done;
    }
    if (width != image->mWidth || height != image->mHeight) {
        // The old pixels no longer match the sizes: no bitmap may be made from them.
        vkFree(image->mPixels);
        image->mPixels = nullptr;
    }
    image->mWidth = width;
    image->mHeight = height;

    png_set_strip_16(png);
    if (plan.colorType == PNG_COLOR_TYPE_RGB) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (rowBytes != stride) {
        DebugPrint("VkImageBuffer::LoadPNG: unexpected row size %zu\n", rowBytes);
        return kVkImageBuffer_Failed;
    }
    const std::size_t total = stride * static_cast<std::size_t>(height);
    state->pixelsTouched = true;
    if (vkMemorySize(image->mPixels) < total) {
        vkFree(image->mPixels);
        image->mPixels = static_cast<unsigned char *>(vkAllocate(total));
        if (image->mPixels == nullptr) {
            return kVkImageBuffer_Failed;
        }
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (int row = 0; row < height; ++row) {
            png_read_row(png, image->mPixels + stride * static_cast<std::size_t>(height - 1 - row), nullptr);
        }
    }
    return kVkImageBuffer_Done;
}

// libpng's own blocks, none larger than the bound: the chunk limits alone leave a text chunk's buffer to a
// warning, and a few hundred bytes could claim half a gigabyte.
png_voidp bounded_allocate(png_structp, png_alloc_size_t size)
{
    return size <= kVkImageBuffer_MaxBlock ? std::malloc(size) : nullptr;
}

void bounded_free(png_structp, png_voidp block)
{
    std::free(block);
}

} // namespace

VkImageBuffer::~VkImageBuffer()
{
    vkFree(mPixels);
}

int VkImageBuffer::LoadPNG(void *source, VkPNGReadFunction readFunction)
{
    // The version of the headers libpng was built with.
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                               bounded_allocate, bounded_free);
    if (png == nullptr) {
        return kVkImageBuffer_Failed;
    }
    // Icons are downloaded data: no chunk may make the decoder take more than a small block or a picture
    // larger than the largest side.
    png_set_chunk_malloc_max(png, kVkImageBuffer_MaxBlock);
    png_set_user_limits(png, kVkImageBuffer_MaxSide, kVkImageBuffer_MaxSide);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        DebugPrint("LoadPNG:png_create_info_struct: failed\n");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kVkImageBuffer_Failed;
    }
    decode_state state = {false};
    const int result = decode(png, info, this, source, readFunction, &state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != kVkImageBuffer_Done && state.pixelsTouched) {
        // Half-read pixels are no picture.
        vkFree(mPixels);
        mPixels = nullptr;
    }
    return result;
}

int VkImageBuffer::LoadPNGFile(const char *path)
{
    if (path == nullptr) {
        return kVkImageBuffer_Failed;
    }
    VkFile file(path, kVkFile_Read);
    // Read mode would create a missing file: a missing picture is one that cannot be opened.
    if (!file.Exists() || file.Open(nullptr) != 0) {
        return kVkImageBuffer_CannotOpen;
    }
    const int result = LoadPNG(&file, ReadDataFromPNGFile);
    file.Close();
    return result;
}

int VkImageBuffer::LoadPNGResource(int resourceId)
{
    VkResourceFile resource(resourceId);
    if (resource.OpenResource() != 0) {
        return kVkImageBuffer_CannotOpen;
    }
    const int result = LoadPNG(&resource, ReadDataFromPNGFile);
    resource.Close();
    return result;
}

void ReadDataFromPNGFile(png_struct_def *png, unsigned char *destination, std::size_t count)
{
    VkFile *file = static_cast<VkFile *>(png_get_io_ptr(png));
    if (file == nullptr) {
        DebugPrint("ReadDataFromPNGFile: no file object pointer!\n");
        png_error(png, "no file object");
    }
    if (file->Read(destination, count) != count) {
        png_error(png, "read past the end of the picture");
    }
}
