/*
 * Copies the text before vkFree() releases its block, so callers must not use the pointer
 * afterwards.
 */
#include "tests/support/taken_text.h"

#include "app/core/core_memory.h"

namespace test_support {

std::string taken(char* text)
{
    std::string copy = text != nullptr ? text : "<null>";
    vkFree(text);
    return copy;
}

} // namespace test_support
