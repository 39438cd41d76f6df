// No package takes another's file: hostile packages built at test time, each transaction refused before
// anything is written when a file it would write is one another package (installed, or installed with it)
// lists by another spelling (letter case in all of Unicode, a short 8.3 alias), or when a list the unpack or
// the configuration would read later is broken; and what a package does not write owns nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "package_library/database/didize_install.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::saved_field;
using zodu_filename::uri_filename;

using files_t = std::vector<std::pair<std::string, std::string>>;

// A fixture package: its data files (or, with entries, a data archive of those tar entries, written as
// given: the files are made on a file system that ignores case, the tar names are not) and control.
struct package_plan {
    std::string name;
    files_t files;
    std::string extra_control = "";
    files_t control_files = {};
    std::vector<test_support::tar_entry> entries = {};
};

// One hostile case: what is installed first, then one transaction of the given packages, which must be
// refused with a message holding refusal (or, without one, go through), the files kept with their bytes
// and the files absent.
struct ownership_case {
    const char* what;
    std::vector<package_plan> installed;
    std::vector<package_plan> transaction;
    const char* refusal;
    files_t kept;
    std::vector<std::string> absent;
};

// The short (8.3) name the file system gave to the existing file, in the same folder ("Shared/LONG~YXR.TXT").
std::string short_alias(const std::string& root, const std::string& name)
{
    const std::wstring long_path = libutf8::utf8_to_wide(root + "/" + name);
    wchar_t alias[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(long_path.c_str(), alias, MAX_PATH);
    EXPECT_GT(length, 0u) << name;
    std::string text = libutf8::wide_to_utf8(alias);
    const std::size_t slash = text.find_last_of("\\/");
    return name.substr(0, name.rfind('/') + 1) + text.substr(slash + 1);
}

class FileOwnership : public test_support::database_test {
protected:
    std::string root(const std::string& name) const { return f_dir.file(name); }

    std::string build(const package_plan& plan)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text(plan.name, "1.0", plan.extra_control);
        contents.data_files = plan.files;
        contents.control_files = plan.control_files;
        contents.md5sums = std::none_of(plan.control_files.begin(), plan.control_files.end(),
                                        [](const auto& file) { return file.first == "md5sums"; });
        const std::string plain = test_support::build_deb(f_debs.path(), plan.name + "_1.0_all.deb", contents);
        if (plan.entries.empty()) {
            return plain;
        }
        const std::string parts = f_debs.file(plan.name + "-parts");
        CreateDirectoryW(libutf8::utf8_to_wide(parts).c_str(), nullptr);
        const std::vector<test_support::ar_member> members = test_support::split_deb(plain, parts);
        const std::string data =
            test_support::build_tar(f_debs.path(), plan.name + "-data.tar.gz", plan.entries, "gzip");
        return test_support::build_ar(f_debs.path(), plan.name + "-hostile_1.0_all.deb",
                                      {members[0], members[1], {"data.tar.gz", data}});
    }

    // One transaction of the package files: validated, then each unpacked and configured in order.
    std::string install(const std::vector<std::string>& files)
    {
        didize_install install(&f_db);
        for (const std::string& file : files) {
            install.add_package(file);
        }
        const database_lock_guard lock(f_db, "test");
        try {
            if (install.validate() != didize_install::validation_ok) {
                return "refused by the validation";
            }
            for (std::int32_t index; (index = install.unpack()) != -2;) {
                if (index < 0 || !install.configure(index)) {
                    return "failed";
                }
            }
        } catch (const std::exception& error) {
            return std::string("refused: ") + error.what();
        }
        return "installed";
    }

    bool said(const std::string& text) const
    {
        const std::vector<std::string> texts = f_output.texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    test_support::temp_dir f_debs;
    test_support::capture_output f_output;
};

// Each row on a database of its own names: the first packages installed, then the hostile transaction.
TEST_F(FileOwnership, HostileTransactionsWriteNothingOfAnotherPackage)
{
    const char* const kA = "\xC3\x84";     // Ä
    const char* const ka = "\xC3\xA4";     // ä
    const char* const kDelta = "\xCE\x94"; // Δ
    const char* const kdelta = "\xCE\xB4"; // δ
    const char* const kDe = "\xD0\x94";    // Д
    const char* const kde = "\xD0\xB4";    // д
    const std::string long_name = "shared83/A long file name.txt";
    const std::vector<ownership_case> cases = {
        {"a capital and a small umlaut",
         {{"uml-owner", {{std::string("shared/") + kA + "rger.txt", "owner"}}}},
         {{"uml-intruder", {{std::string("shared/") + ka + "rger.txt", "intruder"}}}},
         "would overwrite the file",
         {{std::string("shared/") + kA + "rger.txt", "owner"}},
         {}},
        {"Greek capital and small delta",
         {{"greek-owner", {{std::string("greek/") + kDelta + ".txt", "owner"}}}},
         {{"greek-intruder", {{std::string("greek/") + kdelta + ".txt", "intruder"}, {"greek-own/x.txt", "x"}}}},
         "would overwrite the file",
         {{std::string("greek/") + kDelta + ".txt", "owner"}},
         {"greek-own/x.txt"}},
        {"Cyrillic capital and small de",
         {{"cyr-owner", {{std::string("cyr/") + kDe + ".txt", "owner"}}}},
         {{"cyr-intruder", {{std::string("CYR/") + kde + ".TXT", "intruder"}}}},
         "would overwrite the file",
         {{std::string("cyr/") + kDe + ".txt", "owner"}},
         {}},
        {"one archive holding both spellings",
         {},
         {{"twice",
           {},
           "",
           {},
           {{"./twice/", "", true},
            {std::string("./twice/") + kA + ".txt", "capital"},
            {std::string("./twice/") + ka + ".txt", "small"}}}},
         "two files with the same name",
         {},
         {"twice"}},
        {"two packages of one transaction",
         {},
         {{"same-a", {{"same/same.txt", "a"}, {"same/a.txt", "a"}}, "Depends: same-b\n"},
          {"same-b", {{"same/same.txt", "b"}, {"same/b.txt", "b"}}}},
         "installed with it",
         {},
         {"same"}},
        {"a short alias of another package's file",
         {{"alias-owner", {{long_name, "owner"}}}},
         {{"alias-intruder", {{"short:" + long_name, "intruder"}}}},
         "would overwrite the file",
         {{long_name, "owner"}},
         {}},
        {"a hard link the unpack ignores owns nothing",
         {{"hard-owner",
           {},
           "",
           {},
           {{"./hard/", "", true},
            {"./hard/real.txt", "real"},
            {"./hard/link.txt", "", false, "./hard/real.txt", false, true}}}},
         {{"hard-taker", {{"hard/link.txt", "taker"}}}},
         nullptr,
         {{"hard/link.txt", "taker"}, {"hard/real.txt", "real"}},
         {}},
        {"an md5sums list with garbage",
         {},
         {{"bad-sums", {{"bad-sums/a.txt", "a"}}, "", {{"md5sums", "garbage\n"}}}},
         "the md5sums file of this package is invalid",
         {},
         {"bad-sums"}},
        {"a configuration file the data archive does not hold",
         {},
         {{"bad-conf",
           {{"bad-conf/missing.conf", "m"}},
           "",
           {{"conffiles", "/bad-conf/missing.conf\n"}},
           {{"./bad-conf/", "", true}, {"./bad-conf/a.txt", "a"}}}},
         "which is not a file of the package's data archive",
         {},
         {"bad-conf"}},
        {"a link into the database folder",
         {},
         {{"db-link",
           {},
           "",
           {},
           {{"./db-link/", "", true}, {"./db-link/a.txt", "a"}, {"./db-link/core", "", false, "../admin/core"}}}},
         "administration directory",
         {},
         {"db-link/a.txt"}},
    };
    for (const ownership_case& row : cases) {
        SCOPED_TRACE(row.what);
        f_output.clear();
        for (const package_plan& plan : row.installed) {
            ASSERT_EQ(install({build(plan)}), "installed") << testing::PrintToString(f_output.texts());
        }
        std::vector<std::string> files;
        for (package_plan plan : row.transaction) {
            for (auto& [name, bytes] : plan.files) {
                if (name.compare(0, 6, "short:") == 0) {
                    name = short_alias(f_dir.path(), name.substr(6));
                    ASSERT_NE(name.find('~'), std::string::npos) << name;
                }
            }
            files.push_back(build(plan));
        }
        f_output.clear();
        const std::string result = install(files);
        if (row.refusal == nullptr) {
            EXPECT_EQ(result, "installed") << testing::PrintToString(f_output.texts());
        } else {
            EXPECT_NE(result, "installed");
            EXPECT_TRUE(said(row.refusal) || result.find(row.refusal) != std::string::npos)
                << result << "\n"
                << testing::PrintToString(f_output.texts());
        }
        for (const auto& [name, bytes] : row.kept) {
            EXPECT_EQ(file_exists(root(name)) ? read_file(root(name)) : "(missing)", bytes) << name;
        }
        for (const std::string& name : row.absent) {
            EXPECT_FALSE(file_exists(root(name))) << name;
        }
    }
}

// A package installed before its md5sums list was checked, with garbage in it: its reinstallation keeps
// the user's configuration file and is configured, with a warning naming the list.
TEST_F(FileOwnership, DamagedOldMd5sumsKeepTheConfigurationFile)
{
    const package_plan plan{
        "old-sums", {{"old-sums/app.conf", "setting=1\n"}}, "", {{"conffiles", "/old-sums/app.conf\n"}}};
    const std::string file = build(plan);
    ASSERT_EQ(install({file}), "installed") << testing::PrintToString(f_output.texts());
    test_support::write_file(admin() + "/old-sums/md5sums", "garbage\n");
    test_support::write_file(root("old-sums/app.conf"), "setting=mine\n");
    f_output.clear();
    EXPECT_EQ(install({file}), "installed") << testing::PrintToString(f_output.texts());
    EXPECT_EQ(read_file(root("old-sums/app.conf")), "setting=mine\n");
    EXPECT_EQ(saved_field(admin(), "old-sums", "X-Status"), "Installed");
    EXPECT_TRUE(said("md5sums.zodu-old\" of the previous version is damaged"))
        << testing::PrintToString(f_output.texts());
}

} // namespace
