// Debian versions: checking a text and splitting it into parts, and the handle functions.
#include "package_library/foundation/debian_version.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/byte_search.h"

namespace debian_version {

namespace {

using ascii_digits::is_digit;

bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char lower(char c)
{
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Character classes of version texts: digits, and what the upstream version and the revision allow
// (";" reads as ":" and is allowed where ":" is).
constexpr unsigned char k_digit = 1;
constexpr unsigned char k_upstream = 2;
constexpr unsigned char k_revision = 4;

constexpr std::array<unsigned char, 256> character_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) {
        classes[c] = k_digit | k_upstream | k_revision;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        classes[c] = k_upstream | k_revision;
        classes[c - 'a' + 'A'] = k_upstream | k_revision;
    }
    for (const char c : {'.', '+', '~'}) {
        classes[static_cast<unsigned char>(c)] = k_upstream | k_revision;
    }
    for (const char c : {'-', ':', ';'}) {
        classes[static_cast<unsigned char>(c)] = k_upstream;
    }
    return classes;
}();

// Counts the parts of [begin, end) (alternating text and number parts, starting with a text part) into
// count; false when a character lacks the class allowed. One pass without branches per character.
bool count_parts(const char* begin, const char* end, unsigned char allowed, std::size_t& count)
{
    unsigned missing = 0;
    std::size_t digit_runs = 0;
    unsigned previous_digit = 0;
    for (const char* p = begin; p < end; ++p) {
        const unsigned c = character_classes[static_cast<unsigned char>(*p)];
        missing |= (c & allowed) ^ allowed;
        const unsigned digit = c & k_digit;
        digit_runs += digit & ~previous_digit;
        previous_digit = digit;
    }
    // Each digit run is a number part after a text part; a text after the last run is one more part.
    count = begin == end ? 0 : 2 * digit_runs + (previous_digit ^ 1U);
    return missing == 0;
}

// Splits checked text [begin, end) into alternating text and number parts, handing each to sink.
template <class Sink> void split_version_parts(const char* begin, const char* end, Sink& sink)
{
    const char* p = begin;
    while (p < end) {
        const char* text = p;
        while (p < end && !is_digit(*p)) {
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
}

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

// Where the epoch, the upstream version and the revision of a checked text lie, and their part counts.
struct version_layout {
    std::int32_t epoch = 0;
    const char* upstream = nullptr;
    const char* dash = nullptr; // the end of the text when there is no revision
    const char* end = nullptr;
    std::size_t upstream_parts = 0;
    std::size_t revision_parts = 0;
};

// Checks [text, text + size) and finds its layout; the failure message, or null.
const char* check_version(const char* text, std::size_t size, version_layout& layout)
{
    const char* begin = text;
    const char* end = text + size;
    const char* colon = std::find_if(begin, end, [](char c) { return c == ':' || c == ';'; });
    if (colon != end) {
        if (const char* failure = parse_epoch(begin, colon, layout.epoch)) {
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
    if (dash != end) {
        if (dash + 1 == end) {
            return "empty revision";
        }
        if (!count_parts(dash + 1, end, k_revision, layout.revision_parts)) {
            return "invalid character in revision";
        }
    }
    if (begin == dash || !is_digit(*begin)) {
        return "invalid version, digit expected as first character";
    }
    if (!count_parts(begin, dash, k_upstream, layout.upstream_parts)) {
        return "invalid character in version";
    }
    layout.upstream = begin;
    layout.dash = dash;
    layout.end = end;
    return nullptr;
}

// The parse of [text, text + size) into version; the failure message, or null. The text is checked
// and its parts counted first, so that the parts are stored at once, inside the version when they are few.
const char* parse_version(const char* text, std::size_t size, parsed_version& version)
{
    version_layout layout;
    if (const char* failure = check_version(text, size, layout)) {
        return failure;
    }
    version.f_epoch = layout.epoch;
    version.f_parts.prepare(layout.upstream_parts + layout.revision_parts);
    version.f_texts.prepare(static_cast<std::size_t>(layout.end - layout.upstream));
    part_writer writer{version};
    split_version_parts(layout.upstream, layout.dash, writer);
    version.f_revision_start = version.f_parts.size();
    if (layout.dash != layout.end) {
        split_version_parts(layout.dash + 1, layout.end, writer);
    }
    return nullptr;
}

// The length of a version text (0 for null), without the Windows C run-time's byte-by-byte strlen.
std::size_t text_length(const char* text)
{
    return text == nullptr ? 0 : byte_search::c_string_length(text);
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
    if (const char* failure = parse_version(text.data(), text.size(), version)) {
        error = failure;
    }
    return version;
}

parsed_version* version_handle_from_text(const char* text, char* error, std::size_t size)
{
    try {
        auto version = std::make_unique<parsed_version>();
        const char* failure = parse_version(text == nullptr ? "" : text, text_length(text), *version);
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
    const char* failure = version_text_error(std::string_view(text, text_length(text)));
    if (failure != nullptr) {
        copy_message(failure, error, size);
        return 0;
    }
    return 1;
}

// Checks without storing any part: nothing is allocated.
const char* version_text_error(std::string_view text)
{
    version_layout layout;
    return check_version(text.data(), text.size(), layout);
}

} // namespace debian_version
