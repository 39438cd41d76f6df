// The recursive-descent parser of the expression language. Every operand is computed as soon as
// it is read, left to right; nothing is short-circuited. Results of operators, calls, assignments,
// the conditional and postfix ++/-- carry no name, so only identifiers (optionally in
// parentheses, or after a prefix ++/--) can be assigned.
#include "package_library/metadata/expr_parser.h"

#include <array>
#include <utility>
#include <vector>

#include "package_library/metadata/expr_exception.h"

namespace libexpr {
namespace {

using operator_row = std::pair<std::int32_t, binary_operator>;

// The two-operand levels, from the loosest to the tightest.
const std::array<std::vector<operator_row>, 11>& binary_levels()
{
    // The index is the precedence that binary_level climbs, so the order of the rows is the
    // grammar. As in C, & binds looser than ==, so a & b == c groups as a & (b == c); ^^ lies
    // between || and &&. Operators in one row have equal precedence.
    static const std::array<std::vector<operator_row>, 11> levels = {{
        {{token::logical_or, binary_operator::logical_or}},
        {{token::logical_xor, binary_operator::logical_xor}},
        {{token::logical_and, binary_operator::logical_and}},
        {{'|', binary_operator::bit_or}},
        {{'^', binary_operator::bit_xor}},
        {{'&', binary_operator::bit_and}},
        {{token::equal, binary_operator::equal}, {token::not_equal, binary_operator::not_equal}},
        {{'<', binary_operator::less},
         {'>', binary_operator::greater},
         {token::less_equal, binary_operator::less_equal},
         {token::greater_equal, binary_operator::greater_equal}},
        {{token::shift_left, binary_operator::shift_left}, {token::shift_right, binary_operator::shift_right}},
        {{'+', binary_operator::add}, {'-', binary_operator::subtract}},
        {{'*', binary_operator::multiply}, {'/', binary_operator::divide}, {'%', binary_operator::remainder}},
    }};
    return levels;
}

// Plain = is absent because it needs no earlier value of its target; parser::assignment handles it
// separately.
const std::vector<operator_row>& compound_assignments()
{
    static const std::vector<operator_row> rows = {
        {token::multiply_assign, binary_operator::multiply},
        {token::divide_assign, binary_operator::divide},
        {token::remainder_assign, binary_operator::remainder},
        {token::add_assign, binary_operator::add},
        {token::subtract_assign, binary_operator::subtract},
        {token::shift_left_assign, binary_operator::shift_left},
        {token::shift_right_assign, binary_operator::shift_right},
        {token::and_assign, binary_operator::bit_and},
        {token::xor_assign, binary_operator::bit_xor},
        {token::or_assign, binary_operator::bit_or},
    };
    return rows;
}

// Null means that the token belongs to another level, which ends the loop in binary_level. The
// pointer leads into one of the static tables, so it stays valid while the right operand is being
// parsed.
const operator_row* find_operator(const std::vector<operator_row>& rows, std::int32_t token_code)
{
    for (const operator_row& row : rows) {
        if (row.first == token_code) {
            return &row;
        }
    }
    return nullptr;
}

// The suffix tells which place failed: (1) a plain read, (2) postfix and (3) prefix ++/--, (4) a
// compound assignment.
std::string undefined_variable_message(const std::string& name, const char* suffix)
{
    return "undefined variable \"" + name + "\"" + suffix;
}

std::string too_deep_message()
{
    return "expression nested too deeply (more than " + std::to_string(evaluation_budget::max_depth) +
           " levels with the expressions and fields it reads)";
}

// Takes the length of a string directly, without building its text; other values are turned into
// text to be measured.
std::size_t text_size(const expr_value& value)
{
    return value.value_type() == expr_value::type_t::string ? value.string_value().size() : value.value_text().size();
}

} // namespace

// Checks two limits: the depth of this parser, and the budget held by the evaluator. Every
// recursive path of the grammar passes through assignment or unary, the two places that create
// this guard, so both bound the use of the stack. If the constructor throws, the destructor does
// not run, which is why f_depth is raised last.
parser::nesting::nesting(parser& p) : f_parser(p)
{
    if (f_parser.f_depth >= kMaximumNesting) {
        throw syntax_error("expression nested too deeply (more than " + std::to_string(kMaximumNesting) + " levels)");
    }
    if (!f_parser.f_evaluator.budget().enter()) {
        throw syntax_error(too_deep_message());
    }
    ++f_parser.f_depth;
}

// Also runs while an exception unwinds, so the depth and the budget level are given back after an
// error.
parser::nesting::~nesting()
{
    --f_parser.f_depth;
    f_parser.f_evaluator.budget().leave();
}

// Each token costs one step, and a string literal its length on top: "abc" costs 4. This charges
// for every piece of text the parser goes through, even when no operator is applied.
void parser::next()
{
    f_token = f_lexer.next_token();
    spend(f_token == token::string_literal ? 1 + f_lexer.token_value().string_value().size() : 1);
}

void parser::spend(std::uint64_t steps)
{
    if (!f_evaluator.budget().spend(steps)) {
        throw libexpr_runtime_error("the expression takes too many steps (more than " +
                                    std::to_string(evaluation_budget::max_steps) + ")");
    }
}

// A copy of a string costs its size.
void parser::spend_text(const expr_value& value)
{
    if (value.value_type() == expr_value::type_t::string) {
        spend(value.string_value().size());
    }
}

// apply_binary, refusing before it is made a string larger than the budget allows.
void parser::binary(binary_operator op, expr_value& result, const expr_value& left, const expr_value& right)
{
    using type_t = expr_value::type_t;
    // Mirrors the case in which apply_binary concatenates. An undefined operand is left out so
    // that apply_binary reports it with its own message.
    const bool joins = op == binary_operator::add && left.value_type() != type_t::undefined &&
                       right.value_type() != type_t::undefined &&
                       (left.value_type() == type_t::string || right.value_type() == type_t::string);
    if (joins) {
        // The size is known before the string is built. Repeated x += x doubles a string each
        // time, so checking afterwards would be too late to save the memory.
        const std::size_t size = text_size(left) + text_size(right);
        if (size > evaluation_budget::max_text_size) {
            throw libexpr_runtime_error("the + operator would make a string of " + std::to_string(size) +
                                        " bytes, more than the " + std::to_string(evaluation_budget::max_text_size) +
                                        " bytes an expression value may hold");
        }
        spend(size);
    }
    apply_binary(op, result, left, right);
}

// Runs the whole text: one comma list, then any number of semicolons, then the end. An empty text
// gives an undefined result without an error, and 1;; is accepted, but 1; 2 is refused because
// nothing may follow a semicolon.
void parser::evaluate(expr_value& result)
{
    evaluation_budget& budget = f_evaluator.budget();
    if (!budget.enter()) {
        throw syntax_error(too_deep_message());
    }
    const budget_level level(budget);
    next();
    result.assign_undefined();
    list(result);
    bool semicolon = false;
    while (f_token == ';') {
        semicolon = true;
        next();
    }
    if (f_token == token::end) {
        return;
    }
    // A stray ) directly after the list gets the more precise message below; after a semicolon it
    // counts as just another token.
    if (semicolon || f_token != ')') {
        throw syntax_error("expected the end of the expression, found another token instead");
    }
    throw syntax_error("missing '(', found ')' at the end of the expression");
}

// Each element overwrites out, so the last one gives the value, while the assignments made by
// earlier elements remain: x = 2, x + 1 gives 3.
void parser::list(expr_value& out)
{
    assignment(out);
    while (f_token == ',') {
        next();
        assignment(out);
    }
}

// The left side is parsed as a conditional first, and only then does the token show whether it was
// a target. The right side comes back through assignment, which makes the operators group from the
// right: a = b = 2 sets b, then a.
void parser::assignment(expr_value& out)
{
    const nesting level(*this);
    conditional(out);
    if (f_token == '=') {
        next();
        assign(out);
        return;
    }
    if (const operator_row* row = find_operator(compound_assignments(), f_token)) {
        next();
        compound_assign(row->second, out);
    }
}

// out is the target; the value on the right is computed first.
void parser::assign(expr_value& out)
{
    expr_value value;
    assignment(value);
    // An empty name means the left side was not a variable. The right side has already run by now,
    // so its own assignments have taken effect even when this throws.
    if (out.value_name().empty()) {
        throw expected_a_variable("expected a variable to apply the assignment operator (1)");
    }
    spend_text(value);
    f_evaluator.write_variable(out.value_name(), value);
    out = value;
    // The result is a plain value: clearing the name makes (x = 1) = 2 fail.
    out.assign_name("");
}

void parser::compound_assign(binary_operator op, expr_value& out)
{
    expr_value value;
    assignment(value);
    const std::string name = out.value_name();
    if (name.empty()) {
        throw expected_a_variable("expected a variable to apply the assignment operator (2)");
    }
    // The variable is read again after the right side has run, in place of the value held in out,
    // so a right side that changes the same variable is taken into account.
    expr_value current;
    if (!f_evaluator.read_variable(name, current)) {
        throw undefined_variable(undefined_variable_message(name, " (4)"));
    }
    spend_text(current);
    binary(op, current, current, value);
    f_evaluator.write_variable(name, current);
    out = current;
    out.assign_name("");
}

// Both branches are computed; the condition is tested afterwards, through the ! operator.
void parser::conditional(expr_value& out)
{
    binary_level(0, out);
    if (f_token != '?') {
        return;
    }
    next();
    expr_value middle;
    // Between ? and : a full comma list may stand, but after the : only one assignment. In a ? b :
    // c, d the comma therefore ends the conditional. Chains group to the right, since the last
    // branch may itself be a conditional.
    list(middle);
    if (f_token != ':') {
        throw syntax_error("expected ':' in conditional");
    }
    next();
    expr_value last;
    assignment(last);
    expr_value negated;
    apply_unary(unary_operator::logical_not, negated, out);
    // The test is inverted: a condition of 3 negates to 0 and selects middle, and a condition of 0
    // negates to 1 and selects last. Assignments in the branch not selected have been carried out
    // too.
    out = negated.integer_value() == 0 ? middle : last;
    spend_text(out);
    out.assign_name("");
}

// Parses one operand at the next tighter level, then folds in operators of its own level as they
// come. This groups from the left: 1 - 2 - 3 becomes -1, then -4. Past the last table row the
// operand is a prefix expression.
void parser::binary_level(std::size_t level, expr_value& out)
{
    if (level == binary_levels().size()) {
        prefix(out);
        return;
    }
    binary_level(level + 1, out);
    while (const operator_row* row = find_operator(binary_levels()[level], f_token)) {
        next();
        expr_value right;
        binary_level(level + 1, right);
        binary(row->second, out, out, right);
        // binary leaves the name of the left operand in out; without this, a + b = 1 would assign
        // to a.
        out.assign_name("");
    }
}

// Takes a single ++ or --. The operand may not have its own postfix step, because postfix clears
// the name that stepped needs.
void parser::prefix(expr_value& out)
{
    if (f_token != token::increment && f_token != token::decrement) {
        postfix(out);
        return;
    }
    const std::int32_t step = f_token;
    next();
    postfix(out);
    // The copy is taken before out is overwritten, then put back so that the result can still be
    // assigned.
    const std::string name = out.value_name();
    out = stepped(out, step, " (3)");
    out.assign_name(name);
}

void parser::postfix(expr_value& out)
{
    call(out);
    if (f_token == token::increment || f_token == token::decrement) {
        const std::int32_t step = f_token;
        next();
        // The returned new value is dropped on purpose: out keeps the old one. With x at 4, x++
        // yields 4 and stores 5.
        stepped(out, step, " (2)");
        out.assign_name("");
    }
}

// Writes the named variable plus 1 (or -1) back through the + operator and returns the new value.
expr_value parser::stepped(const expr_value& operand, std::int32_t token_code, const char* suffix)
{
    const std::string& name = operand.value_name();
    if (name.empty()) {
        throw expected_a_variable("expected a variable to apply ++ or -- operator");
    }
    expr_value current;
    if (!f_evaluator.read_variable(name, current)) {
        throw undefined_variable(undefined_variable_message(name, suffix));
    }
    spend_text(current);
    expr_value delta;
    delta.assign_integer(token_code == token::increment ? 1 : -1);
    // Since this is the ordinary + operator, an integer wraps at its limit, and a string variable
    // gets the text of 1 or -1 appended.
    binary(binary_operator::add, current, current, delta);
    f_evaluator.write_variable(name, current);
    return current;
}

// The name left in out by primary selects the function, and it is checked only after the arguments
// have been computed. Hence 3(x = 1) performs the assignment before it throws.
void parser::call(expr_value& out)
{
    primary(out);
    if (f_token != '(') {
        return;
    }
    next();
    if (f_token == token::end) {
        throw syntax_error("unterminated list of parameters");
    }
    expr_evaluator::arglist args;
    arguments(args);
    if (out.value_name().empty()) {
        throw syntax_error("a function name must be an identifier");
    }
    expr_value result;
    f_evaluator.call_function(out.value_name(), args, result);
    spend_text(result);
    out = result;
    out.assign_name("");
}

// After the opening parenthesis, up to and including the closing one.
void parser::arguments(expr_evaluator::arglist& args)
{
    if (f_token == ')') {
        next();
        return;
    }
    for (;;) {
        // Every argument is an assignment rather than a list, because the comma separates
        // arguments here. The reference to the last element stays valid during the nested parse,
        // as each nested call fills its own argument list.
        args.emplace_back();
        assignment(args.back());
        if (f_token == ')') {
            next();
            return;
        }
        if (f_token != ',') {
            throw syntax_error("expected a ',' or ')' in a function list of arguments");
        }
        next();
    }
}

// On return the operand has been consumed and f_token is the token after it. When there is no
// operand, the undefined value makes the operator above complain: 1 + ends in the refusal of the
// right operand by +.
void parser::primary(expr_value& out)
{
    out = expr_value();
    switch (f_token) {
    case '!':
        unary(unary_operator::logical_not, out);
        return;
    case '+':
        unary(unary_operator::plus, out);
        return;
    case '-':
        unary(unary_operator::negate, out);
        return;
    case '~':
        unary(unary_operator::complement, out);
        return;
    case '(':
        parenthesis(out);
        return;
    case token::identifier:
        identifier(out);
        return;
    case token::string_literal:
        string_literals(out);
        return;
    case token::integer_literal:
    case token::floating_point_literal:
        // The value must be copied before next(), which replaces the token value in the lexer.
        out = f_lexer.token_value();
        next();
        return;
    default:
        return; // no operand: undefined, and the token is left for the level above
    }
}

// The operand is a prefix expression, so the sign binds tighter than any two-operand operator: -a
// * b is (-a) * b, while -x++ negates the old value of x. A chain such as - - x recurses through
// here without passing assignment, hence the separate guard.
void parser::unary(unary_operator op, expr_value& out)
{
    const nesting level(*this);
    next();
    expr_value operand;
    prefix(operand);
    apply_unary(op, out, operand);
}

// The value of the last element of the list, name included.
void parser::parenthesis(expr_value& out)
{
    next();
    list(out);
    if (f_token == ')') {
        next();
        return;
    }
    std::string found;
    // The offending token has not been consumed yet, so the lexer still holds its name.
    if (f_token == token::identifier) {
        found = "identifier \"" + f_lexer.token_value().string_value() + "\"";
    } else {
        found = "token number " + std::to_string(f_token);
    }
    throw syntax_error("expected ')' to close the parenthesis instead of " + found);
}

// An identifier before = or ( only names the target; any other one reads its variable.
void parser::identifier(expr_value& out)
{
    const std::string name = f_lexer.token_value().string_value();
    next();
    // One token of lookahead decides. == is a token of its own, so x == 1 reads x, and so does x
    // += 1; x = 1 works for a variable that does not exist yet. In (x) = 1 the next token is ), so
    // x is read and must exist.
    if (f_token != '=' && f_token != '(' && !f_evaluator.read_variable(name, out)) {
        throw undefined_variable(undefined_variable_message(name, " (1)"));
    }
    spend_text(out);
    out.assign_name(name);
}

// Adjacent string literals are joined with the + operator.
void parser::string_literals(expr_value& out)
{
    out = f_lexer.token_value();
    next();
    while (f_token == token::string_literal) {
        // Going through binary applies the size limit to each join. The literal is used before
        // next() replaces it.
        binary(binary_operator::add, out, out, f_lexer.token_value());
        next();
    }
}

} // namespace libexpr
