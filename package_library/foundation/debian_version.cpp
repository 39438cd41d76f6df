// Debian versions: checking a text and splitting it into parts, and the handle functions.
#include "package_library/foundation/debian_version.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace debian_version {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char lower(char c)
{
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// A character of a text part; ";" reads as ":" and is allowed where ":" is.
bool is_text_char(char c, bool colon_allowed)
{
    return (c >= 'a' && c <= 'z') || is_upper(c) || c == '.' || c == '+' || c == '-' || c == '~'
           || (colon_allowed && (c == ':' || c == ';'));
}

// Splits [begin, end) into alternating text and number parts, handing each to sink; false at a
// character that belongs to no part. Nothing is allocated here: the sink decides what to keep.
template <class Sink>
bool split_version_parts(const char* begin, const char* end, bool colon_allowed, Sink& sink)
{
    const char* p = begin;
    while (p < end) {
        const char* text = p;
        while (p < end && !is_digit(*p)) {
            if (!is_text_char(*p, colon_allowed)) {
                return false;
            }
            ++p;
        }
        sink.text(text, p);
        if (p < end) {
            const char* digits = p;
            while (p < end && is_digit(*p)) {
                ++p;
            }
            sink.number(digits, p);
        }
    }
    return true;
}

// Counts the parts, so the part vectors are allocated once.
struct part_counter {
    std::size_t count = 0;
    void text(const char*, const char*) { ++count; }
    void number(const char*, const char*) { ++count; }
};

// Stores the parts: texts in lower case (";" as ":"), numbers as their digits without leading zeros.
struct part_writer {
    parsed_version& version;

    void add(const char* begin, const char* end, std::int32_t number)
    {
        version_part part;
        part.f_offset = static_cast<std::uint32_t>(version.f_texts.size());
        part.f_length = static_cast<std::uint32_t>(end - begin);
        part.f_number = number;
        version.f_parts.push_back(part);
        for (const char* p = begin; p < end; ++p) {
            version.f_texts.push_back(*p == ';' ? ':' : lower(*p));
        }
    }

    void text(const char* begin, const char* end) { add(begin, end, -1); }

    void number(const char* begin, const char* end)
    {
        while (begin < end && *begin == '0') {
            ++begin;
        }
        constexpr std::int32_t limit = std::numeric_limits<std::int32_t>::max();
        std::int32_t value = 0;
        for (const char* p = begin; p < end; ++p) {
            const std::int32_t digit = *p - '0';
            if (value > (limit - digit) / 10) {
                value = limit;
                break;
            }
            value = value * 10 + digit;
        }
        add(begin, end, value);
    }
};

// Counts the parts of [begin, end) into count; false at a character that belongs to no part.
bool count_parts(const char* begin, const char* end, bool colon_allowed, std::size_t& count)
{
    part_counter counter;
    const bool valid = split_version_parts(begin, end, colon_allowed, counter);
    count = counter.count;
    return valid;
}

const char* parse_epoch(const char* begin, const char* end, std::int32_t& epoch)
{
    if (begin == end) {
        return "empty epoch";
    }
    if (!std::all_of(begin, end, is_digit)) {
        return "non-decimal epoch";
    }
    constexpr std::int32_t limit = std::numeric_limits<std::int32_t>::max();
    std::int32_t value = 0;
    for (const char* p = begin; p < end; ++p) {
        const std::int32_t digit = *p - '0';
        if (value > (limit - digit) / 10) {
            return "invalid decimal epoch";
        }
        value = value * 10 + digit;
    }
    epoch = value;
    return nullptr;
}

// The parse of [text, text + size) into version (its parts only when keep_parts); the failure
// message, or null. The text is checked and its parts counted first, so that the parts are stored
// at once, inside the version when they are few.
const char* parse_version(const char* text, std::size_t size, parsed_version& version, bool keep_parts)
{
    const char* begin = text;
    const char* end = text + size;
    const char* colon = std::find_if(begin, end, [](char c) { return c == ':' || c == ';'; });
    if (colon != end) {
        if (const char* failure = parse_epoch(begin, colon, version.f_epoch)) {
            return failure;
        }
        begin = colon + 1;
    }
    const char* dash = end;
    for (const char* p = end; p > begin; --p) {
        if (p[-1] == '-') {
            dash = p - 1;
            break;
        }
    }
    std::size_t revision_parts = 0;
    if (dash != end) {
        if (dash + 1 == end) {
            return "empty revision";
        }
        if (!count_parts(dash + 1, end, false, revision_parts)) {
            return "invalid character in revision";
        }
    }
    std::size_t upstream_parts = 0;
    if (begin == dash || !is_digit(*begin)) {
        return "invalid version, digit expected as first character";
    }
    if (!count_parts(begin, dash, true, upstream_parts)) {
        return "invalid character in version";
    }
    if (keep_parts) {
        version.f_parts.prepare(upstream_parts + revision_parts);
        version.f_texts.prepare(static_cast<std::size_t>(end - begin));
        part_writer writer{version};
        split_version_parts(begin, dash, true, writer);
        version.f_revision_start = version.f_parts.size();
        if (dash != end) {
            split_version_parts(dash + 1, end, false, writer);
        }
    }
    return nullptr;
}

void copy_message(const char* message, char* error, std::size_t size)
{
    if (error == nullptr || size == 0) {
        return;
    }
    const std::size_t length = std::min(std::strlen(message), size - 1);
    std::memcpy(error, message, length);
    error[length] = '\0';
}

} // namespace

parsed_version parse_version_string(const std::string& text, std::string& error)
{
    error.clear();
    parsed_version version;
    if (const char* failure = parse_version(text.data(), text.size(), version, true)) {
        error = failure;
    }
    return version;
}

parsed_version* version_handle_from_text(const char* text, char* error, std::size_t size)
{
    try {
        auto version = std::make_unique<parsed_version>();
        const char* failure = parse_version(text == nullptr ? "" : text, text == nullptr ? 0 : std::strlen(text),
                                            *version, true);
        if (failure != nullptr) {
            copy_message(failure, error, size);
            return nullptr;
        }
        return version.release();
    } catch (const std::bad_alloc&) {
        copy_message("out of memory", error, size);
        return nullptr;
    }
}

int version_handle_compare(const parsed_version* left, const parsed_version* right)
{
    if (left == nullptr || right == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return compare_versions(*left, *right);
}

void version_handle_free(parsed_version* version)
{
    delete version;
}

int validate_version_text(const char* text, char* error, std::size_t size)
{
    const char* failure = version_text_error(text == nullptr ? std::string_view() : std::string_view(text));
    if (failure != nullptr) {
        copy_message(failure, error, size);
        return 0;
    }
    return 1;
}

// Checks without storing any part: nothing is allocated.
const char* version_text_error(std::string_view text)
{
    parsed_version version;
    return parse_version(text.data(), text.size(), version, false);
}

} // namespace debian_version
