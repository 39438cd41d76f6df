// The process-wide message sink (zodu_output::output) and its registration.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/foundation/output_message.h"

namespace zodu_output {

class log;

// A message sink: counts error messages and receives every delivered message; applications derive from it.
class output {
public:
    // Reference count 1, empty program name, debug mask 0, error count 0.
    output() = default;
    // Unregisters this output when it is still the registered one.
    virtual ~output();
    // Called for every delivered message; does nothing here.
    virtual void record_message(const message_t& message);
    // Called for the messages to be shown (not debug, or debug flags meeting the mask); does nothing here.
    virtual void display_message(const message_t& message);

    output(const output&) = delete;
    output& operator=(const output&) = delete;

    // Sets the program name copied into every delivered message.
    void assign_program_name(const std::string& name) { f_program_name = name; }
    const std::string& get_program_name() const { return f_program_name; }
    // Sets the debug flags whose messages are displayed (not checked).
    void set_debug_mask(debug_flags_t mask) { f_debug_mask = mask; }
    debug_flags_t get_debug_mask() const { return f_debug_mask; }
    // The number of delivered messages of level "error" or above since the last clear.
    std::uint32_t get_error_count() const { return f_error_count; }
    void clear_error_count() { f_error_count = 0; }

private:
    friend class log;
    friend void register_output(output* sink);

    std::int32_t f_reference_count = 1;
    std::string f_program_name;
    debug_flags_t f_debug_mask = 0;
    std::uint32_t f_error_count = 0;
};

// Makes sink the registered output (none when null); the previous one is released and deleted
// when nothing else holds it.
void register_output(output* sink);

// The registered output's error count, 0 when none is registered.
std::uint32_t registered_error_count();

// The registered output's debug mask, 0 when none is registered.
debug_flags_t registered_debug_mask();

namespace detail {
// The registered output, or null.
output* registered_output() noexcept;
} // namespace detail

} // namespace zodu_output
