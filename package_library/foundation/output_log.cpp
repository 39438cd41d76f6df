#include "package_library/foundation/output_log.h"

#include <exception>
#include <utility>

#include "package_library/foundation/output_sink.h"
#include "package_library/foundation/zodu_exception.h"

namespace zodu_output {

namespace {

std::string from_c_string(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the decimal reference starting at pos (one digit at least) and advances pos past it;
// large numbers saturate, they name no argument anyway.
std::size_t read_reference(const std::string& format, std::size_t& pos)
{
    constexpr std::size_t saturated = 1000000000;
    std::size_t number = 0;
    while (pos < format.size() && is_digit(format[pos])) {
        if (number < saturated) {
            number = number * 10 + static_cast<std::size_t>(format[pos] - '0');
        }
        ++pos;
    }
    return number;
}

// The format with %N replaced by argument N (from 1), %% by %, and a ";" right after the digits
// dropped; throws zodu_output_exception_format for a lone % or a reference to no argument.
std::string expand_format(const std::string& format, const std::vector<std::string>& arguments)
{
    std::size_t size = format.size();
    for (const std::string& argument : arguments) {
        size += argument.size();
    }
    std::string result;
    result.reserve(size);
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find('%', pos);
        if (percent == std::string::npos) {
            result.append(format, pos, std::string::npos);
            break;
        }
        result.append(format, pos, percent - pos);
        pos = percent + 1;
        if (pos < format.size() && format[pos] == '%') {
            result += '%';
            ++pos;
            continue;
        }
        if (pos >= format.size() || !is_digit(format[pos])) {
            throw zodu_output_exception_format("log() object created with an invalid format string: \"" + format
                                               + "\" (a % character is not followed by a % or a digit.)");
        }
        const std::size_t number = read_reference(format, pos);
        if (number == 0 || number > arguments.size()) {
            throw zodu_output_exception_format("log() object created with an invalid format string reference: \""
                                               + format + "\" references a parameter that does not exist.");
        }
        result += arguments[number - 1];
        if (pos < format.size() && format[pos] == ';') {
            ++pos;
        }
    }
    return result;
}

} // namespace

log::log(const char* format)
    : f_format(from_c_string(format)),
      f_message(message_t::untimed{}),
      f_exceptions_at_construction(std::uncaught_exceptions())
{
    // Messages carry up to four arguments: one block instead of three growths.
    f_arguments.reserve(4);
}

log::log(std::string& destination, const char* format) : log(format)
{
    f_destination = &destination;
}

log::~log() noexcept(false)
{
    // Throwing while another exception unwinds the stack would end the process: in that case a
    // failed delivery is dropped.
    if (std::uncaught_exceptions() > f_exceptions_at_construction) {
        try {
            deliver();
        } catch (...) {
        }
        return;
    }
    deliver();
}

void log::deliver()
{
    if (f_destination) {
        *f_destination = expand_format(f_format, f_arguments);
        return;
    }
    output* sink = detail::registered_output();
    if (sink == nullptr) {
        return;
    }
    std::string text = expand_format(f_format, f_arguments);
    f_message.stamp_current_time();
    if (f_message.get_action().empty() && f_message.get_level() == level_debug) {
        f_message.set_action("debug");
    }
    f_message.set_program_name(sink->get_program_name());
    f_message.f_text = std::move(text);
    if (f_message.get_level() >= level_error) {
        ++sink->f_error_count;
    }
    sink->record_message(f_message);
    if (f_message.get_level() != level_debug || (f_message.get_debug_flags() & sink->get_debug_mask()) != 0) {
        sink->display_message(f_message);
    }
}

log& log::with_level(level_t level)
{
    f_message.set_level(level);
    return *this;
}

log& log::with_module(module_t module)
{
    f_message.set_module(module);
    return *this;
}

log& log::with_action(const char* action)
{
    f_message.set_action(from_c_string(action));
    return *this;
}

log& log::with_package(const std::string& name)
{
    f_message.set_package_name(name);
    return *this;
}

log& log::with_debug_flags(debug_flags_t flags)
{
    f_message.set_debug_flags(flags);
    f_message.set_level(level_debug);
    return *this;
}

log& log::add_argument(const std::string& value)
{
    f_arguments.push_back(value);
    return *this;
}

log& log::add_argument(const char* value)
{
    f_arguments.push_back(from_c_string(value));
    return *this;
}

log& log::add_argument(std::int32_t value)
{
    f_arguments.push_back(std::to_string(value));
    return *this;
}

log& log::add_quoted_argument(const std::string& value)
{
    std::string argument;
    argument.reserve(value.size() + 2);
    argument += '"';
    argument += value;
    argument += '"';
    f_arguments.push_back(std::move(argument));
    return *this;
}

log& log::with_package(const char* name) { return with_package(from_c_string(name)); }

log& log::with_package(const zodu_filename::uri_filename& name)
{
    return with_package(name.input_text_without_password());
}

log& log::add_quoted_argument(const zodu_filename::uri_filename& name)
{
    return add_quoted_argument(name.input_text_without_password());
}

log& log::add_quoted_argument(const char* value)
{
    return add_quoted_argument(from_c_string(value));
}

} // namespace zodu_output
