// The expression evaluator: parses and computes an expression text over its own variables.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "package_library/metadata/expr_value.h"
#include "package_library/metadata/expr_variable_list.h"

namespace libexpr {

// Evaluates expressions; the variables they assign stay in the evaluator until it is destroyed.
class expr_evaluator : public variable_list {
public:
    using arglist = std::vector<expr_value>;

    virtual ~expr_evaluator() = default;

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

private:
    std::set<std::string> f_refused_functions;
};

} // namespace libexpr
