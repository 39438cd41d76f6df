// The toolkit's eight text styles: the shared "Calibri" fonts, made on first use and kept for the run.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr std::int32_t kVxTolvaView_StyleCount = 8;

// The cached font of style 0 to 7, made on first use; null for another style or when it cannot be made
// (logged; the next request tries again).
HFONT GetViewFont(std::int32_t style);
// The line height of the style's font (measured once); 0 without a main window or font.
std::int32_t GetFontLineHeight(std::int32_t style);
// A memory DC of the screen with the style's font selected, the calling thread's own, made on first use
// and kept: selecting a font costs Wine far more than measuring with it (it reads the X resources anew
// each time), so each style's font is selected once. Null for another style or when no DC can be made.
HDC GetMeasuringDC(std::int32_t style);
