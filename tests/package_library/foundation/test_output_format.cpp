#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/zodu_output.h"
#include "tests/support/capture_output.h"

namespace {

using zodu_output::zodu_output_exception_format;

// Expands format through a log with a destination; a format error leaves the log's destructor.
std::string expand(const std::string& format, const std::vector<std::string>& arguments)
{
    std::string out = "untouched";
    {
        zodu_output::log message(out, format.c_str());
        for (const auto& a : arguments) {
            message.add_argument(a);
        }
    }
    return out;
}

struct expansion_row {
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
};

TEST(OutputFormat, ExpansionTable)
{
    const std::vector<std::string> ten = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"};
    const expansion_row rows[] = {
        {"", {}, ""},
        {"plain text", {"unused"}, "plain text"},
        {"%1 and %2", {"a", "b"}, "a and b"},
        {"%2%1", {"a", "b"}, "ba"},
        {"%1-%1", {"a"}, "a-a"},
        // Longer than the format and the arguments together.
        {"%1%1%1", {"an argument"}, "an argumentan argumentan argument"},
        {"100%%", {}, "100%"},
        {"%%1", {"a"}, "%1"},
        {"%%%1", {"a"}, "%a"},
        {"%1;x", {"a"}, "ax"},
        {"%1;;", {"a"}, "a;"},
        {"%1;2", {"a"}, "a2"},
        {"x;%1", {"a"}, "x;a"},
        {"%01", {"a"}, "a"},
        {"%10!", ten, "ten!"},
        {"%1", {"%2"}, "%2"},
        {"%1", {""}, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(expand(r.format, r.arguments), r.expected) << r.format;
    }
}

struct error_row {
    const char* format;
    std::vector<std::string> arguments;
    std::string message;
};

const std::string lone_percent_1 = "log() object created with an invalid format string: \"";
const std::string lone_percent_2 = "\" (a % character is not followed by a % or a digit.)";
const std::string bad_reference_1 = "log() object created with an invalid format string reference: \"";
const std::string bad_reference_2 = "\" references a parameter that does not exist.";

TEST(OutputFormat, ErrorsLeaveTheDestructorWithExactTexts)
{
    const error_row rows[] = {
        {"50%", {}, lone_percent_1 + "50%" + lone_percent_2},
        {"%", {"a"}, lone_percent_1 + "%" + lone_percent_2},
        {"%x", {"a"}, lone_percent_1 + "%x" + lone_percent_2},
        {"% 1", {"a"}, lone_percent_1 + "% 1" + lone_percent_2},
        {"%1%;", {"a"}, lone_percent_1 + "%1%;" + lone_percent_2},
        {"%0", {"a"}, bad_reference_1 + "%0" + bad_reference_2},
        {"%3", {"a", "b"}, bad_reference_1 + "%3" + bad_reference_2},
        {"%1", {}, bad_reference_1 + "%1" + bad_reference_2},
        {"%99999999999999999999", {"a"}, bad_reference_1 + "%99999999999999999999" + bad_reference_2},
    };
    for (const auto& r : rows) {
        try {
            expand(r.format, r.arguments);
            ADD_FAILURE() << "no error for " << r.format;
        } catch (const zodu_output_exception_format& e) {
            EXPECT_EQ(e.what(), r.message);
            EXPECT_EQ(e.code(), 1020);
        }
    }
}

TEST(OutputFormat, NoOutputAndNoDestinationDropsABadFormat)
{
    ASSERT_EQ(zodu_output::detail::registered_output(), nullptr);
    EXPECT_NO_THROW({ zodu_output::log("50%").with_level(zodu_output::level_error); });
    EXPECT_EQ(zodu_output::registered_error_count(), 0u);
}

TEST(OutputFormat, RegisteredOutputSeesTheFormatError)
{
    test_support::capture_output sink;
    EXPECT_THROW({ zodu_output::log("50%").with_level(zodu_output::level_error); }, zodu_output_exception_format);
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(sink.error_count(), 0u);
}

TEST(OutputFormat, DestinationWinsOverTheRegisteredOutput)
{
    test_support::capture_output sink(0x7fff);
    std::string out;
    std::string debug_out;
    zodu_output::log(out, "%1 failed").add_quoted_argument("x").with_level(zodu_output::level_fatal);
    zodu_output::log(debug_out, "trace").with_debug_flags(0x80);
    EXPECT_EQ(out, "\"x\" failed");
    EXPECT_EQ(debug_out, "trace");
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_TRUE(sink.displayed().empty());
    EXPECT_EQ(sink.error_count(), 0u);
}

TEST(OutputFormat, ArgumentKinds)
{
    std::string out;
    const char* null_text = nullptr;
    zodu_output::log(out, "%1|%2|%3|%4|%5|%6|%7|%8")
        .add_argument(-5)
        .add_argument(2147483647)
        .add_argument(static_cast<std::int32_t>(-2147483647 - 1))
        .add_argument("c string")
        .add_argument(std::string("std string"))
        .add_quoted_argument("x")
        .add_quoted_argument(std::string("a \"b\""))
        .add_argument(null_text);
    EXPECT_EQ(out, "-5|2147483647|-2147483648|c string|std string|\"x\"|\"a \"b\"\"|");
}

// A bad format must not end the process when the log goes out of scope during unwinding.
TEST(OutputFormat, NoThrowWhileAnotherExceptionUnwinds)
{
    test_support::capture_output sink;
    try {
        zodu_output::log bad("50%");
        bad.with_level(zodu_output::level_error);
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(sink.error_count(), 0u);
}

struct logs_in_destructor {
    bool* caught;
    std::string* text;
    ~logs_in_destructor() noexcept(false)
    {
        // Built during unwinding: its own error may still be thrown and caught here.
        try {
            zodu_output::log("%2").add_argument("a");
        } catch (const zodu_output_exception_format&) {
            *caught = true;
        }
        zodu_output::log(*text, "fine %1").add_argument("b");
    }
};

TEST(OutputFormat, LogBuiltDuringUnwindingStillThrowsToItsCatcher)
{
    test_support::capture_output sink;
    bool caught = false;
    std::string text;
    try {
        logs_in_destructor guard{&caught, &text};
        throw std::runtime_error("first");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(text, "fine b");
}

} // namespace

TEST(OutputFormat, FileNamesNeverShowTheirPassword)
{
    test_support::capture_output sink;
    const zodu_filename::uri_filename name("http://joe:secret@example.com/pool/p_1.0_all.deb");
    zodu_output::log("cannot read %1")
        .add_quoted_argument(name)
        .with_package(name)
        .with_level(zodu_output::level_error);
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].get_text(), "cannot read \"http://joe@example.com/pool/p_1.0_all.deb\"");
    EXPECT_EQ(sink.messages()[0].get_package_name(), "http://joe@example.com/pool/p_1.0_all.deb");
}
