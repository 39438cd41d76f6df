#include "package_library/metadata/field_file.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

using zodu_field::field_file;

namespace {

using test_support::fill;

// A field file with a plain state reading one text.
struct text_file {
    explicit text_file(const std::string& text)
    {
        fill(input, text);
        file.set_input_file(&input);
    }

    test_support::capture_output out;
    memfile::memory_file input;
    field_file file{std::make_shared<field_file::field_file_state_t>()};
};

TEST(FieldFileRead, MessagesNameTheInputFile)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("t.ctl"), "A: 1\n .x\n");
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename(dir.file("t.ctl")));
    test_support::capture_output out;
    field_file file(std::make_shared<field_file::field_file_state_t>());
    file.set_input_file(&input);
    EXPECT_EQ(file.input_filename(), dir.file("t.ctl"));
    EXPECT_FALSE(file.read());
    EXPECT_EQ(out.texts(), std::vector<std::string>{"field:" + dir.file("t.ctl") +
                                                    ":2: a continuation field cannot "
                                                    "start with a period unless the whole field is just a period"});
    file.set_input_file(nullptr);
    EXPECT_EQ(file.input_filename(), "");
}

// A name with a password is named without it ("other names read nothing", so the text is added after).
TEST(FieldFileRead, MessagesNameTheInputWithoutItsPassword)
{
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename("http://user:secret@127.0.0.1/t.ctl"));
    test_support::append(input, "A: 1\n .x\n");
    test_support::capture_output out;
    field_file file(std::make_shared<field_file::field_file_state_t>());
    file.set_input_file(&input);
    EXPECT_EQ(file.input_filename(), "http://user@127.0.0.1/t.ctl");
    EXPECT_FALSE(file.read());
    EXPECT_EQ(out.texts(),
              std::vector<std::string>{"field:http://user@127.0.0.1/t.ctl:2: a continuation field "
                                       "cannot start with a period unless the whole field is just a period"});
}

