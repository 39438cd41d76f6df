// VxTolvaButtonView: a native push button (window class "BUTTON") with an optional pop-up menu, which
// makes it a split button whose arrow opens the menu.
#pragma once

#include "app/ui/vx_tolva_view.h"

// The button's preferred size: wider for the longer Turkish texts, and wider still for a title that needs
// more (its text, a margin at each side and the split button's arrow part).
constexpr int kVxTolvaButtonView_Width = 90;
constexpr int kVxTolvaButtonView_TurkishWidth = 110;
constexpr int kVxTolvaButtonView_Height = 26;
constexpr int kVxTolvaButtonView_TextMargin = 4;

class VxTolvaButtonView : public VxTolvaView
{
  public:
    // An enabled button without a title; its control is made by the first SetFrame that finds a window
    // and a frame in its client area.
    explicit VxTolvaButtonView(HWND window);
    // Destroys the control and the menu, frees the title.
    ~VxTolvaButtonView() override;

    // A drop-down of the split button's arrow opens the menu below the button: 0; 1 for anything else.
    std::int32_t HandleNotification(const ViewEvent *event) override;
    // Makes the control for a frame in the window's client area, moves it afterwards; a frame outside
    // the client area destroys it.
    void SetFrame(const RECT *frame, bool force) override;
    // Stores the flag and shows or hides the control.
    void SetVisible(bool visible) override;
    // {0, 0, 110, 26} in Turkish, else {0, 0, 90, 26}; wider when the title does not fit.
    void GetPreferredSize(RECT *size) override;

    // The title (owned by the view), or null.
    virtual const char *GetTitle();
    // Replaces the title with a copy (null clears it) and sets the control's text.
    virtual void SetTitle(const char *title);
    // Enables or disables the control and stores the flag.
    virtual void SetEnabled(bool enabled);
    virtual bool IsEnabled();
    // Appends a string item with the command id to the pop-up menu (made by the first call, which makes
    // the control a split button): the result of AppendMenuW.
    virtual BOOL AddMenuItem(const char *text, UINT commandId);
    // Enables or grays the menu item: the result of EnableMenuItem; the command id without a menu.
    virtual std::int32_t EnableMenuItem(bool enable, UINT commandId);

    // The BUTTON control, or null.
    HWND GetControl() const { return mControl; }
    // The pop-up menu, or null.
    HMENU GetMenu() const { return mMenu; }

  protected:
    HWND mControl = nullptr;
    HMENU mMenu = nullptr;
    char *mTitle = nullptr;
    bool mEnabled = true;
};
