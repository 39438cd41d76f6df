#include "package_library/foundation/output_log.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string_view>
#include <utility>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/output_sink.h"
#include "package_library/foundation/spin_lock.h"
#include "package_library/foundation/zodu_exception.h"

namespace zodu_output {

namespace {

using ascii_digits::is_digit;

std::string from_c_string(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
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

// Appends to result the format with %N replaced by argument N (from 1), %% by %, and a ";" right
// after the digits dropped; throws zodu_output_exception_format (result as it was) for a lone % or
// a reference to no argument. The pieces are written in place by the library's own copy: under
// Windows each copy of the run-time is a call, and a message has a handful of pieces.
void expand_format(const std::string& format, const std::string* arguments, std::size_t count, std::string& result)
{
    // Enough unless an argument is named twice.
    std::size_t room = format.size();
    for (std::size_t at = 0; at < count; ++at) {
        room += arguments[at].size();
    }
    const std::size_t start = result.size();
    result.resize(start + room);
    std::size_t written = 0;
    const auto put = [&](const char* bytes, std::size_t size) {
        if (written + size > room) {
            room = std::max(room * 2, written + size);
            result.resize(start + room);
        }
        byte_search::copy_bytes(result.data() + start + written, bytes, size);
        written += size;
    };
    const auto refuse = [&](const std::string& message) {
        result.resize(start);
        throw zodu_output_exception_format(message);
    };
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t found = byte_search::byte_position(std::string_view(format).substr(pos), '%');
        if (found == std::string_view::npos) {
            put(format.data() + pos, format.size() - pos);
            break;
        }
        const std::size_t percent = pos + found;
        put(format.data() + pos, percent - pos);
        pos = percent + 1;
        if (pos < format.size() && format[pos] == '%') {
            put("%", 1);
            ++pos;
            continue;
        }
        if (pos >= format.size() || !is_digit(format[pos])) {
            refuse("log() object created with an invalid format string: \"" + format +
                   "\" (a % character is not followed by a % or a digit.)");
        }
        const std::size_t number = read_reference(format, pos);
        if (number == 0 || number > count) {
            refuse("log() object created with an invalid format string reference: \"" + format +
                   "\" references a parameter that does not exist.");
        }
        const std::string& argument = arguments[number - 1];
        put(argument.data(), argument.size());
        if (pos < format.size() && format[pos] == ';') {
            ++pos;
        }
    }
    result.resize(start + written);
}

// The quiet scopes alive on this thread.
thread_local int t_quiet_scopes = 0;

// The innermost holder of this thread's messages, or null.
thread_local held_messages* t_holder = nullptr;

// A string that grew past this keeps no storage for the next log.
constexpr std::size_t kept_capacity = 1024;

void drop_large(std::string& text)
{
    if (text.capacity() > kept_capacity) {
        std::string().swap(text);
    } else {
        text.clear();
    }
}

} // namespace

struct log::body {
    std::string format;
    // The first argument_count are the log's arguments; the others keep their storage.
    std::vector<std::string> arguments;
    std::size_t argument_count = 0;
    message_t message;
    body* next = nullptr;
};

namespace {

// The bodies not in use, shared by the threads under a spin lock, and never freed: a log may be
// delivered during the destruction of static objects.
struct free_bodies {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    void* head = nullptr;
    std::size_t count = 0;
};

free_bodies& bodies()
{
    static free_bodies* const instance = new free_bodies;
    return *instance;
}

// Holds the lock of the free bodies for its lifetime.
class locked_bodies : public spin_lock::locked<free_bodies> {
public:
    locked_bodies() : spin_lock::locked<free_bodies>(bodies()) {}
};

// More free bodies than this go back to the heap (as many logs alive at once are few).
constexpr std::size_t kept_bodies = 16;

} // namespace

// A body as a new message's: level info, module tool, every text empty, no argument.
log::body* log::take_body()
{
    body* taken = nullptr;
    {
        const locked_bodies locked;
        taken = static_cast<body*>(locked->head);
        if (taken != nullptr) {
            locked->head = taken->next;
            --locked->count;
        }
    }
    if (taken == nullptr) {
        taken = new body;
    }
    message_t& message = taken->message;
    message.f_level = level_info;
    message.f_module = module_tool;
    message.f_debug_flags = 0;
    message.f_time.clear();
    return taken;
}

void log::give_back(body* used) noexcept
{
    drop_large(used->format);
    for (std::size_t at = 0; at < used->argument_count; ++at) {
        drop_large(used->arguments[at]);
    }
    used->argument_count = 0;
    message_t& message = used->message;
    drop_large(message.f_program_name);
    drop_large(message.f_package_name);
    drop_large(message.f_time);
    drop_large(message.f_action);
    drop_large(message.f_text);
    {
        const locked_bodies locked;
        if (locked->count < kept_bodies) {
            used->next = static_cast<body*>(locked->head);
            locked->head = used;
            ++locked->count;
            return;
        }
    }
    delete used;
}

log::log(const char* format) : f_body(take_body()), f_exceptions_at_construction(std::uncaught_exceptions())
{
    try {
        if (format == nullptr) {
            f_body->format.clear();
        } else {
            f_body->format.assign(format, byte_search::c_string_length(format));
        }
    } catch (...) {
        give_back(f_body);
        throw;
    }
}

log::log(std::string& destination, const char* format) : log(format)
{
    f_destination = &destination;
}

log::~log() noexcept(false)
{
    // The body goes back however the delivery ends.
    struct giving_back {
        body* used;
        ~giving_back() { give_back(used); }
    } back{f_body};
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

// The slot of the next argument, empty, with the storage it kept.
std::string& log::next_argument()
{
    std::vector<std::string>& arguments = f_body->arguments;
    if (f_body->argument_count == arguments.size()) {
        arguments.emplace_back();
    }
    std::string& slot = arguments[f_body->argument_count++];
    slot.clear();
    return slot;
}

void log::deliver()
{
    const body& parts = *f_body;
    if (f_destination) {
        std::string text;
        expand_format(parts.format, parts.arguments.data(), parts.argument_count, text);
        *f_destination = std::move(text);
        return;
    }
    output* sink = detail::registered_output();
    if (sink == nullptr || t_quiet_scopes > 0) {
        return;
    }
    message_t& message = f_body->message;
    message.f_text.clear();
    expand_format(parts.format, parts.arguments.data(), parts.argument_count, message.f_text);
    message.stamp_current_time();
    if (message.get_action().empty() && message.get_level() == level_debug) {
        message.set_action("debug");
    }
    message.set_program_name(sink->get_program_name());
    if (t_holder != nullptr) {
        t_holder->f_messages.push_back(message);
        return;
    }
    hand_over(*sink, message, true);
}

void log::hand_over(output& sink, const message_t& message, bool count_errors)
{
    if (count_errors && message.get_level() >= level_error) {
        ++sink.f_error_count;
    }
    sink.record_message(message);
    if (message.get_level() != level_debug || (message.get_debug_flags() & sink.get_debug_mask()) != 0) {
        sink.display_message(message);
    }
}

held_messages::held_messages() : f_outer(t_holder)
{
    t_holder = this;
}

held_messages::~held_messages()
{
    if (f_holding) {
        t_holder = f_outer;
    }
}

void held_messages::release(bool count_errors)
{
    if (!f_holding) {
        return;
    }
    f_holding = false;
    t_holder = f_outer;
    std::vector<message_t> messages;
    messages.swap(f_messages);
    for (const message_t& message : messages) {
        // An outer holder takes them as they come; the count is decided when it releases them.
        if (t_holder != nullptr) {
            t_holder->f_messages.push_back(message);
        } else if (output* sink = detail::registered_output()) {
            log::hand_over(*sink, message, count_errors);
        }
    }
}

std::string held_messages::first_error() const
{
    for (const message_t& message : f_messages) {
        if (message.get_level() >= level_error) {
            return message.get_text();
        }
    }
    return std::string();
}

quiet_scope::quiet_scope()
{
    ++t_quiet_scopes;
}

quiet_scope::~quiet_scope()
{
    --t_quiet_scopes;
}

log& log::with_level(level_t level)
{
    f_body->message.set_level(level);
    return *this;
}

log& log::with_module(module_t module)
{
    f_body->message.set_module(module);
    return *this;
}

log& log::with_action(const char* action)
{
    if (action == nullptr) {
        f_body->message.f_action.clear();
    } else {
        f_body->message.f_action.assign(action, byte_search::c_string_length(action));
    }
    return *this;
}

log& log::with_package(const std::string& name)
{
    f_body->message.set_package_name(name);
    return *this;
}

log& log::with_debug_flags(debug_flags_t flags)
{
    f_body->message.set_debug_flags(flags);
    f_body->message.set_level(level_debug);
    return *this;
}

log& log::add_argument(const std::string& value)
{
    next_argument() = value;
    return *this;
}

log& log::add_argument(std::string_view value)
{
    next_argument().assign(value.data(), value.size());
    return *this;
}

log& log::add_argument(const char* value)
{
    next_argument().assign(value == nullptr ? "" : value);
    return *this;
}

log& log::add_argument(std::int32_t value)
{
    next_argument() = std::to_string(value);
    return *this;
}

log& log::add_quoted_argument(const std::string& value)
{
    return add_quoted_argument(std::string_view(value));
}

log& log::add_quoted_argument(std::string_view value)
{
    std::string& argument = next_argument();
    argument.reserve(value.size() + 2);
    argument += '"';
    argument += value;
    argument += '"';
    return *this;
}

log& log::with_package(const char* name)
{
    return with_package(from_c_string(name));
}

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