TEST(FieldFileRead, ValuesAreTrimmedAfterTheColon)
{
    text_file t("Package:foo\nSource: foo\nOrigin:   foo   \nName:\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.field_value("Package"), "foo");
    EXPECT_EQ(t.file.field_value("Source"), "foo");
    EXPECT_EQ(t.file.field_value("Origin"), "foo");
    EXPECT_EQ(t.file.field_value("Name"), "");
    EXPECT_TRUE(t.out.messages().empty());
    EXPECT_EQ(t.file.input_filename(), "");
}

TEST(FieldFileRead, ContinuationLinesAndThePeriodLine)
{
    text_file t("Description: short\n line one\n .\n line three\n   \n\tlast\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.field_value("Description"), "short\nline one\n\nline three\n\nlast");
    EXPECT_EQ(t.file.get_field_info("Description")->line_number(), 6);
}

TEST(FieldFileRead, VariableContinuationKeepsIndentationBeyondTheFirstCharacter)
{
    text_file t("v=a\n   b\n c\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.variable_value("v"), "a\n  b\nc");
    EXPECT_FALSE(t.file.has_field("v"));
}

TEST(FieldFileRead, LinesEndedByCarriageReturns)
{
    text_file t("A: 1\r\nB: 2\r continued\rC: 3");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.field_value("B"), "2\ncontinued");
    EXPECT_EQ(t.file.field_value("C"), "3");
}

TEST(FieldFileRead, PeriodContinuationIsRefusedAndNothingMoreIsStored)
{
    for (const char* bad : {" .x", " . x"}) {
        text_file t(std::string("A: 1\n") + bad + "\n more\nB: 2\nC\n");
        EXPECT_FALSE(t.file.read()) << bad;
        EXPECT_EQ(
            t.out.texts(),
            (std::vector<std::string>{
                "field::2: a continuation field cannot start with a period unless the whole field is just a period",
                "field::5: this line has no field or variable (: and = missing)"}));
        EXPECT_EQ(t.file.has_field("A"), false) << "A is stored only after its continuation lines";
        EXPECT_FALSE(t.file.has_field("B"));
        EXPECT_EQ(t.file.error_count(), 2);
    }
}

TEST(FieldFileRead, CommentsEndAValueAndAreSkippedElsewhere)
{
    text_file t("# header\nA: 1\n  # note\n x\nB: 2\n#tail\n");
    EXPECT_FALSE(t.file.read());
    EXPECT_EQ(t.out.texts(),
              std::vector<std::string>{"field::4: you cannot continue a long field before defining an actual field"});
    EXPECT_EQ(t.file.field_value("A"), "1");
    EXPECT_EQ(t.file.get_field_info("A")->line_number(), 3);
    EXPECT_FALSE(t.file.has_field("B")) << "nothing is stored after an error";
}

TEST(FieldFileRead, OnlyCommentsStoreNothing)
{
    text_file t("# one\n   # two\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_TRUE(t.file.fields().empty());
}

TEST(FieldFileRead, DuplicateNamesIgnoreCase)
{
    text_file t("Package: a\npackage: b\nv=1\nV=2\n");
    EXPECT_FALSE(t.file.read());
    EXPECT_EQ(t.out.texts(), (std::vector<std::string>{
                                 "field::2: a field cannot be defined more than once; \"package\" found twice"}));
    EXPECT_EQ(t.file.field_value("PACKAGE"), "a");
    EXPECT_FALSE(t.file.has_variable("v")) << "nothing is stored after the first error";
}

// The reader places the fields of names it knows by their ranks among the names met: whatever the
// order of the names, new spellings met within a paragraph, names past the ranks counted or fields
// stored by code, the fields come out in the map's order with the duplicates refused.
TEST(FieldFileRead, KnownNamesAreStoredInTheMapsOrder)
{
    std::string many;
    for (int n = 0; n < 140; ++n) {
        many += "N" + std::to_string(1000 + n) + ": x\n";
    }
    const char* const paragraphs[] = {
        "Zeta: 1\nalpha: 2\nMid: 3\n",
        "Mid: 1\nBeta: 2\nzeta: 3\nAlpha: 4\n",
        "alpha: 1\nZeta: 2\nMid: 3\nBeta: 4\n",
        "alpha: 1\nZeta: 2\nALPHA: 3\nmid: 4\n",
        "Mid: 1\nalpha: 2\nALPHA: 3\n",
        "Description-md5: 1\nDescription: 2\nDescriptio: 3\nDescription-MD5x: 4\nX: 5\n",
        many.c_str(),
        "N1139: 1\nZeta: 2\nN1001: 3\nAlpha: 4\nN1138: 5\n",
        "Zeta: 1\nN1139: 2\nMid: 3\nzeta: 4\n",
    };
    std::string text;
    for (const char* paragraph : paragraphs) {
        text += std::string(paragraph) + "\n";
    }
    text_file t(text);
    // The first pass meets the names, the second knows them all, the third stores a field first.
    for (int pass = 0; pass < 3; ++pass) {
        for (const char* paragraph : paragraphs) {
            t.file.clear_fields();
            if (pass == 2) {
                t.file.store_field_text("Mid", "set by code");
            }
            t.out.clear();
            t.file.read();
            // The map the reader fills, made by searching for each name.
            std::map<nocase_string, std::string> expected;
            if (pass == 2) {
                expected["Mid"] = "Mid";
            }
            std::size_t duplicates = 0;
            std::istringstream lines(paragraph);
            for (std::string line; std::getline(lines, line) && duplicates == 0;) {
                const std::string name = line.substr(0, line.find(':'));
                duplicates += expected.emplace(name, name).second ? 0 : 1;
            }
            std::vector<std::string> names;
            for (const auto& entry : t.file.fields()) {
                names.push_back(entry.second->name());
            }
            std::vector<std::string> wanted;
            for (const auto& entry : expected) {
                wanted.push_back(entry.second);
            }
            EXPECT_EQ(names, wanted) << paragraph;
            EXPECT_EQ(t.out.texts().size(), duplicates) << paragraph;
        }
        t.file.set_input_file(&t.input);
    }
}

TEST(FieldFileRead, AFieldAndAVariableMayShareAName)
{
    text_file t("name: field\nname=variable\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.field_value("name"), "field");
    EXPECT_EQ(t.file.variable_value("name"), "variable");
}

struct name_case {
    const char* line;
    const char* message; // empty: accepted
};

TEST(FieldFileRead, NameRules)
{
    const name_case cases[] = {
        {"Name_x.y+z-1: x", ""},
        {"_a: x", ""},
        {"Depends/doc: x", ""},
        {"9Lives: x", "field::1: a field name cannot start with a digit (0-9), \"9Lives\" is not valid"},
        {".hidden: x",
         "field::1: a field name cannot start with period (.), plus (+), or dash (-), \".hidden\" is not valid"},
        {"+a: x", "field::1: a field name cannot start with period (.), plus (+), or dash (-), \"+a\" is not valid"},
        {"Na me: x", "field::1: a field name only supports these characters: [-+._/0-9A-Za-z], \"Na me\" is not valid"},
        {"N\xc3\xa9: x",
         "field::1: a field name only supports these characters: [-+._/0-9A-Za-z], \"N\xc3\xa9\" is not valid"},
        {"Name : x", "field::1: a field or variable name must immediately be followed by ':' or '='"},
        {": x", "field::1: a line cannot start with : or ="},
        {"=x", "field::1: a line cannot start with : or ="},
        {"no separator", "field::1: this line has no field or variable (: and = missing)"},
        {"Depends/: x", "field::1: a field Sub-Package name (Depends/) cannot be empty"},
        {"/doc: x", "field::1: a field name (/doc) cannot be empty even if a Sub-Package name is specified."},
        {"Depends/Doc: x", "field::1: field Sub-Package name \"Doc\" is not a valid package name"},
        {"Depends/x/y: x", "field::1: field Sub-Package name \"x/y\" is not a valid package name"},
    };
    for (const name_case& c : cases) {
        text_file t(std::string(c.line) + "\n");
        const bool accepted = std::string(c.message).empty();
        EXPECT_EQ(t.file.read(), accepted) << c.line;
        if (accepted) {
            EXPECT_TRUE(t.out.messages().empty()) << c.line;
            EXPECT_EQ(t.file.fields().size(), 1u) << c.line;
            continue;
        }
        ASSERT_EQ(t.out.messages().size(), 1u) << c.line;
        const zodu_output::message_t& m = t.out.messages()[0];
        EXPECT_EQ(m.get_text(), c.message);
        EXPECT_EQ(m.get_level(), zodu_output::level_error);
        EXPECT_EQ(m.get_module(), zodu_output::module_field);
        EXPECT_EQ(m.get_action(), "field");
        EXPECT_TRUE(t.file.fields().empty()) << c.line;
    }
}

// A name met in an earlier paragraph meets the same rules: one that failed fails again with its
// message, one that passed stores its field again.
TEST(FieldFileRead, NameRulesHoldForNamesReadAgain)
{
    const name_case cases[] = {
        {"Name_x.y+z-1: x", ""},
        {"Depends/doc: x", ""},
        {"9Lives: x", "a field name cannot start with a digit (0-9), \"9Lives\" is not valid"},
        {"Na me: x", "a field name only supports these characters: [-+._/0-9A-Za-z], \"Na me\" is not valid"},
        {"Depends/Doc: x", "field Sub-Package name \"Doc\" is not a valid package name"},
        {"/doc: x", "a field name (/doc) cannot be empty even if a Sub-Package name is specified."},
    };
    for (const name_case& c : cases) {
        text_file t(std::string(c.line) + "\n\nOther: y\n" + c.line + "\n\n" + c.line + "\n");
        const std::string message = c.message;
        for (const int line : {1, 4, 6}) {
            t.file.clear_fields();
            t.out.clear();
            EXPECT_EQ(t.file.read(), message.empty()) << c.line << " at " << line;
            if (message.empty()) {
                EXPECT_TRUE(t.out.texts().empty()) << c.line << " at " << line;
                ASSERT_EQ(t.file.fields().size(), line == 4 ? 2u : 1u) << c.line << " at " << line;
                EXPECT_EQ(t.file.fields().begin()->second->line_number(), line) << c.line;
                continue;
            }
            EXPECT_EQ(t.out.texts(), std::vector<std::string>{"field::" + std::to_string(line) + ": " + message})
                << c.line;
        }
        EXPECT_EQ(t.file.has_sub_package_fields(), std::string(c.line).find('/') != std::string::npos) << c.line;
    }
}

TEST(FieldFileRead, SubPackageNamesAndTheirFallback)
{
    text_file t("Depends/doc: x\nDepends: y\n");
    EXPECT_FALSE(t.file.has_sub_package_fields());
    EXPECT_TRUE(t.file.read());
    EXPECT_TRUE(t.file.has_sub_package_fields());
    EXPECT_TRUE(t.file.get_field_info("depends/DOC")->has_sub_package());
    EXPECT_EQ(t.file.field_value("Depends/doc"), "x");
    EXPECT_EQ(t.file.field_value("Depends/dev"), "y");
    EXPECT_EQ(t.file.field_value("Depends/doc/x"), "x");
    EXPECT_TRUE(t.file.has_field("Depends/dev"));
    EXPECT_FALSE(t.file.has_field("Depends/dev", true));
    t.file.clear_fields();
    EXPECT_TRUE(t.file.has_sub_package_fields()) << "never cleared";
}

TEST(FieldFileRead, ParagraphsAreReadOneByOne)
{
    // A line of white space ends a paragraph only where an entry may start; after an entry it continues it.
    text_file t("A: 1\n\nB: 2\n \n\n \nC: 3\n");
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.fields().size(), 1u);
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.field_value("B"), "2\n");
    EXPECT_EQ(t.file.get_field_info("B")->line_number(), 4);
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.fields().size(), 2u) << "a paragraph of one blank line";
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.get_field_info("C")->line_number(), 7);
    EXPECT_TRUE(t.file.read());
    EXPECT_EQ(t.file.fields().size(), 3u);

    t.file.set_input_file(&t.input);
    EXPECT_FALSE(t.file.read()) << "rereading meets the same fields again";
    EXPECT_EQ(t.out.texts().back(), "field::1: a field cannot be defined more than once; \"A\" found twice");
}

