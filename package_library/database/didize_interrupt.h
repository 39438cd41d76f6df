// The stop check that the package database asks during long work; implemented by the application.
#pragma once

namespace didize {

class didize_interrupt {
public:
    virtual ~didize_interrupt() = default;
    // True when the database should stop what it is doing; the base never asks to stop.
    virtual bool stop_requested() { return false; }
};

} // namespace didize
