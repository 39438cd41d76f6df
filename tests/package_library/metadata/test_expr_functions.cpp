#include "package_library/metadata/expr_functions.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "package_library/metadata/expr_evaluator.h"
#include "package_library/metadata/expr_exception.h"
#include "tests/support/expr_shown.h"

namespace {

using test_support::shown;

expr_value evaluated(const std::string& text)
{
    libexpr::expr_evaluator evaluator;
    expr_value result;
    evaluator.evaluate(text, result);
    return result;
}

template <class Kind> std::string failure(const std::string& text)
{
    try {
        evaluated(text);
    } catch (const Kind& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other kind: ") + e.what();
    }
    return "no exception";
}

struct result_case {
    const char* text;
    const char* expected;
};

TEST(ExprFunctions, TableIsSortedAndComplete)
{
    const std::vector<std::string> names = libexpr::builtin_function_names();
    EXPECT_EQ(names.size(), 28u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        // Every row is found: a wrong count reaches the count check, not the unknown-name one.
        const char* text = name == "time" ? "time(1, 2, 3)" : nullptr;
        const std::string call = text != nullptr ? text : name + "()";
        EXPECT_EQ(failure<libexpr::function_args>(call), "the invalid number of arguments was specified") << name;
    }
}

TEST(ExprFunctions, MathematicalFunctions)
{
    const result_case cases[] = {
        {"sqrt(4.0)", "f:2"},
        {"acos(1.0)", "f:0"},
        {"asin(1.0) * 2 == pi", "i:1"},
        {"atan(1.0) * 4 == pi", "i:1"},
        {"atan2(1.0, -1.0) == 3 * pi / 4", "i:1"},
        {"atan2(-0.0, -1.0) == -pi", "i:1"},
        {"ceil(-1.5)", "f:-1"},
        {"floor(-1.5)", "f:-2"},
        {"cos(0.0) + sin(0.0) + tan(0.0)", "f:1"},
        {"cosh(0.0) + sinh(0.0) + tanh(0.0)", "f:1"},
        {"exp(1.0) == e", "i:1"},
        {"fabs(-2.5)", "f:2.5"},
        {"fmod(-7.0, 2.0)", "f:-1"},
        {"log(e)", "f:1"},
        {"log10(1000.0)", "f:3"},
        {"pow(2.0, 10.0)", "f:1024"},
        {"acosh(1.0)", "f:0"},
        {"asinh(0.0)", "f:0"},
        {"atanh(0.0)", "f:0"},
        {"atanh(0.5) * 1000000 - 549306.144 < 0.001", "i:1"},
        {"sqrt(-1.0) != sqrt(-1.0)", "i:1"},
        {"log(0.0)", "f:-inf"},
    };
    for (const result_case& c : cases) {
        EXPECT_EQ(shown(evaluated(c.text)), c.expected) << c.text;
    }
    EXPECT_NEAR(evaluated("acosh(2.0)").floating_point_value(), std::acosh(2.0), 1e-12);
    EXPECT_NEAR(evaluated("asinh(-3.0)").floating_point_value(), std::asinh(-3.0), 1e-12);
    EXPECT_EQ(failure<libexpr::invalid_type>("sqrt(4)"), "type mismatch");
    EXPECT_EQ(failure<libexpr::invalid_type>("pow(2.0, 1)"), "type mismatch");
    EXPECT_EQ(failure<libexpr::function_args>("sqrt()"), "the invalid number of arguments was specified");
    EXPECT_EQ(failure<libexpr::function_args>("sqrt(1.0, 2.0)"), "the invalid number of arguments was specified");
    EXPECT_EQ(failure<libexpr::undefined_function>("nosuch(1)"), "cannot call undefined function \"nosuch\"\n");
    EXPECT_EQ(failure<libexpr::undefined_function>("Sqrt(1.0)"), "cannot call undefined function \"Sqrt\"\n");
}

TEST(ExprFunctions, RoundingHalvesAwayFromZero)
{
    const result_case cases[] = {
        {"lrint(2.5)", "i:3"},
        {"lrint(-2.5)", "i:-3"},
        {"lrint(3.5)", "i:4"},
        {"lrint(-0.4)", "i:0"},
        {"lrint(0.49)", "i:0"},
        {"lrint(-1.6)", "i:-2"},
        {"lrint(2147483647.4)", "i:2147483647"},
        {"lrint(-2147483648.4)", "i:-2147483648"},
        {"rint(-0.4)", "f:-0"},
        {"rint(2.5)", "f:3"},
        {"rint(-2.5)", "f:-3"},
        {"rint(1.0e300)", "f:1e+300"},
    };
    for (const result_case& c : cases) {
        EXPECT_EQ(shown(evaluated(c.text)), c.expected) << c.text;
    }
    EXPECT_TRUE(std::signbit(evaluated("rint(-0.4)").floating_point_value()));
    for (const char* text : {"lrint(2147483647.5)", "lrint(-2147483648.5)", "lrint(1.0e300)", "lrint(sqrt(-1.0))"}) {
        EXPECT_EQ(failure<libexpr::function_args>(text), "lrint() of a value outside the 32-bit integer range") << text;
    }
    EXPECT_EQ(failure<libexpr::invalid_type>("lrint(2)"), "type mismatch");
}

TEST(ExprFunctions, StringLengthAndTime)
{
    EXPECT_EQ(shown(evaluated("strlen(\"abc\")")), "i:3");
    EXPECT_EQ(shown(evaluated("strlen(\"\")")), "i:0");
    EXPECT_EQ(shown(evaluated("strlen(\"a\\0b\")")), "i:3");
    EXPECT_EQ(failure<libexpr::invalid_type>("strlen(3)"), "type mismatch");

    const std::int64_t before = std::time(nullptr);
    const std::int32_t now = evaluated("time()").integer_value();
    const std::int64_t after = std::time(nullptr);
    EXPECT_GE(now, static_cast<std::int32_t>(before));
    EXPECT_LE(now, static_cast<std::int32_t>(after));
}

// The runner sets TZ=UTC, so local time is UTC.
TEST(ExprFunctions, CtimeInTheCRunTimeLayoutWithoutLineEnd)
{
    const result_case cases[] = {
        {"ctime(0)", "s:Thu Jan 01 00:00:00 1970"},          {"ctime(86400 * 9)", "s:Sat Jan 10 00:00:00 1970"},
        {"ctime(951782400)", "s:Tue Feb 29 00:00:00 2000"},  {"ctime(1234567890)", "s:Fri Feb 13 23:31:30 2009"},
        {"ctime(2147483647)", "s:Tue Jan 19 03:14:07 2038"},
    };
    for (const result_case& c : cases) {
        EXPECT_EQ(shown(evaluated(c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(failure<libexpr::function_args>("ctime(-1)"),
              "ctime() cannot convert the time -1 from before 1970-01-01 00:00 UTC");
    EXPECT_EQ(failure<libexpr::invalid_type>("ctime(0.0)"), "type mismatch");
}

TEST(ExprFunctions, ShellRunsThroughTheCommandInterpreter)
{
    EXPECT_EQ(shown(evaluated("shell(\"echo hello\")")), "s:hello\n");
    EXPECT_EQ(shown(evaluated("shell(\"echo one& echo two\", \"output\")")), "s:one\ntwo\n");
    EXPECT_EQ(shown(evaluated("shell(\"exit 3\", \"exitcode\")")), "i:3");
    EXPECT_EQ(shown(evaluated("shell(\"exit 0\", \"exitcode\")")), "i:0");
    EXPECT_EQ(failure<libexpr::function_args>("shell(\"exit 3\", \"status\")"),
              "the second argument to shell() must be \"output\" or \"exitcode\", not \"status\"");
    EXPECT_EQ(failure<libexpr::invalid_type>("shell(3)"), "type mismatch");
    EXPECT_EQ(failure<libexpr::invalid_type>("shell(\"exit 3\", 1)"), "type mismatch");
    EXPECT_EQ(failure<libexpr::function_args>("shell()"), "the invalid number of arguments was specified");
    EXPECT_EQ(failure<libexpr::function_args>("shell(\"a\", \"output\", \"b\")"),
              "the invalid number of arguments was specified");
}

TEST(ExprFunctions, ShellCommandRunsBeforeALaterFailure)
{
    libexpr::expr_evaluator evaluator;
    expr_value result;
    EXPECT_THROW(evaluator.evaluate("out = shell(\"echo ran\"), 1 / 0", result), libexpr::incompatible_type);
    evaluator.evaluate("out", result);
    EXPECT_EQ(shown(result), "s:ran\n");
}

} // namespace
