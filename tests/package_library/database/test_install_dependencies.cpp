/*
 * Checks two layers of dependency resolution: comparing one parsed dependency with an item's
 * version, and the first pass a transaction makes over explicit .deb files and installed packages.
 * The matching tests take items straight from test helpers, while the first-pass tests build real
 * .deb files, record installed packages and then call find_explicit_dependencies(). That call is
 * judged by its result, by the captured messages and by the types left in packages(). In these
 * tests 0 means the pass asks for nothing more, 2 that the repositories must be read and 1 that a
 * dependency failed with an error.
 */
#include "package_library/database/dependency_matching.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/didize_install.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/install_items.h"
#include "tests/support/installed_package.h"

namespace {

using zodu_dependencies::dependency_entry;
using zodu_filename::uri_filename;

class DependencyMatching : public test_support::database_test {
protected:
    // The only entry of a dependency field's text.
    static dependency_entry entry_of(const std::string& text)
    {
        return zodu_dependencies::parse_dependency_list(text).entry_at(0);
    }
    install_item_t item_of_version(const std::string& version)
    {
        return test_support::repository_item(&f_db, "lib", version);
    }
};

// expected is 1 when the version satisfies the dependency and 0 when it does not.
struct match_case {
    const char* dependency;
    const char* version;
    int expected;
};

// Answers frozen from dpkg --compare-versions; a version without an operator reads as ">=".
TEST_F(DependencyMatching, EveryRelationAgainstTheItemsVersion)
{
    // The edge cases lie in the version order: a tilde sorts before the end of the text, so 1.0 is
    // greater than 1.0~rc1; a revision counts, so 1.0-1 is not equal to 1.0; and the epoch is
    // compared first, so 1:9.9 is less than 2:0.1. A dependency without a version sets no bound
    // and matches even 0.1.
    const match_case cases[] = {
        {"lib", "0.1", 1},           {"lib (>= 1.0)", "1.0", 1},     {"lib (>= 1.0)", "0.9", 0},
        {"lib (>> 1.0)", "1.0", 0},  {"lib (>> 1.0~rc1)", "1.0", 1}, {"lib (1.0)", "1.1", 1},
        {"lib (1.0)", "0.9", 0},     {"lib (<< 1.0)", "0.9", 1},     {"lib (<< 1.0)", "1.0", 0},
        {"lib (<= 1.0)", "1.0", 1},  {"lib (<= 1.0)", "1.0.1", 0},   {"lib (= 1:1.0)", "1:1.0", 1},
        {"lib (= 1.0)", "1.0-1", 0}, {"lib (>= 2:0.1)", "1:9.9", 0},
    };
    for (const match_case& c : cases) {
        install_item_t item = item_of_version(c.version);
        EXPECT_EQ(match_dependency_version(entry_of(c.dependency), item), c.expected)
            << c.dependency << " against " << c.version;
    }
}

TEST_F(DependencyMatching, RelationsThatCannotBeMatchedThrow)
{
    install_item_t item = item_of_version("1.0");
    // The entry is built by hand so that the operator reaches the matcher without passing through
    // the parser.
    const dependency_entry not_equal("lib", "1.0", zodu_dependencies::relation_not_equal, false, false, {});
    test_support::expect_throw_text<didize::didize_exception_invalid>(
        [&] { match_dependency_version(not_equal, item); }, "the != operator is not legal in a control file.");
    // An operator value the matcher does not know gives std::logic_error, a different type from
    // the one for !=, so a bad control file can be told from an error in the program.
    const dependency_entry unknown("lib", "1.0", 9, false, false, {});
    test_support::expect_throw_text<std::logic_error>(
        [&] { match_dependency_version(unknown, item); },
        "the operator_any cannot happen in match_dependency_version() unless the if() checking this value "
        "earlier is invalid");
}

// The first pass over explicit .deb files and installed packages of a real database.
class FirstPass : public test_support::database_test {
protected:
    // Builds NAME_VERSION_all.deb (file, when given, names it otherwise) in the test folder and adds it.
    std::string add_deb(const std::string& name, const std::string& version, const std::string& extra = "",
                        const std::string& architecture = "all", std::string file = "")
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text_of(name, version, architecture, extra);
        if (file.empty()) {
            file = name + "_" + version + "_all.deb";
        }
        const std::string path = test_support::build_deb(f_dir.path(), file, contents);
        f_install.add_package(path);
        return path;
    }
    // The list item carries only the name; its version is in the record written to the admin
    // folder, which is therefore made before the item is added.
    void add_installed(const std::string& name, const std::string& version)
    {
        test_support::installed_package package(name);
        package.control = test_support::control_text(name, version);
        test_support::record_installed_package(admin(), package);
        f_install.packages().emplace_back(&f_db, uri_filename(name), package_type_installed);
    }

    didize_install f_install{&f_db};
    test_support::capture_output f_output{0x80};
};

