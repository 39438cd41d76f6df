#include "app/core/vk_image_buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/core/core_memory.h"
#include "app/core/native_bitmaps.h"
#include "tests/support/child_process.h"
#include "tests/support/import_hook.h"
#include "tests/support/temp_dir.h"

namespace
{

// The pixel the fixture script writes at column x of picture row y.
void expected_pixel(int x, int y, unsigned char out[4])
{
    out[0] = static_cast<unsigned char>((x * 7) & 255);
    out[1] = static_cast<unsigned char>((y * 11) & 255);
    out[2] = static_cast<unsigned char>((x * y) & 255);
    out[3] = static_cast<unsigned char>((x + y * 3) & 255);
}

class Pictures : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        folder = new test_support::temp_dir();
        const char *source = std::getenv("PARCELRY_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const auto made =
            test_support::run_host_shell(std::string("python3 '") + source + "/tests/app/core/make_png_fixtures.py' '" +
                                         test_support::linux_path(folder->path()) + "'");
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static std::string picture(const char *name) { return folder->file(name); }

    // Every pixel of a decoded picture, alpha given or opaque, row y of the picture at block row h-1-y.
    static void expect_pixels(const VkImageBuffer &image, bool opaque)
    {
        ASSERT_NE(image.mPixels, nullptr);
        int wrong = 0;
        for (int y = 0; y < image.mHeight; ++y) {
            for (int x = 0; x < image.mWidth; ++x) {
                unsigned char want[4];
                expected_pixel(x, y, want);
                if (opaque) {
                    want[3] = 255;
                }
                const unsigned char *got =
                    image.mPixels + (static_cast<std::size_t>(image.mHeight - 1 - y) * image.mWidth + x) * 4;
                if (std::memcmp(got, want, 4) != 0 && wrong++ < 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                                  << int(got[2]) << " " << int(got[3]);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    static test_support::temp_dir *folder;
};

test_support::temp_dir *Pictures::folder = nullptr;

TEST_F(Pictures, DecodesBottomUp)
{
    struct Case {
        const char *name;
        int side;
        bool opaque;
    };
    // 16-bit samples are stripped to 8 bits; interlaced rows are put together from every pass.
    const Case cases[] = {{"rgba32.png", 32, false},  {"rgb16.png", 16, true},       {"rgba16bit.png", 16, false},
                          {"rgb16bit.png", 16, true}, {"interlaced.png", 16, false}, {"icon64.png", 64, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VkImageBuffer image;
        ASSERT_EQ(image.LoadPNGFile(picture(c.name).c_str()), kVkImageBuffer_Done);
        EXPECT_EQ(image.mWidth, c.side);
        EXPECT_EQ(image.mHeight, c.side);
        EXPECT_GE(vkMemorySize(image.mPixels), static_cast<std::size_t>(c.side * c.side * 4));
        expect_pixels(image, c.opaque);
    }
}

TEST_F(Pictures, DecodesTheProgramsResource)
{
    VkImageBuffer image;
    ASSERT_EQ(image.LoadPNGResource(500), kVkImageBuffer_Done); // the script's rgba32.png
    EXPECT_EQ(image.mWidth, 32);
    EXPECT_EQ(image.mHeight, 32);
    expect_pixels(image, false);
}

TEST_F(Pictures, KindsThatAreNotDecoded)
{
    VkImageBuffer image;
    ASSERT_EQ(image.LoadPNGFile(picture("rgb16.png").c_str()), kVkImageBuffer_Done);
    unsigned char *pixels = image.mPixels;
    for (const char *name : {"palette.png", "gray.png"}) {
        EXPECT_EQ(image.LoadPNGFile(picture(name).c_str()), kVkImageBuffer_Done) << name;
        EXPECT_EQ(image.mPixels, pixels) << name;
        EXPECT_EQ(image.mWidth, 16) << name;
    }
    expect_pixels(image, true);

    // Sides that are not powers of two: nothing is read, and the old 16 x 16 picture stays whole, its
    // pixels with their sizes, so a bitmap is still made from it.
    EXPECT_EQ(image.LoadPNGFile(picture("rgb30.png").c_str()), kVkImageBuffer_Done);
    EXPECT_EQ(image.mWidth, 16);
    EXPECT_EQ(image.mHeight, 16);
    EXPECT_EQ(image.mPixels, pixels);
    expect_pixels(image, true);
    HBITMAP bitmap = VkNativeUtils::CreateScaledBitmapFromBuffer(image.mPixels, image.mWidth, image.mHeight, 32, 32,
                                                                 kVkNativeUtils_FormatRGBA);
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
}

TEST_F(Pictures, BrokenAndRefusedPictures)
{
    struct Case {
        const char *name;
        int result;
        int side; // the sizes are taken from the header before the pixels are read
    };
    // The huge headers are refused before any size is taken (65536 x 65536 x 4 wraps in 32 bits).
    const Case cases[] = {{"empty.png", kVkImageBuffer_Failed, 0},     {"truncated.png", kVkImageBuffer_Failed, 32},
                          {"signature.png", kVkImageBuffer_Failed, 0}, {"huge.png", kVkImageBuffer_Failed, 0},
                          {"wide.png", kVkImageBuffer_Failed, 0},      {"missing.png", kVkImageBuffer_CannotOpen, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VkImageBuffer image;
        EXPECT_EQ(image.LoadPNGFile(picture(c.name).c_str()), c.result);
        EXPECT_EQ(image.mWidth, c.side);
        EXPECT_EQ(image.mHeight, c.side);
        EXPECT_EQ(image.mPixels, nullptr);
    }
    EXPECT_FALSE(test_support::file_exists(picture("missing.png"))); // a read does not create the file

    // A picture cut inside its pixel data leaves no half-read pixels behind.
    VkImageBuffer image;
    ASSERT_EQ(image.LoadPNGFile(picture("rgba32.png").c_str()), kVkImageBuffer_Done);
    EXPECT_EQ(image.LoadPNGFile(picture("truncated.png").c_str()), kVkImageBuffer_Failed);
    EXPECT_EQ(image.mPixels, nullptr);

    EXPECT_EQ(image.LoadPNGFile(nullptr), kVkImageBuffer_Failed);
    EXPECT_EQ(image.LoadPNGResource(4242), kVkImageBuffer_CannotOpen);
    EXPECT_EQ(image.LoadPNG(nullptr, ReadDataFromPNGFile), kVkImageBuffer_Failed); // no file object
}

// The largest block asked of malloc while the hook is in place.
using malloc_function = void *(__cdecl *)(std::size_t);
malloc_function real_malloc = nullptr;
std::size_t largest_request = 0;
void *__cdecl recording_malloc(std::size_t size)
{
    largest_request = size > largest_request ? size : largest_request;
    return real_malloc(size);
}

// A picture is read with limits on what a chunk may make libpng allocate: a 684-byte file whose text chunk
// says it holds 536,870,956 bytes is refused without a block of that size (the process grew by some 260 MB).
TEST_F(Pictures, AChunkCannotMakeTheReaderAllocateWhatItDeclares)
{
    real_malloc = reinterpret_cast<malloc_function>(
        test_support::replace_import("malloc", reinterpret_cast<void *>(&recording_malloc)));
    ASSERT_NE(real_malloc, nullptr);
    largest_request = 0;
    VkImageBuffer image;
    const int result = image.LoadPNGFile(picture("bigtext.png").c_str());
    const std::size_t largest = largest_request;
    test_support::replace_import("malloc", reinterpret_cast<void *>(real_malloc));
    EXPECT_EQ(result, kVkImageBuffer_Failed);
    EXPECT_EQ(image.mPixels, nullptr);
    EXPECT_LT(largest, static_cast<std::size_t>(1024 * 1024));
}

TEST_F(Pictures, ScaledBitmap)
{
    VkImageBuffer image;
    ASSERT_EQ(image.LoadPNGFile(picture("icon64.png").c_str()), kVkImageBuffer_Done);
    for (int format : {kVkNativeUtils_FormatRGBA, kVkNativeUtils_FormatBGRA}) {
        SCOPED_TRACE(format);
        HBITMAP bitmap = VkNativeUtils::CreateScaledBitmapFromBuffer(image.mPixels, 64, 64, 32, 32, format);
        ASSERT_NE(bitmap, nullptr);
        DIBSECTION section = {};
        ASSERT_EQ(GetObjectW(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
        EXPECT_EQ(section.dsBm.bmWidth, 32);
        EXPECT_EQ(section.dsBm.bmHeight, 32);
        EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
        EXPECT_GT(section.dsBmih.biHeight, 0); // bottom-up
        // The first pixel of the block is one of the picture's bottom-left 2 x 2 (rows 62 and 63), copied
        // without smoothing, in blue-first order for format 2.
        const unsigned char *first = static_cast<const unsigned char *>(section.dsBm.bmBits);
        bool matched = false;
        for (int y = 62; y < 64; ++y) {
            for (int x = 0; x < 2; ++x) {
                unsigned char source[4];
                expected_pixel(x, y, source);
                if (format == kVkNativeUtils_FormatRGBA) {
                    std::swap(source[0], source[2]);
                }
                matched = matched || std::memcmp(first, source, 3) == 0;
            }
        }
        EXPECT_TRUE(matched) << int(first[0]) << " " << int(first[1]) << " " << int(first[2]);
        VkNativeUtils::DeleteBitmap(bitmap);
    }
    VkNativeUtils::DeleteBitmap(nullptr);
    EXPECT_EQ(VkNativeUtils::CreateScaledBitmapFromBuffer(nullptr, 64, 64, 32, 32, 2), nullptr);
    EXPECT_EQ(VkNativeUtils::CreateScaledBitmapFromBuffer(image.mPixels, 64, 64, 0, 32, 2), nullptr);
    EXPECT_EQ(VkNativeUtils::LoadBitmapResource(4242), nullptr);
}

} // namespace
