// The pictures of the view toolkit among the program's resources.
#include <windows.h>

#include "app/core/native_bitmaps.h"

#include <gtest/gtest.h>

namespace
{

// Loads picture resources by id and checks their pixel sizes. bitmap_size answers 0 x 0 for a
// picture that does not load, so a gap in a set fails the same comparison as a wrong size, and
// 1063, one past the set 1060 to 1062, must not exist.
SIZE bitmap_size(int id)
{
    HBITMAP bitmap = VkNativeUtils::LoadBitmapResource(id);
    BITMAP info = {};
    SIZE size = {0, 0};
    if (bitmap != nullptr && GetObjectW(bitmap, sizeof(info), &info) != 0) {
        size = SIZE{info.bmWidth, info.bmHeight};
    }
    VkNativeUtils::DeleteBitmap(bitmap);
    return size;
}

TEST(ViewBitmaps, SpinnersRingsAndOverlays)
{
    const struct {
        int first, count, side;
    } sets[] = {{1000, 12, 24}, {1012, 12, 16}, {1140, 34, 24}, {1024, 34, 24}, {1060, 3, 12}};
    for (const auto &set : sets) {
        for (int id = set.first; id < set.first + set.count; ++id) {
            const SIZE size = bitmap_size(id);
            EXPECT_EQ(size.cx, set.side) << id;
            EXPECT_EQ(size.cy, set.side) << id;
        }
    }
    EXPECT_EQ(bitmap_size(1063).cx, 0);
}

} // namespace
