/*
 * Makes a test window and polls its queue directly, so construction, next_message and destruction
 * must all run on the same thread.
 */
#include "tests/support/window_fixture.h"

namespace test_support {

namespace {

constexpr const wchar_t* kClassName = L"ParcelryTestWindow";

} // namespace

window_fixture::window_fixture(bool top_level)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    // Registered by the first window of the program; later registrations fail and change nothing.
    RegisterClassW(&window_class);
    // Neither style has WS_VISIBLE, so the top-level window stays hidden; the HWND_MESSAGE parent
    // makes the other one message-only.
    f_window = top_level ? CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                                           GetModuleHandleW(nullptr), nullptr)
                         : CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           GetModuleHandleW(nullptr), nullptr);
}

window_fixture::~window_fixture()
{
    DestroyWindow(f_window);
}

bool window_fixture::next_message(UINT message, ULONGLONG deadline, MSG& out)
{
    // Checked before each peek, so a deadline already past gives false even when the message is
    // waiting.
    while (GetTickCount64() < deadline) {
        // Removed messages are not dispatched, so the window procedure does not see them.
        if (!PeekMessageW(&out, f_window, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        if (out.message == message) {
            return true;
        }
    }
    return false;
}

} // namespace test_support
