// Views for the toolkit's tests that record what reaches them.
#pragma once

#include <string>
#include <vector>

#include "app/ui/vx_tolva_nesting_view.h"

// Records every mouse operation and key event; answers as set.
class RecordingView : public VxTolvaView
{
  public:
    explicit RecordingView(HWND window = nullptr, std::vector<std::string> *log = nullptr, const char *name = "")
        : VxTolvaView(window), log(log), name(name)
    {
    }
    ~RecordingView() override
    {
        // The counter is borrowed, so it must outlive the view. It is incremented rather than set,
        // so several views can share one and a double deletion count shows up as 2.
        if (deleted != nullptr) {
            ++*deleted;
        }
    }

    bool MouseDown(VxTolvaPoint, std::int32_t, std::int32_t) override { return note("down", answer); }
    bool MouseUp(VxTolvaPoint, std::int32_t) override { return note("up", answer); }
    bool MouseWheel(std::int32_t lines, std::int32_t) override
    {
        wheelLines.push_back(lines);
        return note("wheel", wheelAnswer);
    }
    bool MouseDoubleClick(VxTolvaPoint, std::int32_t, std::int32_t) override { return note("double", doubleAnswer); }
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override
    {
        keys.push_back(*event);
        note("key", true);
        // Without setHandled the caller's flag keeps the value it came with, so a test can vary
        // the flag and keyAnswer independently.
        if (setHandled && handled != nullptr) {
            *handled = 1;
        }
        return keyAnswer;
    }
    std::int32_t HandleNotification(const ViewEvent *event) override
    {
        // Notifications go only into this list, not into calls or log, so their order relative to
        // mouse and key events is not recorded.
        notifications.push_back(*event);
        return kVxTolvaView_Taken;
    }

    bool note(const char *what, bool result)
    {
        calls.push_back(what);
        // Views given the same log leave one sequence across all of them: a view named "child"
        // that gets MouseUp adds "child:up" here but plain "up" to its own calls.
        if (log != nullptr) {
            log->push_back(name + ":" + what);
        }
        return result;
    }

    std::vector<std::string> *log;
    std::string name;
    std::vector<std::string> calls;
    std::vector<std::int32_t> wheelLines;
    std::vector<ViewEvent> keys;
    std::vector<ViewEvent> notifications;
    bool answer = false;
    bool wheelAnswer = false;
    bool doubleAnswer = false;
    std::int32_t keyAnswer = kVxTolvaView_Taken;
    bool setHandled = false;
    int *deleted = nullptr;
};

inline ViewEvent MouseEvent(std::int32_t type, std::int64_t value, float x = 5, float y = 5)
{
    // Zeroed first, so the fields not set below are 0.
    ViewEvent event = {};
    event.type = type;
    event.value = value;
    event.x = x;
    event.y = y;
    return event;
}
