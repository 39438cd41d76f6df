#include "package_library/metadata/architecture.h"

#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/architecture_tables.h"

namespace zodu_architecture {

namespace {

constexpr const char k_any[] = "any";

[[noreturn]] void throw_invalid(const std::string& text)
{
    throw zodu_architecture_exception_invalid("\"" + text + "\" is an invalid architecture.");
}

// Vendors and processors hold only a-z, 0-9, "+" and ".".
bool has_part_characters_only(const std::string& part)
{
    for (char c : part) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The table's name for an operating system text, or empty when it names none.
std::string canonical_os(const std::string& os)
{
    if (os == "win32" || os == "win64") {
        return "mswindows";
    }
    for (const char* name : os_table()) {
        if (os == name) {
            return name;
        }
    }
    return {};
}

// True when processor matches one shell pattern, with the rules file names use. A text that is no
// valid file name ("con", "nul.x") matches no pattern, so it stays an invalid architecture.
bool processor_matches_pattern(const std::string& processor, const std::string& pattern)
{
    try {
        return zodu_filename::uri_filename(processor).matches_pattern(pattern.c_str());
    } catch (const zodu_filename::zodu_filename_exception&) {
        return false;
    }
}

// True when processor matches one of the "|"-separated patterns.
bool matches_other_names(const std::string& processor, const std::string& other_names)
{
    std::string::size_type start = 0;
    while (start < other_names.size()) {
        std::string::size_type end = other_names.find('|', start);
        if (end == std::string::npos) {
            end = other_names.size();
        }
        std::string const pattern = other_names.substr(start, end - start);
        if (!pattern.empty() && processor_matches_pattern(processor, pattern)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The table's name for a processor text (first fitting row wins), or empty when none fits.
std::string canonical_processor(const std::string& processor)
{
    if (processor.empty() || !has_part_characters_only(processor)) {
        return {};
    }
    for (const processor_row& row : processor_table()) {
        if (processor == row.name || matches_other_names(processor, row.other_names)) {
            return row.name;
        }
    }
    return {};
}

const abbreviation_row* find_abbreviation(const std::string& text)
{
    for (const abbreviation_row& row : abbreviation_table()) {
        if (text == row.abbreviation) {
            return &row;
        }
    }
    return nullptr;
}

struct raw_parts {
    std::string os;
    std::string vendor;
    std::string processor;
};

// Splits a text that is none of the special words; throws for a malformed split.
raw_parts split_parts(const std::string& text)
{
    raw_parts parts{{}, unknown_vendor(), {}};
    std::string::size_type const first = text.find('-');
    if (first == std::string::npos) {
        const abbreviation_row* row = find_abbreviation(text);
        if (row == nullptr) {
            throw_invalid(text);
        }
        parts.os = row->os;
        parts.processor = row->processor;
        return parts;
    }
    if (first == 0) {
        throw_invalid(text);
    }
    parts.os = text.substr(0, first);
    std::string::size_type const second = text.find('-', first + 1);
    if (second == std::string::npos) {
        parts.processor = text.substr(first + 1);
    } else {
        parts.vendor = text.substr(first + 1, second - first - 1);
        parts.processor = text.substr(second + 1);
        if (parts.vendor.empty() || !has_part_characters_only(parts.vendor)) {
            throw_invalid(text);
        }
    }
    if (parts.processor.empty()) {
        throw_invalid(text);
    }
    return parts;
}

bool vendors_match_plain(const arch_triplet& a, const arch_triplet& b)
{
    return a.vendor() == b.vendor() || a.vendor() == unknown_vendor() || b.vendor() == unknown_vendor();
}

// Matches pattern p against concrete c; c's "unknown" vendor is no wildcard here.
bool pattern_matches_concrete(const arch_triplet& p, const arch_triplet& c, bool ignore_vendor)
{
    if (p.os() != k_any && p.os() != c.os()) {
        return false;
    }
    if (!ignore_vendor && p.vendor() != k_any && p.vendor() != unknown_vendor() && p.vendor() != c.vendor()) {
        return false;
    }
    return p.processor() == k_any || p.processor() == c.processor();
}

} // namespace

arch_triplet::arch_triplet(const std::string& text, bool ignore_vendor) : f_ignore_vendor(ignore_vendor)
{
    if (text.empty()) {
        return;
    }
    if (text == "all") {
        f_os = f_vendor = f_processor = "all";
        return;
    }
    if (text == "src" || text == "source") {
        f_os = f_vendor = "all";
        f_processor = "source";
        return;
    }
    if (text == k_any) {
        f_os = f_vendor = f_processor = k_any;
        return;
    }
    raw_parts const parts = split_parts(text);
    std::string os = canonical_os(parts.os);
    std::string processor = canonical_processor(parts.processor);
    if (os.empty() || processor.empty()) {
        throw_invalid(text);
    }
    f_os = std::move(os);
    f_vendor = parts.vendor;
    f_processor = std::move(processor);
}

bool arch_triplet::is_pattern() const
{
    return f_os == k_any || f_vendor == k_any || f_processor == k_any;
}

bool arch_triplet::matches(const arch_triplet& other) const
{
    bool const ignore_vendor = f_ignore_vendor || other.f_ignore_vendor;
    bool const this_pattern = is_pattern();
    if (this_pattern != other.is_pattern()) {
        return this_pattern ? pattern_matches_concrete(*this, other, ignore_vendor)
                            : pattern_matches_concrete(other, *this, ignore_vendor);
    }
    if (f_os != other.f_os) {
        return false;
    }
    if (!ignore_vendor && !vendors_match_plain(*this, other)) {
        return false;
    }
    return f_processor == other.f_processor;
}

bool arch_pattern_matches(const std::string& arch, const std::string& target, bool ignore_vendor)
{
    if (target == "any-any-any" || target == "any-any" || target == k_any) {
        return true;
    }
    if (arch == target) {
        return true;
    }
    arch_triplet const package_arch(arch, ignore_vendor);
    arch_triplet const target_arch(target, ignore_vendor);
    return package_arch.matches(target_arch);
}

} // namespace zodu_architecture
