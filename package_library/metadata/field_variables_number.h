// How getfield() types a field value: version names stay strings, numbers become integers or doubles.
#pragma once

#include <cstdint>
#include <string>

namespace zodu_field {

// The number kinds of a field value.
enum class number_kind { not_a_number, decimal_integer, octal_integer, hexadecimal_integer, floating_point };

// The kind of text: an optional sign, then 0x-hexadecimal, 0-octal, decimal or floating point;
// white space around it allowed (an integer may be followed by anything after white space).
number_kind classify_number(const std::string& text);

// strtol of text in the base of kind (10, 8 or 16), saturated to the signed 32-bit range.
std::int32_t integer_of(const std::string& text, number_kind kind);

// True when the seven characters at the first "v" or "V" of name read "version", ignoring case.
bool is_version_name(const std::string& name);

} // namespace zodu_field
