// Architectures: parsing os-vendor-processor texts, matching them and patterns against a target.
#pragma once

#include <string>
#include <string_view>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_architecture {

// One parsed architecture; a pattern when any of its parts is "any".
class arch_triplet {
public:
    // Parses text into canonical parts; throws zodu_architecture_exception_invalid ("\"text\" is an
    // invalid architecture.") for a text that names no architecture.
    arch_triplet(const std::string& text, bool ignore_vendor = false);

    // A name of the OS table, "all", "any" or empty.
    const std::string& os() const { return f_os; }
    // The vendor as written, or "unknown" when the text names none.
    const std::string& vendor() const { return f_vendor; }
    // A name of the processor table, "all", "source", "any" or empty.
    const std::string& processor() const { return f_processor; }
    // Whether vendors are left out of comparisons involving this value.
    bool ignore_vendor() const { return f_ignore_vendor; }
    // True when any part is "any".
    bool is_pattern() const;

    // True when the two architectures match; a pattern matches the values its "any" parts cover.
    bool matches(const arch_triplet& other) const;

private:
    void set_parts(std::string_view os, std::string_view vendor, std::string_view processor);

    std::string f_os;
    std::string f_vendor;
    std::string f_processor;
    bool f_ignore_vendor = false;
};

// True when a package of architecture arch may be used on target: target "any" (or "any-any",
// "any-any-any") or equal texts without parsing, else the match of both parses (arch parsed first;
// throws zodu_architecture_exception_invalid for the first invalid text).
bool arch_pattern_matches(const std::string& arch, const std::string& target, bool ignore_vendor);

} // namespace zodu_architecture
