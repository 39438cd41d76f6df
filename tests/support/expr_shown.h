// Expression values shown with their type in tests, for the metadata tests that link the evaluator.
#pragma once

#include <string>

#include "package_library/metadata/expr_value.h"

namespace test_support {

// "u:", "i:", "f:" or "s:" and the value's text, so a result's type is checked with its value.
inline std::string shown(const expr_value& v)
{
    const char* prefix[] = {"u:", "i:", "f:", "s:"};
    return prefix[static_cast<int>(v.value_type())] + v.value_text();
}

} // namespace test_support
