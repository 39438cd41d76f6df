// Reads what the main log "VorlexParcelry.log" of the prefix gained since a point; the caller holds the
// CTest RESOURCE_LOCK of the ProgramData folder.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

class main_log_tail {
public:
    // Remembers the log's current end.
    main_log_tail();
    // The bytes written to the log since construction (or since the last call).
    std::string text();
    // Whether the log gained a line containing part.
    bool contains(const std::string& part);

private:
    std::string f_path;
    std::uint64_t f_offset = 0;
    std::string f_seen;
};

} // namespace test_support