// Fields dropped by clear_fields() may be made again for the next paragraph: one still held
// elsewhere keeps its own name, value and line, and the new fields are exactly as read.
TEST(FieldFileRead, ClearedFieldsLeaveHeldOnesAloneAndTheNextParagraphIsReadAsWritten)
{
    text_file t(
        "Long-Name-Of-A-Field: a value longer than any short string\nB: 1\n\nC: 2\nD: 3\nlong-name-of-a-field: x\n");
    ASSERT_TRUE(t.file.read());
    const field_file::field_pointer_t held = t.file.get_field_info("B");
    t.file.clear_fields();
    ASSERT_TRUE(t.file.read());
    EXPECT_EQ(held->name(), "B");
    EXPECT_EQ(held->raw_value(), "1");
    EXPECT_EQ(held->line_number(), 2);
    ASSERT_EQ(t.file.fields().size(), 3u);
    EXPECT_EQ(t.file.field_value("C"), "2");
    EXPECT_EQ(t.file.get_field_info("D")->line_number(), 5);
    const field_file::field_pointer_t renamed = t.file.get_field_info("Long-Name-Of-A-Field");
    EXPECT_EQ(renamed->name(), "long-name-of-a-field");
    EXPECT_EQ(renamed->raw_value(), "x");
    EXPECT_EQ(&renamed->owner(), &t.file);
    t.file.clear_fields();
    t.file.store_field_text("E", "5");
    EXPECT_EQ(t.file.get_field_info("E")->line_number(), 0) << "a field set by code has no source";
    EXPECT_EQ(t.file.get_field_info("E")->filename(), "");
}

