// Windows for the tests: a message-only window that receives a worker's replies, or a hidden top-level
// window; both of one class with the default window procedure, destroyed with their object.
#pragma once

#include <windows.h>

namespace test_support {

class window_fixture {
public:
    // A message-only window, or with top_level a hidden overlapped window at (10, 10) of 300 x 200.
    explicit window_fixture(bool top_level = false);
    ~window_fixture();
    window_fixture(const window_fixture&) = delete;
    window_fixture& operator=(const window_fixture&) = delete;

    // Null when the window could not be made.
    HWND get() const { return f_window; }
    // Takes the window's messages, dropping the others, until one numbered message arrives (into out):
    // false when none came before GetTickCount64 reached deadline.
    bool next_message(UINT message, ULONGLONG deadline, MSG& out);

private:
    HWND f_window = nullptr;
};

} // namespace test_support
