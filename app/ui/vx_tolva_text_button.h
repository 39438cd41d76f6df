// VxTolvaTextButton: a text view that calls a function when clicked.
#pragma once

#include "app/ui/vx_tolva_text_view.h"

class VxTolvaTextButton : public VxTolvaTextView
{
  public:
    // Called with the button and the user data: the answer of the click.
    using Callback = bool (*)(VxTolvaTextButton *button, void *userData);

    // Style 4, the hand cursor, no callback.
    explicit VxTolvaTextButton(HWND window);

    // Calls the callback: its answer; true without one.
    bool MouseUp(VxTolvaPoint point, std::int32_t modifiers) override;
    // The link colour for every style.
    COLORREF GetStyleColor() override;

    // The function and its user data (not owned).
    virtual void SetCallback(Callback callback, void *userData);

  protected:
    Callback mCallback = nullptr;
    void *mUserData = nullptr;
};
