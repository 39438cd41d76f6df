// The expression language inside field files: $(...) values and conditions over a file's fields.
#pragma once

#include <string>

namespace zodu_field {

class field_file;

// The text of expression evaluated with the field-file functions of file; shell() is refused.
// Throws the evaluator's exceptions.
std::string evaluate_field_expression(field_file& file, const std::string& expression);

// Whether condition evaluates to the integer 1 (libexpr::invalid_type for another type).
bool evaluate_field_condition(field_file& file, const std::string& condition);

} // namespace zodu_field
