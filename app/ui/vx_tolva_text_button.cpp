/*
 * Forwards a mouse release on a text view to a stored callback.
 */
#include "app/ui/vx_tolva_text_button.h"

VxTolvaTextButton::VxTolvaTextButton(HWND window) : VxTolvaTextView(window)
{
    mCursor = SystemCursor(IDC_HAND);
    // SetStyle calls GetStyleColor, already overridden here, so mColour changes from grey to the
    // link colour.
    SetStyle(kVxTolvaTextView_DefaultStyle);
}

bool VxTolvaTextButton::MouseUp(VxTolvaPoint, std::int32_t)
{
    return mCallback != nullptr ? mCallback(this, mUserData) : true;
}

COLORREF VxTolvaTextButton::GetStyleColor()
{
    return kVxTolvaTextView_LinkColour;
}

void VxTolvaTextButton::SetCallback(Callback callback, void *userData)
{
    mCallback = callback;
    mUserData = userData;
}
