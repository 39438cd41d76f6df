// The standard field classes: factories and help texts, Package, Version, Architecture, Source, file lists.
#include "package_library/metadata/control_fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_field_registry.h"
#include "tests/support/capture_output.h"

using zodu_control::binary_control_file;
using zodu_control::control_file;

namespace {

// The 52 names that the factory test looks up one by one. That test also expects 52 registered
// factories, so a new standard field needs an entry here and a higher count there.
const char* const standard_names[] = {"Architecture",
                                      "Breaks",
                                      "Bugs",
                                      "Build-Conflicts",
                                      "Build-Conflicts-Arch",
                                      "Build-Conflicts-Indep",
                                      "Build-Depends",
                                      "Build-Depends-Arch",
                                      "Build-Depends-Indep",
                                      "Build-Number",
                                      "Built-Using",
                                      "Changed-By",
                                      "Changes",
                                      "Changes-Date",
                                      "Checksums-Sha1",
                                      "Checksums-Sha256",
                                      "Component",
                                      "Conffiles",
                                      "Conflicts",
                                      "Date",
                                      "Depends",
                                      "Description",
                                      "Distribution",
                                      "DM-Upload-Allowed",
                                      "Enhances",
                                      "Essential",
                                      "Files",
                                      "Homepage",
                                      "Install-Prefix",
                                      "Maintainer",
                                      "Minimum-Upgradable-Version",
                                      "Origin",
                                      "Package",
                                      "Packager-Version",
                                      "Pre-Depends",
                                      "Priority",
                                      "Provides",
                                      "Recommends",
                                      "Replaces",
                                      "Section",
                                      "Source",
                                      "Standards-Version",
                                      "Sub-Packages",
                                      "Suggests",
                                      "Uploaders",
                                      "Urgency",
                                      "Vcs-Browser",
                                      "Version",
                                      "X-PrimarySection",
                                      "X-SecondarySection",
                                      "X-Selection",
                                      "X-Status"};

// Gives a fresh base state on each call, so no two files share one. Under this state Architecture
// is checked and Source is accepted, which the tests below set against the build, contents and
// status cases.
std::shared_ptr<control_file::control_file_state_t> plain_state()
{
    return std::make_shared<control_file::control_file_state_t>();
}

TEST(StandardFieldFactories, EveryNameHasItsOwnClassAndHelpText)
{
    // Has to run before the lookups. The registry is shared by the whole process, so the count of
    // 52 at the end also depends on no other code having added a factory of its own.
    zodu_control::register_standard_field_factories();
    binary_control_file file(plain_state());
    int dependency_fields = 0;
    for (const char* name : standard_names) {
        const auto* factory = zodu_control::find_field_factory(name);
        // ASSERT rather than EXPECT, because the following lines go through the pointer.
        ASSERT_NE(factory, nullptr) << name;
        EXPECT_STREQ(factory->factory_name(), name);
        const std::string help = factory->help_text();
        // rfind with position 0 is a prefix test. X-PrimarySection and X-SecondarySection start
        // with X- and contain Section, so their help says "defines". X-Selection has the prefix
        // but not the word, and Section has the word but not the prefix, so both take the usual
        // "field" form.
        const std::string start =
            std::string(name).rfind("X-", 0) == 0 && std::string(name).find("Section") != std::string::npos
                ? std::string("The ") + name + " defines"
                : std::string("The ") + name + " field";
        EXPECT_EQ(help.rfind(start, 0), 0u) << help;
        const auto field = factory->make_field(file, name, "");
        // typeid of the dereferenced pointer gives the dynamic type, so this catches a factory
        // that makes the general class instead of one of its own. The dynamic_cast below then
        // shows that the special class still derives from the general one.
        EXPECT_EQ(typeid(*field) == typeid(control_file::control_field_t), false) << name;
        EXPECT_NE(dynamic_cast<control_file::control_field_t*>(field.get()), nullptr) << name;
        if (dynamic_cast<control_file::dependency_field_t*>(field.get()) != nullptr) {
            ++dependency_fields;
        }
    }
    // Guards the base class of the dependency fields as a group: a field that loses or gains
    // dependency_field_t changes this count even though its name and help text still pass.
    EXPECT_EQ(dependency_fields, 15);
    EXPECT_EQ(zodu_control::registered_field_factory_count(), 52u);
    // The lookup ignores case. Comparing addresses shows that it returns the global factory object
    // itself, not a copy.
    EXPECT_EQ(zodu_control::find_field_factory("package"), &zodu_control::field_package_factory);
    EXPECT_STREQ(zodu_control::field_xstatus_factory_t::canonical_name, "X-Status");
    EXPECT_STREQ(zodu_control::field_essential_factory.help_text(),
                 "The Essential field can be set to Yes or No. If No, the default, the package can be installed and "
                 "removed as is. If Yes, then the package is considered essential for your operating system target "
                 "and it cannot be removed as easily.");
    EXPECT_STREQ(zodu_control::field_package_factory.help_text(),
                 "The Package field is the name of this package. It is mandatory. This field is also used for source "
                 "packages because the field named Source is misused in many cases. To avoid confusion, we make use "
                 "of Package everywhere instead.");
    EXPECT_STREQ(zodu_control::field_source_factory.help_text(),
                 "The Source field is accepted in existing binary packages but forbidden otherwise. Some people use "
                 "this field improperly hence our idea of not using it at all. In most cases it can be replaced by "
                 "the Package field or by the Origin field.");
    EXPECT_STREQ(zodu_control::field_xstatus_factory.help_text(),
                 "The X-Status field represents the current status of a package in a target environment. This field "
                 "is dynamically managed by the packager when you install or remove a package from a target system.");
}

TEST(PackageField, RefusesVariablesAndInvalidNames)
{
    test_support::capture_output out;
    binary_control_file file(plain_state());
    try {
        // The two refusals in this test come at different moments. A "$" stops the constructor
        // before it gives anything to the file. "Upper" gets through the constructor, which sets
        // the file's package name, and fails only in the check that follows, so the name stays
        // behind after the exception.
        file.store_field_text("Package", "lib${name}");
        FAIL() << "a \"$\" is refused";
    } catch (const zodu_control::zodu_control_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "the Package field cannot include a variable reference or an expression (lib${name})");
        EXPECT_EQ(e.code(), 1013);
    }
    EXPECT_FALSE(file.has_field("Package")) << "the field is never made";

