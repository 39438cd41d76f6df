// The operators of the expression language: operand checks, then 32-bit wrapping integer,
// IEEE double, string and truth-value results.
#include "package_library/metadata/expr_operators.h"

#include <cstdint>
#include <limits>
#include <string>

#include "package_library/metadata/expr_exception.h"

namespace libexpr {
namespace {

using type_t = expr_value::type_t;

// Which operand types an operator accepts.
enum class operands { numbers_or_strings, numbers, integers, comparable, truth_values };

// One row of the operand rules. apply_binary throws left_refused or right_refused as it stands,
// depending on which operand fails, so the two texts of a row can differ slightly and still tell
// the sides apart.
struct operator_rule {
    operands accepts;
    const char* left_refused;
    const char* right_refused;
};

// Every operator has a row here, and its operands group also decides which branch of apply_binary
// computes the result. An operator moved to another group therefore changes its evaluation as well
// as its checks.
operator_rule rule_of(binary_operator op)
{
    switch (op) {
    case binary_operator::add:
        return {operands::numbers_or_strings, "type not supported by + operator",
                "type not supported by the + operator"};
    case binary_operator::subtract:
        return {operands::numbers, "type not supported by - operator", "type not supported by the - operator"};
    case binary_operator::multiply:
        return {operands::numbers, "type not supported by * operator", "type not supported by * operator"};
    case binary_operator::divide:
        return {operands::numbers, "type not supported by / operator", "type not supported by / operator"};
    case binary_operator::remainder:
        return {operands::integers, "type not supported by %% operator", "type not supported by %% operator"};
    case binary_operator::bit_and:
        return {operands::integers, "type not supported by & operator", "type not supported by the & operator"};
    case binary_operator::bit_or:
        return {operands::integers, "type not supported by | operator", "type not supported by the | operator"};
    case binary_operator::bit_xor:
        return {operands::integers, "type not supported by ^ operator", "type not supported by the ^ operator"};
    case binary_operator::shift_left:
        return {operands::integers, "type not supported by << operator", "type not supported by the << operator"};
    case binary_operator::shift_right:
        return {operands::integers, "type not supported by >> operator", "type not supported by the >> operator"};
    case binary_operator::equal:
        return {operands::comparable, "type not supported by == operator", "type not supported by the == operator"};
    case binary_operator::not_equal:
        return {operands::comparable, "type not supported by != operator", "type not supported by the != operator"};
    case binary_operator::less:
        return {operands::comparable, "type not supported by < operator", "type not supported by the < operator"};
    case binary_operator::less_equal:
        return {operands::comparable, "type not supported by <= operator", "type not supported by the <= operator"};
    case binary_operator::greater:
        return {operands::comparable, "type not supported by > operator", "type not supported by the > operator"};
    case binary_operator::greater_equal:
        return {operands::comparable, "type not supported by >= operator", "type not supported by the >= operator"};
    case binary_operator::logical_and:
        return {operands::truth_values, "type not supported by the && operator",
                "type not supported by the && operator"};
    case binary_operator::logical_or:
        return {operands::truth_values, "type not supported by the || operator",
                "type not supported by the || operator"};
    case binary_operator::logical_xor:
        // The ^^ row sits after the switch so that each path through the function returns a value.
        break;
    }
    return {operands::truth_values, "type not supported by the ^^ operator", "type not supported by the ^^ operator"};
}

bool is_number(type_t type)
{
    return type == type_t::integer || type == type_t::floating_point;
}

// Tests one operand without looking at the other. Three of the groups refuse nothing but undefined
// here; the pairing that comparisons need is left to accepts_right.
bool accepts_left(operands accepts, type_t left)
{
    switch (accepts) {
    case operands::numbers:
        return is_number(left);
    case operands::integers:
        return left == type_t::integer;
    case operands::numbers_or_strings:
    case operands::comparable:
    case operands::truth_values:
        break;
    }
    return left != type_t::undefined;
}

// Comparisons do not mix strings with numbers: "a" == 1 is refused on the right side, while 1 ==
// 1.0 passes. The left operand must already have passed accepts_left, since an undefined left
// would be treated here like a number.
bool accepts_right(operands accepts, type_t left, type_t right)
{
    if (accepts == operands::comparable) {
        return left == type_t::string ? right == type_t::string : is_number(right);
    }
    return accepts_left(accepts, right);
}

// Expects a number: anything that is not an integer is read as floating point. The conversion
// loses nothing, because a double holds every 32-bit integer exactly.
double as_double(const expr_value& value)
{
    return value.value_type() == type_t::integer ? static_cast<double>(value.integer_value())
                                                 : value.floating_point_value();
}

// Two's complement wrapping: the arithmetic is done on the unsigned 32-bit image.
std::uint32_t bits(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

// The way back from the unsigned image: patterns from 0x80000000 up become negative, so 0xFFFFFFFF
// gives -1.
std::int32_t from_bits(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// Shifts the unsigned image, then fills the vacated high bits with ones for a negative value. For
// -8 >> 1, 0xFFFFFFF8 becomes 0x7FFFFFFC, the mask adds 0x80000000, and 0xFFFFFFFC is -4. Only the
// low five bits of the count matter, so a count of 33 shifts by 1.
std::int32_t shift_right_arithmetic(std::int32_t value, std::int32_t count)
{
    const std::uint32_t shift = bits(count) & 31u;
    const std::uint32_t shifted = bits(value) >> shift;
    if (value >= 0 || shift == 0) {
        return from_bits(shifted);
    }
    return from_bits(shifted | ~(~std::uint32_t{0} >> shift));
}

// Must run before each integer / and %. Both refused cases are undefined behaviour in C++: a zero
// divisor, and the smallest integer by -1, whose quotient 2147483648 does not fit in 32 bits.
void check_divisor(binary_operator op, std::int32_t left, std::int32_t right)
{
    const char* symbol = op == binary_operator::divide ? "/" : "%";
    if (right == 0) {
        throw incompatible_type(std::string("division by zero in the ") + symbol + " operator");
    }
    if (left == std::numeric_limits<std::int32_t>::min() && right == -1) {
        throw incompatible_type(std::string("integer overflow in the ") + symbol + " operator: -2147483648 " + symbol +
                                " -1");
    }
}

// Integer with integer, for every operator that gives an integer result from integers.
std::int32_t integer_result(binary_operator op, std::int32_t l, std::int32_t r)
{
    switch (op) {
    case binary_operator::add:
        // Unsigned arithmetic wraps by definition where signed overflow would be undefined:
        // 2147483647 + 1 gives -2147483648.
        return from_bits(bits(l) + bits(r));
    case binary_operator::subtract:
        return from_bits(bits(l) - bits(r));
    case binary_operator::multiply:
        return from_bits(bits(l) * bits(r));
    case binary_operator::divide:
        check_divisor(op, l, r);
        // C++ division truncates toward zero and the remainder takes the sign of the left operand:
        // -7 / 2 is -3 and -7 % 2 is -1.
        return l / r;
    case binary_operator::remainder:
        check_divisor(op, l, r);
        return l % r;
    case binary_operator::bit_and:
        return from_bits(bits(l) & bits(r));
    case binary_operator::bit_or:
        return from_bits(bits(l) | bits(r));
    case binary_operator::bit_xor:
        return from_bits(bits(l) ^ bits(r));
    case binary_operator::shift_left:
        // The mask keeps the count between 0 and 31, as a shift by 32 or more is undefined in C++.
        // Thus 1 << 32 shifts by 0 and gives 1, and a count of -1 shifts by 31.
        return from_bits(bits(l) << (bits(r) & 31u));
    case binary_operator::shift_right:
        return shift_right_arithmetic(l, r);
    default:
        break;
    }
    return 0; // not reached: comparisons and logical operators are handled before
}

// Used as soon as one operand is a floating-point number. Division has no zero check here, unlike
// the integer path: 1.0 / 0 gives infinity and 0.0 / 0 a NaN. Remainder and the bit operators
// never arrive, because their rule accepts integers only.
double floating_result(binary_operator op, double l, double r)
{
    switch (op) {
    case binary_operator::add:
        return l + r;
    case binary_operator::subtract:
        return l - r;
    case binary_operator::multiply:
        return l * r;
    default:
        break;
    }
    return l / r;
}

// Compares two values of one type; greater_equal is what remains after the switch. With a NaN on
// either side, != holds and the other five relations are false.
template <class T> bool relation_holds(binary_operator op, const T& l, const T& r)
{
    switch (op) {
    case binary_operator::equal:
        return l == r;
    case binary_operator::not_equal:
        return !(l == r);
    case binary_operator::less:
        return l < r;
    case binary_operator::less_equal:
        return l <= r;
    case binary_operator::greater:
        return l > r;
    default:
        break;
    }
    return l >= r;
}

// Relies on accepts_right: a string on the left guarantees a string on the right, and otherwise
// both sides are numbers. A mixed pair is compared as doubles, so 1 < 1.5 holds instead of both
// being cut to 1.
bool compare(binary_operator op, const expr_value& left, const expr_value& right)
{
    if (left.value_type() == type_t::string) {
        // std::string compares its bytes as unsigned characters; a prefix is the smaller one.
        return relation_holds(op, left.string_value(), right.string_value());
    }
    if (left.value_type() == type_t::integer && right.value_type() == type_t::integer) {
        return relation_holds(op, left.integer_value(), right.integer_value());
    }
    return relation_holds(op, as_double(left), as_double(right));
}

// Both truth values are computed by the caller before this runs, so && and || here skip no
// evaluation of an operand. The fall-through case is ^^, true when exactly one side is true.
bool logical(binary_operator op, bool l, bool r)
{
    switch (op) {
    case binary_operator::logical_and:
        return l && r;
    case binary_operator::logical_or:
        return l || r;
    default:
        break;
    }
    return l != r;
}

bool has_truth_value(const expr_value& value)
{
    return value.value_type() != type_t::undefined;
}

// Call it only for a value that is not undefined, since whatever is not a number is read as a
// string. Only the empty string is false, so "0" is true.
bool truth_of(const expr_value& value)
{
    switch (value.value_type()) {
    case type_t::integer:
        return value.integer_value() != 0;
    case type_t::floating_point:
        return !(value.floating_point_value() == 0.0); // a NaN is true
    default:
        break;
    }
    return !value.string_value().empty();
}

} // namespace

// Lets the caller word the error: the refusal text becomes the message of the exception.
bool truth_value(const expr_value& operand, const char* refusal)
{
    if (!has_truth_value(operand)) {
        throw incompatible_type(refusal);
    }
    return truth_of(operand);
}

// The left operand is checked first, so its message wins when both are refused. Both checks come
// before any write to result. Each branch also computes its value completely before assigning it,
// which is what allows result to be the same object as left or right.
void apply_binary(binary_operator op, expr_value& result, const expr_value& left, const expr_value& right)
{
    const operator_rule rule = rule_of(op);
    if (!accepts_left(rule.accepts, left.value_type())) {
        throw incompatible_type(rule.left_refused);
    }
    if (!accepts_right(rule.accepts, left.value_type(), right.value_type())) {
        throw incompatible_type(rule.right_refused);
    }
    switch (rule.accepts) {
    case operands::comparable:
        result.assign_integer(compare(op, left, right) ? 1 : 0);
        return;
    case operands::truth_values:
        result.assign_integer(logical(op, truth_of(left), truth_of(right)) ? 1 : 0);
        return;
    default:
        break;
    }
    // Strings get here only with the + operator, because the other groups that reach this point
    // accept numbers alone. One string is enough to turn the sum into a concatenation: "a" + 1
    // joins the texts of both values.
    if (left.value_type() == type_t::string || right.value_type() == type_t::string) {
        result.assign_string(left.value_text() + right.value_text());
    } else if (left.value_type() == type_t::integer && right.value_type() == type_t::integer) {
        result.assign_integer(integer_result(op, left.integer_value(), right.integer_value()));
    } else {
        result.assign_floating_point(floating_result(op, as_double(left), as_double(right)));
    }
}

// Like apply_binary, it throws before touching result. A caller that needs a nameless result must
// pass one without a name, as the name is not cleared here.
void apply_unary(unary_operator op, expr_value& result, const expr_value& operand)
{
    const type_t type = operand.value_type();
    switch (op) {
    case unary_operator::logical_not:
        result.assign_integer(truth_value(operand, "type not supported by ! operator") ? 0 : 1);
        return;
    case unary_operator::complement:
        if (type != type_t::integer) {
            throw incompatible_type("type not supported by ~ operator");
        }
        // Flips all 32 bits: ~5 gives -6.
        result.assign_integer(from_bits(~bits(operand.integer_value())));
        return;
    case unary_operator::negate:
        if (type == type_t::integer) {
            // Subtracting from zero in unsigned arithmetic avoids signed overflow for the smallest
            // integer: -2147483648 negated wraps back to itself.
            result.assign_integer(from_bits(0u - bits(operand.integer_value())));
        } else if (type == type_t::floating_point) {
            result.assign_floating_point(-operand.floating_point_value());
        } else {
            throw incompatible_type("type not supported by unary - operator");
        }
        return;
    case unary_operator::plus:
        break;
    }
    // Unary + changes no number, but it still refuses strings and undefined values.
    if (type == type_t::integer) {
        result.assign_integer(operand.integer_value());
    } else if (type == type_t::floating_point) {
        result.assign_floating_point(operand.floating_point_value());
    } else {
        throw incompatible_type("type not supported by unary + operator");
    }
}

} // namespace libexpr
