// The named variables of one expression evaluator, with the built-in constants e and pi.
#pragma once

#include <map>
#include <string>

#include "package_library/metadata/expr_value.h"

namespace libexpr {

// A map from variable name (compared byte by byte) to value; starts empty.
class variable_list {
public:
    // True with a copy of the stored value (all fields), or of the constant "e" or "pi" when no
    // variable hides it; else false, and value's type is set to undefined.
    bool read_variable(const std::string& name, expr_value& value) const;

    // Creates or replaces the variable with a copy of value.
    void write_variable(const std::string& name, const expr_value& value);

private:
    std::map<std::string, expr_value> f_variables;
};

} // namespace libexpr
