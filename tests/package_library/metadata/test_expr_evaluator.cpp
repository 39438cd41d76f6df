/*
 * Evaluates short texts and compares either the result, shown as a type letter and a value such as
 * i:3, or the exact message of the exception. The table helpers give each row a new evaluator, so
 * rows don't depend on each other. Tests about variables, limits and added functions keep one
 * evaluator and run their texts in order, because its variables last from one evaluation to the
 * next. Many expected values record where the language departs from C, such as operators that
 * don't short-circuit, so a change in one of them is a change of the language.
 */
#include "package_library/metadata/expr_evaluator.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "package_library/metadata/expr_exception.h"
#include "tests/support/expr_shown.h"

namespace {

using test_support::shown;

using type_t = expr_value::type_t;

// Works over the variables the caller's evaluator already holds and leaves its own assignments
// there for the next call. An exception is not caught here and fails the test that made the call.
std::string evaluated(libexpr::expr_evaluator& evaluator, const std::string& text)
{
    expr_value result;
    evaluator.evaluate(text, result);
    return shown(result);
}

// A new evaluator for each text, so no variable from another text can be seen.
std::string evaluated(const std::string& text)
{
    libexpr::expr_evaluator evaluator;
    return evaluated(evaluator, text);
}

// The what() of the libexpr exception that evaluating text throws, with its kind checked.
template <class Kind> std::string failure(libexpr::expr_evaluator& evaluator, const std::string& text)
{
    // A class derived from Kind passes as well. Another exception comes back with a prefix, so its
    // message can't match by accident, and "no exception" is a plain result that a test may also
    // expect.
    try {
        expr_value result;
        evaluator.evaluate(text, result);
    } catch (const Kind& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other kind: ") + e.what();
    }
    return "no exception";
}

// Kind appears in no parameter, so each call has to name it.
template <class Kind> std::string failure(const std::string& text)
{
    libexpr::expr_evaluator evaluator;
    return failure<Kind>(evaluator, text);
}

// Both texts end at their first zero byte, so a value that contains one can't be a row here and
// needs a check of its own.
struct result_case {
    const char* text;
    const char* expected;
};

void expect_results(std::initializer_list<result_case> cases)
{
    // EXPECT_EQ lets the other rows run after a mismatch, and the streamed text tells which row it
    // was.
    for (const result_case& c : cases) {
        EXPECT_EQ(evaluated(c.text), c.expected) << c.text;
    }
}

struct failure_case {
    const char* text;
    const char* message;
};

template <class Kind> void expect_failures(std::initializer_list<failure_case> cases)
{
    for (const failure_case& c : cases) {
        EXPECT_EQ(failure<Kind>(c.text), c.message) << c.text;
    }
}

// Integers keep their low 32 bits: 0x100000001 gives 1, 4294967296 gives 0 and 2147483648 turns
// into -2147483648. A character literal '\777' is 7 * 64 + 7 * 8 + 7 = 511, while the same escape
// in a string keeps one byte, 0xFF. An escape takes at most two hexadecimal or three octal digits,
// so "\x414" is A followed by 4 and "\1012" is A followed by 2.
TEST(ExprEvaluator, Literals)
{
    expect_results({
        {"0x1F", "i:31"},
        {"0XfF", "i:255"},
        {"0xFFFFFFFF", "i:-1"},
        {"0x100000001", "i:1"},
        {"017", "i:15"},
        {"0", "i:0"},
        {"00", "i:0"},
        {"0.5", "f:0.5"},
        {".5", "f:0.5"},
        {".", "f:0"},
        {"1.5e2", "f:150"},
        {"1.e3", "f:1000"},
        {"1.5E+2", "f:150"},
        {"25.0e-1", "f:2.5"},
        {"1.5e-400", "f:0"},
        {"1.5e99999999999", "f:inf"},
        {"0.0e400", "f:0"},
        {".e99999 == 0", "i:1"},
        {"4294967296", "i:0"},
        {"2147483648", "i:-2147483648"},
        {"3000000000.0", "f:3e+009"},
        {"'A'", "i:65"},
        {"'\\n'", "i:10"},
        {"'\\x41'", "i:65"},
        {"'\\101'", "i:65"},
        {"'\\777'", "i:511"},
        {"'\\q'", "i:113"},
        {"'\\''", "i:39"},
        {"'\\e' + '\\a' + '\\b' + '\\f' + '\\r' + '\\t' + '\\v'", "i:87"},
        {"true + 1", "i:2"},
        {"false", "i:0"},
        {"\"ab\" \"cd\"", "s:abcd"},
        {"\"\\\\\\\"\"", "s:\\\""},
        {"\"tab\\there\"", "s:tab\there"},
        {"\"\\777\"", "s:\xFF"},
        {"\"\\x414\"", "s:A4"},
        {"\"\\1012\"", "s:A2"},
    });
    // One hexadecimal digit is enough for \x: the g is none, so it ends the escape and stays as
    // text.
    EXPECT_EQ(evaluated("\"\\x4g\""), std::string("s:") + '\x04' + 'g');
    // The length of 5 is needed: without it the expected string would end at the zero byte, as
    // "s:a".
    EXPECT_EQ(evaluated("\"a\\0b\""), std::string("s:a\0b", 5));
    // A leading 0 makes the number octal, so 019 fails at the 9. Without a decimal point there is
    // no exponent: in 1e5 the integer 1 ends before e5, which is then a second token.
    expect_failures<libexpr::syntax_error>({
        {"0x", "expected at least one hexadecimal character after 0x"},
        {"0xg", "expected at least one hexadecimal character after 0x"},
        {"019", "invalid octal digit of 8 or 9"},
        {"08", "invalid octal digit of 8 or 9"},
        {"1.5e", "invalid floating point exponent"},
        {"1.5e+", "invalid floating point exponent"},
        {"1.5ex", "invalid floating point exponent"},
        {"'AB'", "character not closed (missing ')"},
        {"'A", "character not closed (missing ')"},
        {"'", "character not closed (missing ')"},
        {"\"abc", "string not closed (missing \")"},
        {"\"abc\\", "string not closed (missing \")"},
        {"\"\\xg\"", "unexpected digit for an hexadecimal escape sequence"},
        {"1e5", "expected the end of the expression, found another token instead"},
    });
}

// A text with nothing to compute gives an undefined value, not an error, and a block comment left
// open ends with the text. CR LF and a lone CR both end a line comment, and inside a string each
// becomes one \n.
TEST(ExprEvaluator, WhiteSpaceCommentsAndLineEnds)
{
    expect_results({
        {"", "u:undefined"},
        {"  \t\n\f ", "u:undefined"},
        {"/* only a comment */", "u:undefined"},
        {"// a line comment", "u:undefined"},
        {"1 /* unclosed", "i:1"},
        {"1 /* a ** b */ + /**/ 2", "i:3"},
        {"1 // two\r\n+ 2", "i:3"},
        {"1 // two\r+ 2", "i:3"},
        {"6 / 2", "i:3"},
        {"\"a\r\nb\rc\"", "s:a\nb\nc"},
    });
    // The vertical tab is no white space here, unlike the form feed accepted above.
    EXPECT_EQ(failure<libexpr::syntax_error>("1 \v"),
              "expected the end of the expression, found another token instead");
}

// The comma gives the value of its last operand. Semicolons may close the expression, even
// several, but nothing may follow them.
TEST(ExprEvaluator, TerminationOfTheText)
{
    expect_results({
        {"1, 2, 3", "i:3"},
        {"1;", "i:1"},
        {"1;;", "i:1"},
        {";", "u:undefined"},
    });
    // The messages show internal token numbers: 93 is the character code of ], -1 stands where the
    // text ends, and 1103 and 1102 appear for an integer and a string. Renumbering the tokens
    // therefore changes these messages.
    expect_failures<libexpr::syntax_error>({
        {"1; 2", "expected the end of the expression, found another token instead"},
        {"1 2", "expected the end of the expression, found another token instead"},
        {"1;)", "expected the end of the expression, found another token instead"},
        {"1 -> 2", "expected the end of the expression, found another token instead"},
        {"1)", "missing '(', found ')' at the end of the expression"},
        {"(1 2", "expected ')' to close the parenthesis instead of token number 1103"},
        {"(1 x", "expected ')' to close the parenthesis instead of identifier \"x\""},
        {"(1", "expected ')' to close the parenthesis instead of token number -1"},
        {"(1 \"s\"", "expected ')' to close the parenthesis instead of token number 1102"},
        {"(1 ]", "expected ')' to close the parenthesis instead of token number 93"},
        {"1 ? 2 3", "expected ':' in conditional"},
        {"f(", "unterminated list of parameters"},
        {"f(1", "expected a ',' or ')' in a function list of arguments"},
        {"f(1 2)", "expected a ',' or ')' in a function list of arguments"},
        {"5(1)", "a function name must be an identifier"},
    });
}

// Rows are chosen so that another grouping gives another value. 6 & 3 ^ 1 | 8 goes 2, 3, 11. 1 ||
// 1 ^^ 1 is 1 because ^^ binds tighter; from left to right it would be 0. 1 << -1 uses the low
// five bits of the count, 31, and so reaches the sign bit. In -2147483648 / 2 the literal has
// already wrapped and its negation wraps to the same number, hence -1073741824.
TEST(ExprEvaluator, PrecedenceAndAssociativity)
{
    expect_results({
        {"1 + 2 * 3", "i:7"},
        {"10 - 3 - 2", "i:5"},
        {"2 * 3 % 4", "i:2"},
        {"1 << 2 + 1", "i:8"},
        {"1 < 2 == 1", "i:1"},
        {"6 & 3 ^ 1 | 8", "i:11"},
        {"1 || 0 && 0", "i:1"},
        {"1 || 1 ^^ 1", "i:1"},
        {"-2 * -3", "i:6"},
        {"- -4", "i:4"},
        {"!!5", "i:1"},
        {"~0", "i:-1"},
        {"1 ? 2 : 3", "i:2"},
        {"0 ? 2 : 3", "i:3"},
        {"0 ? 1 : 0 ? 2 : 3", "i:3"},
        {"1 ? 5, 6 : 7", "i:6"},
        {"(1, 2) + 1", "i:3"},
        {"2147483647 + 1", "i:-2147483648"},
        {"-2147483648 / 2", "i:-1073741824"},
        {"1 << -1", "i:-2147483648"},
        {"7 / 2.0", "f:3.5"},
        {"\"a\" + 1", "s:a1"},
        {"pi > 3.14 && pi < 3.15", "i:1"},
        {"e > 2.71 && e < 2.72", "i:1"},
    });
}

// In "1 +" the missing operand counts as undefined, so the operator refuses its type and no syntax
// error is raised. The smallest integer is written as -2147483647 - 1; divided by -1 it would be
// 2147483648, one more than an integer holds, and % refuses the same pair. A compound assignment
// reports with the message of its plain operator.
TEST(ExprEvaluator, RefusalsReachTheCaller)
{
    EXPECT_EQ(failure<libexpr::incompatible_type>("+\"a\""), "type not supported by unary + operator");
    EXPECT_EQ(failure<libexpr::incompatible_type>("1 +"), "type not supported by the + operator");
    EXPECT_EQ(failure<libexpr::incompatible_type>("\"a\" - 1"), "type not supported by - operator");
    EXPECT_EQ(failure<libexpr::incompatible_type>("1 / 0"), "division by zero in the / operator");
    EXPECT_EQ(failure<libexpr::incompatible_type>("1 % 0"), "division by zero in the % operator");
    EXPECT_EQ(failure<libexpr::incompatible_type>("(-2147483647 - 1) / -1"),
              "integer overflow in the / operator: -2147483648 / -1");
    EXPECT_EQ(failure<libexpr::incompatible_type>("(-2147483647 - 1) % -1"),
              "integer overflow in the % operator: -2147483648 % -1");
    EXPECT_EQ(failure<libexpr::incompatible_type>("x = 1, x /= 0"), "division by zero in the / operator");
}

// The sums prove that both assignments ran: a = 1 and b = 2 give 12. With () the condition is
// undefined and fails in the ! operator that tests it, yet c and d are already set by then and
// give 34.
TEST(ExprEvaluator, ConditionalComputesBothBranchesBeforeTestingTheCondition)
{
    libexpr::expr_evaluator evaluator;
    EXPECT_EQ(evaluated(evaluator, "1 ? (a = 1) : (b = 2)"), "i:1");
    EXPECT_EQ(evaluated(evaluator, "a * 10 + b"), "i:12");
    EXPECT_EQ(failure<libexpr::incompatible_type>(evaluator, "() ? (c = 3) : (d = 4)"),
              "type not supported by ! operator");
    EXPECT_EQ(evaluated(evaluator, "c * 10 + d"), "i:34");
}

// Had an operator skipped its right side, x or y would be undefined and the last line would throw;
// with all three assignments made the sum is 1 + 2 + 3 = 6. 1 ^^ 3 is 0 since both sides are true.
TEST(ExprEvaluator, LogicalOperatorsDoNotShortCircuit)
{
    libexpr::expr_evaluator evaluator;
    EXPECT_EQ(evaluated(evaluator, "0 && (x = 1)"), "i:0");
    EXPECT_EQ(evaluated(evaluator, "1 || (y = 2)"), "i:1");
    EXPECT_EQ(evaluated(evaluator, "1 ^^ (z = 3)"), "i:0");
    EXPECT_EQ(evaluated(evaluator, "x + y + z"), "i:6");
}

// The steps depend on each other and must keep their order. x++ gives the old value and ++x the
// new one, so x goes 1, 2, 3, 2, 1. On a string, ++ appends 1 and -- appends -1, which turns ab
// into ab1 and then ab1-1.
TEST(ExprEvaluator, VariablesOutliveEachEvaluation)
{
    libexpr::expr_evaluator evaluator;
    // For n, the shift by 33 counts as a shift by 1 and gives 2, then the bit operations go 7, 6,
    // 6. After that come -4, -12, -3 and -1, because the remainder takes the sign of the left
    // operand, and >>= keeps the sign, so -1 stays -1. Assigning to pi hides the constant in this
    // evaluator, while e still has its value.
    const result_case steps[] = {
        {"x = 5, x * 2", "i:10"},
        {"x += 1", "i:6"},
        {"x", "i:6"},
        {"x = 1, x++", "i:1"},
        {"x", "i:2"},
        {"++x", "i:3"},
        {"x--", "i:3"},
        {"--x", "i:1"},
        {"s = \"ab\", s++, s", "s:ab1"},
        {"s--, s", "s:ab1-1"},
        {"s += 2.5", "s:ab1-12.5"},
        {"a = b = 4, a + b", "i:8"},
        {"(a) = 7, a", "i:7"},
        {"++(a)", "i:8"},
        {"++a = 20, a", "i:20"},
        {"-a++", "i:-20"},
        {"a", "i:21"},
        {"n = 1, n <<= 33, n", "i:2"},
        {"n |= 5, n ^= 1, n &= 6, n", "i:6"},
        {"n -= 10, n *= 3, n /= 4, n %= 2, n", "i:-1"},
        {"n >>= 1", "i:-1"},
        {"pi = 3, pi", "i:3"},
        {"e", "f:2.71828"},
        {"f = 0.5, f++", "f:0.5"},
        {"f", "f:1.5"},
    };
    for (const result_case& c : steps) {
        EXPECT_EQ(evaluated(evaluator, c.text), c.expected) << c.text;
    }
    // Names are case-sensitive, so E is not the constant e. The failed y += 1 must not create y,
    // or the y++ after it would find a variable.
    EXPECT_EQ(failure<libexpr::undefined_variable>(evaluator, "E"), "undefined variable \"E\" (1)");
    EXPECT_EQ(failure<libexpr::undefined_variable>(evaluator, "y += 1"), "undefined variable \"y\" (1)");
    EXPECT_EQ(failure<libexpr::undefined_variable>(evaluator, "y++"), "undefined variable \"y\" (1)");
}

// A variable in parentheses or after a prefix ++ can still be assigned, as the steps above show,
// but the result of an assignment or of a postfix ++ is a plain value. In ++x++ the postfix
// operator binds first and leaves nothing for the prefix one to change. The number in the message
// tells a plain assignment (1) from a compound one (2).
TEST(ExprEvaluator, TargetsMustBeVariables)
{
    expect_failures<libexpr::expected_a_variable>({
        {"5 = 3", "expected a variable to apply the assignment operator (1)"},
        {"x = 1, x + 1 = 3", "expected a variable to apply the assignment operator (1)"},
        {"x = 1, (x = 2) = 3", "expected a variable to apply the assignment operator (1)"},
        {"5 += 3", "expected a variable to apply the assignment operator (2)"},
        {"5++", "expected a variable to apply ++ or -- operator"},
        {"--5", "expected a variable to apply ++ or -- operator"},
        {"true = 1", "expected a variable to apply the assignment operator (1)"},
        {"x = 1, ++x++", "expected a variable to apply ++ or -- operator"},
        {"sqrt(4.0)++", "expected a variable to apply ++ or -- operator"},
    });
}

// Evaluation runs along with parsing: k = 2 is carried out before the parser meets the 3, so the
// syntax error comes too late to undo it. A caller can't take an exception to mean that no
// variable changed.
TEST(ExprEvaluator, AssignmentsBeforeAFailureStay)
{
    libexpr::expr_evaluator evaluator;
    EXPECT_EQ(failure<libexpr::syntax_error>(evaluator, "k = 1, j = (k = 2 3"),
              "expected ')' to close the parenthesis instead of token number 1103");
    EXPECT_EQ(evaluated(evaluator, "k"), "i:2");
    EXPECT_EQ(failure<libexpr::incompatible_type>(evaluator, "m = 3, m + \"\" - 1"),
              "type not supported by - operator");
    EXPECT_EQ(evaluated(evaluator, "m"), "i:3");
}

// Each pattern nests one level per repetition.
struct nesting_case {
    const char* open;
    const char* inner;
    const char* close;
};

// With "(", "1", ")" and a depth of 2 the text is ((1)). close may be empty, as it is for the
// prefix operators.
std::string nested(const nesting_case& c, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += c.open;
    }
    text += c.inner;
    for (int i = 0; i < depth; ++i) {
        text += c.close;
    }
    return text;
}

