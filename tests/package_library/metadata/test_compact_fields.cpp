#include "package_library/metadata/compact_fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/memory_file_bytes.h"

namespace {

using zodu_field::compact_fields;

// The names a paragraph's answers are compared on: each field's own, in upper case and with a
// "/part", and names it lacks.
std::vector<std::string> names_asked(const zodu_field::field_file& file)
{
    std::vector<std::string> names = {"Missing", "Missing/part", "Packag", "Package/other"};
    for (const auto& field : file.fields()) {
        names.push_back(field.first);
        std::string upper = field.first;
        for (char& c : upper) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        names.push_back(upper);
        names.push_back(field.first + "/part");
    }
    return names;
}

void expect_same_answers(const compact_fields& compact, zodu_field::field_file& file)
{
    for (const std::string& name : names_asked(file)) {
        SCOPED_TRACE("field " + name);
        ASSERT_EQ(compact.has_field(name), file.has_field(name));
        if (file.has_field(name)) {
            EXPECT_EQ(compact.field_value(name), file.field_value(name));
            continue;
        }
        try {
            compact.field_value(name);
            ADD_FAILURE() << "no exception";
        } catch (const zodu_field::zodu_field_exception_undefined& e) {
            EXPECT_EQ(std::string(e.what()), "field \"" + name + "\" is undefined");
        }
    }
    ASSERT_EQ(compact.size(), file.fields().size());
    std::size_t position = 0;
    for (const auto& field : file.fields()) {
        EXPECT_EQ(compact.name_at(position), field.first);
        EXPECT_EQ(compact.value_at(position), field.second->raw_value());
        ++position;
    }
}

// The fields kept with the text of their paragraph answer as the control file that read it, however
// the reader took the values apart from the text: on one line or folded over several, with " ." for
// empty lines, tabs, blanks at the ends, comments that end a value, a field given twice in two cases,
// a sub-package field, a variable, "\r\n" lines, faults the reader skips, and a text past 64 KiB; the
// note given is kept after them.
TEST(CompactFields, FieldsKeptWithTheirTextAnswerAsTheFileThatReadThem)
{
    const std::string common = "Architecture: all\nMaintainer: M <m@example.com>\n";
    const std::vector<std::string> texts = {
        "Package: one\nVersion: 1.0\n" + common + "Description: short\n",
        "Package: folded\nVersion: 1.0\n" + common +
            "Description: summary  \n first line\n .\n \tindented with a tab\n  two spaces\t\n .\n",
        "Package: empty-first\nVersion: 1.0\n" + common + "Description:\n only the rest\n",
        "Package:\tblanks  \nVersion:   2.0\t\n" + common + "Description: d\nX-Empty:\n",
        "Package: comment\nVersion: 1.0\n" + common + "Description: d\n more\n# a comment ends it\n second\n",
        "Package: twice\nVersion: 1.0\n" + common + "Description: d\nDepends: a\ndepends: b\n",
        "package: cases\nVERSION: 3.0\narchitecture: all\nmaintainer: M\ndescription: d\n",
        "Package: sub\nVersion: 1.0\n" + common + "Description: d\nDepends/part: c\n",
        "Package: variable\nVersion: 1.0\n" + common + "Description: d\nname=value\n cont\n",
        "Package: crlf\r\nVersion: 1.0\r\n" + common + "Description: d\r\n line\r\n",
        "Package: period\nVersion: 1.0\n" + common + "Description: d\n .bad\n good\n",
        " lead\nPackage: leading\nVersion: 1.0\n" + common + "Description: d\n",
        "Package: big\nVersion: 1.0\n" + common + "Description: d\n" + std::string(70000, 'x') + "\nX-After: z\n",
        "Package: wide\nVersion: 1.0\n" + common + "Description: d\n " + std::string(70000, 'y') + "\n .\n end\n",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 200));
        memfile::memory_file data;
        test_support::fill(data, text);
        zodu_control::binary_control_file file(std::make_shared<zodu_control::control_file::control_file_state_t>());
        {
            test_support::capture_output quiet;
            file.set_input_file(&data);
            file.read();
        }
        const compact_fields compact(text, file.fields(), "pool/p_1.0_all.deb");
        EXPECT_EQ(compact.source_text(), text);
        EXPECT_EQ(compact.note(), "pool/p_1.0_all.deb");
        expect_same_answers(compact, file);
        const compact_fields alone(file.fields());
        EXPECT_EQ(alone.source_text(), "");
        EXPECT_EQ(alone.note(), "");
        expect_same_answers(alone, file);
    }
}

} // namespace
