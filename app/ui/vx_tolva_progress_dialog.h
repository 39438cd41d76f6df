// VxTolvaProgressDialog: the root view of the progress window, a package icon, a title, a message and a
// circular progress view (hidden at first) laid out in a small fixed-size window.
#pragma once

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaCircularProgressView;
class VxTolvaImageView;
class VxTolvaTextView;

// The progress window's size in pixels.
constexpr int kVxTolvaProgressDialog_Width = 385;
constexpr int kVxTolvaProgressDialog_Height = 150;

class VxTolvaProgressDialog : public VxTolvaNestingView
{
  public:
    // Makes the parts (title style 2, message style 4, icon, hidden progress) and adds them as children in
    // the order icon, title, message, progress.
    explicit VxTolvaProgressDialog(HWND window);
    // The nesting view deletes the parts.
    ~VxTolvaProgressDialog() override;

    // The layout in frame; sizes are measured again only when the size changes, an equal frame does nothing.
    void SetFrame(const RECT *frame, bool force) override;
    // bottom = top + the larger of 200 and the message's measured height, + 52.
    void GetPreferredSize(RECT *size) override;

    // Each operation below does nothing (answers null) when its part does not exist.
    // Replaces the title (UTF-8).
    virtual void SetTitle(const char *text);
    // The title text, or null.
    virtual const char *GetTitle();
    // Replaces the message (UTF-8) and invalidates the frame less a 6-pixel border.
    virtual void SetMessage(const char *text);
    // Shows or hides the progress part.
    virtual void SetProgressVisible(bool visible);
    // A fraction from 0 to 1; below 0 while the progress cannot be measured.
    virtual void SetProgress(float fraction);
    // The progress part's text (UTF-8); invalidates the frame less a 6-pixel border.
    virtual void SetProgressText(const char *text);
    // The icon from a PNG file (UTF-8 path).
    virtual void SetIconFile(const char *path);
    // The icon from the program's PNG resource.
    virtual void SetIconResource(int resourceId);
    // The icon shows the bitmap (not owned; null leaves it empty).
    virtual void SetIconBitmap(HBITMAP bitmap);

    VxTolvaTextView *GetTitleView() const { return mTitle; }
    VxTolvaTextView *GetMessageView() const { return mMessage; }
    VxTolvaImageView *GetIconView() const { return mIcon; }
    VxTolvaCircularProgressView *GetProgressView() const { return mProgress; }

  private:
    // Invalidates the frame moved in by 6 on every side.
    void InvalidateInside();

    VxTolvaTextView *mTitle = nullptr;
    VxTolvaTextView *mMessage = nullptr;
    VxTolvaImageView *mIcon = nullptr;
    VxTolvaCircularProgressView *mProgress = nullptr;
};
