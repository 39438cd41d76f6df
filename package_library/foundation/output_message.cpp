#include "package_library/foundation/output_message.h"

#include "package_library/foundation/spin_lock.h"
#include "package_library/foundation/zodu_compatibility.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace zodu_output {

namespace {

const char* const level_names[] = {"debug", "info", "warning", "error", "fatal"};

const char* const module_names[] = {
    "attached",
    "detached",
    "build-info",
    "build-package",
    "validate-installation",
    "unpack-package",
    "configure-package",
    "validate-removal",
    "remove-package",
    "deconfigure-package",
    "run-script",
    "repository",
    "control",
    "changelog",
    "copyright",
    "field",
    "tool",
    "track",
};

// Copies into text the current time in UTC as "%Y/%m/%d %H:%M:%S", at most 1023 characters (empty
// if it cannot be read).
// std::time() costs microseconds under Wine (it looks at the time zone each time) and messages come
// by the ten thousand, so the seconds come from the system clock and the text is formatted once a
// second. The last text is shared by the threads under a spin lock: a thread's own copy costs more
// (MinGW looks a thread-local object up through the threads library each time). Never freed, as a
// message may be made during the destruction of static objects.
void copy_current_utc_time(std::string& text)
{
    struct formatted_second {
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
        std::int64_t seconds = -1;
        std::string text;
    };
    static formatted_second* const shared = new formatted_second;
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const spin_lock::locked<formatted_second> locked(*shared);
    formatted_second& last = *shared;
    if (seconds != last.seconds) {
        const std::time_t now = static_cast<std::time_t>(seconds);
        std::tm parts{};
        char buffer[1024];
        if (gmtime_s(&parts, &now) != 0 ||
            zodu_compatibility::compat_strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M:%S", &parts) == 0) {
            buffer[0] = '\0';
        }
        last.seconds = seconds;
        last.text = buffer;
    }
    text = last.text;
}

} // namespace

std::string level_to_string(level_t level)
{
    if (level < level_debug || level > level_fatal) {
        throw std::overflow_error("the level_to_string() function was called with an invalid level");
    }
    return level_names[level];
}

std::string module_to_string(module_t module)
{
    if (module < module_attached || module > module_track) {
        throw std::overflow_error("the module_to_string() function was called with an invalid module");
    }
    return module_names[module - module_attached];
}

message_t::message_t()
{
    copy_current_utc_time(f_time);
}

void message_t::stamp_current_time()
{
    copy_current_utc_time(f_time);
}

void message_t::set_level(level_t level)
{
    if (level < level_debug) {
        throw std::underflow_error("level is out of range in message_t::set_level()");
    }
    if (level > level_fatal) {
        throw std::overflow_error("level is out of range in message_t::set_level()");
    }
    f_level = level;
}

void message_t::set_module(module_t module)
{
    if (module < module_attached) {
        throw std::underflow_error("module is out of range in message_t::set_module()");
    }
    if (module > module_track) {
        throw std::overflow_error("module is out of range in message_t::set_module()");
    }
    f_module = module;
}

void message_t::set_debug_flags(debug_flags_t flags)
{
    if ((flags & ~supported_debug_flags) != 0) {
        throw zodu_output_exception_parameter(
            "the debug flags parameter must be limited to the supported flags, some unknown flags were set");
    }
    f_debug_flags = flags;
}

std::string message_t::formatted_line(bool raw) const
{
    std::string line = f_program_name + ":" + level_to_string(f_level) + ": " + f_time + ": ";
    if (raw) {
        if (!f_package_name.empty()) {
            line += "[package:" + f_package_name + "] ";
        }
        line += f_text + " (";
    } else {
        line +=
            f_action + " " + (f_package_name.empty() ? std::string("\"\"") : f_package_name) + " \"" + f_text + "\" (";
    }
    return line + module_to_string(f_module) + ")";
}

} // namespace zodu_output
