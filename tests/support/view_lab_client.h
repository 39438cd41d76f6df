// Drives the view lab (tests/app/ui/view_lab) from a test: starts it on a scene, asks for its state
// dumps, finds its views on the screen and sends it real input.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// One state dump of the lab: "key values..." lines.
class view_lab_state {
public:
    explicit view_lab_state(std::vector<std::string> lines = {}) : f_lines(std::move(lines)) {}

    bool empty() const { return f_lines.empty(); }
    // The words after the key of the first line "key first ..." whose first word after the key is first
    // (any line of the key when first is empty); empty when there is none.
    std::vector<std::string> find(const std::string& key, const std::string& first = "") const;
    // Every line of the key, as words after the key.
    std::vector<std::vector<std::string>> all(const std::string& key) const;
    // The rest of the first matching line after "key first " (texts with blanks).
    std::string text(const std::string& key, const std::string& first) const;
    // A named view's frame in client coordinates, and in screen coordinates; all zero when not named.
    RECT frame(const std::string& view) const;
    RECT screen_frame(const std::string& view) const;
    // A screen point inside the view: fx and fy are fractions of its width and height.
    POINT screen_point(const std::string& view, double fx = 0.5, double fy = 0.5) const;
    // The native control of a named view, or null.
    HWND control(const std::string& view) const;
    const std::vector<std::string>& lines() const { return f_lines; }

private:
    std::vector<std::string> f_lines;
};

class view_lab {
public:
    // Starts the lab on scene with the inputs (PARCELRY_VIEW_LAB_<name> = value) and extra environment,
    // in the Linux locale when it is not empty (Wine takes the locale from the Linux process); waits for
    // its window and first state.
    view_lab(const std::string& scene, const std::vector<std::pair<std::string, std::string>>& inputs = {},
             const std::string& locale = "", const std::vector<std::pair<std::string, std::string>>& environment = {});
    // Closes the lab's window and waits for it to go.
    ~view_lab();
    view_lab(const view_lab&) = delete;
    view_lab& operator=(const view_lab&) = delete;

    // The lab's window once it is up, else null.
    HWND window() const { return f_window; }
    // A fresh state dump (empty when the lab did not answer within the time).
    view_lab_state state();
    // Brings the lab's window to the front with the keyboard focus.
    void activate();

private:
    temp_dir f_dir;
    std::string f_state_file;
    std::unique_ptr<running_process> f_process;
    HWND f_window = nullptr;
    unsigned f_serial = 0;
};

// Real input through SendInput: a left click at a screen point (the cursor moved there first), a drag
// with the left button from one screen point to another in steps, a key going down or up, a wheel turn
// by delta at the cursor.
void click_at(POINT point);
void drag(POINT from, POINT to);
void key_input(WORD virtual_key, bool down);
void wheel_input(int delta);
// Pumps this thread's messages for the milliseconds (for windows of the test itself).
void pump_messages(DWORD milliseconds);

} // namespace test_support
