// The operators of the expression language over expr_value operands.
#pragma once

#include "package_library/metadata/expr_value.h"

namespace libexpr {

// The two-operand operators.
enum class binary_operator {
    add,
    subtract,
    multiply,
    divide,
    remainder,
    bit_and,
    bit_or,
    bit_xor,
    shift_left,
    shift_right,
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    logical_and,
    logical_or,
    logical_xor,
};

// The one-operand operators.
enum class unary_operator { logical_not, complement, negate, plus };

// Writes the type and member of op(left, right) into result (which may be left or right; its name
// is untouched); throws libexpr::incompatible_type, before writing, for refused operands and for an
// integer division or remainder by 0 or of the smallest integer by -1.
void apply_binary(binary_operator op, expr_value& result, const expr_value& left, const expr_value& right);

// Writes the type and member of op(operand) into result; throws libexpr::incompatible_type when refused.
void apply_unary(unary_operator op, expr_value& result, const expr_value& operand);

// The truth value of an operand; throws libexpr::incompatible_type with refusal for an undefined one.
bool truth_value(const expr_value& operand, const char* refusal);

} // namespace libexpr
