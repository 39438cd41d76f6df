// The texts that core functions return as blocks the caller frees, taken over by tests.
#pragma once

#include <string>

namespace test_support {

// A copy of the text, which is then freed with vkFree; "<null>" for null.
std::string taken(char* text);

} // namespace test_support
