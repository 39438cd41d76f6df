#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "package_library/database/didize_package.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/http_servers.h"
#include "tests/support/install_items.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::memory_file;
using test_support::temp_dir;
using zodu_filename::uri_filename;

class Candidates : public test_support::database_test {
protected:
    void SetUp() override
    {
        database_test::SetUp();
        f_install.set_target_architecture("win64");
    }
    // Builds folder/NAME_1.0_ARCH.deb.
    static void add_deb(const temp_dir& folder, const std::string& name, const std::string& architecture)
    {
        test_support::deb_contents contents;
        contents.control = test_support::control_text_of(name, "1.0", architecture);
        test_support::build_deb(folder.path(), name + "_1.0_" + architecture + ".deb", contents);
    }
    // The file names of the list's items, as text.
    std::vector<std::string> filenames() const
    {
        std::vector<std::string> names;
        for (const install_item_t& item : f_install.packages()) {
            names.push_back(item.get_filename().to_text(false));
        }
        return names;
    }
    // The member names of a gzip'ed index file.
    static std::vector<std::string> index_members(const std::string& path)
    {
        memory_file compressed;
        compressed.read_file(uri_filename(path));
        memory_file archive;
        compressed.decompress_into(archive);
        archive.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        std::vector<std::string> names;
        while (archive.read_next_entry(info, nullptr)) {
            names.push_back(info.entry_name());
        }
        return names;
    }

    didize_install f_install{&f_db};
};

