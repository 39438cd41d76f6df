#include "app/ui/view_fonts.h"

#include "app/core/app_services.h"
#include "app/core/main_log.h"

namespace
{

struct FontStyle {
    int height;
    int weight;
    bool underline;
};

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

std::int32_t GetFontLineHeight(std::int32_t style)
{
    VxTolvaUIServices *ui = vkGetUIServices();
    HWND window = ui != nullptr ? ui->GetWindow() : nullptr;
    if (window == nullptr) {
        return 0;
    }
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        return 0;
    }
    HFONT font = GetViewFont(style);
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics = {};
    const BOOL measured = GetTextMetricsW(dc, &metrics);
    if (previous != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(window, dc);
    return measured ? metrics.tmHeight : 0;
}
