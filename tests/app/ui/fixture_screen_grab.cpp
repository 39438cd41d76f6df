// A helper process of the view tests: copies a region of the screen (BitBlt from the screen DC, which also
// sees other processes' windows) into a file: "width height\n" followed by width x height BGRA pixels,
// top row first. Usage: fixture_screen_grab X Y WIDTH HEIGHT FILE; exit code 0 when written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 6) {
        return 2;
    }
    const int x = _wtoi(argv[1]);
    const int y = _wtoi(argv[2]);
    const int width = _wtoi(argv[3]);
    const int height = _wtoi(argv[4]);
    if (width <= 0 || height <= 0) {
        return 2;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        return 3;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    GdiFlush();
    SelectObject(memory, old);
    FILE *out = _wfopen(argv[5], L"wb");
    if (!copied || out == nullptr) {
        return 4;
    }
    std::fprintf(out, "%d %d\n", width, height);
    std::fwrite(bits, 4, static_cast<std::size_t>(width) * height, out);
    std::fclose(out);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return 0;
}
