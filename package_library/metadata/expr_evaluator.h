// The expression evaluator: parses and computes an expression text over its own variables.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "package_library/metadata/expr_budget.h"
#include "package_library/metadata/expr_value.h"
#include "package_library/metadata/expr_variable_list.h"

namespace libexpr {

// Evaluates expressions; the variables they assign stay in the evaluator until it is destroyed.
class expr_evaluator : public variable_list {
public:
    using arglist = std::vector<expr_value>;

    expr_evaluator() = default;
    virtual ~expr_evaluator() = default;
    expr_evaluator(const expr_evaluator&) = delete;
    expr_evaluator& operator=(const expr_evaluator&) = delete;

    // Calls the function `name` with the arguments in call order and writes its value into result;
    // throws libexpr::undefined_function for an unknown name, libexpr::function_args for a wrong
    // argument count. A derived evaluator handles its own names and passes the others to this one.
    virtual void run_builtin(const std::string& name, const arglist& args, expr_value& result);

    // Leaves the value of the expression in result; throws the libexpr exceptions. Variables
    // assigned before a failure stay assigned.
    void evaluate(const std::string& expression, expr_value& result);

    // From now on a call of `name` throws libexpr::undefined_function as if no such function existed.
    void refuse_function(const std::string& name);

    // Calls run_builtin, unless the function is refused (libexpr::undefined_function).
    void call_function(const std::string& name, const arglist& args, expr_value& result);

    // From now on evaluations count their depth and steps in budget (not owned), which the
    // evaluations and expansions they start share; the evaluator's own budget until then.
    void share_budget(evaluation_budget& budget) { f_budget = &budget; }
    evaluation_budget& budget() { return *f_budget; }

private:
    std::set<std::string> f_refused_functions;
    evaluation_budget f_own_budget;
    evaluation_budget* f_budget = &f_own_budget;
};

} // namespace libexpr