// Covers each way the parser can call itself: parentheses, unary operators, assignment, both sides
// of a conditional and function arguments. 90 levels must pass and 100000 must fail by the count
// before they use up the call stack.
TEST(ExprEvaluator, DeepNestingIsASyntaxErrorNotAStackOverflow)
{
    const nesting_case cases[] = {
        {"(", "1", ")"},       {"- ", "1", ""},       {"!", "1", ""},        {"a = ", "1", ""},
        {"1 ? ", "1", " : 0"}, {"0 ? 0 : ", "1", ""}, {"fabs(", "1.0", ")"},
    };
    for (const nesting_case& c : cases) {
        // The same evaluator is used again after the failure, so a depth left over from the text
        // that was cut short would make the last check fail.
        libexpr::expr_evaluator evaluator;
        expr_value result;
        EXPECT_NO_THROW(evaluator.evaluate(nested(c, 90), result)) << c.open;
        EXPECT_EQ(failure<libexpr::syntax_error>(evaluator, nested(c, 100000)),
                  "expression nested too deeply (more than 100 levels)")
            << c.open;
        EXPECT_EQ(failure<libexpr::syntax_error>(evaluator, nested(c, 90)), "no exception")
            << "the depth is counted per evaluation: " << c.open;
    }
    // Finds the exact border: 99 pairs pass and the hundredth is refused, so the expression around
    // them takes up one level itself.
    expr_value result;
    libexpr::expr_evaluator evaluator;
    evaluator.evaluate(nested({"(", "1", ")"}, 99), result);
    EXPECT_EQ(shown(result), "i:1");
    EXPECT_EQ(failure<libexpr::syntax_error>(evaluator, nested({"(", "1", ")"}, 100)),
              "expression nested too deeply (more than 100 levels)");
}