TEST_F(FirstPass, InstalledPackagesMeetOrMissDependencies)
{
    const std::string a = add_deb("app", "1.0", "Depends: lib (>= 1.0), cli (>= 2.0)\n");
    add_installed("lib", "1.0");
    add_installed("cli", "1.5");
    // c is installed at a lower version than required: the repositories must be read.
    EXPECT_EQ(f_install.find_explicit_dependencies(), 2);
    // An installed package that is too old is not an error at this stage; only the result 2 tells
    // of it.
    EXPECT_EQ(f_output.error_count(), 0u);
    // The message leaves out the operator: "lib (>= 1.0)" is printed as "lib (1.0)".
    EXPECT_EQ(f_output.texts(),
              std::vector<std::string>{"use installed package \"lib\" to satisfy dependency \"lib (1.0)\"."});
    // The message is filed under the package that has the dependency, not under lib, which
    // satisfies it.
    EXPECT_EQ(f_output.messages().at(0).get_package_name(), a);
}

TEST_F(FirstPass, ExplicitPackagesDecideByTheFirstOfTheirName)
{
    const std::string a = add_deb("app", "1.0", "Depends: lib (>= 1.0)\n");
    const std::string b = add_deb("lib", "1.0");
    EXPECT_EQ(f_install.find_explicit_dependencies(), 0);
    EXPECT_EQ(f_output.texts(), std::vector<std::string>{"use file \"" + b +
                                                         "\" to satisfy dependency \"lib (1.0)\" "
                                                         "as it was specified on the command line."});

    // An explicit b of the wrong version is an error, even with a matching installed b.
    didize_install second(&f_db);
    test_support::deb_contents contents;
    contents.control = test_support::control_text("cli", "1.0", "Depends: lib (>= 2.0)\n");
    second.add_package(test_support::build_deb(f_dir.path(), "cli_1.0_all.deb", contents));
    second.add_package(b);
    test_support::installed_package installed("lib");
    installed.control = test_support::control_text("lib", "2.0");
    test_support::record_installed_package(admin(), installed);
    // This lib 2.0 would satisfy the dependency, but the explicit lib 1.0 decides, and the
    // installed one must not hide the mismatch.
    second.packages().emplace_back(&f_db, uri_filename("lib"), package_type_installed);
    f_output.clear();
    EXPECT_EQ(second.find_explicit_dependencies(), 1);
    EXPECT_EQ(f_output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{"file \"" + b + "\" has an incompatible version for dependency \"lib (2.0)\"."});
}

TEST_F(FirstPass, OneFileGivenTwiceIsDroppedButTwoFilesOfOnePackageAreAnError)
{
    add_deb("app", "1.0", "Depends: lib\n");
    const std::string b = add_deb("lib", "1.0");
    const std::string link = f_dir.file("lib-link.deb");
    // ln without -s makes a hard link, so both names lead to one file on disk and only the path
    // differs.
    ASSERT_EQ(test_support::run_host_shell("ln '" + test_support::linux_path(b) + "' '" +
                                           test_support::linux_path(f_dir.path()) + "/lib-link.deb'")
                  .exit_code,
              0);
    f_install.add_package(link);
    EXPECT_EQ(f_install.find_explicit_dependencies(), 0);
    EXPECT_EQ(f_output.error_count(), 0u);
    // The list holds app, lib and the link at 0, 1 and 2; the later name is the one dropped.
    EXPECT_EQ(f_install.packages()[2].get_type(), package_type_invalid);

    const std::string copy = add_deb("lib", "1.0", "", "all", "lib-copy.deb");
    f_output.clear();
    // The result stays 0 although an error is logged, so the duplicate shows only in the messages.
    EXPECT_EQ(f_install.find_explicit_dependencies(), 0);
    EXPECT_EQ(f_output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{"files \"" + copy + "\" and \"" + b +
                                       "\" define the same package (their Package field match) but are distinct "
                                       "files."});
    EXPECT_EQ(f_install.packages()[3].get_type(), package_type_explicit);
}

TEST_F(FirstPass, SourcePackagesAndBuildFields)
{
    // The architecture "source" is what makes this a source package; the default file name still
    // ends in _all.deb and does not show it.
    const std::string s = add_deb("src", "1.0", "", "source");
    add_deb("tool", "1.0", "Built-Using: src (= 1.0)\n", "source");
    f_install.follow_build_dependencies();
    // A source package named in Built-Using of a source package is accepted.
    EXPECT_EQ(f_install.find_explicit_dependencies(), 0);
    EXPECT_EQ(f_output.error_count(), 0u);

    const std::string x = add_deb("xray", "1.0", "Depends: src\n");
    f_output.clear();
    EXPECT_EQ(f_install.find_explicit_dependencies(), 1);
    EXPECT_EQ(f_output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{"package \"" + s +
                                       "\" is a source package and it cannot be part of the list of dependencies "
                                       "defined in Depends."});

    didize_install binary(&f_db);
    test_support::deb_contents contents;
    contents.control = test_support::control_text("yak", "1.0", "Build-Depends: src\n");
    const std::string y = test_support::build_deb(f_dir.path(), "yak_1.0_all.deb", contents);
    binary.add_package(y);
    EXPECT_EQ(binary.find_explicit_dependencies(), 0) << "build fields are followed only with a source package";
    // The same list that gave 0 now gives 1. The error is the build field in a binary package, so
    // the message names yak itself and not src, which is absent from this list.
    binary.follow_build_dependencies();
    f_output.clear();
    EXPECT_EQ(binary.find_explicit_dependencies(), 1);
    EXPECT_EQ(f_output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{"\"" + y + "\" is a binary package and yet it includes build dependencies."});
}

} // namespace
