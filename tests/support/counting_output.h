// A message sink for benchmarks: registered for its lifetime, it only counts the messages it receives,
// so that the code is measured and not a copy of each message.
#pragma once

#include <cstdint>

#include "package_library/foundation/output_sink.h"

namespace test_support {

class counting_output : public zodu_output::output {
public:
    counting_output() { zodu_output::register_output(this); }
    ~counting_output() override
    {
        if (zodu_output::detail::registered_output() == this) {
            zodu_output::register_output(nullptr);
        }
    }
    void record_message(const zodu_output::message_t&) override { ++f_count; }
    std::int64_t count() const { return f_count; }

private:
    std::int64_t f_count = 0;
};

} // namespace test_support