// Starts from one byte, so times doublings make a string of 2^times bytes: 20 give 1048576. It
// assigns s anew, so whatever s held before doesn't matter.
std::string doubled(int times)
{
    std::string text = "s = \"a\"";
    for (int i = 0; i < times; ++i) {
        text += ", s += s";
    }
    return text;
}

TEST(ExprEvaluator, StringsAndStepsAreBoundedAsTheyGrow)
{
    libexpr::expr_evaluator evaluator;
    // Exactly at the limit, so the bound must refuse only what is larger.
    EXPECT_EQ(evaluated(evaluator, doubled(20) + ", strlen(s)"), "i:1048576");
    EXPECT_EQ(failure<libexpr::incompatible_type>(evaluator, "s +"), "type not supported by the + operator")
        << "an operand the operator refuses is no string to measure";
    // s has 2^19 = 524288 bytes, s + s fills the limit of 1048576 exactly, and the one byte of "b"
    // goes over it.
    EXPECT_EQ(failure<libexpr::libexpr_runtime_error>(evaluator, doubled(19) + ", s + s + \"b\""),
              "the + operator would make a string of 1048577 bytes, more than the 1048576 bytes an expression value "
              "may hold");
    // s still has the 524288 bytes assigned before the last failure, and 1.5 adds three
    // characters.
    EXPECT_EQ(evaluated(evaluator, "strlen(s + 1.5)"), "i:524291") << "a number joins with its text";
    // No single string is too long here; the sum is. Copying costs steps by the byte, and 40
    // copies of 524288 bytes make 20971520, more than the 16777216 allowed, which 32 copies would
    // already reach.
    std::string copies = doubled(19);
    for (int i = 0; i < 40; ++i) {
        copies += ", c" + std::to_string(i) + " = s";
    }
    EXPECT_EQ(failure<libexpr::libexpr_runtime_error>(evaluator, copies),
              "the expression takes too many steps (more than 16777216)");
    EXPECT_EQ(evaluated(evaluator, doubled(19) + ", c1 = s, strlen(c1)"), "i:524288")
        << "each evaluation has its own steps";
}

