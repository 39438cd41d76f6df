/*
 * Exercises how field_file turns its fields and variables into text, and which values and names it
 * refuses to write. The tests store values, write them to a memory_file with write_fields or to a
 * string with fields_text, then compare the text or parse it again through read_back. The mode
 * argument decides what goes out: 0 gives expanded fields alone, 1 adds the variables unexpanded,
 * 2 writes both unexpanded. A refusal arrives as zodu_field_exception_invalid when writing, not
 * when storing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/field_file.h"
#include "tests/support/capture_output.h"

using zodu_field::field_file;

namespace {

// Says yes for every field, so modes 0 and 1 replace references such as ${Space} in field values;
// mode 2 still writes them raw.
class expanding_state : public field_file::field_file_state_t {
public:
    bool expand_values(const field_file::field_t&, const std::string&) const override { return true; }
};

std::string content_of(memfile::memory_file& file)
{
    // read_text_line moves offset forward and hands over each line without its newline, so the
    // loop puts one back after each.
    std::string text;
    std::int64_t offset = 0;
    std::string line;
    while (file.read_text_line(offset, line)) {
        text += line + "\n";
    }
    return text;
}

// The fields and variables of a field file that reads the memory file.
struct read_back {
    explicit read_back(memfile::memory_file& input) : file(std::make_shared<field_file::field_file_state_t>())
    {
        file.set_input_file(&input);
        ok = file.read();
    }
    // Declared before file, so it is constructed before the parsing starts and destroyed only
    // after file is gone.
    test_support::capture_output out;
    field_file file;
    bool ok;
};

TEST(FieldFileWrite, MapOrderIgnoresCaseAndEmptyLinesGetAPeriod)
{
    field_file file(std::make_shared<field_file::field_file_state_t>());
    file.store_field_text("Package", "a");
    // Byte order would put "Package" first, as 'P' sorts before 'd'. The value has three lines:
    // "x" follows the colon, the empty one becomes " ." and "y" gets a leading blank.
    file.store_field_text("description", "x\n\ny");
    memfile::memory_file out;
    file.write_fields(out, 0, {});
    EXPECT_EQ(out.data_format(), memfile::format_other);
    EXPECT_EQ(content_of(out), "description: x\n .\n y\nPackage: a\n");
}

TEST(FieldFileWrite, OrderListComesFirstAsSpelled)
{
    field_file file(std::make_shared<field_file::field_file_state_t>());
    file.store_field_text("A", "1");
    file.store_field_text("Package", "p");
    file.store_field_text("Version", "2");
    // Listed names are looked up ignoring case but written in the list's spelling, so "Version"
    // comes out as "version". "Missing" matches nothing and adds no line; the unlisted "A" follows
    // at the end.
    EXPECT_EQ(file.fields_text(0, {"version", "Missing", "package"}), "version: 2\npackage: p\nA: 1\n");
}

TEST(FieldFileWrite, ModesChooseExpansionAndVariables)
{
    field_file file(std::make_shared<expanding_state>());
    file.store_field_text("A", "x${Space}y");
    file.store_variable(file.create_variable("v", "raw${Tab}", "", 0));
    // An external variable can be set on the file, yet it appears in none of the three outputs
    // below.
    file.set_external_variable("ext", "never written");
    EXPECT_EQ(file.fields_text(0, {}), "A: x y\n");
    EXPECT_EQ(file.fields_text(1, {}), "A: x y\nv=raw${Tab}\n");
    EXPECT_EQ(file.fields_text(2, {}), "A: x${Space}y\nv=raw${Tab}\n");
}

// Every value here reads back exactly as it was written, as a field and as a variable.
TEST(FieldFileWrite, WrittenValuesReadBackUnchanged)
{
    // "a\n\n" counts as three lines, the last two empty, so its trailing newlines must survive
    // too. "x: y = z" holds both separators, and only the one after the name may split the line.
    // '#' and '.' inside a line, as in "b#c" and "d.e", are ordinary text.
    const std::vector<std::string> values = {
        "foo",   "",    "a b  c", "a\nb",     "a\n\nb",      "a\n\n\nb",    "a\n",
        "a\n\n", "\nb", "\n",     "x: y = z", "cost 5$ now", "a\nb#c\nd.e", "first\nsecond\nthird",
    };
    for (const std::string& value : values) {
        field_file file(std::make_shared<field_file::field_file_state_t>());
        file.store_field_text("Field", value);
        file.store_variable(file.create_variable("var", value, "", 0));
        memfile::memory_file out;
        // Mode 2 puts the field and the variable into one file, so a single read covers both
        // forms.
        file.write_fields(out, 2, {});
        read_back back(out);
        EXPECT_TRUE(back.ok) << value;
        EXPECT_EQ(back.file.field_value("Field"), value);
        EXPECT_EQ(back.file.variable_value("var"), value);
    }
}

TEST(FieldFileWrite, VariablesKeepTheirIndentation)
{
    for (const std::string value : {"a\n  b", "a\n\tb", "a\n b\n   c"}) {
        field_file file(std::make_shared<field_file::field_file_state_t>());
        // Only a variable is stored, because a field with such indented continuation lines is
        // refused.
        file.store_variable(file.create_variable("var", value, "", 0));
        memfile::memory_file out;
        file.write_fields(out, 1, {});
        read_back back(out);
        EXPECT_TRUE(back.ok) << value;
        EXPECT_EQ(back.file.variable_value("var"), value);
    }
}

// Values that no written form reads back as they are: refused, and the target stays as it was.
TEST(FieldFileWrite, ValuesThatWouldNotReadBackAreRefused)
{
    // Lines are counted from 1, the first being the one beside the name. The '#' and '.' checks
    // look past leading blanks and tabs and win over the white space complaint: "a\n\t. x" is
    // reported for its period, not for its tab.
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"a\rb", "field \"Field\" cannot be written: its value holds a carriage return"},
        {"a\r\nb", "field \"Field\" cannot be written: its value holds a carriage return"},
        {"a\n#b",
         "field \"Field\" cannot be written: line 2 of its value starts with \"#\" and would read back as a comment"},
        {"a\nb\n  # c",
         "field \"Field\" cannot be written: line 3 of its value starts with \"#\" and would read back as a comment"},
        {"a\n.",
         "field \"Field\" cannot be written: line 2 of its value starts with \".\" and would not read back as written"},
        {"a\n.x",
         "field \"Field\" cannot be written: line 2 of its value starts with \".\" and would not read back as written"},
        {"a\n\t. x",
         "field \"Field\" cannot be written: line 2 of its value starts with \".\" and would not read back as written"},
    };
    for (const auto& c : cases) {
        field_file file(std::make_shared<field_file::field_file_state_t>());
        file.store_field_text("Field", c.value);
        memfile::memory_file out;
        out.create(memfile::format_other);
        // Old content makes a premature change visible: had write_fields emptied the target before
        // checking the value, content_of would give "" after the throw.
        out.append_bytes("old\n", 4);
        try {
            file.write_fields(out, 0, {});
            ADD_FAILURE() << c.value;
        } catch (const zodu_field::zodu_field_exception_invalid& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(content_of(out), "old\n");

        // The variable gets a file of its own, since a field with the same value would throw first
        // and hide whether variables are checked.
        field_file variables(std::make_shared<field_file::field_file_state_t>());
        variables.store_variable(variables.create_variable("var", c.value, "", 0));
        EXPECT_THROW(variables.fields_text(1, {}), zodu_field::zodu_field_exception_invalid) << c.value;
        EXPECT_NO_THROW(variables.fields_text(0, {})) << "mode 0 writes no variables";
    }
}

// The reader trims blanks and tabs at both ends of a value and the white space that starts a
// field's continuation line; a variable's continuation lines keep theirs.
TEST(FieldFileWrite, BlanksThatWouldBeLostAreRefused)
{
    const struct {
        const char* value;
        const char* problem;
        bool variables_too;
    } cases[] = {
        {"x ", "its value ends with a blank or a tab, which would be lost", true},
        {"x\t", "its value ends with a blank or a tab, which would be lost", true},
        {"a\n  ", "its value ends with a blank or a tab, which would be lost", true},
        {" x", "its value starts with a blank or a tab, which would be lost", true},
        {"\tx", "its value starts with a blank or a tab, which would be lost", true},
        {"a\n b", "line 2 of its value starts with white space, which would be lost", false},
        {"a\nb\n\tc", "line 3 of its value starts with white space, which would be lost", false},
        {"a\n\vb", "line 2 of its value starts with white space, which would be lost", false},
        {"a\n  \nb", "line 2 of its value starts with white space, which would be lost", false},
    };
    for (const auto& c : cases) {
        field_file file(std::make_shared<field_file::field_file_state_t>());
        file.store_field_text("Field", c.value);
        try {
            file.fields_text(0, {});
            ADD_FAILURE() << c.value;
        } catch (const zodu_field::zodu_field_exception_invalid& e) {
            EXPECT_EQ(std::string(e.what()), std::string("field \"Field\" cannot be written: ") + c.problem);
        }
        field_file variables(std::make_shared<field_file::field_file_state_t>());
        variables.store_variable(variables.create_variable("var", c.value, "", 0));
        if (c.variables_too) {
            EXPECT_THROW(variables.fields_text(1, {}), zodu_field::zodu_field_exception_invalid) << c.value;
            continue;
        }
        memfile::memory_file out;
        variables.write_fields(out, 1, {});
        read_back back(out);
        EXPECT_EQ(back.file.variable_value("var"), c.value) << "a variable keeps its indentation";
    }
    // Both inputs of the expanding mode that used to read back changed.
    field_file expanded(std::make_shared<expanding_state>());
    // Expands to "x ", whose last blank would be trimmed on reading.
    expanded.store_field_text("A", "x${Space}");
    EXPECT_THROW(expanded.fields_text(0, {}), zodu_field::zodu_field_exception_invalid);
    expanded.store_field_text("A", "a${Newline} b");
    EXPECT_THROW(expanded.fields_text(0, {}), zodu_field::zodu_field_exception_invalid);
    EXPECT_EQ(expanded.fields_text(2, {}), "A: a${Newline} b\n");
}

TEST(FieldFileWrite, NamesThatWouldNotReadBackAreRefused)
{
    // The slash cases differ from the accepted "Depends/doc" below by an empty part before or
    // after the slash, or by a capital after it.
    for (const char* name : {"Na me", "9Lives", "-x", "a:b", "x=y", "/doc", "Depends/", "Depends/Doc", "#x"}) {
        field_file file(std::make_shared<field_file::field_file_state_t>());
        file.store_field_text(name, "v");
        try {
            file.fields_text(0, {});
            ADD_FAILURE() << name;
        } catch (const zodu_field::zodu_field_exception_invalid& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("field name \"") + name + "\" cannot be written: it would not read back as a name");
        }
    }
    field_file file(std::make_shared<field_file::field_file_state_t>());
    file.store_field_text("Depends/doc", "v");
    EXPECT_EQ(file.fields_text(0, {}), "Depends/doc: v\n");
}

// A value whose expansion produces a character that cannot be written is refused the same way.
TEST(FieldFileWrite, ExpandedValuesAreCheckedToo)
{
    field_file file(std::make_shared<expanding_state>());
    // The raw value is one line with '#' in its middle, which is harmless; expanded it becomes
    // "a\n#b", whose second line would read back as a comment. The check therefore has to run on
    // the expanded text.
    file.store_field_text("A", "a${Newline}#b");
    EXPECT_THROW(file.fields_text(0, {}), zodu_field::zodu_field_exception_invalid);
    EXPECT_EQ(file.fields_text(2, {}), "A: a${Newline}#b\n");
}

} // namespace
