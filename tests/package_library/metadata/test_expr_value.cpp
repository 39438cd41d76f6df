#include "package_library/metadata/expr_value.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "package_library/foundation/zodu_exception.h"
#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/expr_variable_list.h"

namespace {

using type_t = expr_value::type_t;

TEST(ExprValue, NewValueIsUndefinedAndTypedReadsRefuseOtherTypes)
{
    expr_value value;
    EXPECT_EQ(value.value_type(), type_t::undefined);
    EXPECT_EQ(value.value_text(), "undefined");
    EXPECT_EQ(value.value_name(), "");
    EXPECT_THROW(value.integer_value(), libexpr::invalid_type);

    value.assign_floating_point(1.0);
    try {
        value.integer_value();
        FAIL() << "an integer read of a floating-point value";
    } catch (const libexpr::invalid_type& e) {
        EXPECT_STREQ(e.what(), "type mismatch");
    }
    EXPECT_THROW(value.string_value(), libexpr::invalid_type);
    value.assign_integer(3);
    EXPECT_THROW(value.floating_point_value(), libexpr::invalid_type);
    EXPECT_EQ(value.integer_value(), 3);
}

TEST(ExprValue, CopiesCarryTheNameAndTheNameSurvivesAssignments)
{
    expr_value value;
    value.assign_name("x");
    value.assign_string("abc");
    value.assign_integer(7);
    value.assign_undefined();
    EXPECT_EQ(value.value_name(), "x");
    value.assign_string("abc");
    expr_value constructed(value);
    expr_value assigned;
    assigned = value;
    for (const expr_value* copy : {&constructed, &assigned}) {
        EXPECT_EQ(copy->value_name(), "x");
        EXPECT_EQ(copy->string_value(), "abc");
    }
}

struct text_case {
    double value;
    const char* text;
};

TEST(ExprValue, FloatingPointTextIsGeneralNotationWithThreeExponentDigits)
{
    const text_case cases[] = {
        {3.0, "3"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {2.0, "2"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1000000.0, "1e+006"},
        {999999.0, "999999"},
        {999999.5, "1e+006"},
        {123456789.0, "1.23457e+008"},
        {0.00001, "1e-005"},
        {0.0001, "0.0001"},
        {0.000123456789, "0.000123457"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {std::numbers::pi, "3.14159"},
        {2.0 / 3.0, "0.666667"},
        {1e21, "1e+021"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const text_case& c : cases) {
        expr_value value;
        value.assign_floating_point(c.value);
        EXPECT_EQ(value.value_text(), c.text) << c.text;
    }
}

TEST(ExprValue, IntegerAndStringText)
{
    expr_value value;
    value.assign_integer(-5);
    EXPECT_EQ(value.value_text(), "-5");
    value.assign_integer(std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(value.value_text(), "-2147483648");
    value.assign_string(std::string("a\0b", 3));
    EXPECT_EQ(value.value_text(), std::string("a\0b", 3));
}

TEST(ExprVariableList, ConstantsFallBackAndVariablesHideThem)
{
    libexpr::variable_list variables;
    expr_value value;
    ASSERT_TRUE(variables.read_variable("e", value));
    EXPECT_EQ(value.floating_point_value(), std::numbers::e);
    ASSERT_TRUE(variables.read_variable("pi", value));
    EXPECT_EQ(value.floating_point_value(), std::numbers::pi);

    EXPECT_FALSE(variables.read_variable("E", value));
    EXPECT_EQ(value.value_type(), type_t::undefined);

    expr_value one;
    one.assign_integer(1);
    one.assign_name("stored");
    variables.write_variable("e", one);
    ASSERT_TRUE(variables.read_variable("e", value));
    EXPECT_EQ(value.integer_value(), 1);
    EXPECT_EQ(value.value_name(), "stored");
}

TEST(ExprException, FamilyStandsOutsideTheLibraryBase)
{
    const auto kinds = {
        +[] { throw libexpr::incompatible_type("k"); },   +[] { throw libexpr::invalid_type("k"); },
        +[] { throw libexpr::expected_a_variable("k"); }, +[] { throw libexpr::syntax_error("k"); },
        +[] { throw libexpr::undefined_function("k"); },  +[] { throw libexpr::undefined_variable("k"); },
        +[] { throw libexpr::function_args("k"); },       +[] { throw libexpr::libexpr_runtime_error("k"); },
    };
    for (auto thrower : kinds) {
        bool caught_as_library_base = false;
        try {
            try {
                thrower();
            } catch (const zodu_exception&) {
                caught_as_library_base = true;
            } catch (const std::logic_error&) {
                caught_as_library_base = true;
            }
        } catch (const libexpr::libexpr_runtime_error& e) {
            EXPECT_STREQ(e.what(), "k");
            const libexpr::libexpr_exception& base = e;
            const std::runtime_error& standard = base;
            EXPECT_STREQ(standard.what(), "k");
        }
        EXPECT_FALSE(caught_as_library_base);
    }
}

} // namespace