    try {
        file.store_field_text("Package", "Upper");
        FAIL() << "an upper-case letter is refused";
    } catch (const zodu_control::zodu_control_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "invalid name \"Upper\" for the Package field");
    }
    EXPECT_EQ(file.package_name(), "Upper") << "the constructor took the name before the check";

    // A refused value does not block the field: the next valid store replaces the name left by the
    // failed one.
    file.store_field_text("Package", "good-name");
    EXPECT_EQ(file.package_name(), "good-name");
    const auto field = file.get_field_info("Package");
    // Assigning to an existing field differs from storing a new one. The one-letter name is
    // refused, and the field goes back to good-name before the exception reaches the caller.
    EXPECT_THROW(field->assign_value("x"), zodu_control::zodu_control_exception_invalid);
    EXPECT_EQ(field->raw_value(), "good-name") << "the old value is restored";
    EXPECT_TRUE(out.messages().empty());
}

TEST(PackageField, WithoutAFileThrowsTheNullPointerError)
{
    // The constructor hands the package name to its file, so it cannot work without one and throws
    // at once instead of leaving a half-made field.
    EXPECT_THROW(zodu_control::field_package_t(nullptr, "Package", "name"),
                 controlled_vars::controlled_vars_error_null_pointer);
}

TEST(VersionFields, SemicolonsBecomeColons)
{
    test_support::capture_output out;
    binary_control_file file(plain_state());
    // The first two fields rewrite ";" to ":" as they are made, so 1;2.0-3 is kept as 1:2.0-3.
    // Packager-Version keeps its text as written, although its check accepts the semicolon too.
    file.store_field_text("Version", "1;2.0-3");
    file.store_field_text("Minimum-Upgradable-Version", "2;1");
    file.store_field_text("Packager-Version", "1;1.0");
    EXPECT_EQ(file.get_field_info("Version")->raw_value(), "1:2.0-3");
    EXPECT_EQ(file.get_field_info("Minimum-Upgradable-Version")->raw_value(), "2:1");
    EXPECT_EQ(file.get_field_info("Packager-Version")->raw_value(), "1;1.0");
    // Assignment has to apply the same rewrite as construction, or the field could hold two
    // spellings of one version.
    file.get_field_info("Version")->assign_value("3;4.5");
    EXPECT_EQ(file.field_value("Version"), "3:4.5");
    // The output is built from the rewritten value, so a semicolon that was read is written back
    // as a colon.
    const std::string text = file.fields_text(0, {});
    EXPECT_NE(text.find("Version: 3:4.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Minimum-Upgradable-Version: 2:1\n"), std::string::npos) << text;
    EXPECT_TRUE(out.messages().empty()) << "the version check reads \";\" as \":\"";
}

