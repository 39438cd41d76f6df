// VxTolvaHyperlinkView: a text view that opens its web address (http or https only) when clicked.
#pragma once

#include "app/ui/vx_tolva_text_view.h"

class VxTolvaHyperlinkView : public VxTolvaTextView
{
  public:
    // Style 6, the hand cursor, no address.
    explicit VxTolvaHyperlinkView(HWND window);
    // Frees the address.
    ~VxTolvaHyperlinkView() override;

    // Opens the address with the shell when it is an http or https address (others are logged and
    // ignored): true.
    bool MouseUp(VxTolvaPoint point, std::int32_t modifiers) override;
    // The link colour for every style.
    COLORREF GetStyleColor() override;

    // Sets the address, then the text.
    virtual void SetTextAndURL(const char *text, const char *url);
    // Replaces the address with a copy (null clears it).
    virtual void SetURL(const char *url);

    // The address (owned by the view), or null.
    const char *GetURL() const { return mURL; }

  protected:
    char *mURL = nullptr;
};
