// The expression evaluator: its evaluation entry point and its function calls.
#include "package_library/metadata/expr_evaluator.h"

#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/expr_functions.h"
#include "package_library/metadata/expr_parser.h"

namespace libexpr {

void expr_evaluator::run_builtin(const std::string& name, const arglist& args, expr_value& result)
{
    call_builtin_function(name, args, result);
}

void expr_evaluator::evaluate(const std::string& expression, expr_value& result)
{
    parser state(*this, expression);
    state.evaluate(result);
}

void expr_evaluator::refuse_function(const std::string& name)
{
    // Names are kept in a set, so refusing one twice changes nothing.
    f_refused_functions.insert(name);
}

void expr_evaluator::call_function(const std::string& name, const arglist& args, expr_value& result)
{
    // The test comes before the virtual call, so a refusal also covers names that a derived
    // evaluator handles itself. Calling run_builtin() directly does not consult the refused names.
    if (f_refused_functions.count(name) != 0) {
        throw undefined_function(undefined_function_message(name));
    }
    run_builtin(name, args, result);
}

} // namespace libexpr
