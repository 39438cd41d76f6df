// The named variables of one expression evaluator.
#include "package_library/metadata/expr_variable_list.h"

#include <numbers>

namespace libexpr {

bool variable_list::read_variable(const std::string& name, expr_value& value) const
{
    const auto found = f_variables.find(name);
    if (found != f_variables.end()) {
        value = found->second;
        return true;
    }
    // Reached only when the map has no such name. Only type and number are set here, so value
    // keeps the name it came with.
    if (name == "e") {
        value.assign_floating_point(std::numbers::e);
        return true;
    }
    if (name == "pi") {
        value.assign_floating_point(std::numbers::pi);
        return true;
    }
    value.assign_undefined();
    return false;
}

void variable_list::write_variable(const std::string& name, const expr_value& value)
{
    // The key alone decides which variable is written; the name held inside value is stored
    // unchanged.
    f_variables[name] = value;
}

} // namespace libexpr
