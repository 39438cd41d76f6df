#include "package_library/foundation/output_sink.h"

#include "package_library/foundation/controlled_vars.h"

namespace zodu_output {

namespace {

// Registered once at start-up before the library is used; no lock.
controlled_vars::controlled_ptr<output> g_registered;

} // namespace

output::~output()
{
    // A sink destroyed while still registered must not leave a dangling registration behind.
    if (g_registered.raw() == this) {
        g_registered.reset();
    }
}

void output::record_message(const message_t&) {}

void output::display_message(const message_t&) {}

void register_output(output* sink)
{
    if (g_registered) {
        output* previous = g_registered.get();
        g_registered.reset();
        if (--previous->f_reference_count == 0) {
            delete previous;
        }
    }
    if (sink != nullptr) {
        ++sink->f_reference_count;
        g_registered = sink;
    }
}

std::uint32_t registered_error_count()
{
    return g_registered ? g_registered->get_error_count() : 0;
}

debug_flags_t registered_debug_mask()
{
    return g_registered ? g_registered->get_debug_mask() : 0;
}

namespace detail {
output* registered_output() noexcept
{
    return g_registered.raw();
}
} // namespace detail

} // namespace zodu_output