TEST(FieldFileRead, ReadWithoutInputThrows)
{
    field_file file(std::make_shared<field_file::field_file_state_t>());
    EXPECT_THROW(file.read(), zodu_field::zodu_field_exception_undefined);
    try {
        file.read();
    } catch (const zodu_field::zodu_field_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "the field_file::read() function cannot be called without first defining the input "
                               "with set_input_file()");
        EXPECT_EQ(e.code(), 1016);
    }
}

// A field whose check refuses the value "bad".
class checked_field : public field_file::field_t {
public:
    using field_t::field_t;
    void check_value() override
    {
        if (raw_value() == "bad") {
            throw std::runtime_error("value is bad");
        }
    }
};

class checked_file : public field_file {
public:
    checked_file() : field_file(std::make_shared<field_file_state_t>()) {}
    field_pointer_t make_field_for(const std::string& name, const std::string& value) override
    {
        return std::make_shared<checked_field>(this, name, value);
    }
    int whole_file_checks = 0;

protected:
    void check_whole_file() override { ++whole_file_checks; }
};

TEST(FieldFileRead, FailedChecksAreReportedAndTheOthersStillRun)
{
    test_support::capture_output out;
    memfile::memory_file input;
    fill(input, "A: bad\nB: good\nC: bad\n");
    checked_file file;
    file.set_input_file(&input);
    EXPECT_FALSE(file.read());
    EXPECT_EQ(out.texts(), (std::vector<std::string>{"\"value is bad\"", "\"value is bad\""}));
    EXPECT_EQ(out.messages()[0].get_action(), "field-verify");
    EXPECT_EQ(file.whole_file_checks, 1);
    EXPECT_EQ(file.fields().size(), 3u);
}

// The fields of a clearing_file alive now, and the values their checks saw, in order.
std::set<const field_file::field_t*> alive_fields;
std::vector<std::string> checked_values;

