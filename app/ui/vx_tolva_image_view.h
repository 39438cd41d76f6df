// VxTolvaImageView: a native static picture (window class "STATIC") fed from a PNG file, a PNG resource
// or a ready bitmap.
#pragma once

#include "app/ui/vx_tolva_view.h"

class VkImageBuffer;

constexpr int kVxTolvaImageView_Side = 32;

class VxTolvaImageView : public VxTolvaView
{
  public:
    explicit VxTolvaImageView(HWND window);
    // Destroys the control, deletes the bitmap when it made it, deletes the picture.
    ~VxTolvaImageView() override;

    // Makes the control at the first frame with a window while visible (the picture becomes a bitmap of
    // the frame's size then), moves it afterwards.
    void SetFrame(const RECT *frame, bool force) override;
    // Stores the flag and shows or hides the control.
    void SetVisible(bool visible) override;
    // {0, 0, 32, 32}.
    void GetPreferredSize(RECT *size) override;

    // Decodes the PNG file (UTF-8 path) as the picture; null is ignored, a decoding failure leaves a
    // picture without pixels.
    virtual void SetPNGFile(const char *path);
    // Decodes the program's PNG resource (RCDATA) as the picture: the decoder's result (9 missing,
    // 4 undecodable), 0 when no picture could be made.
    virtual std::int32_t SetPNGResource(int resourceId);
    // Shows the bitmap (not owned); a bitmap the view made is deleted first.
    virtual void SetBitmap(HBITMAP bitmap);
    virtual HBITMAP GetBitmap();

    // The STATIC control, or null.
    HWND GetControl() const { return mControl; }

  protected:
    HWND mControl = nullptr;
    HBITMAP mBitmap = nullptr;
    VkImageBuffer *mPicture = nullptr;
    bool mOwnsBitmap = false;
};
