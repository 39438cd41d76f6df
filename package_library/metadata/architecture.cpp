#include "package_library/metadata/architecture.h"

#include <string_view>
#include <vector>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/architecture_tables.h"

namespace zodu_architecture {

namespace {

constexpr const char k_any[] = "any";

using byte_search::same_bytes;

[[noreturn]] void throw_invalid(const std::string& text)
{
    throw zodu_architecture_exception_invalid("\"" + text + "\" is an invalid architecture.");
}

// Vendors and processors hold only a-z, 0-9, "+" and ".".
bool has_part_characters_only(std::string_view part)
{
    for (char c : part) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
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

// The names of the tables measured once, so that a text is compared with them without a call of the
// C library. A processor row is direct when no row before it has a pattern matching its name: a
// text of that name finds the row without trying the patterns.
struct abbreviation_view {
    std::string_view abbreviation;
    std::string_view os;
    std::string_view processor;
};

struct table_views {
    std::vector<abbreviation_view> abbreviations;
    std::vector<std::string_view> oses;
    std::vector<std::string_view> processors;
    std::vector<bool> direct_processors;
};

const table_views& views()
{
    static const table_views tables = [] {
        table_views made;
        for (const abbreviation_row& row : abbreviation_table()) {
            made.abbreviations.push_back({row.abbreviation, row.os, row.processor});
        }
        for (const char* name : os_table()) {
            made.oses.emplace_back(name);
        }
        const auto processors = processor_table();
        for (std::size_t at = 0; at < processors.size(); ++at) {
            made.processors.emplace_back(processors[at].name);
            bool direct = true;
            for (std::size_t before = 0; before < at && direct; ++before) {
                direct = !same_bytes(processors[at].name, processors[before].name) &&
                         !matches_other_names(processors[at].name, processors[before].other_names);
            }
            made.direct_processors.push_back(direct);
        }
        return made;
    }();
    return tables;
}

// The table's name for an operating system text, or empty when it names none.
std::string_view canonical_os(std::string_view os)
{
    if (same_bytes(os, "win32") || same_bytes(os, "win64")) {
        return "mswindows";
    }
    for (const std::string_view name : views().oses) {
        if (same_bytes(os, name)) {
            return name;
        }
    }
    return {};
}

// The table's name for a processor text (first fitting row wins), or empty when none fits.
std::string_view canonical_processor(std::string_view processor)
{
    if (processor.empty() || !has_part_characters_only(processor)) {
        return {};
    }
    const auto rows = processor_table();
    const table_views& names = views();
    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (names.direct_processors[at] && same_bytes(processor, names.processors[at])) {
            return names.processors[at];
        }
    }
    const std::string text(processor);
    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (same_bytes(processor, names.processors[at]) || matches_other_names(text, rows[at].other_names)) {
            return names.processors[at];
        }
    }
    return {};
}

const abbreviation_view* find_abbreviation(std::string_view text)
{
    for (const abbreviation_view& row : views().abbreviations) {
        if (same_bytes(text, row.abbreviation)) {
            return &row;
        }
    }
    return nullptr;
}

// The parts of a text, as views of it or of the tables; vendor empty for none.
struct raw_parts {
    std::string_view os;
    std::string_view vendor;
    std::string_view processor;
};

// Splits a text that is none of the special words; throws for a malformed split.
raw_parts split_parts(const std::string& text)
{
    raw_parts parts;
    const std::string_view view(text);
    const std::size_t first = byte_search::byte_position(view, '-');
    if (first == std::string_view::npos) {
        const abbreviation_view* row = find_abbreviation(view);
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
    parts.os = view.substr(0, first);
    const std::string_view rest = view.substr(first + 1);
    const std::size_t second = byte_search::byte_position(rest, '-');
    if (second == std::string_view::npos) {
        parts.processor = rest;
    } else {
        parts.vendor = rest.substr(0, second);
        parts.processor = rest.substr(second + 1);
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
    if (same_bytes(text, "all")) {
        set_parts("all", "all", "all");
        return;
    }
    if (same_bytes(text, "src") || same_bytes(text, "source")) {
        set_parts("all", "all", "source");
        return;
    }
    if (same_bytes(text, k_any)) {
        set_parts(k_any, k_any, k_any);
        return;
    }
    raw_parts const parts = split_parts(text);
    const std::string_view os = canonical_os(parts.os);
    const std::string_view processor = canonical_processor(parts.processor);
    if (os.empty() || processor.empty()) {
        throw_invalid(text);
    }
    set_parts(os, parts.vendor.empty() ? std::string_view(unknown_vendor()) : parts.vendor, processor);
}

// Parts are copied without a call of the C library (a list's every paragraph names an architecture).
void arch_triplet::set_parts(std::string_view os, std::string_view vendor, std::string_view processor)
{
    byte_search::assign_bytes(f_os, os);
    byte_search::assign_bytes(f_vendor, vendor);
    byte_search::assign_bytes(f_processor, processor);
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
