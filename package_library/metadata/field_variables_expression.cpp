#include "package_library/metadata/field_variables_expression.h"

#include "package_library/metadata/field_file.h"

namespace zodu_field {

std::string evaluate_field_expression(field_file&, const std::string&)
{
    throw zodu_field_exception_undefined("expressions are not available yet");
}

bool evaluate_field_condition(field_file&, const std::string&)
{
    throw zodu_field_exception_undefined("expressions are not available yet");
}

} // namespace zodu_field
