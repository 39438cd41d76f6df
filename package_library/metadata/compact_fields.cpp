#include "package_library/metadata/compact_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/text_spaces.h"
#include "package_library/foundation/zodu_exception.h"

namespace zodu_field {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

void check_text_size(std::size_t total)
{
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw zodu_field_exception_invalid("the fields of a paragraph cannot hold 4 GiB or more.");
    }
}

// An entry line of a paragraph and the indented lines after it: the name before its ":" and the value
// from the first byte after the blanks that follow, to the end of its last line.
struct text_entry {
    std::uint32_t first_line;
    std::uint32_t name_at;
    std::uint32_t name_size;
    std::uint32_t value_at;
    std::uint32_t value_end;
};

// The entries of the paragraph at the start of text, as the reader meets them; lines that are neither
// entries nor their continuation (a comment, a variable, a line without a name) end the entry before.
void scan_entries(std::string_view text, std::vector<text_entry>& entries)
{
    entries.clear();
    bool open = false;
    std::uint32_t line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = static_cast<std::size_t>(std::find(text.begin() + at, text.end(), '\n') - text.begin());
        const std::string_view content = text.substr(at, end - at);
        ++line;
        std::size_t start = 0;
        while (start < content.size() && text_spaces::is_space(content[start])) {
            ++start;
        }
        if (start == content.size()) {
            return; // a blank line ends the paragraph
        }
        if (content[start] == '#') {
            open = false;
        } else if (start > 0) {
            if (open) {
                entries.back().value_end = static_cast<std::uint32_t>(end);
            }
        } else {
            const auto separator =
                std::find_if(content.begin(), content.end(), [](char c) { return c == ':' || c == '='; });
            open = separator != content.end() && *separator == ':' && separator != content.begin();
            if (open) {
                const std::size_t name_size = static_cast<std::size_t>(separator - content.begin());
                std::size_t value_at = name_size + 1;
                while (value_at < content.size() && is_blank(content[value_at])) {
                    ++value_at;
                }
                entries.push_back({line, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(name_size),
                                   static_cast<std::uint32_t>(at + value_at), static_cast<std::uint32_t>(end)});
            }
        }
        at = end + 1;
    }
}

// The value of an entry whose lines are span, as the reader joins them, into value: each indented line
// without its leading white space after a "\n", a "." alone standing for an empty line; blanks at both
// ends dropped.
void fold_value(std::string_view span, std::string& value)
{
    value.clear();
    value.reserve(span.size());
    std::size_t at = 0;
    bool first = true;
    while (at <= span.size()) {
        const std::size_t end = static_cast<std::size_t>(std::find(span.begin() + at, span.end(), '\n') - span.begin());
        std::string_view line = span.substr(at, end - at);
        if (!first) {
            std::size_t start = 0;
            while (start < line.size() && text_spaces::is_space(line[start])) {
                ++start;
            }
            line.remove_prefix(start);
            value += '\n';
            if (line == ".") {
                line = std::string_view();
            }
        }
        value.append(line);
        first = false;
        at = end + 1;
    }
    std::size_t end = value.size();
    while (end > 0 && is_blank(value[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && is_blank(value[begin])) {
        ++begin;
    }
    value.erase(end);
    value.erase(0, begin);
}

bool spans_lines(std::string_view value)
{
    return std::find(value.begin(), value.end(), '\n') != value.end();
}

// Marks a name or value that build() places after the source.
constexpr std::uint32_t placed_after = std::numeric_limits<std::uint32_t>::max();

} // namespace

compact_fields::compact_fields(const field_file::field_map_t& fields)
{
    thread_local std::vector<entry_t> places;
    places.clear();
    for (const auto& entry : fields) {
        // A slot stored without an object answers as a missing field, as in the field file.
        if (entry.second) {
            places.push_back({placed_after, static_cast<std::uint32_t>(entry.first.size()), placed_after,
                              static_cast<std::uint32_t>(entry.second->raw_value().size())});
        }
    }
    build(std::string_view(), fields, places, std::string_view());
}

// A field is found in the text by the line the reader stored it at (the last line of its value); its
// name and value are taken from there only when they are the very bytes it holds, else placed after
// the text.
compact_fields::compact_fields(std::string_view text, const field_file::field_map_t& fields, std::string_view note)
{
    check_text_size(text.size());
    thread_local std::vector<text_entry> lines;
    thread_local std::vector<entry_t> places;
    thread_local std::string folded;
    scan_entries(text, lines);
    const auto entry_of = [](const field_file::field_t& field) -> const text_entry* {
        const auto line = static_cast<std::uint32_t>(std::max(field.line_number(), 0));
        const auto after =
            std::upper_bound(lines.begin(), lines.end(), line,
                             [](std::uint32_t wanted, const text_entry& entry) { return wanted < entry.first_line; });
        return after == lines.begin() ? nullptr : &*(after - 1);
    };
    places.clear();
    for (const auto& entry : fields) {
        if (!entry.second) {
            continue;
        }
        const std::string_view name = entry.first;
        const std::string& value = entry.second->raw_value();
        entry_t place{placed_after, static_cast<std::uint32_t>(name.size()), placed_after,
                      static_cast<std::uint32_t>(value.size())};
        if (const text_entry* found = entry_of(*entry.second)) {
            if (text.substr(found->name_at, found->name_size) == name) {
                place.name_at = found->name_at;
            }
            const std::string_view span = text.substr(found->value_at, found->value_end - found->value_at);
            if (!spans_lines(span)) {
                if (span.substr(0, value.size()) == value) {
                    place.value_at = found->value_at;
                }
            } else {
                fold_value(span, folded);
                if (folded == value) {
                    place.value_at = found->value_at;
                    place.value_size = static_cast<std::uint32_t>(span.size());
                }
            }
        }
        places.push_back(place);
    }
    build(text, fields, places, note);
}

void compact_fields::build(std::string_view source, const field_file::field_map_t& fields, std::vector<entry_t>& places,
                           std::string_view note)
{
    std::size_t total = source.size();
    for (const entry_t& place : places) {
        total += (place.name_at == placed_after ? place.name_size : 0) +
                 (place.value_at == placed_after ? place.value_size : 0);
    }
    check_text_size(total + note.size());
    f_count = static_cast<std::uint32_t>(places.size());
    f_text_size = static_cast<std::uint32_t>(total);
    f_note_size = static_cast<std::uint32_t>(note.size());
    f_source_size = static_cast<std::uint32_t>(source.size());
    f_narrow = total <= std::numeric_limits<std::uint16_t>::max();
    f_block.reset(new char[f_count * entry_size() + total + note.size()]);
    char* const text = f_block.get() + f_count * entry_size();
    std::copy(source.begin(), source.end(), text);
    std::copy(note.begin(), note.end(), text + total);
    std::size_t end = source.size();
    const auto place_after = [text, &end](std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), text + end);
        end += bytes.size();
        return static_cast<std::uint32_t>(end - bytes.size());
    };
    std::size_t position = 0;
    for (const auto& field : fields) {
        if (!field.second) {
            continue;
        }
        entry_t& place = places[position];
        if (place.name_at == placed_after) {
            place.name_at = place_after(field.first);
        }
        if (place.value_at == placed_after) {
            place.value_at = place_after(field.second->raw_value());
        }
        char* const at = f_block.get() + position * entry_size();
        if (f_narrow) {
            const std::uint16_t narrow[4] = {
                static_cast<std::uint16_t>(place.name_at), static_cast<std::uint16_t>(place.name_size),
                static_cast<std::uint16_t>(place.value_at), static_cast<std::uint16_t>(place.value_size)};
            std::memcpy(at, narrow, sizeof(narrow));
        } else {
            std::memcpy(at, &place, sizeof(place));
        }
        ++position;
    }
}

