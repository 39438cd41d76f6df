// The lexer of the expression language.
#include "package_library/metadata/expr_lexer.h"

#include <algorithm>
#include <cmath>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/metadata/expr_exception.h"

namespace libexpr {
namespace {

using ascii_digits::hex_value;
using ascii_digits::is_digit;

constexpr int kLargestExponent = 100000; // far beyond any finite double; keeps the count bounded

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
}

bool is_letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_octal_digit(int c)
{
    return c >= '0' && c <= '7';
}

std::int32_t from_bits(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

} // namespace

// A byte from 0 to 255, -1 at the end; a carriage return (with a line feed after it) reads as '\n'.
int lexer::get_char()
{
    if (f_pushed_back != kNone) {
        const int c = f_pushed_back;
        f_pushed_back = kNone;
        return c;
    }
    if (f_position >= f_text.size()) {
        return -1;
    }
    const int c = static_cast<unsigned char>(f_text[f_position++]);
    if (c != '\r') {
        return c;
    }
    if (f_position < f_text.size() && f_text[f_position] == '\n') {
        ++f_position;
    }
    return '\n';
}

// Skips white space and comments; false when it read a '/' that starts no comment (the
// character after that '/' is pushed back).
bool lexer::skip_blanks_and_comments()
{
    for (;;) {
        int c = get_char();
        while (is_blank(c)) {
            c = get_char();
        }
        if (c != '/') {
            unget_char(c);
            return true;
        }
        const int d = get_char();
        if (d == '*') {
            bool star = false;
            for (c = get_char(); c != -1 && !(star && c == '/'); c = get_char()) {
                star = c == '*';
            }
        } else if (d == '/') {
            for (c = get_char(); c != -1 && c != '\n'; c = get_char()) {
            }
        } else {
            unget_char(d);
            return false;
        }
    }
}

std::int32_t lexer::next_token()
{
    f_value = expr_value();
    if (!skip_blanks_and_comments()) {
        return follow('/', '=', token::divide_assign);
    }
    const int c = get_char();
    if (is_letter(c)) {
        return identifier_token(c);
    }
    if (is_digit(c) || c == '.') {
        return number_token(c);
    }
    if (c == '"') {
        return string_token();
    }
    if (c == '\'') {
        return character_token();
    }
    return operator_token(c);
}

// The token `code` when the next character is `second`, else the one-character token.
std::int32_t lexer::follow(std::int32_t single, int second, std::int32_t code)
{
    const int c = get_char();
    if (c == second) {
        return code;
    }
    unget_char(c);
    return single;
}

// After c: the doubled operator, the compound assignment, or c alone.
std::int32_t lexer::doubled_or_assign(int c, std::int32_t doubled, std::int32_t assign)
{
    const int d = get_char();
    if (d == c) {
        return doubled;
    }
    unget_char(d);
    return follow(c, '=', assign);
}

std::int32_t lexer::operator_token(int c)
{
    switch (c) {
    case '<': {
        const int d = get_char();
        if (d == '<') {
            return follow(token::shift_left, '=', token::shift_left_assign);
        }
        unget_char(d);
        return follow('<', '=', token::less_equal);
    }
    case '>': {
        const int d = get_char();
        if (d == '>') {
            return follow(token::shift_right, '=', token::shift_right_assign);
        }
        unget_char(d);
        return follow('>', '=', token::greater_equal);
    }
    case '-': {
        const int d = get_char();
        if (d == '>') {
            return token::arrow;
        }
        unget_char(d);
        return doubled_or_assign('-', token::decrement, token::subtract_assign);
    }
    case '+':
        return doubled_or_assign('+', token::increment, token::add_assign);
    case '&':
        return doubled_or_assign('&', token::logical_and, token::and_assign);
    case '^':
        return doubled_or_assign('^', token::logical_xor, token::xor_assign);
    case '|':
        return doubled_or_assign('|', token::logical_or, token::or_assign);
    case '*':
        return follow('*', '=', token::multiply_assign);
    case '%':
        return follow('%', '=', token::remainder_assign);
    case '=':
        return follow('=', '=', token::equal);
    case '!':
        return follow('!', '=', token::not_equal);
    default:
        break;
    }
    return c;
}

// true and false are integer literals; any other identifier keeps its name as a string value.
std::int32_t lexer::identifier_token(int c)
{
    std::string name;
    for (; is_letter(c) || is_digit(c); c = get_char()) {
        name += static_cast<char>(c);
    }
    unget_char(c);
    if (name == "true" || name == "false") {
        f_value.assign_integer(name == "true" ? 1 : 0);
        return token::integer_literal;
    }
    f_value.assign_string(name);
    return token::identifier;
}

std::int32_t lexer::number_token(int c)
{
    if (c != '0') {
        return decimal_literal(c);
    }
    const int d = get_char();
    if (d == 'x' || d == 'X') {
        return hexadecimal_literal();
    }
    unget_char(d);
    if (d == '.') {
        return decimal_literal(c);
    }
    return octal_literal();
}

std::int32_t lexer::hexadecimal_literal()
{
    int c = get_char();
    if (hex_value(c) < 0) {
        throw syntax_error("expected at least one hexadecimal character after 0x");
    }
    std::uint32_t value = 0;
    for (; hex_value(c) >= 0; c = get_char()) {
        value = value * 16u + static_cast<std::uint32_t>(hex_value(c));
    }
    unget_char(c);
    f_value.assign_integer(from_bits(value));
    return token::integer_literal;
}

// The digits after a leading 0.
std::int32_t lexer::octal_literal()
{
    std::uint32_t value = 0;
    int c = get_char();
    for (; is_octal_digit(c); c = get_char()) {
        value = value * 8u + static_cast<std::uint32_t>(c - '0');
    }
    if (c == '8' || c == '9') {
        throw syntax_error("invalid octal digit of 8 or 9");
    }
    unget_char(c);
    f_value.assign_integer(from_bits(value));
    return token::integer_literal;
}

// An integer that wraps in 32 bits, or, with a period, a floating-point value whose integral
// part is kept as a double (so 3000000000.0 stays positive).
std::int32_t lexer::decimal_literal(int c)
{
    std::uint32_t integer = 0;
    double floating = 0.0;
    for (; is_digit(c); c = get_char()) {
        integer = integer * 10u + static_cast<std::uint32_t>(c - '0');
        floating = floating * 10.0 + (c - '0');
    }
    if (c != '.') {
        unget_char(c);
        f_value.assign_integer(from_bits(integer));
        return token::integer_literal;
    }
    double step = 0.1;
    for (c = get_char(); is_digit(c); c = get_char()) {
        floating += (c - '0') * step;
        step /= 10.0;
    }
    if (c == 'e' || c == 'E') {
        // A zero stays zero: 10 raised to a large exponent is infinite, and 0 times that is a NaN.
        const double factor = exponent_factor();
        if (floating != 0.0) {
            floating *= factor;
        }
    } else {
        unget_char(c);
    }
    f_value.assign_floating_point(floating);
    return token::floating_point_literal;
}

// After the e: an optional sign and at least one digit; 10 raised to the exponent.
double lexer::exponent_factor()
{
    int c = get_char();
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = get_char();
    }
    if (!is_digit(c)) {
        throw syntax_error("invalid floating point exponent");
    }
    int exponent = 0;
    for (; is_digit(c); c = get_char()) {
        exponent = std::min(exponent * 10 + (c - '0'), kLargestExponent);
    }
    unget_char(c);
    return std::pow(10.0, negative ? -exponent : exponent);
}

