// The typed value that every expression computes with, its typed reads and its text.
#pragma once

#include <cstdint>
#include <string>

// One expression value: undefined, a 32-bit integer, a double or a byte string, with an optional name.
class expr_value {
public:
    enum class type_t : std::int32_t { undefined = 0, integer = 1, floating_point = 2, string = 3 };

    // Sets the type to undefined; the other members stay as they are.
    void assign_undefined() { f_type = type_t::undefined; }
    // Set the type and its member; the other members stay as they are.
    void assign_integer(std::int32_t value);
    void assign_floating_point(double value);
    void assign_string(const std::string& value);
    void assign_string(const char* value);
    // Sets the name of the variable the value stands for (empty: none); nothing else.
    void assign_name(const std::string& name) { f_name = name; }

    // The type and the name.
    type_t value_type() const { return f_type; }
    const std::string& value_name() const { return f_name; }

    // Typed reads: throw libexpr::invalid_type "type mismatch" unless the type is exactly theirs.
    std::int32_t integer_value() const;
    double floating_point_value() const;
    const std::string& string_value() const;

    // The value as text: "undefined", decimal, %g-like with a three-digit exponent, or the string.
    std::string value_text() const;

private:
    type_t f_type = type_t::undefined;
    std::string f_name;
    std::int32_t f_integer = 0;
    double f_floating_point = 0.0;
    std::string f_string;
};

namespace libexpr {

// The general notation of a double with 6 significant digits and an exponent of at least three
// digits ("1e+006"); "inf", "-inf" and "nan" for the values that have no digits.
std::string floating_point_text(double value);

} // namespace libexpr
