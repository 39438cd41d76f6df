// The recursive-descent parser of the expression language; it computes while it reads.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/metadata/expr_evaluator.h"
#include "package_library/metadata/expr_lexer.h"
#include "package_library/metadata/expr_operators.h"
#include "package_library/metadata/expr_value.h"

namespace libexpr {

// Deepest nesting of parentheses, unary operators, assignments, conditionals and call arguments
// in one text; the evaluator's budget bounds the levels of all the texts evaluated in one another.
constexpr int kMaximumNesting = 100; // about 4 KB of stack per level of parentheses

// The state of one evaluation: the evaluator whose variables and functions it uses, and the text.
class parser {
public:
    parser(expr_evaluator& evaluator, const std::string& text) : f_evaluator(evaluator), f_lexer(text) {}

    // Leaves the value of the last expression of the text's list in result; throws the libexpr exceptions.
    void evaluate(expr_value& result);

private:
    // Counts one nesting level, in the text and in the budget, while it lives; throws
    // libexpr::syntax_error beyond either bound.
    class nesting {
    public:
        explicit nesting(parser& p);
        ~nesting();
        nesting(const nesting&) = delete;
        nesting& operator=(const nesting&) = delete;

    private:
        parser& f_parser;
    };

    void next();
    void spend(std::uint64_t steps);
    void spend_text(const expr_value& value);
    void binary(binary_operator op, expr_value& result, const expr_value& left, const expr_value& right);
    void list(expr_value& out);
    void assignment(expr_value& out);
    void assign(expr_value& out);
    void compound_assign(binary_operator op, expr_value& out);
    void conditional(expr_value& out);
    void binary_level(std::size_t level, expr_value& out);
    void prefix(expr_value& out);
    void postfix(expr_value& out);
    void call(expr_value& out);
    void arguments(expr_evaluator::arglist& args);
    void primary(expr_value& out);
    void unary(unary_operator op, expr_value& out);
    void parenthesis(expr_value& out);
    void identifier(expr_value& out);
    void string_literals(expr_value& out);
    expr_value stepped(const expr_value& operand, std::int32_t token_code, const char* suffix);

    expr_evaluator& f_evaluator;
    lexer f_lexer;
    std::int32_t f_token = token::end;
    int f_depth = 0;
};

} // namespace libexpr
