/*
 * Creates the text styles' fonts on demand and measures them. The style number indexes the style
 * table and the font, DC and height caches alike, so each function checks its range before use.
 * GetFontLineHeight builds on GetMeasuringDC, which in turn takes its font from GetViewFont.
 */
#include "app/ui/view_fonts.h"

#include "app/core/main_log.h"
#include "app/ui/view_host.h"

namespace
{

struct FontStyle {
    // A positive height asks CreateFontW for the cell height, not the character height.
    int height;
    int weight;
    bool underline;
};

// The position is the style number, so reordering entries changes what callers get. Styles 6 and 7
// are the underlined forms of 4 and 5.
constexpr FontStyle kStyles[kVxTolvaView_StyleCount] = {
    {22, FW_NORMAL, false}, {18, FW_NORMAL, false}, {16, FW_NORMAL, false}, {16, FW_SEMIBOLD, false},
    {15, FW_NORMAL, false}, {12, FW_NORMAL, false}, {15, FW_NORMAL, true},  {12, FW_NORMAL, true},
};

// Made on first use, shared by every view, never deleted (user-interface thread only).
HFONT gFonts[kVxTolvaView_StyleCount] = {};

} // namespace

HFONT GetViewFont(std::int32_t style)
{
    if (style < 0 || style >= kVxTolvaView_StyleCount) {
        return nullptr;
    }
    // A failed creation leaves the entry null, so the next request tries again.
    if (gFonts[style] == nullptr) {
        const FontStyle &s = kStyles[style];
        gFonts[style] =
            CreateFontW(s.height, 0, 0, 0, s.weight, FALSE, s.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Calibri");
        if (gFonts[style] == nullptr) {
            LogMessage("CreateFont failed: %d\n", static_cast<int>(GetLastError()));
        }
    }
    return gFonts[style];
}

HDC GetMeasuringDC(std::int32_t style)
{
    struct MeasuringDC {
        HDC dc = nullptr;
        bool fontSelected = false;
    };
    // Each thread has its own set, so no two threads select into or measure with the same DC.
    thread_local MeasuringDC dcs[kVxTolvaView_StyleCount];
    if (style < 0 || style >= kVxTolvaView_StyleCount) {
        return nullptr;
    }
    MeasuringDC &measuring = dcs[style];
    if (measuring.dc == nullptr) {
        measuring.dc = CreateCompatibleDC(nullptr);
    }
    // A font that could not be made yet is asked for again at the next measurement.
    if (measuring.dc != nullptr && !measuring.fontSelected) {
        HFONT font = GetViewFont(style);
        if (font != nullptr) {
            // The previous font isn't kept for restoring, since this DC stays in use with the
            // style's font.
            SelectObject(measuring.dc, font);
            measuring.fontSelected = true;
        }
    }
    return measuring.dc;
}

std::int32_t GetFontLineHeight(std::int32_t style)
{
    // The fonts are never deleted: their heights stay what they were first measured.
    static std::int32_t heights[kVxTolvaView_StyleCount] = {};
    VxTolvaViewHost *ui = vkGetViewHost();
    HWND window = ui != nullptr ? ui->GetWindow() : nullptr;
    // The font is checked first because GetMeasuringDC returns a DC even without it, and the
    // height of that DC's default font would then be cached for good.
    if (window == nullptr || style < 0 || style >= kVxTolvaView_StyleCount || GetViewFont(style) == nullptr) {
        return 0;
    }
    // 0 means not measured yet, so a failed measurement is repeated at the next call.
    if (heights[style] == 0) {
        HDC dc = GetMeasuringDC(style);
        TEXTMETRICW metrics = {};
        if (dc != nullptr && GetTextMetricsW(dc, &metrics)) {
            heights[style] = metrics.tmHeight;
        }
    }
    return heights[style];
}
