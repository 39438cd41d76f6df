// VxTolvaTextView: text drawn with GDI in one of the toolkit's eight styles, with alignment, margins and
// measuring.
#pragma once

#include "app/ui/vx_tolva_view.h"

// Alignments (other values draw as left).
constexpr std::int32_t kVxTolvaTextView_Left = 0;
constexpr std::int32_t kVxTolvaTextView_Centre = 1;
constexpr std::int32_t kVxTolvaTextView_Right = 2;

constexpr std::int32_t kVxTolvaTextView_DefaultStyle = 4;
// Colours (0x00BBGGRR) of the styles: 0, 4, 5 grey; 1, 2, 3 dark grey; 6, 7 black; clickable texts.
constexpr COLORREF kVxTolvaTextView_Grey = 0x686868;
constexpr COLORREF kVxTolvaTextView_DarkGrey = 0x282828;
constexpr COLORREF kVxTolvaTextView_Black = 0x000000;
constexpr COLORREF kVxTolvaTextView_LinkColour = 0xA78A79;

class VxTolvaTextView : public VxTolvaView
{
  public:
    // No text, style 4, left-aligned, no margins.
    explicit VxTolvaTextView(HWND window);
    // Frees the text.
    ~VxTolvaTextView() override;

    // Draws the text (wrapped at words) inside the frame less the margins; the background is not painted.
    void Draw(bool force) override;
    // Stores the flag and invalidates the frame.
    void SetVisible(bool visible) override;
    // The size the text wants when wrapped in the width of size, margins included.
    void GetPreferredSize(RECT *size) override;

    // Replaces the text with a copy (null clears it); nothing is invalidated.
    virtual void SetText(const char *text);
    // The text (owned by the view), or null.
    virtual const char *GetText();
    // Stores the style and takes its colour.
    virtual void SetStyle(std::int32_t style);
    virtual void SetAlignment(std::int32_t alignment);
    virtual void SetMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // The line height of the style's font.
    virtual std::int32_t GetLineHeight();
    // The width of the text on one line plus 2; 0 without text.
    virtual std::int32_t GetTextWidth();
    // The colour of the current style.
    virtual COLORREF GetStyleColor();

    std::int32_t GetStyle() const { return mStyle; }
    std::int32_t GetAlignment() const { return mAlignment; }
    COLORREF GetColour() const { return mColour; }

  protected:
    // DT_LEFT, DT_CENTER or DT_RIGHT for the alignment.
    UINT AlignmentFormat() const;

    char *mText = nullptr;
    std::int32_t mStyle = kVxTolvaTextView_DefaultStyle;
    std::int32_t mAlignment = kVxTolvaTextView_Left;
    RECT mMargins = {};
    COLORREF mColour = kVxTolvaTextView_Grey;
};
