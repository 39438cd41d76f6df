// Value tables, their lookups, X-Selection values and the Priority, Urgency and Section checks.
#include "package_library/metadata/control_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"

using namespace zodu_control;

namespace {

// Walks the rows until one whose names pointer is null, which closes each table. The pointer
// carries no length, so a table without that closing row would be read past its end.
std::size_t row_count(const value_table_row* table)
{
    std::size_t count = 0;
    while (table[count].names != nullptr) {
        ++count;
    }
    return count;
}

TEST(ValueTables, RowsAndLookups)
{
    EXPECT_EQ(row_count(priority_table), 5u);
    EXPECT_EQ(row_count(urgency_table), 5u);
    EXPECT_EQ(row_count(section_table), 58u);
    EXPECT_STREQ(priority_table[0].names, "required");
    EXPECT_STREQ(urgency_table[4].names, "critical");
    EXPECT_STREQ(section_table[57].names, "zope");

    // The lookups are compared by address, so they must return the table's own row and not a copy
    // with equal text.
    EXPECT_EQ(find_value_exact(priority_table, "optional"), &priority_table[3]);
    EXPECT_EQ(find_value_exact(priority_table, "Optional"), nullptr);
    EXPECT_EQ(find_value_nocase(priority_table, "OPTIONAL"), &priority_table[3]);
    // "opt" is only the start of "optional"; a name has to match as a whole.
    EXPECT_EQ(find_value_nocase(priority_table, "opt"), nullptr);
    EXPECT_EQ(find_value_exact(section_table, "main"), nullptr);
    EXPECT_EQ(find_value_exact(section_table, ""), nullptr);

    // One names cell can hold several names separated by commas. "two" is in both rows here and
    // gives row 0, while the whole cell text "one,two" is not itself a name.
    const value_table_row several[] = {{"one,two"}, {"two"}, {nullptr}};
    EXPECT_EQ(find_value_exact(several, "two"), &several[0]) << "the first row with an equal name wins";
    EXPECT_EQ(find_value_exact(several, "one,two"), nullptr);
    EXPECT_EQ(find_value_nocase(several, "ONE"), &several[0]);
}

TEST(Selection, FromText)
{
    struct row {
        const char* text;
        selection_kind kind;
    };
    // Letter case is ignored, but the text is not trimmed: " hold" gives -1, the result for text
    // that is not recognized, just as "" does.
    for (const row& r : {row{"normal", 1}, row{"Manual", 1}, row{"HOLD", 2}, row{"auto", 0}, row{"reject", 3},
                         row{"held", -1}, row{"", -1}, row{" hold", -1}}) {
        EXPECT_EQ(selection_from_text(r.text), r.kind) << r.text;
    }
}

// The texts logged when name: value (line 4 of "v.ctl") is stored in a plain control file.
std::vector<std::string> messages_of(const std::string& name, const std::string& value)
{
    // The capture has to exist before store_field() runs, because the check logs its message while
    // the field is being stored.
    test_support::capture_output out;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.store_field(file.create_field(name, value, "v.ctl", 4));
    return out.texts();
}

// A value with passes false must log exactly one message, whose text the test builds from name and
// value.
struct value_case {
    const char* name;
    const char* value;
    bool passes;
};

class ValueFieldTable : public ::testing::TestWithParam<value_case> {};

TEST_P(ValueFieldTable, PassesOrLogsItsMessage)
{
    const value_case& c = GetParam();
    const std::string name = c.name;
    // The value is quoted as it was written, so " low" keeps its leading space in the expected
    // message.
    const std::string quoted = std::string("\"") + c.value + "\"";
    std::string message;
    if (name == "Priority") {
        message = "control:v.ctl:4: " + quoted + " is not a valid priority";
    } else if (name == "Urgency") {
        message = "control:v.ctl:4: " + quoted + " is not a valid urgency";
    } else {
        message = "control:v.ctl:4: invalid " + name + " name " + quoted + ", it is not recognized as a Debian section";
    }
    // Whole lists are compared, so a passing value must log nothing and a failing one must not log
    // a second message.
    EXPECT_EQ(messages_of(c.name, c.value), c.passes ? std::vector<std::string>{} : std::vector<std::string>{message})
        << c.name << ": " << c.value;
}

// Urgency looks only at the first word, so "High; security fix" passes, but a leading space
// already fails. Section ignores what precedes the slash: "foo/admin" passes. Text after a space
// is tolerated in "admin extra" but not in "contrib/admin extra". Section names are case
// sensitive, unlike Priority and Urgency values, while the field name itself may be written
// "section".
INSTANTIATE_TEST_SUITE_P(
    Values, ValueFieldTable,
    ::testing::Values(value_case{"Priority", "OPTIONAL", true}, value_case{"Priority", "extra", true},
                      value_case{"Priority", "opt", false}, value_case{"Priority", "optional ", false},
                      value_case{"Urgency", "High; security fix", true}, value_case{"Urgency", "medium (fine)", true},
                      value_case{"Urgency", "low", true}, value_case{"Urgency", "urgent", false},
                      value_case{"Urgency", "", false}, value_case{"Urgency", " low", false},
                      value_case{"Section", "admin", true}, value_case{"Section", "non-free/video", true},
                      value_case{"Section", "main/base", true}, value_case{"Section", "foo/admin", true},
                      value_case{"Section", "admin extra", true}, value_case{"Section", "main", false},
                      value_case{"Section", "Admin", false}, value_case{"Section", "contrib/Admin", false},
                      value_case{"Section", "contrib/admin extra", false}, value_case{"Section", "", false},
                      value_case{"Section", " admin", false}, value_case{"section", "kernel", true}));

// The refused name does not stop the check of the value: both messages are logged, the one about
// the name first, and the second repeats the full field name with its sub-package.
TEST(SectionField, RefusesASubPackageNameAndStillChecks)
{
    EXPECT_EQ(messages_of("Section/doc", "Doc"),
              (std::vector<std::string>{"control:v.ctl:4: field Section/doc cannot include a sub-package name.",
                                        "control:v.ctl:4: invalid Section/doc name \"Doc\", it is not recognized as a "
                                        "Debian section"}));
}

} // namespace