// Each local folder without an index gets one of its own packages (not of every repository), saved
// with gzip at level 9; the candidates keep their control text in memory, not in a temporary file each.
TEST_F(Candidates, LocalFoldersGetAnIndexOfTheirOwnPackages)
{
    temp_dir first;
    temp_dir second;
    add_deb(first, "app", "all");
    add_deb(first, "win", "win32");
    add_deb(second, "lib", "win64");
    f_db.add_repository_folder(uri_filename(first.path()));
    f_db.add_repository_folder(uri_filename(second.path()));
    test_support::capture_output output(0x10);
    f_install.read_repository_packages();

    EXPECT_EQ(index_members(first.file("index.tar.gz")),
              (std::vector<std::string>{"app_1.0_all.ctrl", "win_1.0_win32.ctrl"}));
    EXPECT_EQ(index_members(second.file("index.tar.gz")), std::vector<std::string>{"lib_1.0_win64.ctrl"});
    EXPECT_EQ(static_cast<unsigned char>(test_support::read_file(first.file("index.tar.gz")).at(8)), 2)
        << "gzip's extra flags of the best compression";
    EXPECT_EQ(filenames(), (std::vector<std::string>{first.file("app_1.0_all.deb"), second.file("lib_1.0_win64.deb")}));
    for (install_item_t& item : f_install.packages()) {
        EXPECT_EQ(item.get_type(), package_type_available);
        EXPECT_EQ(item.get_status(), package_state_unknown);
        EXPECT_FALSE(item.is_unpacked());
        ASSERT_TRUE(item.get_control_data());
        EXPECT_TRUE(item.get_control_data()->buffer().in_memory()) << item.get_name();
    }
    const std::string dropped = "implicit package in file \"" + first.file("win_1.0_win32.deb") +
                                "\" does not have a valid architecture (win32) for this target machine (win64).";
    bool reported = false;
    for (const auto& message : output.messages()) {
        reported = reported || (message.get_text() == dropped && message.get_debug_flags() == 0x10);
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(output.texts());

    // Read once per transaction.
    f_install.read_repository_packages();
    EXPECT_EQ(f_install.packages().size(), 2u);
}

// A folder where the index cannot be saved (made immutable from the Linux side: a read-only share for
// a root process) keeps the index built in memory, with a warning.
TEST_F(Candidates, AnIndexThatCannotBeSavedIsUsedFromMemory)
{
    temp_dir folder;
    add_deb(folder, "app", "all");
    const std::string linux_folder = test_support::linux_path(folder.path());
    if (test_support::run_host_shell("chattr +i '" + linux_folder + "'").exit_code != 0) {
        GTEST_SKIP() << "chattr +i is refused on this machine";
    }
    f_db.add_repository_folder(uri_filename(folder.path()));
    test_support::capture_output output;
    f_install.read_repository_packages();
    test_support::run_host_shell("chattr -i '" + linux_folder + "'");

    EXPECT_EQ(filenames(), std::vector<std::string>{folder.file("app_1.0_all.deb")});
    EXPECT_FALSE(test_support::file_exists(folder.file("index.tar.gz")));
    const std::vector<std::string> warnings = output.texts_of_level(zodu_output::level_warning);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(output.texts());
    EXPECT_EQ(warnings[0].rfind("cannot save the index \"" + folder.file("index.tar.gz") + "\" of repository \"" +
                                    folder.path() + "\" (",
                                0),
              0u)
        << warnings[0];
}

// Member names that would point a candidate's file outside its repository are skipped with a warning
// (the tar reader already folds "//", "\\" and a drive into plain names, which then stay inside); a
// ".ctrl" member gives a ".deb" file under the repository, any other name is kept.
TEST_F(Candidates, MembersThatLeaveTheRepositoryAreSkipped)
{
    temp_dir folder;
    const std::string control = test_support::control_text("lib");
    const std::vector<std::string> climbing = {"../lib_1.0_all.ctrl", "./lib_1.0_all.ctrl", "pool/../../lib.ctrl"};
    std::vector<test_support::tar_entry> entries = {{"pool/", "", true}, {"pool/lib_1.0_all.ctrl", control}};
    for (const std::string& name : climbing) {
        entries.push_back({name, control});
    }
    for (const char* name : {"pool//lib_1.0_all.ctrl", "pool\\lib_1.0_all.ctrl"}) {
        entries.push_back({name, control});
    }
    entries.push_back({"/other/lib_2.0_all.ctrl", test_support::control_text("lib", "2.0")});
    entries.push_back({"odd.txt", test_support::control_text("cli")});
    test_support::build_tar(folder.path(), "index.tar.gz", entries, "gzip");
    f_db.add_repository_folder(uri_filename(folder.path()));
    test_support::capture_output output;
    f_install.read_repository_packages();

    EXPECT_EQ(filenames(),
              (std::vector<std::string>{folder.file("pool/lib_1.0_all.deb"), folder.file("pool/lib_1.0_all.deb"),
                                        folder.file("pool/lib_1.0_all.deb"), folder.file("other/lib_2.0_all.deb"),
                                        folder.file("odd.txt")}));
    std::vector<std::string> expected;
    for (const std::string& name : climbing) {
        expected.push_back("skip member \"" + name + "\" of the index of repository \"" + folder.path() +
                           "\": its name does not stay inside the repository.");
    }
    EXPECT_EQ(output.texts_of_level(zodu_output::level_warning), expected);
    EXPECT_EQ(output.error_count(), 0u);
}

// A member that gives no package (its read refuses a line, or it lacks Package, Version or
// Architecture) is skipped with one warning naming it and why; the others are candidates, and what the
// texts of the index hold in error, reported as ever, is no error of the transaction.
TEST_F(Candidates, AMemberThatGivesNoPackageCostsOnlyItself)
{
    const std::string common = "Maintainer: M <m@example.com>\nDescription: d\n";
    temp_dir folder;
    test_support::build_tar(
        folder.path(), "index.tar.gz",
        {{"alpha_1.0_all.ctrl", "Package: alpha\nVersion: 1.0\nArchitecture: all\nX-Caf\xe9: latin\n" + common},
         {"beta_1.0_all.ctrl", "Package: beta\nVersion: 1.0\nArchitecture: all\nX-Cafe: plain\n" + common},
         {"noarch_1.0.ctrl", "Package: noarch\nVersion: 1.0\n" + common},
         {"odd_1.0_all.ctrl", "Package: odd\nVersion: 1.0 beta\nArchitecture: all\n" + common}},
        "gzip");
    f_db.add_repository_folder(uri_filename(folder.path()));
    test_support::capture_output output;
    ASSERT_NO_THROW(f_install.read_repository_packages());

    EXPECT_EQ(filenames(), (std::vector<std::string>{folder.file("beta_1.0_all.deb"), folder.file("odd_1.0_all.deb")}));
    const std::string skip = "skip member \"";
    const std::string of = "\" of the index of repository \"" + folder.path() + "\": ";
    EXPECT_EQ(output.texts_of_level(zodu_output::level_warning),
              (std::vector<std::string>{skip + "alpha_1.0_all.ctrl" + of +
                                            "field::4: a field name only supports these characters: "
                                            "[-+._/0-9A-Za-z], \"X-Caf\xe9\" is not valid.",
                                        skip + "noarch_1.0.ctrl" + of + "field \"Architecture\" is undefined."}));
    EXPECT_EQ(output.texts_of_level(zodu_output::level_error).size(), 1u) << "the bad version of odd";
    EXPECT_EQ(output.error_count(), 0u);
}

// The candidates of an index are read one after the other by one control file: each reports, and
// answers, as when its text is read alone by a control file of its own, whatever the member before it
// held. Its control file is read again only when asked for, and reports nothing then; its copies
// share it, and its control data is its text, in memory.
TEST_F(Candidates, EachCandidateReadsAsWhenReadAlone)
{
    const std::string common = "Architecture: all\nMaintainer: M <m@example.com>\nDescription: d\n";
    const std::vector<std::string> texts = {
        "Package: first\nVersion: 1;2.0\n" + common + "Depends: a, b\nX-Extra: one\n two\n .\n three\n",
        "Package: sub\nVersion: 1.0\n" + common + "Depends/part: c\n",
        "Package: after-sub\nVersion: 1.0\n" + common,
        "Package: with-variable\nVersion: 1.0\n" + common + "name=value\n",
        "Package: after-variable\nVersion: 1.0\n" + common + "name=other\n",
        "Package: no-maintainer\nVersion: 2.0\nArchitecture: all\nDescription: d\n",
        "package: cases\nVERSION: 3.0\narchitecture: all\nmaintainer: M\ndescription: d\nx-extra: three\n",
        "Package: bad-depends\nVersion: 1.0\n" + common + "Depends: perl:any\nProvides: x (= 1)\n",
        "Package: last\nVersion: 1.0\n" + common};
    temp_dir folder;
    std::vector<test_support::tar_entry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        entries.push_back({"p" + std::to_string(i) + "_1.0_all.ctrl", texts[i]});
    }
    test_support::build_tar(folder.path(), "index.tar.gz", entries, "gzip");
    f_db.add_repository_folder(uri_filename(folder.path()));
    const auto described = [](const test_support::capture_output& output) {
        std::vector<std::string> lines;
        for (const auto& message : output.messages()) {
            lines.push_back(std::to_string(message.get_level()) + " " + message.get_package_name() + ": " +
                            message.get_text());
        }
        return lines;
    };
    std::vector<std::string> read_messages;
    {
        test_support::capture_output output;
        f_install.read_repository_packages();
        read_messages = described(output);
    }
    install_list_t& items = f_install.packages();
    ASSERT_EQ(items.size(), texts.size());

    std::vector<std::string> alone_messages;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        memory_file data;
        test_support::fill(data, texts[i]);
        zodu_control::binary_control_file alone(std::make_shared<zodu_control::control_file::control_file_state_t>());
        {
            test_support::capture_output output;
            didize::read_fields(alone, data);
            const std::vector<std::string> lines = described(output);
            alone_messages.insert(alone_messages.end(), lines.begin(), lines.end());
        }
        install_item_t& item = items[i];
        EXPECT_EQ(item.get_name(), alone.field_value("Package"));
        EXPECT_EQ(item.get_version(), alone.field_value("Version"));
        std::vector<std::string> names = {"Missing", "Depends/other", "X-EXTRA", "Packag"};
        for (const auto& field : alone.fields()) {
            names.push_back(field.first);
            names.push_back(field.first + "/part");
        }
        for (const std::string& name : names) {
            ASSERT_EQ(item.has_field(name), alone.has_field(name)) << name;
            if (alone.has_field(name)) {
                EXPECT_EQ(item.get_field(name), alone.field_value(name)) << name;
            }
        }

        test_support::capture_output output;
        const install_item_t copy = item;
        const install_item_t::control_file_pointer_t& file = item.get_control_file();
        ASSERT_TRUE(file);
        EXPECT_EQ(copy.get_control_file(), file);
        EXPECT_TRUE(output.messages().empty()) << ::testing::PrintToString(output.texts());
        ASSERT_EQ(file->fields().size(), alone.fields().size());
        for (auto mine = file->fields().begin(), theirs = alone.fields().begin(); mine != file->fields().end();
             ++mine, ++theirs) {
            EXPECT_EQ(mine->first, theirs->first);
            EXPECT_EQ(mine->second->raw_value(), theirs->second->raw_value());
            EXPECT_EQ(mine->second->line_number(), theirs->second->line_number());
        }
        ASSERT_TRUE(item.get_control_data());
        EXPECT_EQ(copy.get_control_data(), item.get_control_data());
        EXPECT_TRUE(item.get_control_data()->buffer().in_memory());
        EXPECT_EQ(test_support::data_of(*item.get_control_data()), texts[i]);
        EXPECT_EQ(item.get_filename().to_text(false), folder.file("p" + std::to_string(i) + "_1.0_all.deb"));
    }
    EXPECT_EQ(read_messages, alone_messages);
    EXPECT_GE(alone_messages.size(), 4u);
}

