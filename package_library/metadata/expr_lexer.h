// The lexer of the expression language: turns the text into tokens with their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package_library/metadata/expr_value.h"

namespace libexpr {

// Token codes; a one-character token has that character's code.
namespace token {
constexpr std::int32_t end = -1;
constexpr std::int32_t arrow = 1000;
constexpr std::int32_t increment = 1001;
constexpr std::int32_t decrement = 1002;
constexpr std::int32_t shift_left = 1011;
constexpr std::int32_t shift_right = 1012;
constexpr std::int32_t logical_and = 1021;
constexpr std::int32_t logical_xor = 1022;
constexpr std::int32_t logical_or = 1023;
constexpr std::int32_t less_equal = 1031;
constexpr std::int32_t greater_equal = 1032;
constexpr std::int32_t equal = 1041;
constexpr std::int32_t not_equal = 1042;
constexpr std::int32_t multiply_assign = 1051;
constexpr std::int32_t divide_assign = 1052;
constexpr std::int32_t remainder_assign = 1053;
constexpr std::int32_t add_assign = 1054;
constexpr std::int32_t subtract_assign = 1055;
constexpr std::int32_t shift_left_assign = 1056;
constexpr std::int32_t shift_right_assign = 1057;
constexpr std::int32_t and_assign = 1058;
constexpr std::int32_t xor_assign = 1059;
constexpr std::int32_t or_assign = 1060;
constexpr std::int32_t identifier = 1101;
constexpr std::int32_t string_literal = 1102;
constexpr std::int32_t integer_literal = 1103;
constexpr std::int32_t floating_point_literal = 1104;
} // namespace token

// Reads the tokens of one expression text; throws libexpr::syntax_error for malformed literals.
class lexer {
public:
    explicit lexer(const std::string& text) : f_text(text) {}

    // Reads the next token and returns its code; token_value() then holds the identifier's name
    // (as a string) or the literal's value.
    std::int32_t next_token();
    // The value of the last token read.
    const expr_value& token_value() const { return f_value; }

private:
    int get_char();
    void unget_char(int c) { f_pushed_back = c; }
    bool skip_blanks_and_comments();
    std::int32_t operator_token(int c);
    std::int32_t follow(std::int32_t single, int second, std::int32_t code);
    std::int32_t doubled_or_assign(int c, std::int32_t doubled, std::int32_t assign);
    std::int32_t identifier_token(int c);
    std::int32_t number_token(int c);
    std::int32_t hexadecimal_literal();
    std::int32_t octal_literal();
    std::int32_t decimal_literal(int c);
    double exponent_factor();
    std::int32_t string_token();
    std::int32_t character_token();
    int escape();
    int hexadecimal_escape();

    std::string f_text;
    std::size_t f_position = 0;
    int f_pushed_back = kNone;
    expr_value f_value;

    static constexpr int kNone = -2;
};

} // namespace libexpr
