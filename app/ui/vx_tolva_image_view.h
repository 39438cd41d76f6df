// VxTolvaImageView: a native static picture (window class "STATIC") fed from a PNG file, a PNG resource
// or a ready bitmap.
#pragma once

#include <memory>

#include "app/ui/vx_tolva_view.h"

class VkImageBuffer;

constexpr int kVxTolvaImageView_Side = 32;

class VxTolvaImageView : public VxTolvaView
{
  public:
    explicit VxTolvaImageView(HWND window);
    // Destroys the control, deletes the bitmap when it made it.
    ~VxTolvaImageView() override;

    // Makes the control for a frame in the window's client area while visible (the picture becomes a
    // bitmap of the frame's size then), moves it afterwards; a frame outside the client area destroys the
    // control and the bitmap made from the picture.
    void SetFrame(const RECT *frame, bool force) override;
    // Stores the flag and shows or hides the control.
    void SetVisible(bool visible) override;
    // {0, 0, 32, 32}.
    void GetPreferredSize(RECT *size) override;

    // Decodes the PNG file (UTF-8 path) as the picture; null is ignored, a decoding failure leaves a
    // picture without pixels.
    virtual void SetPNGFile(const char *path);
    // Decodes the program's PNG resource (RCDATA) as the picture: the decoder's result (9 missing,
    // 4 undecodable), 0 when no picture could be made. Each resource is decoded once per process and
    // its picture shared by the views that show it (UI thread only).
    virtual std::int32_t SetPNGResource(int resourceId);
    // The result SetPNGResource gives for the resource, without a view.
    static std::int32_t PNGResourceResult(int resourceId);
    // Shows the bitmap (not owned); a bitmap the view made is deleted first.
    virtual void SetBitmap(HBITMAP bitmap);
    virtual HBITMAP GetBitmap();

    // The STATIC control, or null.
    HWND GetControl() const { return mControl; }

  protected:
    // Deletes a bitmap made from the picture (once its control is gone).
    void ReleaseFrameBitmap();

    HWND mControl = nullptr;
    HBITMAP mBitmap = nullptr;
    std::shared_ptr<const VkImageBuffer> mPicture;
    bool mOwnsBitmap = false;
};