compact_fields::entry_t compact_fields::entry(std::size_t position) const
{
    const char* const at = f_block.get() + position * entry_size();
    if (f_narrow) {
        std::uint16_t narrow[4];
        std::memcpy(narrow, at, sizeof(narrow));
        return {narrow[0], narrow[1], narrow[2], narrow[3]};
    }
    entry_t wide;
    std::memcpy(&wide, at, sizeof(wide));
    return wide;
}

std::string_view compact_fields::text() const
{
    return f_block ? std::string_view(f_block.get() + f_count * entry_size(), f_text_size) : std::string_view();
}

std::string_view compact_fields::note() const
{
    return f_block ? std::string_view(f_block.get() + f_count * entry_size() + f_text_size, f_note_size)
                   : std::string_view();
}

std::string_view compact_fields::name_at(std::size_t position) const
{
    if (position >= f_count) {
        throw std::out_of_range("compact_fields::name_at");
    }
    return name_of(entry(position));
}

std::string compact_fields::value_at(std::size_t position) const
{
    if (position >= f_count) {
        throw std::out_of_range("compact_fields::value_at");
    }
    return value_of(entry(position));
}

// A value inside the paragraph that spans lines is those lines; any other value is its raw bytes.
std::string compact_fields::value_of(const entry_t& entry) const
{
    const std::string_view value = text().substr(entry.value_at, entry.value_size);
    if (entry.value_at < f_source_size && spans_lines(value)) {
        std::string folded;
        fold_value(value, folded);
        return folded;
    }
    return std::string(value);
}

// The entries are in the order of the field map, which compare_nocase_inline() gives.
std::size_t compact_fields::find_exact(std::string_view name) const
{
    std::size_t low = 0;
    std::size_t high = f_count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (libutf8::compare_nocase_inline(name_of(entry(middle)), name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == f_count || libutf8::compare_nocase_inline(name_of(entry(low)), name) != 0) {
        return f_count;
    }
    return low;
}

std::size_t compact_fields::find(std::string_view name) const
{
    const std::size_t position = find_exact(name);
    if (position != f_count) {
        return position;
    }
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? f_count : find_exact(name.substr(0, slash));
}

bool compact_fields::has_field(std::string_view name) const
{
    return find(name) != f_count;
}

std::string compact_fields::field_value(const std::string& name) const
{
    const std::size_t position = find(name);
    if (position == f_count) {
        throw zodu_field_exception_undefined("field \"" + name + "\" is undefined");
    }
    return value_of(entry(position));
}

} // namespace zodu_field