// The fields of the paragraph before are made again for the next one only as their constructors
// would make them: a Version with ";" gets ":", a Package names the file and refuses "$".
TEST(VersionFields, PackageAndVersionOfTheNextParagraphAreAsNewOnes)
{
    test_support::capture_output out;
    memfile::memory_file input;
    input.create(memfile::format_other);
    // Blank lines part the paragraphs, and each read() takes one. The second uses semicolons
    // between two that do not, so a rewrite skipped on a reused field would show as 2;3.0 instead
    // of 2:3.0. The last one puts Version ahead of the refused Package on purpose.
    const std::string text = "Package: first\nVersion: 1.0\nMinimum-Upgradable-Version: 0.9\n\n"
                             "Package: second\nVersion: 2;3.0\nMinimum-Upgradable-Version: 1;0\n\n"
                             "Package: third\nVersion: 4.0\nMinimum-Upgradable-Version: 1.1\n\n"
                             "Version: 5.0\nPackage: fourth${x}\n";
    input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    // One file object reads all four paragraphs. With a new object for each, no field of an
    // earlier paragraph could be made again and the test would prove nothing.
    binary_control_file file(plain_state());
    file.set_input_file(&input);
    const char* const expected[][3] = {{"first", "1.0", "0.9"}, {"second", "2:3.0", "1:0"}, {"third", "4.0", "1.1"}};
    for (const auto& paragraph : expected) {
        // Has to come before each read(), so that the values below belong to the current
        // paragraph.
        file.clear_fields();
        file.read();
        EXPECT_EQ(file.package_name(), paragraph[0]);
        EXPECT_EQ(file.get_field_info("Package")->raw_value(), paragraph[0]);
        // A field made again must still be of its special class. The general class would hold the
        // same text here but would lack the checks and the rewrite.
        EXPECT_NE(dynamic_cast<zodu_control::field_package_t*>(file.get_field_info("Package").get()), nullptr);
        EXPECT_EQ(file.get_field_info("Version")->raw_value(), paragraph[1]);
        EXPECT_NE(dynamic_cast<zodu_control::field_version_t*>(file.get_field_info("Version").get()), nullptr);
        EXPECT_EQ(file.get_field_info("Minimum-Upgradable-Version")->raw_value(), paragraph[2]);
        // The two fields sit on neighbouring lines in each paragraph. Comparing only the distance
        // keeps the test free of whether lines are counted from 0 or 1.
        EXPECT_EQ(file.get_field_info("Version")->line_number() + 1,
                  file.get_field_info("Minimum-Upgradable-Version")->line_number());
    }
    // Version 5.0 comes first in this paragraph, so it is already stored when the "$" throws out
    // of read(). The package name is still third: clear_fields() does not reset it, and the
    // refused constructor never set a new one.
    file.clear_fields();
    try {
        file.read();
        FAIL() << "a \"$\" is refused";
    } catch (const zodu_control::zodu_control_exception_invalid& e) {
        EXPECT_STREQ(e.what(), "the Package field cannot include a variable reference or an expression (fourth${x})");
    }
    EXPECT_EQ(file.package_name(), "third");
    EXPECT_EQ(file.get_field_info("Version")->raw_value(), "5.0");
    EXPECT_FALSE(file.has_field("Package"));
}

