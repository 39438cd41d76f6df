// The toolkit's eight text styles: the shared "Calibri" fonts, made on first use and kept for the run.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr std::int32_t kVxTolvaView_StyleCount = 8;

// The cached font of style 0 to 7, made on first use; null for another style or when it cannot be made
// (logged; the next request tries again).
HFONT GetViewFont(std::int32_t style);
// The line height of the style's font on a DC of the main window; 0 without a main window or font.
std::int32_t GetFontLineHeight(std::int32_t style);
