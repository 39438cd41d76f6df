/*
 * Drives control files from text held in memory and checks which class of field the registry's
 * factories make, what the checks report, and how the state object given to a file changes its
 * answers. A test hands an input to a file, calls read() for a paragraph and compares the fields
 * and captured messages with literal text. The factory registry is shared by the tests of one
 * process, so a test that replaces the Depends factory puts the former one back before its checks.
 * Where one file reads several paragraphs, clear_fields() comes before the next read().
 */
#include "package_library/metadata/control_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_field_registry.h"
#include "tests/support/capture_output.h"
#include "tests/support/memory_file_bytes.h"

using zodu_control::binary_control_file;
using zodu_control::control_file;
using zodu_control::status_control_file;

namespace {

using test_support::fill;

// OneBuildStateSharedByTwoFiles destroys a file through a base pointer; without a virtual
// destructor in the base that would be undefined behaviour, so the build stops here instead.
static_assert(std::has_virtual_destructor_v<zodu_field::field_file>);
static_assert(std::has_virtual_destructor_v<control_file>);
static_assert(std::is_abstract_v<control_file>);

// Reads text into file and returns read()'s result.
bool read_text(zodu_field::field_file& file, memfile::memory_file& input, const std::string& text)
{
    // The input belongs to the caller because set_input_file() gets its address: a local here
    // would be gone while the caller goes on using the file.
    fill(input, text);
    file.set_input_file(&input);
    return file.read();
}

// Between the first two colons stands the input's file name, empty for text filled in memory. The
// dash takes the place of a line number, since a missing field has no line.
const char* const required_message = "control::-: one or more of the 5 required fields are missing "
                                     "(Package, Version, Architecture, Maintainer, Description)";

TEST(ControlFieldRegistry, HoldsTheStandardFields)
{
    zodu_control::register_standard_field_factories();
    EXPECT_EQ(zodu_control::registered_field_factory_count(), 52u);
    // The spellings are mixed on purpose: "build-depends-ARCH" must find its factory whatever case
    // that was registered in, which is also why the factory's own name is compared as a
    // nocase_string.
    for (const char* name : {"Architecture", "build-depends-ARCH", "X-PrimarySection", "X-Status", "DM-Upload-Allowed",
                             "Checksums-Sha256", "Vcs-Browser", "Minimum-Upgradable-Version"}) {
        const auto* factory = zodu_control::find_field_factory(name);
        // Fatal on null, because the next lines dereference the pointer.
        ASSERT_NE(factory, nullptr) << name;
        EXPECT_EQ(nocase_string(factory->factory_name()), name);
        EXPECT_TRUE(factory->other_names().empty());
    }
    // A name without a factory and an empty name both give null; a file then makes a field of the
    // general class, as the next test shows.
    EXPECT_EQ(zodu_control::find_field_factory("X-Custom-Field"), nullptr);
    EXPECT_EQ(zodu_control::find_field_factory(""), nullptr);
    // Registering again replaces entries of equal name, so the count stays at 52 and a test may
    // call this whether or not another has done so.
    zodu_control::register_standard_field_factories();
    EXPECT_EQ(zodu_control::registered_field_factory_count(), 52u);
}

// A factory whose fields record the name they were made with.
class marked_field : public control_file::control_field_t {
public:
    using control_field_t::control_field_t;
};

// Answers to the name Depends, so enlisting it displaces the standard factory of that name. Its
// fields add no behaviour; their class alone lets a dynamic_cast tell which factory made them.
class marked_factory : public control_file::control_field_factory_t {
public:
    const char* factory_name() const override { return "Depends"; }
    const char* help_text() const override { return "The Depends field lists dependencies."; }
    zodu_field::field_file::field_pointer_t make_field(zodu_field::field_file& file, const std::string& name,
                                                       const std::string& value) const override
    {
        return std::make_shared<marked_field>(&file, name, value);
    }
};

TEST(ControlFieldRegistry, FieldsComeFromTheFactoryOfTheNameBeforeTheFirstSlash)
{
    zodu_control::register_standard_field_factories();
    const auto* original = zodu_control::find_field_factory("Depends");
    // Static, because the registry is handed the address: the object must not vanish when the test
    // returns.
    static const marked_factory marked;
    zodu_control::enlist_field_factory(&marked);
    EXPECT_EQ(zodu_control::registered_field_factory_count(), 52u) << "an equal name replaces";

    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    // The part before the first slash picks the factory: "Depends/x/y" looks up Depends, while
    // "/doc" looks up an empty name, which has none.
    file.store_field_text("Depends/x/y", "a");
    file.store_field_text("depends", "b");
    file.store_field_text("X-Custom-Field", "c");
    file.store_field_text("/doc", "d");
    file.store_field_text("Version", "e");
    // Restored before the checks: the fields above are already made and keep their class, while
    // later tests need the standard factory.
    zodu_control::enlist_field_factory(original);

    const auto sub = file.get_field_info("Depends/x/y");
    EXPECT_NE(dynamic_cast<marked_field*>(sub.get()), nullptr);
    EXPECT_EQ(sub->name(), "Depends/x/y");
    EXPECT_EQ(&sub->owner(), &file);
    EXPECT_EQ(file.get_field_info("Depends")->name(), "depends") << "the field keeps its name as written";
    EXPECT_NE(dynamic_cast<marked_field*>(file.get_field_info("Depends").get()), nullptr);
    // A name without a factory still gives a field, but not a control_field_t, hence the null from
    // the cast.
    EXPECT_EQ(dynamic_cast<control_file::control_field_t*>(file.get_field_info("X-Custom-Field").get()), nullptr);
    EXPECT_EQ(dynamic_cast<control_file::control_field_t*>(file.get_field_info("/doc").get()), nullptr);
    EXPECT_NE(dynamic_cast<control_file::control_field_t*>(file.get_field_info("Version").get()), nullptr);
}

// Fields of one paragraph dropped by clear_fields() may serve the next: each field is still of the
// class its factory makes now, with the next paragraph's value and line and its own check.
TEST(ControlFieldRegistry, TheNextParagraphsFieldsAreOfTheirFactorysClassWithTheirOwnValues)
{
    zodu_control::register_standard_field_factories();
    test_support::capture_output out;
    memfile::memory_file input;
    fill(input, "Depends: a (>= 1)\nSection: libs\nX-Extra: 1\n\nSection: nowhere\nDepends: b ((\nX-Extra: 2\n\n"
                "Depends: c\n");
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.set_input_file(&input);
    file.read();
    file.clear_fields();
    out.clear();
    file.read();
    EXPECT_EQ(file.get_field_info("Depends")->raw_value(), "b ((");
    EXPECT_EQ(file.get_field_info("Depends")->line_number(), 6);
    EXPECT_EQ(file.get_field_info("X-Extra")->raw_value(), "2");
    EXPECT_EQ(file.get_field_info("Section")->line_number(), 5);
    ASSERT_GE(out.texts().size(), 2u);
    EXPECT_NE(out.texts()[0].find(":6: invalid dependencies in \"b ((\""), std::string::npos) << out.texts()[0];
    EXPECT_NE(out.texts()[1].find(":5: invalid Section name \"nowhere\""), std::string::npos) << out.texts()[1];

    const auto* original = zodu_control::find_field_factory("Depends");
    static const marked_factory marked;
    // The file has made two standard Depends fields so far; reusing one of them for the third
    // paragraph would give the wrong class.
    zodu_control::enlist_field_factory(&marked);
    file.clear_fields();
    file.read();
    zodu_control::enlist_field_factory(original);
    EXPECT_NE(dynamic_cast<marked_field*>(file.get_field_info("Depends").get()), nullptr)
        << "a factory enlisted between two paragraphs makes the field";
    EXPECT_EQ(file.get_field_info("Depends")->raw_value(), "c");
}

// A field made again with the value it passed with passes again unchecked; a value that failed, or
// a new one, is checked again.
TEST(ControlFieldRegistry, AValuePassedInTheLastParagraphPassesAgainAndOthersAreChecked)
{
    zodu_control::register_standard_field_factories();
    test_support::capture_output out;
    memfile::memory_file input;
    fill(input,
         "Priority: optional\nDepends: ab\n\nPriority: optional\nDepends: ab\n\nPriority: soon\nDepends: ab ((\n\n"
         "Priority: soon\nDepends: ab ((\n\nPriority: optional\nDepends: ab\n");
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.set_input_file(&input);
    std::vector<std::vector<std::string>> messages;
    std::vector<bool> passed;
    for (int paragraph = 0; paragraph < 5; ++paragraph) {
        file.clear_fields();
        out.clear();
        file.read();
        std::vector<std::string> texts;
        for (const std::string& text : out.texts()) {
            // The paragraphs hold none of the five required fields, so this message comes in every
            // round and says nothing about the values under test.
            if (text != required_message) {
                texts.push_back(text);
            }
        }
        messages.push_back(texts);
        // Asked now, because clear_fields() drops the field at the start of the next round.
        passed.push_back(file.get_field_info("Priority")->value_passed());
    }
    const std::vector<std::string> none;
    EXPECT_EQ(messages[0], none);
    EXPECT_EQ(messages[1], none);
    ASSERT_EQ(messages[2].size(), 2u);
    // The fourth paragraph repeats the third's bad values and both are reported again: if a
    // failure were remembered like a pass, the repeated fault would go by in silence.
    ASSERT_EQ(messages[3].size(), 2u);
    EXPECT_NE(messages[3][0].find(":11: invalid dependencies in \"ab ((\""), std::string::npos) << messages[3][0];
    EXPECT_NE(messages[3][1].find(":10: \"soon\" is not a valid priority"), std::string::npos) << messages[3][1];
    EXPECT_EQ(messages[4], none);
    EXPECT_EQ(passed, (std::vector<bool>{true, true, false, false, true}));

    const auto priority = file.get_field_info("Priority");
    out.clear();
    // assign_value() runs the check at once, without a read(), and updates value_passed() in both
    // directions.
    priority->assign_value("later");
    EXPECT_FALSE(priority->value_passed());
    ASSERT_EQ(out.texts().size(), 1u);
    EXPECT_NE(out.texts()[0].find("\"later\" is not a valid priority"), std::string::npos) << out.texts()[0];
    priority->assign_value("optional");
    EXPECT_TRUE(priority->value_passed());
}

TEST(ControlFileStates, Answers)
{
    const control_file::control_file_state_t plain;
    const control_file::build_control_file_state_t build;
    const control_file::contents_control_file_state_t contents;
    const zodu_field::field_file::field_t any(nullptr, "A", "${Space}");
    EXPECT_FALSE(zodu_field::field_file::field_file_state_t().expand_values(any, "${Space}"));
    EXPECT_FALSE(plain.expand_values(any, "${Space}"));
    EXPECT_TRUE(build.expand_values(any, "${Space}"));
    EXPECT_FALSE(contents.expand_values(any, "${Space}"));
    EXPECT_FALSE(plain.skip_architecture_check());
    EXPECT_FALSE(build.skip_architecture_check());
    EXPECT_TRUE(contents.skip_architecture_check());
    EXPECT_FALSE(plain.refuse_source_field());
    EXPECT_TRUE(build.refuse_source_field());
    EXPECT_FALSE(contents.refuse_source_field());
    for (const zodu_field::field_file::field_file_state_t* state :
         std::vector<const zodu_field::field_file::field_file_state_t*>{&plain, &build, &contents}) {
        EXPECT_TRUE(state->other_answer());
    }

    status_control_file status;
    // The default constructor takes no state, so the status file supplies its own; the cast gives
    // null unless that is a contents state or derived from one.
    const auto own = std::dynamic_pointer_cast<control_file::contents_control_file_state_t>(status.state());
    EXPECT_NE(own, nullptr);
    EXPECT_THROW(binary_control_file(nullptr), zodu_field::zodu_field_exception_undefined);
}

TEST(ControlFileStates, OneBuildStateSharedByTwoFiles)
{
    auto state = std::make_shared<control_file::build_control_file_state_t>();
    auto first = std::make_unique<binary_control_file>(state);
    binary_control_file second(state);
    first->store_field_text("A", "a${Space}b");
    second.store_field_text("A", "c${Space}d");
    EXPECT_EQ(first->field_value("A"), "a b");
    // Moved to a base pointer so that reset() destroys the file as a field_file. The second file
    // must still expand ${Space} afterwards, through the state it shares.
    std::unique_ptr<zodu_field::field_file> as_base = std::move(first);
    as_base.reset();
    EXPECT_EQ(second.field_value("A"), "c d");
    // The test's pointer and the second file's make two; three would mean that the destroyed file
    // still held its share.
    EXPECT_EQ(state.use_count(), 2);
}

TEST(BinaryControlFile, MissingRequiredFieldsAreReportedOnce)
{
    test_support::capture_output out;
    memfile::memory_file input;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    // Maintainer and Description are both absent, yet one message covers them, and read() still
    // returns true because this check does not affect its result.
    EXPECT_TRUE(read_text(file, input, "Package: pk\nVersion: 1\nArchitecture: all\n"));
    EXPECT_EQ(out.texts(), std::vector<std::string>{required_message});
    const zodu_output::message_t& m = out.messages()[0];
    EXPECT_EQ(m.get_level(), zodu_output::level_error);
    EXPECT_EQ(m.get_module(), zodu_output::module_control);
    EXPECT_EQ(m.get_action(), "control");
    EXPECT_EQ(out.error_count(), 1u);
    EXPECT_EQ(file.error_count(), 0) << "whole-file checks count only in the output";
}

TEST(BinaryControlFile, CompleteFilesPassAndSubPackagesAreReported)
{
    test_support::capture_output out;
    memfile::memory_file input;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    EXPECT_TRUE(read_text(file, input, "package: pk\nVersion: 1\nArchitecture: all\nMaintainer: m\nDescription: d\n"));
    EXPECT_TRUE(out.messages().empty());

    binary_control_file sub(std::make_shared<control_file::control_file_state_t>());
    memfile::memory_file sub_input;
    // The two whole-file checks are independent: the sub-package message comes first and does not
    // keep the required-field check from running.
    EXPECT_TRUE(read_text(sub, sub_input, "Package/doc: pk\nDepends/doc: xy\n"));
    EXPECT_EQ(out.texts(),
              (std::vector<std::string>{
                  "control::-: a binary control file cannot include fields named for a sub-package", required_message}))
        << "the sub-package fallback does not count as the required field";
}

TEST(StatusControlFile, NeedsXStatus)
{
    test_support::capture_output out;
    memfile::memory_file input;
    status_control_file file;
    EXPECT_TRUE(read_text(file, input, ""));
    EXPECT_EQ(out.texts(), std::vector<std::string>{"control::-: a status file must have a X-Status field"});

    out.clear();
    status_control_file good;
    memfile::memory_file good_input;
    // X-Status by itself is enough: the five fields a binary file requires are not asked of a
    // status file, and the lower-case name matches.
    EXPECT_TRUE(read_text(good, good_input, "x-status: installed\n"));
    EXPECT_TRUE(out.messages().empty());

    status_control_file sub;
    memfile::memory_file sub_input;
    EXPECT_TRUE(read_text(sub, sub_input, "X-Status: installed\nDepends/doc: xy\n"));
    EXPECT_EQ(out.texts(), std::vector<std::string>{
                               "control::-: a status control file cannot include fields named for a sub-package"});
}

TEST(StatusControlFile, ReaderErrorsStillMakeReadFail)
{
    test_support::capture_output out;
    memfile::memory_file input;
    status_control_file file;
    EXPECT_FALSE(read_text(file, input, "X-Status: installed\nbroken\n"));
    EXPECT_EQ(out.texts(), std::vector<std::string>{"field::2: this line has no field or variable (: and = missing)"});
}

} // namespace
