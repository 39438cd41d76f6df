#include "package_library/foundation/debian_version.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace debian_version {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_letter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool is_text_char(char c, char extra)
{
    return is_letter(c) || c == '.' || c == '+' || c == '-' || c == '~' || (extra != '\0' && c == extra);
}

// Adds one digit to value; false when the result would not fit in a signed 32-bit integer.
bool accumulate_digit(std::int32_t& value, char digit)
{
    const std::int32_t d = digit - '0';
    if (value > (std::numeric_limits<std::int32_t>::max() - d) / 10) {
        return false;
    }
    value = value * 10 + d;
    return true;
}

enum class split_result { ok, invalid_character, overflow };

split_result split_version_parts(const std::string& text, char extra, std::vector<version_part>& parts)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        version_part text_part;
        while (pos < text.size() && !is_digit(text[pos])) {
            if (!is_text_char(text[pos], extra)) {
                return split_result::invalid_character;
            }
            text_part.f_text += text[pos];
            ++pos;
        }
        parts.push_back(std::move(text_part));
        if (pos < text.size()) {
            version_part number_part;
            number_part.f_number = 0;
            for (; pos < text.size() && is_digit(text[pos]); ++pos) {
                if (!accumulate_digit(number_part.f_number, text[pos])) {
                    return split_result::overflow;
                }
            }
            parts.push_back(std::move(number_part));
        }
    }
    return split_result::ok;
}

std::string normalise(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == ';') {
            c = ':';
        }
    }
    return result;
}

// Reads the epoch digits into version.f_epoch; the failure message or an empty text.
std::string parse_epoch(const std::string& epoch, parsed_version& version)
{
    if (epoch.empty()) {
        return "empty epoch";
    }
    for (char c : epoch) {
        if (!is_digit(c)) {
            return "non-decimal epoch";
        }
    }
    std::int32_t value = 0;
    for (char c : epoch) {
        if (!accumulate_digit(value, c)) {
            return "invalid decimal epoch";
        }
    }
    version.f_epoch = value;
    return {};
}

// "~" sorts before everything, then letters, then every other character.
int char_weight_class(char c)
{
    if (c == '~') {
        return 0;
    }
    return is_letter(c) ? 1 : 2;
}

int compare_part_end(const std::string& rest_of_longer, bool left_is_longer)
{
    if (rest_of_longer.empty()) {
        return 0;
    }
    const bool longer_is_smaller = rest_of_longer[0] == '~';
    const int longer_sign = longer_is_smaller ? -1 : 1;
    return left_is_longer ? longer_sign : -longer_sign;
}

int compare_text(const std::string& left, const std::string& right)
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char l = left[i];
        const char r = right[i];
        if (l == r) {
            continue;
        }
        const int lc = char_weight_class(l);
        const int rc = char_weight_class(r);
        if (lc != rc) {
            return lc < rc ? -1 : 1;
        }
        const auto lu = static_cast<unsigned char>(l);
        const auto ru = static_cast<unsigned char>(r);
        return lu < ru ? -1 : 1;
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() > right.size() ? compare_part_end(left.substr(common), true)
                                       : compare_part_end(right.substr(common), false);
}

int compare_part(const version_part& left, const version_part& right)
{
    if (left.f_number >= 0 || right.f_number >= 0) {
        if (left.f_number == right.f_number) {
            return 0;
        }
        return left.f_number < right.f_number ? -1 : 1;
    }
    return compare_text(left.f_text, right.f_text);
}

// 0 when an extra part changes nothing, -1 when it makes its list smaller, 1 when greater.
int extra_part_weight(const version_part& part)
{
    if (part.f_number >= 0) {
        return part.f_number == 0 ? 0 : 1;
    }
    if (part.f_text.empty() || part.f_text == ".") {
        return 0;
    }
    return part.f_text[0] == '~' ? -1 : 1;
}

void copy_message(const std::string& message, char* error, std::size_t size)
{
    if (error == nullptr || size == 0) {
        return;
    }
    const std::size_t length = std::min(message.size(), size - 1);
    std::memcpy(error, message.data(), length);
    error[length] = '\0';
}

} // namespace

parsed_version parse_version_string(const std::string& text, std::string& error)
{
    error.clear();
    parsed_version version;
    std::string rest = normalise(text);

    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        error = parse_epoch(rest.substr(0, colon), version);
        if (!error.empty()) {
            return version;
        }
        rest.erase(0, colon + 1);
    }

    const std::size_t dash = rest.rfind('-');
    if (dash != std::string::npos) {
        if (dash + 1 == rest.size()) {
            error = "empty revision";
            return version;
        }
        switch (split_version_parts(rest.substr(dash + 1), '\0', version.f_revision)) {
        case split_result::ok:
            break;
        case split_result::invalid_character:
            error = "invalid character in revision";
            return version;
        case split_result::overflow:
            error = "invalid decimal revision";
            return version;
        }
        rest.erase(dash);
    }

    if (rest.empty() || !is_digit(rest[0])) {
        error = "invalid version, digit expected as first character";
        return version;
    }
    switch (split_version_parts(rest, ':', version.f_upstream)) {
    case split_result::ok:
        break;
    case split_result::invalid_character:
        error = "invalid character in version";
        break;
    case split_result::overflow:
        error = "invalid decimal version";
        break;
    }
    return version;
}

int compare_version_parts(const std::vector<version_part>& left, const std::vector<version_part>& right)
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int result = compare_part(left[i], right[i]);
        if (result != 0) {
            return result;
        }
    }
    const bool left_longer = left.size() > right.size();
    const std::vector<version_part>& longer = left_longer ? left : right;
    for (std::size_t i = common; i < longer.size(); ++i) {
        const int weight = extra_part_weight(longer[i]);
        if (weight != 0) {
            return left_longer ? weight : -weight;
        }
    }
    return 0;
}

int compare_versions(const parsed_version& left, const parsed_version& right)
{
    if (left.f_epoch != right.f_epoch) {
        return left.f_epoch < right.f_epoch ? -1 : 1;
    }
    const int upstream = compare_version_parts(left.f_upstream, right.f_upstream);
    if (upstream != 0) {
        return upstream;
    }
    return compare_version_parts(left.f_revision, right.f_revision);
}

parsed_version* version_handle_from_text(const char* text, char* error, std::size_t size)
{
    try {
        std::string message;
        parsed_version version = parse_version_string(text == nullptr ? "" : text, message);
        if (!message.empty()) {
            copy_message(message, error, size);
            return nullptr;
        }
        return new parsed_version(std::move(version));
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
    try {
        std::string message;
        parse_version_string(text == nullptr ? "" : text, message);
        if (!message.empty()) {
            copy_message(message, error, size);
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        copy_message("out of memory", error, size);
        return 0;
    }
}

} // namespace debian_version