TEST(ArchitectureField, CheckedUnlessTheStateSkipsIt)
{
    test_support::capture_output out;
    // A build state checks the value as one architecture. Both an OS with a processor and the
    // special word all pass.
    binary_control_file build(std::make_shared<control_file::build_control_file_state_t>());
    EXPECT_THROW(build.store_field_text("Architecture", "not-an-architecture"),
                 zodu_architecture::zodu_architecture_exception_invalid);
    build.store_field_text("Architecture", "mswindows-amd64");
    build.store_field_text("Architecture", "all");

    // The field holds a single architecture, so a list parted by a blank is refused under the
    // plain state.
    binary_control_file plain(plain_state());
    EXPECT_THROW(plain.store_field_text("Architecture", "amd64 i386"),
                 zodu_architecture::zodu_architecture_exception_invalid);

    // Contents and status files take the text unchecked, be it an unknown name or a list.
    binary_control_file contents(std::make_shared<control_file::contents_control_file_state_t>());
    contents.store_field_text("Architecture", "not-an-architecture");
    zodu_control::status_control_file status;
    status.store_field_text("Architecture", "amd64 i386");

    zodu_field::field_file generic(std::make_shared<zodu_field::field_file::field_file_state_t>());
    // This field is made straight from the factory and never stored, so the test has to call the
    // check itself. In the cases above, storing the field ran it.
    const auto field = zodu_control::field_architecture_factory.make_field(generic, "Architecture", "??");
    EXPECT_NO_THROW(field->check_value()) << "a state that is no control-file state checks nothing";
    EXPECT_TRUE(out.messages().empty());
}

TEST(SourceField, RefusedOnlyInABuildState)
{
    test_support::capture_output out;
    binary_control_file build(std::make_shared<control_file::build_control_file_state_t>());
    // create_field attaches the file name and line that the message then begins with, c.ctl and 3.
    // The refusal is logged and not thrown, so the caller goes on.
    build.store_field(build.create_field("Source", "x", "c.ctl", 3));
    EXPECT_EQ(out.texts(), std::vector<std::string>{"control:c.ctl:3: a control file cannot include a Source field; "
                                                    "either use Package or Origin as may be necessary"});
    // Emptied so that the last expectation speaks only for the plain and the status file.
    out.clear();
    binary_control_file plain(plain_state());
    plain.store_field_text("Source", "x");
    zodu_control::status_control_file status;
    status.store_field_text("Source", "x");
    EXPECT_TRUE(out.messages().empty());
}

TEST(FileListFields, MalformedListsThrowOutOfTheCheck)
{
    test_support::capture_output out;
    binary_control_file file(plain_state());
    // List values start with a line break because the items stand on the lines after the field
    // name. The column order differs by field: Files has checksum, size and name, while Conffiles
    // has the name first and then the checksum.
    file.store_field_text("Files", "\n d41d8cd98f00b204e9800998ecf8427e 0 usr/share/doc/x/readme");
    file.store_field_text("Conffiles", "\n /etc/x.conf d41d8cd98f00b204e9800998ecf8427e");
    // A third word makes the Conffiles line malformed. The Checksums-Sha256 line below has the
    // right number of words but 12a is no decimal size.
    EXPECT_THROW(file.store_field_text("Conffiles", "\n /etc/x.conf abc extra"),
                 zodu_control::zodu_control_exception_invalid);
    EXPECT_THROW(file.store_field_text("Checksums-Sha256", "\n abc 12a x"),
                 zodu_control::zodu_control_exception_invalid);
    EXPECT_TRUE(out.messages().empty());

    memfile::memory_file input;
    const std::string text = "Package: pk\nFiles:\n abc 1 x\n abc two y\n";
    input.create(memfile::format_other);
    input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    binary_control_file read(plain_state());
    read.set_input_file(&input);
    // In read() a malformed list becomes a logged message and a false result, while storing the
    // same kind of text directly throws to the caller. This does not hold for each refusal: the
    // "$" in a Package field passes through read() as an exception.
    EXPECT_FALSE(read.read());
    // ASSERT keeps the index 0 below from reading an empty list.
    ASSERT_FALSE(out.messages().empty());
    EXPECT_EQ(out.texts()[0], "\"file size was expected to be a valid decimal number\"");
}

} // namespace
