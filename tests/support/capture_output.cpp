/*
 * Collects messages in two separate lists, one for recording and one for display. The query
 * methods here read only the recorded list, so a message that was merely displayed does not appear
 * in them. The registration holds a pointer to this object, and the destructor withdraws it.
 */
#include "tests/support/capture_output.h"

namespace test_support {

capture_output::capture_output(zodu_output::debug_flags_t debug_mask)
{
    set_debug_mask(debug_mask);
    zodu_output::register_output(this);
}

capture_output::~capture_output()
{
    // If another sink has registered since, it stays in place; clearing without this check would
    // disconnect it.
    if (zodu_output::detail::registered_output() == this) {
        zodu_output::register_output(nullptr);
    }
}

void capture_output::record_message(const zodu_output::message_t& message)
{
    f_recorded.push_back(message);
}

void capture_output::display_message(const zodu_output::message_t& message)
{
    f_displayed.push_back(message);
}

std::vector<std::string> capture_output::texts() const
{
    std::vector<std::string> result;
    for (const auto& m : f_recorded) {
        result.push_back(m.get_text());
    }
    return result;
}

std::vector<zodu_output::level_t> capture_output::levels() const
{
    std::vector<zodu_output::level_t> result;
    for (const auto& m : f_recorded) {
        result.push_back(m.get_level());
    }
    return result;
}

std::vector<std::string> capture_output::texts_of_level(zodu_output::level_t level) const
{
    std::vector<std::string> result;
    for (const auto& m : f_recorded) {
        if (m.get_level() == level) {
            result.push_back(m.get_text());
        }
    }
    return result;
}

void capture_output::clear()
{
    f_recorded.clear();
    f_displayed.clear();
    clear_error_count();
}

} // namespace test_support
