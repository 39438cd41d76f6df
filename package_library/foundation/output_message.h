// One library message (zodu_output::message_t) with its level and module names.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_output {

class log;

using level_t = std::int32_t;
using module_t = std::int32_t;
using debug_flags_t = std::uint32_t;

constexpr level_t level_debug = 0;
constexpr level_t level_info = 1;
constexpr level_t level_warning = 2;
constexpr level_t level_error = 3;
constexpr level_t level_fatal = 4;

constexpr module_t module_attached = 100;
constexpr module_t module_detached = 101;
constexpr module_t module_build_info = 102;
constexpr module_t module_build_package = 103;
constexpr module_t module_validate_installation = 104;
constexpr module_t module_unpack_package = 105;
constexpr module_t module_configure_package = 106;
constexpr module_t module_validate_removal = 107;
constexpr module_t module_remove_package = 108;
constexpr module_t module_deconfigure_package = 109;
constexpr module_t module_run_script = 110;
constexpr module_t module_repository = 111;
constexpr module_t module_control = 112;
constexpr module_t module_changelog = 113;
constexpr module_t module_copyright = 114;
constexpr module_t module_field = 115;
constexpr module_t module_tool = 116;
constexpr module_t module_track = 117;

// The only debug-flag bits a message may carry.
constexpr debug_flags_t supported_debug_flags = 0x7fff;

// The name of a level ("debug" to "fatal"); throws std::overflow_error for any other number.
std::string level_to_string(level_t level);

// The name of a module ("attached" to "track"); throws std::overflow_error for any other number.
std::string module_to_string(module_t module);

// One message: level, module, program, package, creation time (UTC), action, debug flags, text.
class message_t {
public:
    // Level "info", module "tool", the current UTC time, everything else empty.
    message_t();

    // Sets the level; throws std::underflow_error below 0, std::overflow_error above 4.
    void set_level(level_t level);
    // Sets the module; throws std::underflow_error below 100, std::overflow_error above 117.
    void set_module(module_t module);
    // Sets the debug flags; throws zodu_output_exception_parameter (flags unchanged) outside 0x7fff.
    void set_debug_flags(debug_flags_t flags);
    void set_program_name(const std::string& name) { f_program_name = name; }
    void set_package_name(const std::string& name) { f_package_name = name; }
    void set_action(const std::string& action) { f_action = action; }
    void set_text(const std::string& text) { f_text = text; }

    level_t get_level() const { return f_level; }
    module_t get_module() const { return f_module; }
    const std::string& get_program_name() const { return f_program_name; }
    const std::string& get_package_name() const { return f_package_name; }
    // The time of creation (of delivery for a log's message) as "YYYY/MM/DD hh:mm:ss" in UTC.
    const std::string& get_time() const { return f_time; }
    const std::string& get_action() const { return f_action; }
    debug_flags_t get_debug_flags() const { return f_debug_flags; }
    const std::string& get_text() const { return f_text; }

    // The message as one line: with raw, "[package:...] text"; else action, package and quoted text.
    std::string formatted_line(bool raw) const;

private:
    // The log stamps its message with the time when it delivers it, not when it is built.
    friend class log;
    struct untimed {};
    explicit message_t(untimed) {}
    void stamp_current_time();

    level_t f_level = level_info;
    module_t f_module = module_tool;
    std::string f_program_name;
    std::string f_package_name;
    std::string f_time;
    std::string f_action;
    debug_flags_t f_debug_flags = 0;
    std::string f_text;
};

} // namespace zodu_output
