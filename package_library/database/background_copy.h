// A file copied on a thread of its own while the caller goes on.
#pragma once

#include <exception>
#include <thread>

#include "package_library/foundation/uri_filename.h"

class background_copy {
public:
    // Starts copying source to destination (memfile::copy_file()); when no thread can be started, the
    // copy is made by finish().
    background_copy(const zodu_filename::uri_filename& source, const zodu_filename::uri_filename& destination);
    // Waits for the copy; what it threw is dropped.
    ~background_copy();
    background_copy(const background_copy&) = delete;
    background_copy& operator=(const background_copy&) = delete;

    // Waits for the copy and rethrows what it threw.
    void finish();

private:
    void copy();

    zodu_filename::uri_filename f_source;
    zodu_filename::uri_filename f_destination;
    std::exception_ptr f_error;
    std::thread f_thread;
    bool f_done = false;
};
