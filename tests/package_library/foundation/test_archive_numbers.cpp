#include "package_library/foundation/archive_numbers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "package_library/foundation/zodu_exception.h"
#include "tests/support/child_process.h"

namespace {

using namespace memfile;

struct read_case {
    std::string field;
    int base;
    std::int64_t value;
};

// The trap of a signed overflow ends the child with a message (and no debugger).
LONG WINAPI report_trap(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    std::fputs("\nthe number reader trapped on a signed overflow\n", stdout);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// This program carries its own copy of the reader, built to trap on signed overflow (tests/CMakeLists.txt):
// the table runs in a child process, so that a trap fails this test with the child's output.
TEST(ArchiveNumbers, ReadsHeaderFields)
{
    if (!test_support::in_child_test()) {
        test_support::expect_child_passes("ArchiveNumbers.ReadsHeaderFields");
        return;
    }
    AddVectoredExceptionHandler(1, report_trap);
    const read_case cases[] = {
        {std::string(8, '\0'), 8, 0},
        {std::string("0000755\0", 8), 8, 493},
        {"     644", 8, 420},
        {"644     ", 8, 420},
        {std::string("1700000000  ", 12), 10, 1700000000},
        {std::string("12 \0 \0", 6), 10, 12},
        {std::string("77777777777\0", 12), 8, 8589934591},
        // Text fields (file meta data ids) have no width limit: the largest value reads exactly, and
        // longer runs of digits wrap modulo 2 to the 64 instead of overflowing.
        {"9223372036854775807", 10, 9223372036854775807},
        {"99999999999999999999", 10, 7766279631452241919},
    };
    for (const read_case& c : cases) {
        EXPECT_EQ(str_to_int(c.field.data(), static_cast<std::int64_t>(c.field.size()), c.base), c.value)
            << "field \"" << c.field << "\"";
    }
}

struct bad_case {
    std::string field;
    int base;
    std::string message;
};

TEST(ArchiveNumbers, RefusesMalformedFields)
{
    const bad_case cases[] = {
        {"        ", 8, "value string without any digits"},
        {"12a", 10, "spurious characters found in value string \"a\" (part of \"12a\")"},
        {"0000789", 8, "spurious characters found in value string \"89\" (part of \"0000789\")"},
        {"12 3", 10, "spurious characters found in value string \" 3\" (part of \"12 3\")"},
        // NUL and control bytes are shown escaped, so the message is not cut at the NUL.
        {std::string("1\0\x7f\x1b", 4), 10,
         "spurious characters found in value string \"\\x00\\x7f\\x1b\" (part of \"1\\x00\\x7f\\x1b\")"},
    };
    for (const bad_case& c : cases) {
        try {
            str_to_int(c.field.data(), static_cast<std::int64_t>(c.field.size()), c.base);
            ADD_FAILURE() << "accepted \"" << c.field << "\"";
        } catch (const memfile_exception_compatibility& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    try {
        str_to_int("12", 2, 16);
        ADD_FAILURE() << "base 16 accepted";
    } catch (const memfile_exception_parameter& e) {
        EXPECT_STREQ(e.what(), "str_to_int() only accepts a base of 8 or 10");
    }
}

std::string written(std::uint64_t value, std::int64_t length, int base, char fill, bool wide = false)
{
    std::string buffer(static_cast<std::size_t>(length) + 1, '#');
    if (wide) {
        int64_to_str(buffer.data(), value, length, base, fill);
    } else {
        int_to_str(buffer.data(), static_cast<std::uint32_t>(value), length, base, fill);
    }
    EXPECT_EQ(buffer.back(), '#') << "wrote past the field";
    buffer.pop_back();
    return buffer;
}

TEST(ArchiveNumbers, WritesFixedWidthFields)
{
    EXPECT_EQ(written(493, 7, 8, '0'), "0000755");
    EXPECT_EQ(written(42, 6, 10, ' '), "42    ");
    EXPECT_EQ(written(0, 3, 10, '0'), "000");
    EXPECT_EQ(written(0xFFFFFFFFu, 10, 10, ' '), "4294967295");
    EXPECT_EQ(written((std::uint64_t{1} << 33) - 1, 11, 8, '0', true), "77777777777");
    EXPECT_THROW(written(123456, 3, 10, ' '), std::logic_error);
    EXPECT_THROW(written(std::uint64_t{1} << 33, 11, 8, '0', true), std::logic_error);
    char buffer[4];
    try {
        int_to_str(buffer, 1, 4, 16, '0');
        ADD_FAILURE() << "base 16 accepted";
    } catch (const memfile_exception_parameter& e) {
        EXPECT_STREQ(e.what(), "int_to_str() only accepts a base of 8 or 10");
    }
}

} // namespace