// Remote repositories over HTTP: an index is read, a missing one (404) is skipped with a debug message.
TEST_F(Candidates, RemoteRepositoriesWithAndWithoutAnIndex)
{
    temp_dir root;
    CreateDirectoryA(root.file("good").c_str(), nullptr);
    CreateDirectoryA(root.file("missing").c_str(), nullptr);
    test_support::build_tar(root.file("good"), "index.tar.gz",
                            {{"pool/lib_1.0_all.ctrl", test_support::control_text("lib")}}, "gzip");
    test_support::nginx_http_server server(root.path());
    ASSERT_NE(server.port(), 0);
    f_db.add_repository_folder(uri_filename(server.url("/missing")));
    f_db.add_repository_folder(uri_filename(server.url("/good")));
    test_support::capture_output output(0x80);
    f_install.read_repository_packages();

    EXPECT_EQ(filenames(), std::vector<std::string>{server.url("/good/pool/lib_1.0_all.deb")});
    EXPECT_EQ(f_install.packages().at(0).get_name(), "lib");
    EXPECT_EQ(output.texts(), std::vector<std::string>{"skip remote repository \"" + server.url("/missing") +
                                                       "\" as it does not seem to include an index.tar.gz file."});
    EXPECT_EQ(output.messages().at(0).get_debug_flags(), 0x80);
}

