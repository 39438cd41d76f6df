// The built-in functions that face the system: the clock, local time and the command interpreter.
#pragma once

#include <cstdint>
#include <string>

namespace libexpr {

// The current time in seconds since 1970-01-01 00:00 UTC, truncated to 32 bits.
std::int32_t current_time();

// seconds since 1970-01-01 00:00 UTC as local time, "Thu Jan 01 00:00:00 1970"; throws
// libexpr::function_args for a negative time or one the system cannot convert.
std::string local_ctime(std::int32_t seconds);

// The whole standard output of command run through the command interpreter, read in text mode;
// throws libexpr::libexpr_runtime_error when it cannot be started or waited for.
std::string shell_output(const std::string& command);

// The exit status of command run through the command interpreter.
std::int32_t shell_exit_code(const std::string& command);

} // namespace libexpr
