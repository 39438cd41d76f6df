// A message sink for tests: registered for its lifetime, it keeps every message it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_library/foundation/zodu_output.h"

namespace test_support {

class capture_output : public zodu_output::output {
public:
    // Registers itself as the output, with the given debug mask.
    explicit capture_output(zodu_output::debug_flags_t debug_mask = 0);
    // Unregisters itself when it is still the registered output.
    ~capture_output() override;

    void record_message(const zodu_output::message_t& message) override;
    void display_message(const zodu_output::message_t& message) override;

    // Every recorded message, in delivery order.
    const std::vector<zodu_output::message_t>& messages() const { return f_recorded; }
    // The messages that were also displayed.
    const std::vector<zodu_output::message_t>& displayed() const { return f_displayed; }
    // The texts, or the levels, of the recorded messages.
    std::vector<std::string> texts() const;
    std::vector<zodu_output::level_t> levels() const;
    // The texts of the recorded messages of one level.
    std::vector<std::string> texts_of_level(zodu_output::level_t level) const;
    std::uint32_t error_count() const { return get_error_count(); }
    // Forgets the messages and clears the error count.
    void clear();

private:
    std::vector<zodu_output::message_t> f_recorded;
    std::vector<zodu_output::message_t> f_displayed;
};

} // namespace test_support
