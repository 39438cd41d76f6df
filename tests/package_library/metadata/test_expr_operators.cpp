#include "package_library/metadata/expr_operators.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "package_library/metadata/expr_exception.h"
#include "tests/support/expr_shown.h"

namespace {

using test_support::shown;

using libexpr::binary_operator;
using libexpr::unary_operator;
using type_t = expr_value::type_t;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

expr_value I(std::int32_t v)
{
    expr_value r;
    r.assign_integer(v);
    return r;
}

expr_value F(double v)
{
    expr_value r;
    r.assign_floating_point(v);
    return r;
}

expr_value S(const char* v)
{
    expr_value r;
    r.assign_string(v);
    return r;
}

expr_value U()
{
    return expr_value();
}

struct binary_case {
    binary_operator op;
    expr_value left;
    expr_value right;
    const char* expected;
};

TEST(ExprOperators, BinaryResults)
{
    const double nan = std::nan("");
    const binary_case cases[] = {
        {binary_operator::add, I(1), I(2), "i:3"},
        {binary_operator::add, I(kMax), I(1), "i:-2147483648"},
        {binary_operator::add, I(1), F(0.5), "f:1.5"},
        {binary_operator::add, S("a"), I(1), "s:a1"},
        {binary_operator::add, I(1), S("a"), "s:1a"},
        {binary_operator::add, F(1.5), S(""), "s:1.5"},
        {binary_operator::add, F(1000000.0), S(""), "s:1e+006"},
        {binary_operator::add, S("a"), F(2.5), "s:a2.5"},
        {binary_operator::add, S("x"), F(1.0), "s:x1"},
        {binary_operator::add, S("ab"), S("cd"), "s:abcd"},
        {binary_operator::subtract, I(kMin), I(1), "i:2147483647"},
        {binary_operator::subtract, F(1.0), I(3), "f:-2"},
        {binary_operator::multiply, I(65536), I(65536), "i:0"},
        {binary_operator::multiply, I(kMin), I(-1), "i:-2147483648"},
        {binary_operator::multiply, I(46341), I(46341), "i:-2147479015"},
        {binary_operator::divide, I(7), I(2), "i:3"},
        {binary_operator::divide, I(-7), I(2), "i:-3"},
        {binary_operator::divide, I(7), F(2.0), "f:3.5"},
        {binary_operator::divide, F(1.0), I(0), "f:inf"},
        {binary_operator::divide, I(kMin), I(1), "i:-2147483648"},
        {binary_operator::remainder, I(-7), I(2), "i:-1"},
        {binary_operator::remainder, I(7), I(-2), "i:1"},
        {binary_operator::remainder, I(kMin), I(kMax), "i:-1"},
        {binary_operator::bit_and, I(12), I(10), "i:8"},
        {binary_operator::bit_or, I(12), I(10), "i:14"},
        {binary_operator::bit_xor, I(12), I(10), "i:6"},
        {binary_operator::shift_left, I(1), I(33), "i:2"},
        {binary_operator::shift_left, I(1), I(-1), "i:-2147483648"},
        {binary_operator::shift_left, I(-1), I(31), "i:-2147483648"},
        {binary_operator::shift_left, I(3), I(32), "i:3"},
        {binary_operator::shift_right, I(-8), I(1), "i:-4"},
        {binary_operator::shift_right, I(-1), I(31), "i:-1"},
        {binary_operator::shift_right, I(kMin), I(-1), "i:-1"},
        {binary_operator::shift_right, I(kMax), I(30), "i:1"},
        {binary_operator::shift_right, I(-8), I(64), "i:-8"},
        {binary_operator::equal, I(1), F(1.0), "i:1"},
        {binary_operator::equal, S("a"), S("a"), "i:1"},
        {binary_operator::equal, F(nan), F(nan), "i:0"},
        {binary_operator::not_equal, F(nan), F(nan), "i:1"},
        {binary_operator::not_equal, I(1), I(2), "i:1"},
        {binary_operator::less, I(1), F(1.5), "i:1"},
        {binary_operator::less, F(nan), I(1), "i:0"},
        {binary_operator::less_equal, F(nan), F(nan), "i:0"},
        {binary_operator::greater_equal, I(1), F(nan), "i:0"},
        {binary_operator::less, S("abc"), S("abd"), "i:1"},
        {binary_operator::less, S("ab"), S("abc"), "i:1"},
        {binary_operator::greater, S("b"), S("abc"), "i:1"},
        {binary_operator::greater, S("\xE9"), S("z"), "i:1"},
        {binary_operator::less_equal, S("a"), S("a"), "i:1"},
        {binary_operator::greater_equal, I(2), I(3), "i:0"},
        {binary_operator::greater, I(kMax), I(kMin), "i:1"},
        {binary_operator::logical_and, S(""), I(1), "i:0"},
        {binary_operator::logical_and, F(nan), I(7), "i:1"},
        {binary_operator::logical_or, S("x"), I(0), "i:1"},
        {binary_operator::logical_or, F(0.0), F(-0.0), "i:0"},
        {binary_operator::logical_xor, I(1), I(1), "i:0"},
        {binary_operator::logical_xor, I(0), S("y"), "i:1"},
    };
    for (const binary_case& c : cases) {
        expr_value result;
        libexpr::apply_binary(c.op, result, c.left, c.right);
        EXPECT_EQ(shown(result), c.expected)
            << shown(c.left) << " op" << static_cast<int>(c.op) << " " << shown(c.right);
    }
}

struct refusal_case {
    binary_operator op;
    expr_value left;
    expr_value right;
    const char* message;
};

TEST(ExprOperators, RefusalsThrowBeforeWritingTheResult)
{
    const refusal_case cases[] = {
        {binary_operator::add, U(), I(1), "type not supported by + operator"},
        {binary_operator::add, I(1), U(), "type not supported by the + operator"},
        {binary_operator::subtract, S("a"), I(1), "type not supported by - operator"},
        {binary_operator::subtract, I(1), S("a"), "type not supported by the - operator"},
        {binary_operator::multiply, S("a"), I(1), "type not supported by * operator"},
        {binary_operator::multiply, I(1), S("a"), "type not supported by * operator"},
        {binary_operator::divide, U(), I(1), "type not supported by / operator"},
        {binary_operator::divide, F(1.0), S("a"), "type not supported by / operator"},
        {binary_operator::remainder, F(7.0), I(2), "type not supported by %% operator"},
        {binary_operator::remainder, I(7), F(2.0), "type not supported by %% operator"},
        {binary_operator::bit_and, F(1.0), I(1), "type not supported by & operator"},
        {binary_operator::bit_and, I(1), F(1.0), "type not supported by the & operator"},
        {binary_operator::bit_or, S("a"), I(1), "type not supported by | operator"},
        {binary_operator::bit_or, I(1), S("a"), "type not supported by the | operator"},
        {binary_operator::bit_xor, U(), I(1), "type not supported by ^ operator"},
        {binary_operator::bit_xor, I(1), U(), "type not supported by the ^ operator"},
        {binary_operator::shift_left, F(1.0), I(1), "type not supported by << operator"},
        {binary_operator::shift_left, I(1), F(1.0), "type not supported by the << operator"},
        {binary_operator::shift_right, S("a"), I(1), "type not supported by >> operator"},
        {binary_operator::shift_right, I(1), S("a"), "type not supported by the >> operator"},
        {binary_operator::equal, S("1"), I(1), "type not supported by the == operator"},
        {binary_operator::equal, I(1), S("1"), "type not supported by the == operator"},
        {binary_operator::equal, U(), I(1), "type not supported by == operator"},
        {binary_operator::not_equal, U(), U(), "type not supported by != operator"},
        {binary_operator::not_equal, F(1.0), U(), "type not supported by the != operator"},
        {binary_operator::less, U(), I(1), "type not supported by < operator"},
        {binary_operator::less, S("a"), F(1.0), "type not supported by the < operator"},
        {binary_operator::less_equal, U(), I(1), "type not supported by <= operator"},
        {binary_operator::less_equal, I(1), S("a"), "type not supported by the <= operator"},
        {binary_operator::greater, U(), I(1), "type not supported by > operator"},
        {binary_operator::greater, S("a"), U(), "type not supported by the > operator"},
        {binary_operator::greater_equal, U(), I(1), "type not supported by >= operator"},
        {binary_operator::greater_equal, I(1), S("a"), "type not supported by the >= operator"},
        {binary_operator::logical_and, U(), I(1), "type not supported by the && operator"},
        {binary_operator::logical_and, I(1), U(), "type not supported by the && operator"},
        {binary_operator::logical_or, U(), I(1), "type not supported by the || operator"},
        {binary_operator::logical_xor, I(1), U(), "type not supported by the ^^ operator"},
        {binary_operator::divide, I(1), I(0), "division by zero in the / operator"},
        {binary_operator::remainder, I(1), I(0), "division by zero in the % operator"},
        {binary_operator::divide, I(kMin), I(-1), "integer overflow in the / operator: -2147483648 / -1"},
        {binary_operator::remainder, I(kMin), I(-1), "integer overflow in the % operator: -2147483648 % -1"},
    };
    for (const refusal_case& c : cases) {
        expr_value result = S("untouched");
        try {
            libexpr::apply_binary(c.op, result, c.left, c.right);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const libexpr::incompatible_type& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(shown(result), "s:untouched") << c.message;
    }
}

TEST(ExprOperators, ResultMayBeTheLeftOperandAndKeepsItsName)
{
    expr_value running = S("ab");
    running.assign_name("s");
    libexpr::apply_binary(binary_operator::add, running, running, running);
    EXPECT_EQ(shown(running), "s:abab");
    EXPECT_EQ(running.value_name(), "s");
}

struct unary_case {
    unary_operator op;
    expr_value operand;
    const char* expected;
};

TEST(ExprOperators, UnaryResultsAndRefusals)
{
    const unary_case cases[] = {
        {unary_operator::negate, I(kMin), "i:-2147483648"},
        {unary_operator::negate, I(5), "i:-5"},
        {unary_operator::negate, F(0.0), "f:-0"},
        {unary_operator::plus, F(2.5), "f:2.5"},
        {unary_operator::plus, I(-3), "i:-3"},
        {unary_operator::complement, I(5), "i:-6"},
        {unary_operator::logical_not, S(""), "i:1"},
        {unary_operator::logical_not, F(0.0), "i:1"},
        {unary_operator::logical_not, F(-0.0), "i:1"},
        {unary_operator::logical_not, F(std::nan("")), "i:0"},
        {unary_operator::logical_not, S("0"), "i:0"},
        {unary_operator::logical_not, I(-1), "i:0"},
    };
    for (const unary_case& c : cases) {
        expr_value result;
        libexpr::apply_unary(c.op, result, c.operand);
        EXPECT_EQ(shown(result), c.expected) << shown(c.operand);
    }
    const std::pair<unary_operator, expr_value> refused[] = {
        {unary_operator::negate, S("a")},   {unary_operator::plus, U()},          {unary_operator::complement, F(1.0)},
        {unary_operator::logical_not, U()}, {unary_operator::complement, S("a")},
    };
    const char* messages[] = {"type not supported by unary - operator", "type not supported by unary + operator",
                              "type not supported by ~ operator", "type not supported by ! operator",
                              "type not supported by ~ operator"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        expr_value result;
        try {
            libexpr::apply_unary(refused[i].first, result, refused[i].second);
            ADD_FAILURE() << "accepted: " << messages[i];
        } catch (const libexpr::incompatible_type& e) {
            EXPECT_STREQ(e.what(), messages[i]);
        }
    }
}

} // namespace