std::int32_t lexer::string_token()
{
    std::string value;
    for (int c = get_char(); c != '"'; c = get_char()) {
        if (c == '\\') {
            c = escape();
        }
        if (c == -1) {
            throw syntax_error("string not closed (missing \")");
        }
        value += static_cast<char>(c & 0xFF);
    }
    f_value.assign_string(value);
    return token::string_literal;
}

std::int32_t lexer::character_token()
{
    int c = get_char();
    if (c == '\\') {
        c = escape();
    }
    if (get_char() != '\'') {
        throw syntax_error("character not closed (missing ')");
    }
    f_value.assign_integer(c);
    return token::integer_literal;
}

// The value after a backslash: a named control character, \x with one or two hexadecimal
// digits, one to three octal digits, or the character itself (-1 at the end of the text).
int lexer::escape()
{
    const int c = get_char();
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'e':
        return 27;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    case 'x':
    case 'X':
        return hexadecimal_escape();
    default:
        break;
    }
    if (!is_octal_digit(c)) {
        return c;
    }
    int value = c - '0';
    int d = get_char();
    for (int count = 1; count < 3 && is_octal_digit(d); ++count, d = get_char()) {
        value = value * 8 + (d - '0');
    }
    unget_char(d);
    return value;
}

int lexer::hexadecimal_escape()
{
    const int value = hex_value(get_char());
    if (value < 0) {
        throw syntax_error("unexpected digit for an hexadecimal escape sequence");
    }
    const int c = get_char();
    if (hex_value(c) < 0) {
        unget_char(c);
        return value;
    }
    return value * 16 + hex_value(c);
}

} // namespace libexpr
