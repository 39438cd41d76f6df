// The toolkit's UTF-8 forms of the Win32 window, menu and text calls: each converts to UTF-16 and calls the
// W function.
#pragma once

#include <windows.h>

// CreateWindowExW with the class name and the window text (null: none) converted; null when it fails.
HWND CreateWindowUTF8(DWORD extendedStyle, const char *className, const char *windowText, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *parameter);
// SetWindowTextW with the converted text (null: empty): its result.
BOOL SetWindowTextUTF8(HWND window, const char *text);
// AppendMenuW with the converted text: its result.
BOOL AppendMenuUTF8(HMENU menu, UINT flags, UINT_PTR commandId, const char *text);
// DrawTextW with the converted text and a length of -1: its result; 0 and nothing drawn for null text.
int DrawTextUTF8(HDC dc, const char *text, RECT *rect, UINT format);