// A field whose check, for the value "clear", clears its file's fields and stores another.
class clearing_field : public field_file::field_t {
public:
    clearing_field(field_file* owner, const std::string& name, const std::string& value) : field_t(owner, name, value)
    {
        alive_fields.insert(this);
    }
    ~clearing_field() override { alive_fields.erase(this); }
    void check_value() override
    {
        checked_values.push_back(alive_fields.count(this) == 0 ? "a dead object" : raw_value());
        if (raw_value() == "clear") {
            owner().clear_fields();
            owner().store_field(owner().make_field_for("Z", "stored"));
        }
    }
};

class clearing_file : public field_file {
public:
    clearing_file() : field_file(std::make_shared<field_file_state_t>()) {}
    field_pointer_t make_field_for(const std::string& name, const std::string& value) override
    {
        return std::make_shared<clearing_field>(this, name, value);
    }
};

TEST(FieldFileRead, ChecksThatClearTheFieldsLeaveTheOtherCheckedObjectsAlive)
{
    memfile::memory_file input;
    fill(input, "A: clear\nB: 1\nC: 2\n");
    {
        clearing_file file;
        file.set_input_file(&input);
        EXPECT_TRUE(file.read());
        EXPECT_EQ(checked_values, (std::vector<std::string>{"clear", "stored", "1", "2"}));
        ASSERT_EQ(file.fields().size(), 1u);
        EXPECT_EQ(file.field_value("Z"), "stored");
    }
    EXPECT_TRUE(alive_fields.empty()) << "the cleared fields are released after their checks";
}

TEST(FieldFileSet, StoreChecksAndAssignRestores)
{
    checked_file file;
    EXPECT_THROW(file.store_field_text("A", "bad"), std::runtime_error);
    EXPECT_EQ(file.field_value("A"), "bad") << "the field stays stored";
    file.store_field_text("B", "good");
    const auto b = file.get_field_info("B");
    EXPECT_THROW(b->assign_value("bad"), std::runtime_error);
    EXPECT_EQ(b->raw_value(), "good");
    b->assign_value("fine");
    EXPECT_EQ(file.field_value("B"), "fine");
}

TEST(FieldFileQuery, ValuesAsBooleansLinesAndLists)
{
    field_file file(std::make_shared<field_file::field_file_state_t>());
    const char* truths[] = {"Yes", "ON", "True", "1"};
    const char* falsehoods[] = {"y", "0", "", "yes please"};
    for (const char* v : truths) {
        file.store_field_text("B", v);
        EXPECT_TRUE(file.field_value_is_true("B")) << v;
    }
    for (const char* v : falsehoods) {
        file.store_field_text("B", v);
        EXPECT_FALSE(file.field_value_is_true("B")) << v;
    }
    file.store_field_text("L", " a , b,,c ");
    EXPECT_EQ(file.field_value_list("L"), (std::vector<std::string>{"a", "b", "c"}));
    file.store_field_text("M", "first\nsecond");
    EXPECT_EQ(file.field_first_line("M"), "first");
    EXPECT_EQ(file.field_first_line("L"), " a , b,,c ");
    file.store_field_number("Installed-Size", 42);
    EXPECT_EQ(file.field_value("installed-size"), "42");
    file.store_field_number("Big", 4294967295u);
    EXPECT_EQ(file.field_value("Big"), "4294967295");
}

TEST(FieldFileQuery, UndefinedNamesAndEmptyNamesThrow)
{
    field_file file(std::make_shared<field_file::field_file_state_t>());
    try {
        file.field_value("Missing");
        FAIL();
    } catch (const zodu_field::zodu_field_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "field \"Missing\" is undefined");
    }
    try {
        file.get_field_info("Missing");
        FAIL();
    } catch (const zodu_field::zodu_field_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "get_field_info(): field \"Missing\" is undefined");
    }
    EXPECT_THROW(file.field_value_is_true("Missing"), zodu_field::zodu_field_exception_undefined);
    try {
        file.store_field_text("", "x");
        FAIL();
    } catch (const zodu_field::zodu_field_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "the name of a field cannot be the empty string.");
        EXPECT_EQ(e.code(), 1015);
    }
    try {
        field_file none(nullptr);
        FAIL();
    } catch (const zodu_field::zodu_field_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "the state parameter to the field_file cannot be NULL");
    }
}

TEST(FieldFileQuery, AFieldWithoutOwnerThrowsOnExpansion)
{
    field_file::field_t orphan(nullptr, "A", "${Space}");
    EXPECT_THROW(orphan.transformed_value(), controlled_vars::controlled_vars_error_null_pointer);
    field_file::field_t plain(nullptr, "A", "text");
    EXPECT_EQ(plain.transformed_value(), "text");
}

} // namespace