// An evaluator with a function of its own, in front of the built-in ones.
class doubling_evaluator : public libexpr::expr_evaluator {
public:
    void run_builtin(const std::string& name, const arglist& args, expr_value& result) override
    {
        // Logged before the name is looked at, so functions passed on to the base class and
        // unknown ones appear too.
        calls += name + ";";
        if (name == "twice") {
            result.assign_integer(args.at(0).integer_value() * 2);
            return;
        }
        // Needed for every other name: the base class runs the built-in functions and reports the
        // unknown ones.
        libexpr::expr_evaluator::run_builtin(name, args, result);
    }
    std::string calls;
};

// strlen stands before the second twice in the log because an argument is computed before the
// function that takes it: 3, then 6.
TEST(ExprEvaluator, DerivedFunctionsComeFirstAndRefusedOnesAreUndefined)
{
    doubling_evaluator evaluator;
    EXPECT_EQ(evaluated(evaluator, "twice(21)"), "i:42");
    EXPECT_EQ(evaluated(evaluator, "twice(strlen(\"abc\"))"), "i:6");
    EXPECT_EQ(evaluator.calls, "twice;strlen;twice;");
    EXPECT_EQ(failure<libexpr::undefined_function>(evaluator, "nosuch(1)"),
              "cannot call undefined function \"nosuch\"\n");

    // A refusal applies before run_builtin is called, so it also stops twice, which the derived
    // class would have handled itself. The log gains just nosuch, from the call made before the
    // refusals.
    evaluator.refuse_function("shell");
    evaluator.refuse_function("twice");
    EXPECT_EQ(failure<libexpr::undefined_function>(evaluator, "shell(\"exit 3\", \"exitcode\")"),
              "cannot call undefined function \"shell\"\n");
    EXPECT_EQ(failure<libexpr::undefined_function>(evaluator, "twice(1)"),
              "cannot call undefined function \"twice\"\n");
    EXPECT_EQ(evaluator.calls, "twice;strlen;twice;nosuch;") << "a refused function never runs";
    EXPECT_EQ(evaluated(evaluator, "sqrt(4.0)"), "f:2");
}

// j is 2 only if i = 1 ran first, and both ran although the function turned out not to exist.
TEST(ExprEvaluator, ArgumentsAreComputedInOrderBeforeTheCall)
{
    libexpr::expr_evaluator evaluator;
    EXPECT_EQ(failure<libexpr::undefined_function>(evaluator, "nosuch(i = 1, j = i + 1)"),
              "cannot call undefined function \"nosuch\"\n");
    EXPECT_EQ(evaluated(evaluator, "j"), "i:2");
    // A name in parentheses is read as a variable before the call is seen, so even a built-in
    // function is not found this way.
    EXPECT_EQ(failure<libexpr::undefined_variable>(evaluator, "(fabs)(-1.0)"), "undefined variable \"fabs\" (1)");
    // An operand takes one postfix operator; the second ++ is left over after the end of the
    // expression.
    EXPECT_EQ(failure<libexpr::syntax_error>(evaluator, "x = 1, x++ ++"),
              "expected the end of the expression, found another token instead");
    EXPECT_EQ(failure<libexpr::function_args>(evaluator, "time(1)"), "the invalid number of arguments was specified");
}

} // namespace
