/*
 * Decides whether a field's text is a number and of which kind, then turns integer texts into
 * 32-bit values. classify_number() scans from left to right and hands its position to a helper
 * once a hexadecimal prefix, a dot or an exponent letter settles the form. The caller passes the
 * resulting kind on to integer_of(), which picks the base from it and does not check the text
 * again. is_version_name() looks at the field's name instead, so a caller can leave versions as
 * text.
 */
#include "package_library/metadata/field_variables_number.h"

#include <cstdlib>
#include <limits>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_field {

namespace {

using ascii_digits::is_digit;
using ascii_digits::is_hex_digit;
using text_spaces::is_space;

// True when only white space is left from pos on.
bool only_space_from(const std::string& text, std::size_t pos)
{
    for (; pos < text.size(); ++pos) {
        if (!is_space(text[pos])) {
            return false;
        }
    }
    return true;
}

bool ends_token(const std::string& text, std::size_t pos)
{
    return pos >= text.size() || is_space(text[pos]);
}

// Stricter than the decimal and octal case: "1.5 kg" is not a number, while "15 kg" is the integer
// 15.
number_kind float_if_only_space(const std::string& text, std::size_t pos)
{
    return only_space_from(text, pos) ? number_kind::floating_point : number_kind::not_a_number;
}

// The exponent that starts at pos (just after "E" or "e").
number_kind exponent_kind(const std::string& text, std::size_t pos)
{
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    const std::size_t digits = pos;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    // At least one digit is required, so "1e" and "1e+" are not numbers.
    if (pos == digits || !ends_token(text, pos)) {
        return number_kind::not_a_number;
    }
    return float_if_only_space(text, pos);
}

// The fraction that starts at pos (just after ".").
number_kind fraction_kind(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        return exponent_kind(text, pos + 1);
    }
    if (!ends_token(text, pos)) {
        return number_kind::not_a_number;
    }
    return float_if_only_space(text, pos);
}

number_kind hexadecimal_kind(const std::string& text, std::size_t pos)
{
    const std::size_t digits = pos;
    while (pos < text.size() && is_hex_digit(text[pos])) {
        ++pos;
    }
    if (pos == digits || !only_space_from(text, pos)) {
        return number_kind::not_a_number;
    }
    return number_kind::hexadecimal_integer;
}

} // namespace

number_kind classify_number(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && is_space(text[pos])) {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        return hexadecimal_kind(text, pos + 2);
    }
    // A leading zero makes the number octal until an 8 or 9 shows up: "017" is octal, "019" turns
    // decimal.
    bool octal = pos < text.size() && text[pos] == '0';
    while (pos < text.size() && is_digit(text[pos])) {
        octal = octal && text[pos] != '8' && text[pos] != '9';
        ++pos;
    }
    // Empty text also ends here, as a decimal integer that integer_of() reads as 0. Past this
    // check pos is inside the text, so the tests below can index it.
    if (ends_token(text, pos)) {
        return octal ? number_kind::octal_integer : number_kind::decimal_integer;
    }
    if (text[pos] == '.') {
        return fraction_kind(text, pos + 1);
    }
    if (text[pos] == 'E' || text[pos] == 'e') {
        return exponent_kind(text, pos + 1);
    }
    return number_kind::not_a_number;
}

std::int32_t integer_of(const std::string& text, number_kind kind)
{
    const int base = kind == number_kind::hexadecimal_integer ? 16 : kind == number_kind::octal_integer ? 8 : 10;
    // strtoll() clamps at the long long limits, so even a longer number still lands in the right
    // branch below: "4294967296" gives 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, base);
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

bool is_version_name(const std::string& name)
{
    const std::size_t v = name.find_first_of("vV");
    // Too few characters after the v cannot hold the word, and the test keeps name[v + i] in
    // bounds. Only the first v is tried: "Standards-Version" matches, "vendor-version" does not.
    if (v == std::string::npos || name.size() - v < 7) {
        return false;
    }
    static const char version[] = "version";
    for (std::size_t i = 0; i < 7; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[v + i])) != version[i]) {
            return false;
        }
    }
    return true;
}

} // namespace zodu_field
