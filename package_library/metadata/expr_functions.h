// The built-in functions of the expression language, found by name in one sorted table.
#pragma once

#include <string>
#include <vector>

#include "package_library/metadata/expr_value.h"

namespace libexpr {

// Calls the built-in function `name` with args and writes its value into result; throws
// libexpr::undefined_function for an unknown name, libexpr::function_args for a wrong argument
// count or a bad argument, libexpr::invalid_type for an argument of another type.
void call_builtin_function(const std::string& name, const std::vector<expr_value>& args, expr_value& result);

// The message of libexpr::undefined_function for `name`: it ends with a line feed.
std::string undefined_function_message(const std::string& name);

// The names of the table, in its (byte) order.
std::vector<std::string> builtin_function_names();

// x rounded to the nearest integral value, halves away from zero: ceil(x - 0.5) below 0, else floor(x + 0.5).
double round_half_away(double x);

} // namespace libexpr
