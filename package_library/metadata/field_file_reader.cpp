// The reader of field files: entries, continuation lines, name rules, and the checks after a paragraph.
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>
#include <string_view>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/field_file.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_field {

namespace {

using ascii_digits::is_digit;
using text_spaces::is_space;
using zodu_util::quoted;

std::size_t leading_space_count(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && is_space(line[n])) {
        ++n;
    }
    return n;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The position of the first ":" or "=" of line, or npos.
std::size_t separator_position(std::string_view line)
{
    return byte_search::either_byte_position(line, ':', '=');
}

// The number of bits set in bits, without the library's call (the processors served need not count
// them in one instruction).
std::size_t bit_count(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

// Removes the blanks and tabs at both ends of text, in place.
void trim_blanks(std::string& text)
{
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t end = text.size();
    while (end > 0 && is_blank(text[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && is_blank(text[begin])) {
        ++begin;
    }
    if (end < text.size()) {
        text.erase(end);
    }
    if (begin > 0) {
        text.erase(0, begin);
    }
}

// Sets reading for the life of the guard.
class reading_guard {
public:
    explicit reading_guard(bool& reading) : f_reading(reading) { f_reading = true; }
    ~reading_guard() { f_reading = false; }
    reading_guard(const reading_guard&) = delete;
    reading_guard& operator=(const reading_guard&) = delete;

private:
    bool& f_reading;
};

// Counts one level of checks for its lifetime; the outermost level drops the retired fields at its end.
class checking_guard {
public:
    checking_guard(int& depth, std::vector<std::shared_ptr<field_file::field_t>>& retired)
        : f_depth(depth), f_retired(retired)
    {
        ++f_depth;
    }
    ~checking_guard()
    {
        if (--f_depth == 0) {
            f_retired.clear();
        }
    }
    checking_guard(const checking_guard&) = delete;
    checking_guard& operator=(const checking_guard&) = delete;

private:
    int& f_depth;
    std::vector<std::shared_ptr<field_file::field_t>>& f_retired;
};

} // namespace

void field_file::set_input_file(memfile::memory_file* input)
{
    f_input = input;
    f_input_filename = input == nullptr ? std::string() : input->filename().input_text_without_password();
    // Fields of an unnamed input have no file name to share.
    f_shared_input_filename =
        f_input_filename.empty() ? nullptr : std::make_shared<const std::string>(f_input_filename);
    f_peeked_offset = -1;
    f_read_offset = 0;
    f_line = 0;
    f_entry_name.clear();
    f_entry_value.clear();
    f_entry_known = nullptr;
    f_previous_known = nullptr;
    if (input == nullptr) {
        // Files kept by the ten thousand after their read (an index's items) keep no reading buffers.
        f_known_names.clear();
        std::string().swap(f_entry_name);
        std::string().swap(f_entry_value);
        std::vector<field_t*>().swap(f_checked_objects);
        std::vector<field_pointer_t>().swap(f_spare_fields);
        f_fields.shrink_to_fit();
        f_variables.shrink_to_fit();
    }
    f_entry_is_variable = false;
}

bool field_file::read()
{
    if (f_input.is_null()) {
        throw zodu_field_exception_undefined("the field_file::read() function cannot be called without first "
                                             "defining the input with set_input_file()");
    }
    f_error_count = 0;
    f_peeked_offset = -1; // the data may have changed since the last read
    {
        reading_guard guard(f_reading);
        f_previous_known = nullptr;
        while (parse_next_entry()) {
            if (f_error_count == 0) {
                store_entry();
            }
        }
        f_entry_known = nullptr;
    }
    // Only the reader's own errors are counted so far.
    f_refused_a_line = f_error_count != 0;
    check_every_value();
    check_whole_file();
    return f_error_count == 0;
}

// The line at the read offset, scanned once: a continuation probe that finds the next entry leaves
// it for the entry's own read. Views stay valid within one read() only.
bool field_file::peek_input_line(std::string_view& line, std::int64_t& next_offset)
{
    if (f_peeked_offset != f_read_offset) {
        f_peeked_next = f_read_offset;
        f_peeked_found = f_input->read_text_line(f_peeked_next, f_peeked_line);
        f_peeked_offset = f_read_offset;
    }
    line = f_peeked_line;
    next_offset = f_peeked_next;
    return f_peeked_found;
}

bool field_file::next_input_line(std::string_view& line)
{
    std::int64_t next = 0;
    if (!peek_input_line(line, next)) {
        return false;
    }
    f_read_offset = next;
    ++f_line;
    return true;
}

bool field_file::parse_next_entry()
{
    std::string_view line;
    for (;;) {
        if (!next_input_line(line)) {
            return false;
        }
        const std::size_t start = leading_space_count(line);
        if (start < line.size() && line[start] == '#') {
            continue;
        }
        if (start == line.size()) {
            return false;
        }
        if (start > 0) {
            reader_error("field:%1:%2: you cannot continue a long field before defining an actual field");
            continue;
        }
        break;
    }
    take_entry_line(line);
    // A known name passed the rules before; another is checked (as f_entry_name), and is known
    // from now on when it passes.
    if (f_entry_known == nullptr || !f_entry_known->checked) {
        const bool passed = check_entry_name();
        if (f_entry_known != nullptr) {
            f_entry_known->checked = passed;
            if (!passed) {
                f_entry_known = nullptr;
            }
        }
    }
    take_continuation_lines();
    trim_blanks(f_entry_value);
    return true;
}

void field_file::take_entry_line(std::string_view line)
{
    f_entry_known = nullptr;
    const std::size_t separator = separator_position(line);
    f_entry_is_variable = separator != std::string_view::npos && line[separator] == '=';
    // A line in error stores its entry (when it stores any) as "invalid".
    if (separator == std::string_view::npos) {
        take_invalid_entry("field:%1:%2: this line has no field or variable (: and = missing)");
    } else if (separator == 0) {
        take_invalid_entry("field:%1:%2: a line cannot start with : or =");
    } else if (is_space(line[separator - 1])) {
        take_invalid_entry("field:%1:%2: a field or variable name must immediately be followed by ':' or '='");
    } else {
        const std::string_view name = line.substr(0, separator);
        f_entry_known = f_known_names.entry_for(name, f_previous_known);
        if (f_entry_known != nullptr) {
            f_previous_known = f_entry_known;
        }
        if (f_entry_known == nullptr || !f_entry_known->checked) {
            byte_search::assign_bytes(f_entry_name, name);
        }
        // The blanks after the separator are trimmed here rather than moved out of the whole value later.
        std::size_t value_start = separator + 1;
        while (value_start < line.size() && (line[value_start] == ' ' || line[value_start] == '\t')) {
            ++value_start;
        }
        byte_search::assign_bytes(f_entry_value, line.substr(value_start));
    }
}

void field_file::take_invalid_entry(const char* message)
{
    f_entry_value.clear();
    f_entry_name = "invalid";
    reader_error(message);
}

// Letters, digits and "+-._" before the first "/", then a valid package name as the sub-package part;
// true when the name is made of the first ones only.
bool field_file::check_entry_name()
{
    const std::string& name = f_entry_name; // replaced by "invalid" only after its last message
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (is_letter(c)) {
            continue;
        }
        if (c == '+' || c == '-' || c == '.') {
            if (i == 0) {
                reader_error(
                    "field:%1:%2: a field name cannot start with period (.), plus (+), or dash (-), %3 is not valid",
                    quoted(name));
                return false;
            }
            continue;
        }
        if (is_digit(c)) {
            if (i == 0) {
                reader_error("field:%1:%2: a field name cannot start with a digit (0-9), %3 is not valid",
                             quoted(name));
                return false;
            }
            continue;
        }
        if (c != '/') {
            reader_error("field:%1:%2: a field name only supports these characters: [-+._/0-9A-Za-z], %3 is not valid",
                         quoted(name));
            return false;
        }
        f_sub_package_seen = true;
        const std::string_view sub_package = std::string_view(name).substr(i + 1);
        if (i == 0) {
            reader_error("field:%1:%2: a field name (%3) cannot be empty even if a Sub-Package name is specified.",
                         name);
            f_entry_name = "invalid";
        } else if (sub_package.empty()) {
            reader_error("field:%1:%2: a field Sub-Package name (%3) cannot be empty", name);
        } else if (!zodu_util::is_valid_package_name(sub_package)) {
            reader_error("field:%1:%2: field Sub-Package name %3 is not a valid package name", quoted(sub_package));
        }
        return false;
    }
    return true;
}

// Indented lines after the entry line; a comment ends the value, " ." stands for an empty line.
void field_file::take_continuation_lines()
{
    for (;;) {
        std::string_view line;
        std::int64_t next = 0;
        if (!peek_input_line(line, next)) {
            return;
        }
        const std::size_t n = leading_space_count(line);
        if (n < line.size() && line[n] == '#') {
            f_read_offset = next;
            ++f_line;
            return;
        }
        if (n == 0) {
            return;
        }
        f_read_offset = next;
        ++f_line;
        const std::string_view text = line.substr(n);
        if (!text.empty() && text[0] == '.' && text != ".") {
            reader_error(
                "field:%1:%2: a continuation field cannot start with a period unless the whole field is just a period");
            continue;
        }
        f_entry_value += '\n';
        if (text == ".") {
            continue;
        }
        f_entry_value += f_entry_is_variable && n > 1 ? line.substr(1) : text;
    }
}

// One search of the map finds a duplicate or the place of the new entry.
void field_file::store_entry()
{
    if (!f_entry_is_variable && f_entry_known != nullptr && store_ranked_entry()) {
        return;
    }
    field_map_t& map = f_entry_is_variable ? f_variables : f_fields;
    const std::string& name = entry_name();
    const std::uint64_t key = f_entry_known != nullptr ? f_entry_known->order_key : libutf8::nocase_order_key(name);
    bool found = false;
    const auto place = map.lower_bound(name, key, found);
    if (found) {
        reader_error(f_entry_is_variable ? "field:%1:%2: a variable cannot be defined more than once; %3 found twice"
                                         : "field:%1:%2: a field cannot be defined more than once; %3 found twice",
                     quoted(name));
        return;
    }
    // As create_field() and create_variable() during a read, with the input's shared name as it is.
    field_pointer_t entry =
        f_entry_is_variable ? make_variable_for(name, f_entry_value) : make_field_for(name, f_entry_value);
    entry->set_read_source(f_shared_input_filename, f_line);
    map.emplace_hint(place, name, key, std::move(entry));
}

// A paragraph of known names in an empty map: the ranks of the names stored tell a duplicate and the
// place of the new entry without a search.
bool field_file::store_ranked_entry()
{
    const std::uint32_t rank = f_entry_known->rank;
    if (rank >= 128) {
        return false;
    }
    if (f_fields.empty()) {
        f_ranks[0] = 0;
        f_ranks[1] = 0;
        f_ranked_changes = f_fields.changes();
        f_ranked_ranking = f_known_names.ranking();
    }
    if (f_ranked_changes != f_fields.changes() || f_ranked_ranking != f_known_names.ranking()) {
        return false;
    }
    const std::string& name = f_entry_known->name;
    const std::uint64_t key = f_entry_known->order_key;
    const std::uint64_t bit = std::uint64_t{1} << (rank & 63);
    std::uint64_t& word = f_ranks[rank >> 6];
    if ((word & bit) != 0) {
        reader_error("field:%1:%2: a field cannot be defined more than once; %3 found twice", quoted(name));
        return true;
    }
    const std::size_t place =
        rank < 64 ? bit_count(f_ranks[0] & (bit - 1)) : bit_count(f_ranks[0]) + bit_count(f_ranks[1] & (bit - 1));
    field_pointer_t entry = make_field_for(name, f_entry_value);
    entry->set_read_source(f_shared_input_filename, f_line);
    if (f_ranked_changes != f_fields.changes()) {
        // make_field_for() changed the fields itself: the entry goes where the map puts it.
        f_fields.emplace_hint(f_fields.lower_bound(name), name, key, std::move(entry));
        return true;
    }
    f_fields.emplace_at(place, name, key, std::move(entry));
    word |= bit;
    f_ranked_changes = f_fields.changes();
    return true;
}

// Every field, then every variable, is checked; a failed check is reported and counted, the others still run.
void field_file::check_every_value()
{
    // A snapshot: a check may change the maps; what it replaces or clears is retired until the checks
    // end, so the objects checked stay alive. Its storage is kept for the next paragraph (a check that
    // reads again gets storage of its own).
    std::vector<field_t*> objects;
    objects.swap(f_checked_objects);
    objects.reserve(f_fields.size() + f_variables.size());
    for (const auto& entry : f_fields) {
        objects.push_back(entry.second.get());
    }
    for (const auto& entry : f_variables) {
        objects.push_back(entry.second.get());
    }
    {
        const checking_guard guard(f_checking_depth, f_retired_fields);
        for (field_t* object : objects) {
            try {
                object->check_value();
            } catch (const std::exception& e) {
                zodu_output::log("%1")
                    .with_level(zodu_output::level_error)
                    .with_module(zodu_output::module_field)
                    .with_package(f_package_name)
                    .with_action("field-verify")
                    .add_quoted_argument(e.what());
                ++f_error_count;
            }
        }
    }
    objects.clear();
    f_checked_objects.swap(objects);
}

void field_file::retire_while_checking(field_pointer_t& field)
{
    if (f_checking_depth > 0 && field) {
        f_retired_fields.push_back(std::move(field));
    }
}

void field_file::reader_error(const char* format)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_field)
        .with_package(f_package_name)
        .with_action("field")
        .add_argument(f_input_filename)
        .add_argument(f_line);
    ++f_error_count;
}

void field_file::reader_error(const char* format, const std::string& argument)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_field)
        .with_package(f_package_name)
        .with_action("field")
        .add_argument(f_input_filename)
        .add_argument(f_line)
        .add_argument(argument);
    ++f_error_count;
}

} // namespace zodu_field
