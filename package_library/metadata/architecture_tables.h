// Constant tables of architecture names: abbreviations, operating systems and processors.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zodu_architecture {

// One abbreviation and the operating system and processor it stands for.
struct abbreviation_row {
    const char* abbreviation;
    const char* os;
    const char* processor;
};

// One processor: its name, its other names as shell patterns joined by "|" (empty when none),
// and its word size (low byte, in bits) with 0x100 for little-endian and 0x200 for big-endian.
struct processor_row {
    const char* name;
    const char* other_names;
    std::uint32_t code;
};

// The abbreviations, in search order.
std::span<const abbreviation_row> abbreviation_table();
// The operating-system names, in table order.
std::span<const char* const> os_table();
// The processors, in search order.
std::span<const processor_row> processor_table();

// The shared vendor text given to architectures that name no vendor: "unknown".
const std::string& unknown_vendor();

} // namespace zodu_architecture
