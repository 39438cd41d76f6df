// The built-in functions that face the system: the clock, local time and the command interpreter
// of the C run-time (_wpopen and _wsystem, which run COMSPEC).
#include "package_library/metadata/expr_system_functions.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "package_library/metadata/expr_exception.h"

namespace libexpr {
namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Keeps only the last two decimal digits of a value that must not be negative: 7 gives "07", 59
// gives "59".
std::string two_digits(int value)
{
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// The UTF-16 form of a UTF-8 command; false for invalid bytes.
bool to_wide(const std::string& text, std::wstring& wide)
{
    wide.clear();
    // MultiByteToWideChar fails for a size of zero, so without this return an empty command would
    // count as invalid bytes.
    if (text.empty()) {
        return true;
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures, and the second must fill exactly that length. The size is
    // passed explicitly, so no terminating null is counted.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

[[noreturn]] void throw_not_started(const std::string& command)
{
    throw libexpr_runtime_error("command \"" + command + "\" could not be started with popen().");
}

} // namespace

std::int32_t current_time()
{
    // The unsigned steps keep the low 32 bits. From 2038-01-19 03:14:08 UTC (2147483648 seconds)
    // the result is therefore negative, which local_ctime() refuses.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr))));
}

std::string local_ctime(std::int32_t seconds)
{
    if (seconds < 0) {
        throw function_args("ctime() cannot convert the time " + std::to_string(seconds) +
                            " from before 1970-01-01 00:00 UTC");
    }
    const __time64_t time = seconds;
    std::tm local{};
    // The weekday and month index the name tables below, so their ranges are checked before use.
    if (_localtime64_s(&local, &time) != 0 || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11) {
        throw function_args("ctime() cannot convert the time " + std::to_string(seconds) + " to local time");
    }
    // tm_year counts from 1900: 70 becomes "1970".
    return std::string(kWeekdays[local.tm_wday]) + ' ' + kMonths[local.tm_mon] + ' ' + two_digits(local.tm_mday) + ' ' +
           two_digits(local.tm_hour) + ':' + two_digits(local.tm_min) + ':' + two_digits(local.tm_sec) + ' ' +
           std::to_string(local.tm_year + 1900);
}

std::string shell_output(const std::string& command)
{
    std::wstring wide;
    if (!to_wide(command, wide)) {
        throw_not_started(command);
    }
    FILE* pipe = _wpopen(wide.c_str(), L"rt");
    if (pipe == nullptr) {
        throw_not_started(command);
    }
    std::string output;
    char buffer[4096];
    // Appending by count keeps null bytes in the output. A count of zero ends the loop, at the end
    // of the output or on a read error.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    // Waits for the command to end. Its exit status is dropped, so a command that fails still
    // returns its output; only -1 throws.
    if (_pclose(pipe) == -1) {
        throw_not_started(command);
    }
    return output;
}

std::int32_t shell_exit_code(const std::string& command)
{
    std::wstring wide;
    if (!to_wide(command, wide)) {
        return -1; // what the command runner answers for a command it cannot start
    }
    return _wsystem(wide.c_str());
}

} // namespace libexpr
