// The typed value of the expression language.
#include "package_library/metadata/expr_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "package_library/metadata/expr_exception.h"

namespace {

constexpr int kSignificantDigits = 6;
constexpr int kExponentDigits = 3;

[[noreturn]] void throw_type_mismatch()
{
    throw libexpr::invalid_type("type mismatch");
}

std::string to_chars_text(double value, std::chars_format format, int precision)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (error != std::errc()) {
        return "nan"; // not reached: the buffer holds the longest fixed form of a double
    }
    return std::string(buffer, end);
}

// Drops the trailing zeros of a fraction and a period left alone.
std::string strip_fraction_zeros(const std::string& digits)
{
    if (digits.find('.') == std::string::npos) {
        return digits;
    }
    const std::size_t last = digits.find_last_not_of('0');
    return digits.substr(0, digits[last] == '.' ? last : last + 1);
}

// Mantissa as %g keeps it, and the exponent with its sign and at least three digits.
std::string scientific_text(const std::string& scientific)
{
    const std::size_t e = scientific.find('e');
    const std::string mantissa = strip_fraction_zeros(scientific.substr(0, e));
    const char sign = scientific[e + 1];
    std::string exponent = scientific.substr(e + 2);
    if (exponent.size() < kExponentDigits) {
        exponent.insert(0, kExponentDigits - exponent.size(), '0');
    }
    return mantissa + 'e' + sign + exponent;
}

} // namespace

void expr_value::assign_integer(std::int32_t value)
{
    f_type = type_t::integer;
    f_integer = value;
}

void expr_value::assign_floating_point(double value)
{
    f_type = type_t::floating_point;
    f_floating_point = value;
}

void expr_value::assign_string(const std::string& value)
{
    f_type = type_t::string;
    f_string = value;
}

void expr_value::assign_string(const char* value)
{
    assign_string(std::string(value));
}

std::int32_t expr_value::integer_value() const
{
    if (f_type != type_t::integer) {
        throw_type_mismatch();
    }
    return f_integer;
}

double expr_value::floating_point_value() const
{
    if (f_type != type_t::floating_point) {
        throw_type_mismatch();
    }
    return f_floating_point;
}

const std::string& expr_value::string_value() const
{
    if (f_type != type_t::string) {
        throw_type_mismatch();
    }
    return f_string;
}

std::string expr_value::value_text() const
{
    switch (f_type) {
    case type_t::integer:
        return std::to_string(f_integer);
    case type_t::floating_point:
        return libexpr::floating_point_text(f_floating_point);
    case type_t::string:
        return f_string;
    case type_t::undefined:
        break;
    }
    return "undefined";
}

namespace libexpr {

// %g: the exponent X of the value rounded to P significant digits picks the fixed form with
// P - 1 - X decimals when -4 <= X < P, else the scientific form; trailing zeros are dropped.
std::string floating_point_text(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const std::string scientific = to_chars_text(value, std::chars_format::scientific, kSignificantDigits - 1);
    const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
    if (exponent >= -4 && exponent < kSignificantDigits) {
        return strip_fraction_zeros(to_chars_text(value, std::chars_format::fixed, kSignificantDigits - 1 - exponent));
    }
    return scientific_text(scientific);
}

} // namespace libexpr
