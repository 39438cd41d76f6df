#include "app/ui/vx_tolva_image_view.h"

#include <map>
#include <new>
#include <utility>

#include "app/core/core_memory.h"
#include "app/core/native_bitmaps.h"
#include "app/core/vk_image_buffer.h"
#include "app/ui/utf8_window_text.h"

namespace
{

// The bitmap of exactly the frame's size for the picture; a picture without pixels (a PNG that could not
// be decoded) gives a bitmap of that size whose pixels are all zero.
HBITMAP MakeFrameBitmap(const VkImageBuffer &picture, int width, int height)
{
    if (picture.mPixels != nullptr) {
        return VkNativeUtils::CreateScaledBitmapFromBuffer(picture.mPixels, picture.mWidth, picture.mHeight, width,
                                                           height, kVkNativeUtils_FormatRGBA);
    }
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    void *zeros = vkAllocateZeroed(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    HBITMAP bitmap = zeros != nullptr ? VkNativeUtils::CreateScaledBitmapFromBuffer(zeros, width, height, width, height,
                                                                                    kVkNativeUtils_FormatRGBA)
                                      : nullptr;
    vkFree(zeros);
    return bitmap;
}

struct DecodedResource {
    std::shared_ptr<const VkImageBuffer> picture;
    std::int32_t result = 0;
};

// The pictures of the program's PNG resources, decoded at their first use: every row of the package
// list shows the same default icon.
const DecodedResource &decoded_resource(int resourceId)
{
    static std::map<int, DecodedResource> decoded;
    const auto known = decoded.find(resourceId);
    if (known != decoded.end()) {
        return known->second;
    }
    DecodedResource entry;
    auto picture = std::make_shared<VkImageBuffer>();
    entry.result = picture->LoadPNGResource(resourceId);
    entry.picture = std::move(picture);
    return decoded.emplace(resourceId, std::move(entry)).first->second;
}

// Shows the new picture in a control that already exists (a bitmap of the frame's size, owned); without
// a control the bitmap is made with the next one. The old bitmap goes once the control lets it go.
void ReplaceShownPicture(HWND control, const RECT &frame, const VkImageBuffer *picture, HBITMAP &bitmap, bool &owns)
{
    HBITMAP old = bitmap;
    const bool ownedOld = owns;
    bitmap = nullptr;
    owns = false;
    if (control != nullptr) {
        if (picture != nullptr) {
            bitmap = MakeFrameBitmap(*picture, frame.right - frame.left, frame.bottom - frame.top);
            owns = bitmap != nullptr;
        }
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    if (ownedOld && old != nullptr && old != bitmap) {
        VkNativeUtils::DeleteBitmap(old);
    }
}

} // namespace

VxTolvaImageView::VxTolvaImageView(HWND window) : VxTolvaView(window) {}

VxTolvaImageView::~VxTolvaImageView()
{
    if (mControl != nullptr) {
        DestroyWindow(mControl);
    }
    if (mOwnsBitmap) {
        VkNativeUtils::DeleteBitmap(mBitmap);
    }
}

void VxTolvaImageView::SetFrame(const RECT *frame, bool force)
{
    VxTolvaView::SetFrame(frame, force);
    if (mWindow == nullptr) {
        return;
    }
    if (!KeepControlInSight(mControl)) {
        ReleaseFrameBitmap();
        return;
    }
    const int width = mFrame.right - mFrame.left;
    const int height = mFrame.bottom - mFrame.top;
    if (mControl != nullptr || !mVisible) {
        if (mControl != nullptr) {
            SetWindowPos(mControl, nullptr, mFrame.left, mFrame.top, width, height, SWP_NOZORDER);
        }
        return;
    }
    mControl = CreateWindowUTF8(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, mFrame.left, mFrame.top, width,
                                height, mWindow, nullptr, nullptr, nullptr);
    if (mBitmap == nullptr && mPicture != nullptr) {
        mBitmap = MakeFrameBitmap(*mPicture, width, height);
        mOwnsBitmap = mBitmap != nullptr;
    }
    if (mControl != nullptr && mBitmap != nullptr) {
        SendMessageW(mControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(mBitmap));
    }
}

void VxTolvaImageView::ReleaseFrameBitmap()
{
    // A bitmap made from the picture is made again with the next control.
    if (mOwnsBitmap && mPicture != nullptr) {
        VkNativeUtils::DeleteBitmap(mBitmap);
        mBitmap = nullptr;
        mOwnsBitmap = false;
    }
}

void VxTolvaImageView::SetVisible(bool visible)
{
    VxTolvaView::SetVisible(visible);
    if (mControl != nullptr) {
        ShowWindow(mControl, visible ? SW_SHOW : SW_HIDE);
    }
}

void VxTolvaImageView::GetPreferredSize(RECT *size)
{
    if (size != nullptr) {
        *size = {0, 0, kVxTolvaImageView_Side, kVxTolvaImageView_Side};
    }
}

void VxTolvaImageView::SetPNGFile(const char *path)
{
    if (path == nullptr) {
        return;
    }
    auto picture = std::make_shared<VkImageBuffer>();
    picture->LoadPNGFile(path);
    mPicture = std::move(picture);
    ReplaceShownPicture(mControl, mFrame, mPicture.get(), mBitmap, mOwnsBitmap);
}

std::int32_t VxTolvaImageView::SetPNGResource(int resourceId)
{
    const DecodedResource &decoded = decoded_resource(resourceId);
    mPicture = decoded.picture;
    ReplaceShownPicture(mControl, mFrame, mPicture.get(), mBitmap, mOwnsBitmap);
    return decoded.result;
}

std::int32_t VxTolvaImageView::PNGResourceResult(int resourceId)
{
    return decoded_resource(resourceId).result;
}

void VxTolvaImageView::SetBitmap(HBITMAP bitmap)
{
    // The control is given the new bitmap before the old one it may still show is deleted.
    HBITMAP old = mBitmap;
    const bool ownedOld = mOwnsBitmap;
    mBitmap = bitmap;
    mOwnsBitmap = false;
    if (mControl != nullptr && bitmap != nullptr) {
        SendMessageW(mControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    if (ownedOld && old != bitmap) {
        VkNativeUtils::DeleteBitmap(old);
    }
}

HBITMAP VxTolvaImageView::GetBitmap()
{
    return mBitmap;
}
