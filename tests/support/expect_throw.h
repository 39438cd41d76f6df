// Checking the type and the exact text of an exception in tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace test_support {

// Fails the test unless call throws an Exception whose what() is text.
template <class Exception, class Call> void expect_throw_text(Call call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

} // namespace test_support
