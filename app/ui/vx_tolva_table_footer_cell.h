// VxTolvaTableFooterCell: the end of the list: the terms link and the rights notice, centred as a pair.
#pragma once

#include <windows.h>

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaHyperlinkView;
class VxTolvaTextView;

class VxTolvaTableFooterCell : public VxTolvaNestingView
{
  public:
    // The notice (style 5, centred) and the link (style 7).
    explicit VxTolvaTableFooterCell(HWND window);

    // The link, 20 pixels, the notice, centred together; nothing without both parts.
    void SetFrame(const RECT *rect, bool force) override;
    // bottom = top + 30.
    void GetPreferredSize(RECT *rect) override;

    VxTolvaTextView *GetNotice() const { return mNotice; }
    VxTolvaHyperlinkView *GetLink() const { return mLink; }

  private:
    VxTolvaTextView *mNotice = nullptr;
    VxTolvaHyperlinkView *mLink = nullptr;
};
