// The messages that the standard fields' checks log, one table row per value.
#include "package_library/metadata/control_fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/metadata/dependency_list.h"
#include "tests/support/capture_output.h"

using zodu_control::binary_control_file;
using zodu_control::control_file;

namespace {

// The texts logged when a field name: value read from "t.ctl" line 7 is stored in a plain control file.
std::vector<std::string> messages_of(const std::string& name, const std::string& value)
{
    // The capture has to exist before the store, because the check runs inside store_field and its
    // messages would otherwise go elsewhere. It starts empty on each call, so the result holds the
    // messages of this one value.
    test_support::capture_output out;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.store_field(file.create_field(name, value, "t.ctl", 7));
    return out.texts();
}

// The prefix repeats the file name and line that messages_of passes to create_field, so the two
// have to change together.
std::string at_line(const std::string& text)
{
    return "control:t.ctl:7: " + text;
}

// The name may carry a "/part", which some fields refuse. Messages are listed in the order they
// are logged, and an empty list says that the value passes.
struct check_case {
    const char* name;
    const char* value;
    std::vector<std::string> messages; // without the "control:t.ctl:7: " prefix
};

// Both tables below feed this one suite. Their prefixes, OwnChecks and CommonKinds, keep the
// generated tests apart and so must differ.
class FieldCheckTable : public ::testing::TestWithParam<check_case> {};

TEST_P(FieldCheckTable, LogsExactlyTheseMessages)
{
    const check_case& c = GetParam();
    std::vector<std::string> expected;
    for (const std::string& m : c.messages) {
        expected.push_back(at_line(m));
    }
    // The whole lists are compared, so an extra message, a missing one or a change of order fails
    // the row.
    EXPECT_EQ(messages_of(c.name, c.value), expected) << c.name << ": " << c.value;
}

// The word maybe in this text is the refused value, not part of the wording. The message does not
// name the field; only the prefix tells where it came from.
const std::string boolean_maybe = "invalid value for boolean field maybe (expected yes or no)";

std::string build_number_message(const std::string& value)
{
    return "\"" + value + "\" is not a valid Build-Number, only one positive decimal number is valid in this field";
}

// The name is the full one, with any "/part", as the second message of the Bugs/doc row shows.
std::string uri_message(const std::string& name, const std::string& value)
{
    return "invalid value for URI field " + name + " \"" + value + "\" (expected http[s]://domain.tld/path...)";
}

std::string standards_invalid(const std::string& value)
{
    return "\"" + value + "\": invalid standards version";
}

std::string sub_package(const std::string& name)
{
    return "field " + name + " cannot include a sub-package name.";
}

// Names one item, not the whole field value, so a list with two bad items logs this text twice.
std::string invalid_sub_package(const std::string& item)
{
    return "\"" + item +
           "\" is an invalid sub-package name in Sub-Packages field, only letters (a-z), digits (0-9), "
           "dashes (-), pluses (+), and periods (.) are accepted in the name, and one asterisk at the end of one of "
           "the names";
}

// The same text serves for a blank and for bytes outside ASCII, as the rows main/a b and the one
// with \xC3\xA9 show.
const char* const component_chars = "the Component field cannot be defined on multiple lines, include spaces, or "
                                    "other control characters";

std::string two_segments(const std::string& value)
{
    return "the Component path " + value + " must include at least two segments; only the sub-section is optional";
}

// The doubled backslashes put a backslash and a letter into the message, not a real tab. It is
// logged once for each such character, hence twice for a\tb\vc.
const char* const tab_message = "the Description field does not support \\t and \\v characters";
// Logged when the first line is blank and text follows, as in "\nstable". A value that is empty
// altogether passes without a message.
const char* const empty_distribution =
    "the Distribution field cannot be empty; do not define it if you want to use the default";

// Standards-Version takes three or four numbers, with blanks around them but not between.
// 1000000000 is the highest major number that passes, and 1.0.0 is well formed but too low, so it
// gets another message. In Sub-Packages the asterisk is left out when names are compared, so "doc,
// doc*" is a duplicate. The row "a, a" logs three texts: the name is refused twice and then
// reported as a duplicate, because a bad item does not end the check.
INSTANTIATE_TEST_SUITE_P(
    OwnChecks, FieldCheckTable,
    ::testing::Values(
        check_case{"Essential", "YES", {}}, check_case{"Essential", "no", {}},
        check_case{"Essential", "maybe", {boolean_maybe}},
        check_case{"Build-Number", "12a4", {build_number_message("12a4")}},
        check_case{"Build-Number", "a-b", {build_number_message("a-b")}}, check_case{"Build-Number", "", {}},
        check_case{"Build-Number", "0042", {}}, check_case{"DM-Upload-Allowed", "Yes", {}},
        check_case{"DM-Upload-Allowed", "no", {"invalid value for a the DM-Upload-Allowed field (expected yes)"}},
        check_case{"Standards-Version", "3.9.4", {}}, check_case{"Standards-Version", "3.9.4.1", {}},
        check_case{"Standards-Version", "  3.9.4  ", {}}, check_case{"Standards-Version", "2.0.0", {}},
        check_case{"Standards-Version", "3.9", {standards_invalid("3.9")}},
        check_case{"Standards-Version", "3.9.4.1.2", {standards_invalid("3.9.4.1.2")}},
        check_case{"Standards-Version", "3. 9.4", {standards_invalid("3. 9.4")}},
        check_case{"Standards-Version", "3..9.4", {standards_invalid("3..9.4")}},
        check_case{"Standards-Version", "3.9.4~", {standards_invalid("3.9.4~")}},
        check_case{"Standards-Version", "1000000000.0.0", {}},
        check_case{"Standards-Version", "1000000001.0.0", {standards_invalid("1000000001.0.0")}},
        check_case{"Standards-Version",
                   "1.0.0",
                   {"\"1.0.0\" is invalid, the Standards-Version field expects a major version of at least 2"}},
        check_case{"Sub-Packages", "doc, dev*", {}},
        check_case{"Sub-Packages",
                   "doc*, dev*",
                   {"\"dev*\" is the second name ending with an asterisk, there can be at most one such name in a "
                    "Sub-Packages field"}},
        check_case{"Sub-Packages", "doc, doc*", {"\"doc*\" is defined twice in Sub-Packages field"}},
        check_case{"Sub-Packages", "*", {invalid_sub_package("*")}},
        check_case{
            "Sub-Packages",
            "a, a",
            {invalid_sub_package("a"), invalid_sub_package("a"), "\"a\" is defined twice in Sub-Packages field"}},
        check_case{"Sub-Packages/doc", "doc", {sub_package("Sub-Packages/doc")}},
        check_case{
            "Provides",
            "foo, Bar, baz",
            {"\"Bar\" is an invalid package name in Provides field, only letters (a-z), digits (0-9), dashes (-), "
             "pluses (+), and periods (.) are accepted"}},
        check_case{"Provides", " , foo ,, ", {}}, check_case{"Component", "main/admin", {}},
        check_case{"Component", "main", {two_segments("main")}},
        check_case{"Component", "/main/admin", {"the Component path /main/admin cannot be absolute"}},
        check_case{"Component", "main/a b", {component_chars}},
        check_case{"Component", "main/\xC3\xA9t\xC3\xA9", {component_chars}},
        check_case{"Component/x", "main/admin", {sub_package("Component/x")}},
        check_case{"Distribution", "stable unstable", {}}, check_case{"Distribution", "", {}},
        check_case{"Distribution", "\nstable", {empty_distribution}}, check_case{"Description", "short\n long", {}},
        check_case{"Description", "a\tb\vc", {tab_message, tab_message}},
        check_case{"Install-Prefix", "C:/Program Files/x", {}},
        check_case{"Install-Prefix/doc", "x", {sub_package("Install-Prefix/doc")}}));

// In the zone of a date the hours are limited but the minutes are not: +0199 passes and +2400
// fails. The weekday and the zone are both required. A URI needs http or https and a domain with a
// dot, so localhost is refused. Bugs/doc with an ftp address logs two texts, since the refused
// sub-package does not stop the value check. The rows from Changed-By on show fields that let odd
// values such as ",,," or blanks pass without a message.
INSTANTIATE_TEST_SUITE_P(
    CommonKinds, FieldCheckTable,
    ::testing::Values(
        check_case{"Homepage", "https://www.example.com/x", {}},
        check_case{"Homepage", "ftp://ftp.example.com/x", {uri_message("Homepage", "ftp://ftp.example.com/x")}},
        check_case{"Homepage", "http://localhost/", {uri_message("Homepage", "http://localhost/")}},
        check_case{"Vcs-Browser", "https://salsa.debian.org/a/b", {}},
        check_case{"Bugs", "https://bugs.debian.org/", {}},
        check_case{"Bugs/doc", "https://bugs.debian.org/", {sub_package("Bugs/doc")}},
        check_case{
            "Bugs/doc", "ftp://example.com/", {sub_package("Bugs/doc"), uri_message("Bugs/doc", "ftp://example.com/")}},
        check_case{"Changes-Date", "Mon, 01 Jan 2024 10:00:00 +0000", {}},
        check_case{"Date", "Mon, 01 Jan 2024 10:00:00 +0000 (UTC)", {}},
        check_case{
            "Date", "01 Jan 2024 10:00:00 +0000", {"date \"01 Jan 2024 10:00:00 +0000\" in field Date is invalid"}},
        check_case{"Changes-Date",
                   "Mon, 01 Jan 2024 10:00:00",
                   {"date \"Mon, 01 Jan 2024 10:00:00\" in field Changes-Date is invalid"}},
        check_case{"Date", "Mon, 01 Jan 2024 10:00:00 +0199", {}},
        check_case{"Date", "Mon, 01 Jan 2024 10:00:00 +01:99", {}},
        check_case{"Date",
                   "Mon, 01 Jan 2024 10:00:00 +2400",
                   {"date \"Mon, 01 Jan 2024 10:00:00 +2400\" in field Date is invalid"}},
        check_case{"Version", "1.0-1", {}},
        check_case{"Version", "1.0 beta", {"Version \"1.0 beta\" is not a valid Debian version"}},
        check_case{"Version/doc", "1.0", {sub_package("Version/doc")}}, check_case{"Packager-Version", "1;2.0", {}},
        check_case{"Packager-Version", "v1", {"Packager-Version \"v1\" is not a valid Debian version"}},
        check_case{"Minimum-Upgradable-Version", "1;2.0", {}},
        check_case{"Maintainer/doc", "someone", {sub_package("Maintainer/doc")}},
        check_case{"Origin/doc", "someone", {sub_package("Origin/doc")}},
        check_case{"X-PrimarySection/doc", "a", {sub_package("X-PrimarySection/doc")}},
        check_case{"X-SecondarySection", "anything at all", {}}, check_case{"Depends", "foo (>= 1.0), bar | baz", {}},
        check_case{"Changed-By", "\t$ {}", {}}, check_case{"Changes", "\n .\n x", {}},
        check_case{"Uploaders", ",,,", {}}, check_case{"X-Selection", "whatever", {}}, check_case{"X-Status", "", {}},
        check_case{"X-Custom-Field", "\t\t", {}}));

TEST(DependencyFields, InvalidListsAreLoggedWithTheParserText)
{
    // The parser's wording is fetched at run time, so this test checks that the field passes it on
    // and does not break when the wording changes.
    std::string parser_text;
    try {
        zodu_dependencies::parse_dependency_list("foo (< 1)");
    } catch (const zodu_dependencies::zodu_dependencies_exception_invalid& e) {
        parser_text = e.what();
    }
    // Had the parser accepted the list, the text would be empty and the comparisons below would
    // look for a message without a reason in it.
    ASSERT_FALSE(parser_text.empty());
    // Enhances/doc is among the names because a dependency field allows a sub-package: the list
    // error is its only message.
    for (const char* name : {"Depends", "Pre-Depends", "Breaks", "Conflicts", "Build-Depends-Indep", "Built-Using",
                             "Suggests", "Enhances/doc"}) {
        EXPECT_EQ(messages_of(name, "foo (< 1)"),
                  std::vector<std::string>{at_line("invalid dependencies in \"foo (< 1)\" -- " + parser_text)})
            << name;
    }
    // Only the dependency exception is turned into a log message. A bad architecture in the
    // brackets raises an exception of another type, and that one leaves store_field_text.
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    EXPECT_THROW(file.store_field_text("Depends", "foo [not-an-architecture]"),
                 zodu_architecture::zodu_architecture_exception_invalid)
        << "failures of other kinds pass";
}

// Values of megabytes: the checks read them once (a check that rereads the value for every prefix
// or every byte runs past the test's time-out) and log one message for the field.
TEST(FieldChecks, LongValuesAreCheckedOnce)
{
    const std::string noise(4 * 1024 * 1024, 'x');
    EXPECT_EQ(messages_of("Date", noise),
              std::vector<std::string>{at_line("date \"" + noise + "\" in field Date is invalid")});
    // The date is read from the front, and text after the zone is accepted, as with (UTC) in the
    // table. The 4 MiB of noise must therefore neither log a message nor slow the check down.
    EXPECT_EQ(messages_of("Date", "Mon, 01 Jan 2024 10:00:00 +0000 " + noise), std::vector<std::string>{});
    // Each of the 1 MiB of dashes is wrong, yet the field logs a single message that quotes the
    // whole value, unlike Description, which logs one for each bad character.
    const std::string dashes(1024 * 1024, '-');
    EXPECT_EQ(messages_of("Build-Number", dashes), std::vector<std::string>{at_line(build_number_message(dashes))});
}

TEST(FieldChecks, MessagesAreControlErrorsOfTheFilePackage)
{
    test_support::capture_output out;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    // Package has to be stored first, because the message about Essential takes its package name
    // from the file at the time it is logged. The different file names and lines, t.ctl 1 and
    // other.ctl 12, show which field the position comes from.
    file.store_field(file.create_field("Package", "my-pkg", "t.ctl", 1));
    file.store_field(file.create_field("Essential", "maybe", "other.ctl", 12));
    // Also shows that the valid Package field logged nothing. ASSERT protects the index 0 on the
    // next line.
    ASSERT_EQ(out.messages().size(), 1u);
    const zodu_output::message_t& m = out.messages()[0];
    EXPECT_EQ(m.get_text(), "control:other.ctl:12: " + boolean_maybe) << "the field's own file and line";
    EXPECT_EQ(m.get_level(), zodu_output::level_error);
    EXPECT_EQ(m.get_module(), zodu_output::module_control);
    EXPECT_EQ(m.get_action(), "control");
    EXPECT_EQ(m.get_package_name(), "my-pkg");
    EXPECT_EQ(out.error_count(), 1u);
}

TEST(FieldChecks, ExpandedValuesAreChecked)
{
    test_support::capture_output out;
    binary_control_file file(std::make_shared<control_file::build_control_file_state_t>());
    // The variable has to be set before the store, since the check runs there. The build state
    // turns ${answer} into maybe first, so the message shows the expanded value and not the
    // reference.
    file.set_external_variable("answer", "maybe");
    file.store_field(file.create_field("Essential", "${answer}", "t.ctl", 7));
    EXPECT_EQ(out.texts(), std::vector<std::string>{at_line(boolean_maybe)});

    out.clear();
    // The variable would give the valid version 1.0, but this state checks the text as written.
    // The literal ${v} is no version, so the message quotes the reference itself.
    binary_control_file plain(std::make_shared<control_file::control_file_state_t>());
    plain.set_external_variable("v", "1.0");
    plain.store_field(plain.create_field("Version", "${v}", "t.ctl", 7));
    EXPECT_EQ(out.texts(), std::vector<std::string>{at_line("Version \"${v}\" is not a valid Debian version")})
        << "a plain state does not expand";
}

} // namespace
