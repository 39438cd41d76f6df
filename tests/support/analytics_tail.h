// Reads what the per-run analytics logs "VorlexParcelryAnalytics*.log" of the prefix gained since a point
// (new files wholly); the caller holds the CTest RESOURCE_LOCK of the ProgramData folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace test_support {

class analytics_tail {
public:
    // Remembers every analytics log and its size.
    analytics_tail();
    // The lines the logs gained since construction, the logs in name order.
    std::string text() const;
    // How many of those lines hold part.
    int count_lines(const std::string& part) const;

private:
    std::map<std::string, std::uint64_t> f_sizes;
};

} // namespace test_support
