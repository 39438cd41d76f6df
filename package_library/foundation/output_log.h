// A message under construction (zodu_output::log), delivered to the registered output when destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package_library/foundation/controlled_vars.h"
#include "package_library/foundation/output_message.h"
#include "package_library/foundation/uri_filename.h"

namespace zodu_output {

class output;
class held_messages;

// Built from a format with %1-style references and chained setters; its destruction expands the
// format and delivers the message (or stores the text in the destination given at construction).
// Messages come by the ten thousand when lists are read: a log's strings are kept for the next log,
// so that building one seldom needs the heap.
class log {
public:
    // A message for the registered output; a null format counts as empty.
    explicit log(const char* format);
    // A message whose expanded text goes to destination (which must outlive the log) and nowhere else.
    log(std::string& destination, const char* format);
    // Delivers; throws zodu_output_exception_format for a bad format (and lets a sink's exception
    // pass), but only when no exception raised after construction is already in flight.
    ~log() noexcept(false);

    log(const log&) = delete;
    log& operator=(const log&) = delete;

    // Sets the level (0 to 4); throws std::underflow_error / std::overflow_error outside.
    log& with_level(level_t level);
    // Sets the module (100 to 117); throws std::underflow_error / std::overflow_error outside.
    log& with_module(module_t module);
    // Sets the action word; null counts as empty.
    log& with_action(const char* action);
    // Sets the package name.
    log& with_package(const std::string& name);
    log& with_package(const char* name);
    // The name's input text, without the password of its credentials.
    log& with_package(const zodu_filename::uri_filename& name);
    // Sets the debug flags and makes the message a debug one; throws zodu_output_exception_parameter
    // (nothing changed) for bits outside 0x7fff.
    log& with_debug_flags(debug_flags_t flags);
    // Appends an argument unchanged (null counts as empty), or an integer as decimal text.
    log& add_argument(const std::string& value);
    log& add_argument(std::string_view value);
    log& add_argument(const char* value);
    log& add_argument(std::int32_t value);
    // Appends an argument wrapped in double quotes (null counts as empty).
    log& add_quoted_argument(const std::string& value);
    log& add_quoted_argument(std::string_view value);
    log& add_quoted_argument(const char* value);
    // The name's input text, without the password of its credentials.
    log& add_quoted_argument(const zodu_filename::uri_filename& name);

private:
    // The format, the arguments and the message of a log, reused by the logs that follow it.
    struct body;
    static body* take_body();
    static void give_back(body* used) noexcept;
    std::string& next_argument();
    void deliver();
    // The last step of a delivery: the count, the record and the display of message by sink.
    static void hand_over(output& sink, const message_t& message, bool count_errors);
    friend class held_messages;

    body* f_body;
    controlled_vars::controlled_ptr<std::string> f_destination;
    int f_exceptions_at_construction;
};

// While one lives, the logs made on its thread reach no output (a log given a destination still fills
// it): a text read again after its first read was reported says nothing a second time.
class quiet_scope {
public:
    quiet_scope();
    ~quiet_scope();
    quiet_scope(const quiet_scope&) = delete;
    quiet_scope& operator=(const quiet_scope&) = delete;
};

// While one lives, the messages delivered on its thread are held back instead of reaching the output:
// release() delivers them then, in their order; what is still held at its end is dropped. A reader
// decides by them whether a text it read is kept, and reports a text it drops in a line of its own.
class held_messages {
public:
    held_messages();
    ~held_messages();
    held_messages(const held_messages&) = delete;
    held_messages& operator=(const held_messages&) = delete;

    // Delivers the held messages as they would have been delivered, their errors counted only with
    // count_errors, and holds no more: later messages reach the output at once.
    void release(bool count_errors = true);
    // The text of the first held message of level "error" or above; empty when none.
    std::string first_error() const;

private:
    friend class log;

    std::vector<message_t> f_messages;
    held_messages* f_outer;
    bool f_holding = true;
};

} // namespace zodu_output