TEST_F(Candidates, ADamagedLocalIndexEndsTheReading)
{
    temp_dir folder;
    test_support::make_file(folder.path(), "index.tar.gz", "not a gzip file");
    f_db.add_repository_folder(uri_filename(folder.path()));
    EXPECT_THROW(f_install.read_repository_packages(), memfile::memfile_exception);
    EXPECT_TRUE(f_install.packages().empty());
    // The repositories count as read once the reading started: a second call reads nothing.
    EXPECT_NO_THROW(f_install.read_repository_packages());
    EXPECT_TRUE(f_install.packages().empty());
}

// A member naming a drive is refused with the index, as the archive reader refuses every such name.
TEST_F(Candidates, AMemberNamingADriveEndsTheReading)
{
    temp_dir folder;
    test_support::build_tar(folder.path(), "index.tar.gz",
                            {{"pool/lib_1.0_all.ctrl", test_support::control_text("lib")},
                             {"c:/lib_1.0_all.ctrl", test_support::control_text("lib")}},
                            "gzip");
    f_db.add_repository_folder(uri_filename(folder.path()));
    try {
        f_install.read_repository_packages();
        ADD_FAILURE() << "an index member naming a drive was read";
    } catch (const zodu_exception& e) {
        EXPECT_NE(std::string(e.what()).find("names a drive"), std::string::npos) << e.what();
    }
}

} // namespace
