/*
 * Checks how field values are expanded when they are read, how conditions are evaluated and how
 * the text of a value is classed as a number. A text_file parses a small field file held in
 * memory; tests then read its fields by name, or pass a value through expand(), which stores it as
 * field "T" and reads it back. Expansion happens on that read, so failures surface from
 * field_value(), and two helpers turn them into text to compare. Messages emitted on the way land
 * in a capture object of the same fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/field_file.h"
#include "package_library/metadata/field_variables_number.h"
#include "tests/support/capture_output.h"

using zodu_field::field_file;

namespace {

// The state object decides whether a value is expanded. This one answers true whatever the field
// and value are, while the base class used for expand = false leaves "${Space}" as it stands.
class expanding_state : public field_file::field_file_state_t {
public:
    bool expand_values(const field_file::field_t&, const std::string&) const override { return true; }
};

// A field file read from text, expanding values unless told otherwise.
struct text_file {
    explicit text_file(const std::string& text, bool expand = true)
        : file(expand ? field_file::state_pointer_t(std::make_shared<expanding_state>())
                      : std::make_shared<field_file::field_file_state_t>())
    {
        // The bytes must be in place before read(), which parses what input holds. read() takes no
        // argument, so the file works through the pointer handed to set_input_file() and input has
        // to stay alive meanwhile.
        input.create(memfile::format_other);
        input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
        file.set_input_file(&input);
        // EXPECT_TRUE and not ASSERT_TRUE: the ASSERT macros return from the function, which a
        // constructor does not allow. A text that fails to parse is reported and the test goes on.
        EXPECT_TRUE(file.read()) << text;
    }
    // The expansion of value as the value of a new field "T".
    std::string expand(const std::string& value)
    {
        // The value is stored raw and only expanded by the read that follows. "T" comes from no
        // input line, which is why messages about it start with "field::0", whereas fields of the
        // parsed text carry their line number.
        file.store_field_text("T", value);
        return file.field_value("T");
    }

    // Declaration order matters. The capture is built first, so it is active while the constructor
    // reads the file, and file is destroyed first, before the input it points to and before the
    // capture ends.
    test_support::capture_output out;
    memfile::memory_file input;
    field_file file;
};

// Catches E and classes derived from it; an exception of another type passes through and fails the
// test. The text is copied into the returned string because what() belongs to the exception
// object.
template <class E> std::string thrown_text(text_file& t, const std::string& value)
{
    try {
        t.expand(value);
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The text of the exception of type E that reading the field throws.
template <class E> std::string field_failure(text_file& t, const std::string& name)
{
    // Reads a field that is already in the file, so the message carries the field's own line. The
    // marker returned when nothing is thrown shows up in the failed comparison.
    try {
        t.file.field_value(name);
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

TEST(FieldExpansion, OnlyAnExpandingStateExpands)
{
    text_file plain("A: a${Space}b\n", false);
    EXPECT_EQ(plain.file.field_value("A"), "a${Space}b");
    text_file t("A: a${Space}b\n");
    EXPECT_EQ(t.file.field_value("A"), "a b");
    EXPECT_EQ(t.file.get_field_info("A")->raw_value(), "a${Space}b") << "stored values stay raw";
    // The field info gives both views of one field: raw_value() keeps the reference,
    // transformed_value() goes through the same expansion as field_value().
    EXPECT_EQ(t.file.get_field_info("A")->transformed_value(), "a b");
}

// Reference names match in any case, and a "$" that opens neither "${" nor "$(" is plain text.
// "${}" yields a "$" that is scanned again with what follows: "${}{Space}" first becomes
// "${Space}" and then a blank.
TEST(FieldExpansion, BuiltInReferences)
{
    text_file t("");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"${newline}", "\n"},
        {"${SPACE}", " "},
        {"${Tab}", "\t"},
        {"${zodu:Upstream-Version}", "0.9.4"},
        {"${ZODU:VERSION}", "0.9.4"},
        {"costs 5$ now", "costs 5$ now"},
        {"a$b", "a$b"},
        {"end$", "end$"},
        {"${}", "$"},
        {"${}{Space}", " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.expand(c.first), c.second) << c.first;
    }
    EXPECT_TRUE(t.out.messages().empty());
}

// An undefined name expands to nothing and gives a warning, not an error, so error_count() stays
// 0. "${rev}" does not find the rev defined in the file, which needs the prefix "V:". Fields that
// are referred to are expanded as well: "${f:version}" gives "1.0-3".
TEST(FieldExpansion, VariablesFieldsAndWarnings)
{
    text_file t("rev=3\nPackage: pkg\nVersion: 1.0-${V:rev}\nOther: [${rev}]\n");
    EXPECT_EQ(t.file.field_value("Version"), "1.0-3");
    EXPECT_EQ(t.file.field_value("Other"), "[]");
    EXPECT_EQ(t.expand("${F:Package}/${f:version}"), "pkg/1.0-3");
    EXPECT_EQ(t.expand("<${F:Missing}${F:}${v:none}>"), "<>");
    EXPECT_EQ(t.out.texts(), (std::vector<std::string>{
                                 "field::4: variable named \"rev\" is not defined",
                                 "field::0: field named \"F:Missing\" is not defined.",
                                 "field::0: variable named \"F:\" is not defined",
                                 "field::0: variable named \"v:none\" is not defined",
                             }));
    for (const auto& m : t.out.messages()) {
        EXPECT_EQ(m.get_level(), zodu_output::level_warning);
        EXPECT_EQ(m.get_module(), zodu_output::module_field);
    }
    EXPECT_EQ(t.file.error_count(), 0);
}

// A plain "${name}" looks at the external variables first, even before built-in names such as
// Newline. "V:" goes to the variables of the file, so "${own}" and "${V:own}" differ here.
TEST(FieldExpansion, ExternalVariablesComeFirst)
{
    text_file t("own=mine\n");
    t.file.set_external_variable("Newline", "NL");
    t.file.set_external_variable("own", "theirs");
    EXPECT_EQ(t.expand("${Newline}|${own}|${V:own}"), "NL|theirs|mine");
    // has_variable() and variable_value() answer for the file's own variables only, ignoring case;
    // a "/doc" suffix does not prevent a match.
    EXPECT_FALSE(t.file.has_variable("Newline"));
    EXPECT_TRUE(t.file.has_variable("own/doc"));
    EXPECT_EQ(t.file.variable_value("OWN"), "mine");
    // A try block instead of EXPECT_THROW, because the text of the exception is compared too;
    // FAIL() ends the test if nothing is thrown.
    try {
        t.file.variable_value("missing");
        FAIL();
    } catch (const zodu_field::zodu_field_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "variable \"missing\" is undefined");
    }
    // Removes "T", which expand() stored above, so that the written text holds just the variable.
    t.file.clear_fields();
    EXPECT_EQ(t.file.fields_text(2, {}), "own=mine\n") << "external variables are never written";
    EXPECT_EQ(t.expand("${own}"), "theirs") << "and clear_fields() keeps them";
}

// Unlike an undefined name, a broken form both reports an error and throws, so each of the four
// cases adds one to error_count(). In "${a.b}" the dot cannot be part of a name, so the closing
// brace is expected at that point.
TEST(FieldExpansion, MalformedReferencesAndExpressions)
{
    text_file t("");
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "${a.b}"),
              "invalid variable name, '}' is missing");
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "${x"), "invalid variable name, '}' is missing");
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "$(1 + 2"),
              "invalid expression, ')' is missing");
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "$()"), "an expression cannot be empty");
    EXPECT_EQ(t.out.texts(),
              (std::vector<std::string>{
                  "field::0: a variable reference must always end with '}', there is a mismatch at this point",
                  "field::0: a variable reference must always end with '}', there is a mismatch at this point",
                  "field::0: an expression must always end with ')', there is a mismatch at this point.",
                  "field::0: an expression in a field file cannot be empty",
              }));
    EXPECT_EQ(t.file.error_count(), 4);
}

// The result of an expression is turned into text: 1.5 * 2 is 3 and is written without a fraction.
// "$( )" holds a blank and evaluates to "undefined", while "$()" is refused. Parentheses inside
// string literals do not count when the closing one is searched.
TEST(FieldExpansion, Expressions)
{
    text_file t("Package: pkg\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$(1 + 2)", "3"},
        {"$(1.5 * 2)", "3"},
        {"$( )", "undefined"},
        {"$(triplet())", "mswindows-k4vnd-amd64"},
        {"$(architecture()) $(os()) $(processor()) $(vendor()) $(vorazevezad())",
         "mswindows-amd64 mswindows amd64 k4vnd 0.9.4"},
        {"$(getfield(\"Package\"))", "pkg"},
        {"$(versioncmp(\"1.0\", \"1.1\"))", "-1"},
        {"$(\"(\" + \")\")", "()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.expand(c.first), c.second) << c.first;
    }
    EXPECT_THROW(t.expand("$(x = 5) $(x)"), libexpr::undefined_variable) << "variables do not outlive an expression";
}

// A wrong number of arguments and a wrong type have their own exception classes. Errors raised by
// the work itself keep theirs: a malformed version throws from the version code, and getfield() on
// a missing field throws where "${F:Missing}" would only warn.
TEST(FieldExpansion, FunctionArgumentsAreChecked)
{
    text_file t("");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$(os(1))", "an invalid number of arguments was specified, os() does not expect any parameter"},
        {"$(vendor(1, 2))", "an invalid number of arguments was specified, vendor() does not expect any parameter"},
        {"$(getfield())",
         "an invalid number of arguments was specified for getfield(), expected exactly one parameter, "
         "the name of the field to check"},
        {"$(versioncmp(\"1\"))",
         "an invalid number of arguments was specified, versioncmp() expects exactly 2 arguments"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown_text<libexpr::function_args>(t, c.first), c.second);
    }
    EXPECT_EQ(thrown_text<libexpr::invalid_type>(t, "$(getfield(1))"), "type mismatch");
    EXPECT_THROW(t.expand("$(versioncmp(\"1.0\", \"a b\"))"), zodu_util::zodu_util_exception_invalid);
    EXPECT_THROW(t.expand("$(getfield(\"Missing\"))"), zodu_field::zodu_field_exception_undefined);
}

// The name shell is unknown to the evaluator on both ways in, the expansion of a value and a
// condition. The message ends with a newline, which the comparison includes.
TEST(FieldExpansion, ShellIsRefused)
{
    text_file t("");
    EXPECT_EQ(thrown_text<libexpr::undefined_function>(t, "$(shell(\"echo hi\"))"),
              "cannot call undefined function \"shell\"\n");
    EXPECT_THROW(t.file.satisfies_expression("shell(\"exit 0\", \"exitcode\") == 0"), libexpr::undefined_function);
}

// A field is cyclic when it is read again while its own expansion is still running, whether by
// "${F:...}" or by getfield(), as B and C show together. D is not: its first reference to E is
// finished before the second starts.
TEST(FieldExpansion, FieldsReferringToThemselvesAreCyclic)
{
    text_file t("A: ${F:A}\nB: ${F:C}\nC: $(getfield(\"B\"))\nD: ${F:E} ${F:E}\nE: e\n");
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_cyclic>(t, "${F:A}"),
              "field::1: the field \"A\" is cyclic (depends on itself,) so we cannot transform its value safely.");
    EXPECT_THROW(t.file.field_value("B"), zodu_field::zodu_field_exception_cyclic);
    EXPECT_THROW(t.file.field_value("C"), zodu_field::zodu_field_exception_cyclic);
    EXPECT_EQ(t.file.field_value("D"), "e e");
    EXPECT_THROW(t.file.field_value("A/doc"), zodu_field::zodu_field_exception_cyclic);
    EXPECT_TRUE(t.file.satisfies_expression("getfield(\"E\") == \"e\"")) << "the stack is empty again";
}

// No field is read twice here, yet the text never settles. The expression builds "${V:expr}" out
// of two strings, so the reference exists only in its result, and expanding that brings the
// expression back. The error names "T", the field being expanded.
TEST(FieldExpansion, ExpansionsThatNeverEndAreCyclic)
{
    text_file t("self=<${V:self}>\ndouble=${V:double}${V:double}\nexpr=$(\"$\" + \"{V:expr}\")\n");
    t.file.set_external_variable("ext", "${ext}");
    for (const char* value : {"${V:self}", "${V:expr}", "${ext}"}) {
        EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_cyclic>(t, value),
                  "field::0: the field \"T\" is cyclic (depends on itself,) so we cannot transform its value safely.")
            << value;
    }
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "${V:double}"),
              "field::0: expanding the field \"T\" takes too many steps (more than 16777216).")
        << "a value that doubles in every pass stops at the step budget";
    // One doubling plus nineteen repeats make twenty, so s reaches 2^20 = 1048576 bytes, exactly
    // the limit. The "b" of the second expression is the byte too many.
    EXPECT_EQ(thrown_text<zodu_field::zodu_field_exception_invalid>(t, "$(s=\"a\",s+=s" + repeated(",s+=s", 19) +
                                                                           ")$(\"b\")"),
              "field::0: the value of the field \"T\" grows to more than 1048576 bytes when it is expanded.")
        << "1 MiB from one expression, one byte more from the next";
}

TEST(FieldExpansion, NestingIsBounded)
{
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "F" + std::to_string(i) + ": ${F:F" + std::to_string(i + 1) + "}\n";
    }
    text += "F200: end\n";
    text_file t(text);
    EXPECT_EQ(t.file.field_value("F100"), "end");
    EXPECT_EQ(field_failure<zodu_field::zodu_field_exception_invalid>(t, "F0"),
              "field::151: the field \"F150\" is nested too deeply in the fields and expressions that read it (more "
              "than 150 levels).");
    EXPECT_EQ(t.file.field_value("F51"), "end") << "the levels are given back";
}

// Fields that read one another through getfield() inside parentheses: each text stays within its
// own nesting bound, and the one budget of the expansion refuses their sum before the stack is full.
TEST(FieldExpansion, OneDepthBudgetCoversFieldsAndExpressions)
{
    std::string text;
    for (int i = 0; i <= 8; ++i) {
        const std::string name = i == 0 ? "Depends" : "A" + std::to_string(i);
        text += name + ": $(" + repeated("(", 60) + "getfield(\"A" + std::to_string(i + 1) + "\")" + repeated(")", 60) +
                ")\n";
    }
    text_file t(text);
    // Two fields open 120 parentheses between them and the 60 of a third would pass 150, so the
    // refusal comes from the expression parser, long before the chain reaches the missing A9.
    EXPECT_EQ(field_failure<libexpr::syntax_error>(t, "Depends"),
              "expression nested too deeply (more than 150 levels with the expressions and fields it reads)");
    // Read alone, A8 stays within the budget and gets as far as looking up A9, so the error is now
    // the undefined field.
    EXPECT_EQ(field_failure<zodu_field::zodu_field_exception_undefined>(t, "A8"), "field \"A9\" is undefined")
        << "one field alone fits";
    EXPECT_EQ(t.expand("$(" + repeated("(", 99) + "1" + repeated(")", 99) + ")"), "1");
}

// Each field refers twice to the next: the work doubles at every level, and the expansion stops
// once its steps are spent, although the result is empty.
TEST(FieldExpansion, OneStepBudgetCoversTheWholeExpansion)
{
    // Xi is read 2^i times, so X28 would be read 2^28 times, far beyond the 2^24 steps allowed.
    // The chain is only 29 fields deep, so the nesting limit plays no part.
    std::string text = "Depends: ${F:X1}${F:X1}\n";
    for (int i = 1; i <= 27; ++i) {
        text += "X" + std::to_string(i) + ": ${F:X" + std::to_string(i + 1) + "}${F:X" + std::to_string(i + 1) + "}\n";
    }
    text += "X28:\n";
    text_file t(text);
    // Only the end of the message is compared, as its start names the field and line at which the
    // steps ran out.
    const std::string failure = field_failure<zodu_field::zodu_field_exception_invalid>(t, "Depends");
    EXPECT_NE(failure.find("takes too many steps (more than 16777216)."), std::string::npos) << failure;
    // From X20 down to X28 there are eight doublings, 2^8 = 256 reads of the empty field.
    EXPECT_EQ(t.file.field_value("X20"), "") << "eight levels fit";
}

// Strings are measured as they grow: the doubling stops at the first string beyond the bound.
TEST(FieldExpansion, ExpressionStringsAreBoundedAsTheyGrow)
{
    // The twentieth doubling reaches 1048576 bytes, the most allowed; the twenty-first would make
    // 2097152, the size in the message, and the other eight are not reached.
    text_file t("Description: $(s=\"a\"" + repeated(",s+=s", 29) + ")\n");
    EXPECT_EQ(field_failure<libexpr::libexpr_runtime_error>(t, "Description"),
              "the + operator would make a string of 2097152 bytes, more than the 1048576 bytes an expression value "
              "may hold");
    // Twenty doublings sit exactly on the bound and are accepted. The expression returns the
    // length, so the expanded value itself is short.
    EXPECT_EQ(t.expand("$(s=\"a\"" + repeated(",s+=s", 20) + ",strlen(s))"), "1048576");
    // Copies of a large string count their bytes: two thousand of them would take a gigabyte.
    std::string copies = "$(s=\"a\"" + repeated(",s+=s", 19);
    for (int i = 0; i < 2000; ++i) {
        copies += ",c" + std::to_string(i) + "=s";
    }
    EXPECT_EQ(thrown_text<libexpr::libexpr_runtime_error>(t, copies + ")"),
              "the expression takes too many steps (more than 16777216)");
    // Passing a string as an argument is charged like a copy. The steps run out before strlen()
    // can object to its 2001 arguments.
    EXPECT_EQ(thrown_text<libexpr::libexpr_runtime_error>(t, "$(s=\"a\"" + repeated(",s+=s", 19) + ",strlen(" +
                                                                 repeated("s,", 2000) + "s))"),
              "the expression takes too many steps (more than 16777216)");
}

// An empty condition holds, and an integer result holds only when it is 1, so 2 is false like 0.
// Other types throw instead of being converted. Versions compare part by part as numbers: 1.2 is
// below 1.10 because 2 is less than 10.
TEST(FieldConditions, SatisfiesExpression)
{
    text_file t("Version: 1.2\n");
    EXPECT_TRUE(t.file.satisfies_expression(""));
    EXPECT_TRUE(t.file.satisfies_expression("1"));
    EXPECT_FALSE(t.file.satisfies_expression("2"));
    EXPECT_FALSE(t.file.satisfies_expression("0"));
    EXPECT_THROW(t.file.satisfies_expression("1.0"), libexpr::invalid_type);
    EXPECT_THROW(t.file.satisfies_expression("\"1\""), libexpr::invalid_type);
    EXPECT_THROW(t.file.satisfies_expression("1 +"), libexpr::libexpr_exception);
    EXPECT_TRUE(t.file.satisfies_expression("versioncmp(getfield(\"Version\"), \"1.0\") >= 0"));
    EXPECT_FALSE(t.file.satisfies_expression("versioncmp(getfield(\"Version\"), \"1.10\") >= 0"));
}

// getfield() gives a value the type its text suggests: 0x1F is 31, 017 is octal 15, but 019 is
// decimal 19 because 9 is no octal digit. Text that is no number stays a string. "Version" also
// stays one, so "017" keeps its zero, while "X-Vendor-Version" is read as a number.
TEST(FieldConditions, GetfieldTypesValues)
{
    text_file t("Hex: 0x1F\nOct: 017\nDec: 019\nFrac: 1.5\nExp: 1.5e3\nWords: 12 abc\nText: abc\nDots: 1.2.3\nEmpty:\n"
                "Version: 017\nX-Vendor-Version: 017\nNeg: -0x10\n");
    const char* conditions[] = {
        "getfield(\"Hex\") == 31",
        "getfield(\"Oct\") == 15",
        "getfield(\"Dec\") == 19",
        "getfield(\"Frac\") == 1.5",
        "getfield(\"Exp\") == 1500.0",
        "getfield(\"Words\") == 12",
        "getfield(\"Text\") == \"abc\"",
        "getfield(\"Dots\") == \"1.2.3\"",
        "getfield(\"Empty\") == 0",
        "getfield(\"Version\") == \"017\"",
        "getfield(\"X-Vendor-Version\") == 15",
        "getfield(\"Neg\") == -16",
    };
    for (const char* condition : conditions) {
        EXPECT_TRUE(t.file.satisfies_expression(condition)) << condition;
    }
}

// Blanks around a number are ignored. A further word is accepted only after a decimal integer: "12
// abc" counts, "0x1 z" and "1.5 x" do not. A lone "0" is octal, which changes nothing in its
// value, and empty text is a decimal integer, which agrees with getfield("Empty") == 0.
TEST(FieldNumbers, Kinds)
{
    using zodu_field::number_kind;
    const std::vector<std::pair<std::string, number_kind>> cases = {
        {"", number_kind::decimal_integer},         {"-", number_kind::decimal_integer},
        {"42", number_kind::decimal_integer},       {"  +42  ", number_kind::decimal_integer},
        {"12 abc", number_kind::decimal_integer},   {"019", number_kind::decimal_integer},
        {"017", number_kind::octal_integer},        {"0", number_kind::octal_integer},
        {"0x1F", number_kind::hexadecimal_integer}, {"-0XaB ", number_kind::hexadecimal_integer},
        {"0x", number_kind::not_a_number},          {"0x1G", number_kind::not_a_number},
        {"0x1 z", number_kind::not_a_number},       {"1.5", number_kind::floating_point},
        {".5", number_kind::floating_point},        {"5.", number_kind::floating_point},
        {"1.5e3", number_kind::floating_point},     {"1e-3 ", number_kind::floating_point},
        {"e5", number_kind::floating_point},        {"1.5 x", number_kind::not_a_number},
        {"1e", number_kind::not_a_number},          {"1e+", number_kind::not_a_number},
        {"1.2.3", number_kind::not_a_number},       {"abc", number_kind::not_a_number},
        {"12abc", number_kind::not_a_number},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zodu_field::classify_number(c.first), c.second) << '"' << c.first << '"';
    }
    // Values beyond 32 bits are clamped to the nearest limit. The lower one is written as a
    // subtraction because 2147483648 does not fit an int, so negating that literal would give a
    // wider type.
    EXPECT_EQ(zodu_field::integer_of("99999999999", number_kind::decimal_integer), 2147483647);
    EXPECT_EQ(zodu_field::integer_of("-99999999999", number_kind::decimal_integer), -2147483647 - 1);
    // The name must be one of the known ones, in any case; ending in "-Version" is not enough.
    EXPECT_TRUE(zodu_field::is_version_name("Standards-Version"));
    EXPECT_TRUE(zodu_field::is_version_name("minimum-upgradable-VERSION"));
    EXPECT_FALSE(zodu_field::is_version_name("X-Vendor-Version"));
    EXPECT_FALSE(zodu_field::is_version_name("Vers"));
}

} // namespace
