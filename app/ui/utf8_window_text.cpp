/*
 * Wraps Win32 calls so that callers can pass UTF-8. The converted texts are held in named locals,
 * so they stay valid until the W function returns.
 */
#include "app/ui/utf8_window_text.h"

#include "app/core/utf16_text.h"

HWND CreateWindowUTF8(DWORD extendedStyle, const char *className, const char *windowText, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *parameter)
{
    const VkWideText wideClass(className);
    const VkWideText wideText(windowText);
    return CreateWindowExW(extendedStyle, wideClass.get(), wideText.get(), style, x, y, width, height, parent, menu,
                           instance, parameter);
}

BOOL SetWindowTextUTF8(HWND window, const char *text)
{
    // Null becomes an empty text here, so passing null clears the window's text.
    const VkWideText wide(text != nullptr ? text : "");
    return SetWindowTextW(window, wide.get());
}

BOOL AppendMenuUTF8(HMENU menu, UINT flags, UINT_PTR commandId, const char *text)
{
    // Null is passed on as it is, which suits separators, whose text Windows ignores.
    const VkWideText wide(text);
    return AppendMenuW(menu, flags, commandId, wide.get());
}

int DrawTextUTF8(HDC dc, const char *text, RECT *rect, UINT format)
{
    const VkWideText wide(text);
    // A null text (or one that is not UTF-8) draws nothing.
    if (wide.get() == nullptr) {
        return 0;
    }
    // The length -1 makes DrawTextW read up to the terminating NUL.
    return DrawTextW(dc, wide.get(), -1, rect, format);
}
