#include "package_library/database/repository_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "package_library/database/didize_package.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/environment_override.h"
#include "tests/support/http_servers.h"
#include "tests/support/installed_package.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::memory_file;
using test_support::save_index_of;
using test_support::temp_dir;
using zodu_filename::uri_filename;

class RepositoryIndex : public test_support::database_test {};

TEST_F(RepositoryIndex, BuildFetchAndLoadAgainstTheInstallation)
{
    temp_dir repo;
    test_support::deb_contents foo;
    foo.control = test_support::control_text("foo", "2.0", "Date: Fri, 02 Jan 1970 01:00:00 +0100\n");
    test_support::build_deb(repo.path(), "foo_2.0_all.deb", foo);
    test_support::deb_contents bar;
    bar.control = test_support::control_text("bar", "1.0");
    test_support::build_deb(repo.path(), "bar_1.0_all.deb", bar);
    test_support::make_file(repo.path(), "a.deb", "x");
    test_support::make_file(repo.path(), "b_1.txt", "x");
    test_support::installed_package installed_foo("foo");
    installed_foo.control = test_support::control_text("foo", "1.0");
    test_support::record_installed_package(admin(), installed_foo);
    test_support::record_installed_package(admin(), {"bar", "Unpacked"});

    f_db.add_repository_folder(uri_filename(repo.path()));
    repository_index builder(&f_db);
    memory_file tar;
    test_support::capture_output output;
    builder.create_index(tar);
    EXPECT_EQ(output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{"package \"" + repo.path() + "/a.deb\" has an invalid filename."});
    memory_file gz;
    tar.compress_into(gz, memfile::format_gz, 9);
    gz.save_file(uri_filename(repo.file("index.tar.gz")), false, true);

    // The date's zone offset is applied: 01:00 +0100 is 00:00 UTC, a day after the epoch.
    tar.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    std::vector<std::string> names;
    while (tar.read_next_entry(info, nullptr)) {
        names.push_back(info.entry_name());
        if (info.entry_name() == "foo_2.0_all.ctrl") {
            EXPECT_EQ(info.modified_time(), 86400);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bar_1.0_all.ctrl", "foo_2.0_all.ctrl"}))
        << ::testing::PrintToString(output.texts());

    test_support::write_file(admin() + "/core/sources.list", "zodu " + repo.path() + "/ .\ndeb http://x stable main\n");
    repository_index index(&f_db);
    index.fetch_all_indexes();
    ASSERT_EQ(index.update_records().size(), 1u);
    EXPECT_EQ(index.update_records()[0].status(), update_index_record_t::status_ok);
    ASSERT_TRUE(test_support::file_exists(admin() + "/core/indexes/update-1.index.gz"));

    repository_index reader(&f_db);
    const auto& items = reader.available_packages();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].package_name(), "bar");
    EXPECT_EQ(items[0].state(), index_item_t::state_not_installed);
    EXPECT_EQ(items[1].package_name(), "foo");
    EXPECT_EQ(items[1].state(), index_item_t::state_newer);
    EXPECT_EQ(items[1].field_value("Package-Size"),
              std::to_string(test_support::read_file(repo.file("foo_2.0_all.deb")).size()));
    EXPECT_EQ(items[1].file_info().location().basename_part(), "foo_2.0_all.deb");

    // The index that fetched them offers the same items from the archive it checked.
    const auto& fetched = index.available_packages();
    ASSERT_EQ(fetched.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(fetched[i].package_name(), items[i].package_name());
        EXPECT_EQ(fetched[i].state(), items[i].state());
        EXPECT_EQ(fetched[i].field_value("Package-Size"), items[i].field_value("Package-Size"));
        EXPECT_EQ(fetched[i].location_text(), items[i].location_text());
    }
}

TEST_F(RepositoryIndex, MembersThatClimbOutAreSkipped)
{
    const std::string control = test_support::control_text("pkg", "1.0");
    std::vector<test_support::tar_entry> entries = {
        {"../p_1.ctrl", control}, {"a/./p_1.ctrl", control}, {"/p_1.ctrl", control}, {"p_1.ctrl", control}};
    memory_file archive;
    archive.read_file(uri_filename(test_support::build_tar(f_dir.path(), "index.tar", entries, "none")));
    test_support::write_file(admin() + "/core/update.index", "1 ok http://127.0.0.1/r 1,1,1,0\n");
    repository_index index(&f_db);
    index.read_update_index();
    test_support::capture_output output;
    index.load_index_entries(0, archive);
    EXPECT_EQ(output.texts_of_level(zodu_output::level_warning).size(), 3u) << ::testing::PrintToString(output.texts());
}

// A member that gives no package (its read refuses a line, so that what follows it is not stored, or
// it lacks a field that every item has) is skipped with one warning naming it and why, and costs the
// others nothing: names in Latin-1 beside their ASCII look-alikes in other members or in the same one,
// a field given twice, no Package field, no field at all.
TEST_F(RepositoryIndex, AMemberThatGivesNoPackageCostsOnlyItself)
{
    const std::string common = "Architecture: all\nMaintainer: M <m@example.com>\nDescription: d\n";
    const std::vector<test_support::tar_entry> entries = {
        {"alpha_1.0_all.ctrl", "Package: alpha\nVersion: 1.0\n" + common + "X-Caf\xe9: latin\nDepends: gamma\n"},
        {"beta_1.0_all.ctrl", "Package: beta\nVersion: 1.0\n" + common + "X-Cafe: plain\n"},
        {"clash_1.0_all.ctrl",
         "Package: clash\nVersion: 1.0\n" + common + "X-\xc4rger: a\nX-Human-Readable-Name: Clash\n"},
        {"twice_1.0_all.ctrl", "Package: twice\nVersion: 1.0\n" + common + "Depends: a\ndepends: b\n"},
        {"nameless_1.0_all.ctrl", "Version: 1.0\n" + common},
        {"prose_1.0_all.ctrl", "not a control file\n"},
        {"gamma_1.0_all.ctrl", "Package: gamma\nVersion: 1.0\n" + common + "X-Caf\xc3\xa9: utf-8\n"},
        {"delta_1.0_all.ctrl", "Package: delta\nVersion: 1.0\n" + common + "X-Cafe: plain\n"}};
    memory_file archive;
    archive.read_file(uri_filename(test_support::build_tar(f_dir.path(), "index.tar", entries, "none")));
    test_support::write_file(admin() + "/core/update.index", "1 ok http://127.0.0.1/r 1,1,1,0\n");
    repository_index index(&f_db);
    index.read_update_index();
    test_support::capture_output output;
    ASSERT_NO_THROW(index.load_index_entries(0, archive));

    std::vector<std::string> names;
    for (const index_item_t& item : index.available_packages()) {
        names.push_back(item.package_name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"beta", "delta"}));
    const char latin[] = "field::6: a field name only supports these characters: [-+._/0-9A-Za-z], ";
    EXPECT_EQ(
        output.texts(),
        (std::vector<std::string>{
            std::string("skip index member \"alpha_1.0_all.ctrl\": ") + latin + "\"X-Caf\xe9\" is not valid.",
            std::string("skip index member \"clash_1.0_all.ctrl\": ") + latin + "\"X-\xc4rger\" is not valid.",
            "skip index member \"twice_1.0_all.ctrl\": field::7: a field cannot be defined more than once; "
            "\"depends\" found twice.",
            "skip index member \"nameless_1.0_all.ctrl\": field \"Package\" is undefined.",
            "skip index member \"prose_1.0_all.ctrl\": field::1: this line has no field or variable (: and = "
            "missing).",
            std::string("skip index member \"gamma_1.0_all.ctrl\": ") + latin + "\"X-Caf\xc3\xa9\" is not valid."}));
    EXPECT_EQ(output.levels(), std::vector<zodu_output::level_t>(6, zodu_output::level_warning));
    EXPECT_EQ(output.error_count(), 0u);
}

// Each member's control text is read from the archive in memory: with no temporary folder (where a
// temporary file per member would be made) the whole index still loads.
TEST_F(RepositoryIndex, MembersAreReadFromMemoryWithoutTemporaryFiles)
{
    std::vector<test_support::tar_entry> entries;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        entries.push_back({std::string("pool/") + name + "_1.0_all.ctrl", test_support::control_text(name)});
    }
    memory_file archive;
    archive.read_file(uri_filename(test_support::build_tar(f_dir.path(), "index.tar", entries, "none")));
    test_support::write_file(admin() + "/core/update.index", "1 ok http://127.0.0.1/r 1,1,1,0\n");
    repository_index index(&f_db);
    index.read_update_index();
    const std::string missing = f_dir.file("no/such/folder");
    const test_support::environment_override no_temp({{"TMP", missing}, {"TEMP", missing}});
    memory_file probe;
    probe.create(memfile::format_other);
    ASSERT_THROW(probe.append_bytes("x", 1), memfile::memfile_exception_io) << "a temporary file could still be made";

    index.load_index_entries(0, archive);
    std::vector<std::string> names;
    for (const index_item_t& item : index.available_packages()) {
        names.push_back(item.package_name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// The members of an index are read one after the other: each item answers, and each member is
// reported, as when its text is read alone by a control file of its own, whatever the member before
// it held (a sub-package field, a variable, a package name, the same names in other cases).
TEST_F(RepositoryIndex, EachMemberReadsAsWhenReadAlone)
{
    const std::string common = "Architecture: all\nMaintainer: M <m@example.com>\nDescription: d\n";
    const std::vector<std::string> texts = {
        "Package: first\nVersion: 1;2.0\n" + common + "Depends: a, b\nX-Extra: one\n two\n",
        "Package: sub\nVersion: 1.0\n" + common + "Depends/part: c\n",
        "Package: after-sub\nVersion: 1.0\n" + common,
        "Package: with-variable\nVersion: 1.0\n" + common + "name=value\n",
        "Package: after-variable\nVersion: 1.0\n" + common + "name=other\n",
        "Package: no-maintainer\nVersion: 2.0\nArchitecture: all\nDescription: d\n",
        "package: cases\nVERSION: 3.0\narchitecture: all\nmaintainer: M\ndescription: d\nx-extra: three\n",
        "Package: bad-version\nVersion: 1.0 beta\n" + common,
        "Package: last\nVersion: 1.0\n" + common};
    std::vector<test_support::tar_entry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        entries.push_back({"p" + std::to_string(i) + "_1.0_all.ctrl", texts[i]});
    }
    memory_file archive;
    archive.read_file(uri_filename(test_support::build_tar(f_dir.path(), "index.tar", entries, "none")));
    test_support::write_file(admin() + "/core/update.index", "1 ok http://127.0.0.1/r 1,1,1,0\n");
    repository_index index(&f_db);
    index.read_update_index();
    std::vector<std::string> loaded_messages;
    {
        test_support::capture_output output;
        index.load_index_entries(0, archive);
        for (const auto& message : output.messages()) {
            loaded_messages.push_back(message.get_package_name() + ": " + message.get_text());
        }
    }
    const auto& items = index.available_packages();
    ASSERT_EQ(items.size(), texts.size());

    std::vector<std::string> alone_messages;
    const std::vector<std::string> absent = {"Missing", "Missing/part", "Depends/other", "X-EXTRA/part", "Packag"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        memory_file data;
        data.assign_content(reinterpret_cast<const std::uint8_t*>(texts[i].data()),
                            static_cast<std::int64_t>(texts[i].size()));
        zodu_control::binary_control_file alone(std::make_shared<zodu_control::control_file::control_file_state_t>());
        {
            test_support::capture_output output;
            didize::read_fields(alone, data);
            for (const auto& message : output.messages()) {
                alone_messages.push_back(message.get_package_name() + ": " + message.get_text());
            }
        }
        std::vector<std::string> names = absent;
        for (const auto& field : alone.fields()) {
            names.push_back(field.first);
            std::string upper = field.first;
            for (char& c : upper) {
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            names.push_back(upper);
            names.push_back(field.first + "/part");
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(texts[i] + "field " + name);
            ASSERT_EQ(items[i].has_field(name), alone.has_field(name));
            if (alone.has_field(name)) {
                EXPECT_EQ(items[i].field_value(name), alone.field_value(name));
            } else {
                try {
                    items[i].field_value(name);
                    ADD_FAILURE() << "no exception";
                } catch (const zodu_field::zodu_field_exception_undefined& e) {
                    EXPECT_EQ(std::string(e.what()), "field \"" + name + "\" is undefined");
                }
            }
        }
        EXPECT_EQ(items[i].file_info().entry_name(), entries[i].name);
        EXPECT_EQ(items[i].file_info().location().to_text(false),
                  "http://127.0.0.1/r/p" + std::to_string(i) + "_1.0_all.deb");
    }
    EXPECT_EQ(loaded_messages, alone_messages);
    EXPECT_FALSE(alone_messages.empty());
}

TEST_F(RepositoryIndex, FailedFetchesKeepTheLastGoodIndex)
{
    test_support::script_http_server server;
    ASSERT_NE(server.port(), 0);
    repository_index index(&f_db);
    const std::string saved = admin() + "/core/indexes/update-1.index.gz";
    test_support::write_file(admin() + "/core/update.index", "1 ok " + server.url("/echo/") + " 5,5,5,0\n");
    uri_filename(admin() + "/core/indexes").mkdir_p(0755);
    test_support::write_file(saved, "last good index");
    index.read_update_index();
    test_support::capture_output output;
    // A page with status 200 that is no compressed tar archive, a 404 and a refused port.
    index.fetch_index(uri_filename(server.url("/echo/")));
    index.fetch_index(uri_filename(server.url("/missing/")));
    index.fetch_index(uri_filename("http://127.0.0.1:1/r/"));
    EXPECT_EQ(output.texts_of_level(zodu_output::level_warning).size(), 3u);
    ASSERT_EQ(index.update_records().size(), 3u);
    for (const update_index_record_t& record : index.update_records()) {
        EXPECT_EQ(record.status(), update_index_record_t::status_failed) << record.uri();
        EXPECT_NE(record.last_failure(), 0);
    }
    EXPECT_EQ(index.update_records()[0].last_success(), 5);
    EXPECT_EQ(index.update_records()[1].first_success(), 0);
    EXPECT_EQ(index.update_records()[2].index(), 3);
    EXPECT_EQ(test_support::read_file(saved), "last good index");
}

TEST_F(RepositoryIndex, IndexServedByNginxIsFetchedAndListsWhatTarLists)
{
    temp_dir repo;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        test_support::deb_contents deb;
        deb.control = test_support::control_text(name, "1.0");
        test_support::build_deb(repo.path(), std::string(name) + "_1.0_all.deb", deb);
    }
    save_index_of(f_db, repo.path());
    const test_support::process_result listing =
        test_support::run_host_shell("tar -tzf '" + test_support::linux_path(repo.file("index.tar.gz")) + "'");
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_EQ(listing.output, "alpha_1.0_all.ctrl\nbeta_1.0_all.ctrl\ngamma_1.0_all.ctrl\n");

    test_support::nginx_http_server nginx(repo.path());
    ASSERT_NE(nginx.port(), 0);
    test_support::write_file(admin() + "/core/sources.list", "zodu " + nginx.url("/") + " .\n");
    repository_index index(&f_db);
    index.fetch_all_indexes();
    ASSERT_EQ(index.update_records().size(), 1u);
    EXPECT_EQ(index.update_records()[0].status(), update_index_record_t::status_ok);
    EXPECT_EQ(test_support::read_file(admin() + "/core/indexes/update-1.index.gz"),
              test_support::read_file(repo.file("index.tar.gz")));

    repository_index reader(&f_db);
    const auto& items = reader.available_packages();
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].package_name(), std::vector<std::string>({"alpha", "beta", "gamma"})[i]);
        EXPECT_EQ(items[i].state(), index_item_t::state_not_installed);
        // The package is downloaded from beside its index.
        const std::string file = items[i].package_name() + "_1.0_all.deb";
        EXPECT_EQ(items[i].file_info().location().basename_part(), file);
        memory_file deb;
        deb.read_file(items[i].file_info().location(), nullptr);
        EXPECT_EQ(test_support::data_of(deb), test_support::read_file(repo.file(file)));
    }
}

// Within one process an index is downloaded in full once while it does not change: later fetches, and
// the install candidates, ask the server conditionally and read the saved copy on its 304; a changed
// index, or a saved copy that is no longer what was saved, is downloaded again.
TEST_F(RepositoryIndex, AnUnchangedIndexIsReadFromTheCopyFetchedBefore)
{
    temp_dir repo;
    const auto publish = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            test_support::deb_contents deb;
            deb.control = test_support::control_text(name, "1.0");
            test_support::build_deb(repo.path(), name + "_1.0_all.deb", deb);
        }
        save_index_of(f_db, repo.path());
    };
    const auto listed = [&] {
        repository_index index(&f_db);
        index.fetch_all_indexes();
        EXPECT_EQ(index.update_records().at(0).status(), update_index_record_t::status_ok);
        std::vector<std::string> names;
        for (const index_item_t& item : index.available_packages()) {
            names.push_back(item.package_name());
        }
        return names;
    };
    publish({"alpha", "beta"});
    test_support::nginx_http_server nginx(repo.path());
    ASSERT_NE(nginx.port(), 0);
    test_support::write_file(admin() + "/core/sources.list", "zodu " + nginx.url("/") + " .\n");
    const std::string saved = admin() + "/core/indexes/update-1.index.gz";
    const std::vector<std::string> two = {"alpha", "beta"};
    EXPECT_EQ(listed(), two);
    EXPECT_EQ(listed(), two);
    didize_install install(&f_db);
    f_db.add_repository_folder(uri_filename(nginx.url("/.")));
    install.read_repository_packages();
    EXPECT_EQ(install.packages().size(), 2u);
    EXPECT_EQ(nginx.access_log(), "GET /index.tar.gz range=- 200\nGET /index.tar.gz range=- 304\n"
                                  "GET /index.tar.gz range=- 304\n");

    const std::size_t served = nginx.access_log().size();
    publish({"gamma"});
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(test_support::read_file(saved), test_support::read_file(repo.file("index.tar.gz")));
    test_support::write_file(saved, "not what was saved");
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(test_support::read_file(saved), test_support::read_file(repo.file("index.tar.gz")));
    EXPECT_EQ(nginx.access_log().substr(served), "GET /index.tar.gz range=- 200\nGET /index.tar.gz range=- 304\n"
                                                 "GET /index.tar.gz range=- 200\n");
}

// A repository behind basic authentication: the stored record and every message keep the user but never
// the password; the packages are listed and downloaded with the password of their sources entry, and once
// the entry is gone they are still listed, reached without credentials.
TEST_F(RepositoryIndex, RepositoryWithAPasswordIsListedAndDownloadedWithoutStoringIt)
{
    temp_dir root;
    const std::string repo = root.file("private/main");
    uri_filename(repo).mkdir_p(0755);
    for (const char* name : {"alpha", "beta"}) {
        test_support::deb_contents deb;
        deb.control = test_support::control_text(name, "1.0");
        test_support::build_deb(repo, std::string(name) + "_1.0_all.deb", deb);
    }
    save_index_of(f_db, repo);
    test_support::nginx_http_server nginx(root.path());
    ASSERT_NE(nginx.port(), 0);
    const std::string password = nginx.password();
    // A second source of the same server whose index is missing: its warning names the location.
    test_support::write_file(admin() + "/core/sources.list", "zodu " + nginx.url_with_credentials("/private/main") +
                                                                 " .\n" + "zodu " +
                                                                 nginx.url_with_credentials("/private/none") + " .\n");
    test_support::capture_output output;
    {
        repository_index index(&f_db);
        index.fetch_all_indexes();
        ASSERT_EQ(index.update_records().size(), 2u);
        EXPECT_EQ(index.update_records()[0].status(), update_index_record_t::status_ok);
        EXPECT_EQ(index.update_records()[0].uri(),
                  "http://parcelry@127.0.0.1:" + std::to_string(nginx.port()) + "/private/main/.");
        EXPECT_EQ(index.update_records()[1].status(), update_index_record_t::status_failed);
    }
    const std::vector<std::string> warnings = output.texts_of_level(zodu_output::level_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("parcelry@127.0.0.1"), std::string::npos) << warnings[0];

    {
        repository_index reader(&f_db);
        const auto& items = reader.available_packages();
        ASSERT_EQ(items.size(), 2u);
        for (const index_item_t& item : items) {
            const std::string file = item.package_name() + "_1.0_all.deb";
            EXPECT_EQ(item.file_info().location().password_part(), password);
            memory_file deb;
            deb.read_file(item.file_info().location(), nullptr);
            EXPECT_EQ(test_support::data_of(deb), test_support::read_file(repo + "/" + file));
        }
    }
    for (const std::string& text : output.texts()) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
    const test_support::process_result stored =
        test_support::run_host_shell("grep -rl -- '" + password + "' '" + test_support::linux_path(admin()) +
                                     "' | grep -v '/core/sources.list$'; true");
    EXPECT_EQ(stored.output, "");

    test_support::write_file(admin() + "/core/sources.list", "");
    repository_index without_entry(&f_db);
    const auto& items = without_entry.available_packages();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].file_info().location().to_text(false),
              "http://127.0.0.1:" + std::to_string(nginx.port()) + "/private/main/./alpha_1.0_all.deb");
    memory_file refused;
    EXPECT_THROW(refused.read_file(items[0].file_info().location(), nullptr), std::runtime_error);
}

// A repository whose packages were all withdrawn serves an index without entries (only zero blocks,
// as tar writes one): a good fetch of no packages, so the withdrawn ones are no longer listed.
TEST_F(RepositoryIndex, EmptyIndexIsAGoodIndexOfNoPackages)
{
    temp_dir repo;
    test_support::deb_contents deb;
    deb.control = test_support::control_text("alpha", "1.0");
    test_support::build_deb(repo.path(), "alpha_1.0_all.deb", deb);
    save_index_of(f_db, repo.path());
    test_support::nginx_http_server nginx(repo.path());
    ASSERT_NE(nginx.port(), 0);
    test_support::write_file(admin() + "/core/sources.list", "zodu " + nginx.url("/") + " .\n");
    {
        repository_index index(&f_db);
        index.fetch_all_indexes();
        repository_index reader(&f_db);
        ASSERT_EQ(reader.available_packages().size(), 1u);
    }
    const std::string index_file = test_support::linux_path(repo.file("index.tar.gz"));
    for (const std::string& made :
         {"tar -czf '" + index_file + "' -T /dev/null", "head -c 1024 /dev/zero | gzip -n > '" + index_file + "'",
          "tar -cf - -T /dev/null | bzip2 > '" + index_file + "'"}) {
        const test_support::process_result built = test_support::run_host_shell(made);
        ASSERT_EQ(built.exit_code, 0) << built.output;
        test_support::capture_output output;
        repository_index index(&f_db);
        index.fetch_all_indexes();
        ASSERT_EQ(index.update_records().size(), 1u) << made;
        EXPECT_EQ(index.update_records()[0].status(), update_index_record_t::status_ok) << made;
        EXPECT_EQ(output.texts_of_level(zodu_output::level_warning), std::vector<std::string>{}) << made;
        repository_index reader(&f_db);
        EXPECT_EQ(reader.available_packages().size(), 0u) << made;
    }
}

TEST_F(RepositoryIndex, TruncatedIndexDownloadFailsAndKeepsTheLastGoodIndex)
{
    test_support::script_http_server server;
    ASSERT_NE(server.port(), 0);
    const std::string saved = admin() + "/core/indexes/update-1.index.gz";
    uri_filename(admin() + "/core/indexes").mkdir_p(0755);
    test_support::write_file(saved, "last good index");
    repository_index index(&f_db);
    test_support::capture_output output;
    // "Content-Length: 100" and ten bytes, then the connection closes.
    index.fetch_index(uri_filename(server.url("/short/")));
    ASSERT_EQ(index.update_records().size(), 1u);
    EXPECT_EQ(index.update_records()[0].status(), update_index_record_t::status_failed);
    EXPECT_EQ(output.texts_of_level(zodu_output::level_warning).size(), 1u) << ::testing::PrintToString(output.texts());
    EXPECT_EQ(test_support::read_file(saved), "last good index");
}

// Every state an available package can have against the installed ones.
TEST_F(RepositoryIndex, AvailablePackageStatesAgainstTheInstalledOnes)
{
    temp_dir repo;
    struct package {
        const char* name;
        const char* version;
        const char* architecture;
    };
    const package packages[] = {{"fresh", "1.0", "all"},   {"newer", "2.0", "all"}, {"held", "2.0", "all"},
                                {"same", "1.0", "all"},    {"older", "1.0", "all"}, {"foreign", "1.0", "i386"},
                                {"unpacked", "2.0", "all"}};
    for (const package& p : packages) {
        test_support::deb_contents deb;
        deb.control = "Package: " + std::string(p.name) + "\nVersion: " + p.version +
                      "\nArchitecture: " + p.architecture +
                      "\nMaintainer: Test Maker <maker@example.com>\nDescription: a test package\n";
        test_support::build_deb(repo.path(), std::string(p.name) + "_" + p.version + "_" + p.architecture + ".deb",
                                deb);
    }
    save_index_of(f_db, repo.path());
    const auto install = [this](const std::string& name, const std::string& version, const std::string& state,
                                const std::string& extra_status = "") {
        test_support::installed_package installed(name, state);
        installed.control = test_support::control_text(name, version);
        installed.extra_status = extra_status;
        test_support::record_installed_package(admin(), installed);
    };
    install("newer", "1.0", "Installed");
    install("held", "1.0", "Installed", "X-Selection: hold\n");
    install("same", "1.0", "Installed");
    install("older", "2.0", "Installed");
    install("unpacked", "1.0", "Unpacked");
    test_support::write_file(admin() + "/core/sources.list", "zodu " + repo.path() + "/ .\n");
    repository_index(&f_db).fetch_all_indexes();

    repository_index reader(&f_db);
    test_support::capture_output output;
    std::vector<std::pair<std::string, std::int32_t>> states;
    for (const index_item_t& item : reader.available_packages()) {
        states.emplace_back(item.package_name(), item.state());
    }
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"foreign", index_item_t::state_invalid},       {"fresh", index_item_t::state_not_installed},
        {"held", index_item_t::state_newer_held},       {"newer", index_item_t::state_newer},
        {"older", index_item_t::state_invalid},         {"same", index_item_t::state_same},
        {"unpacked", index_item_t::state_not_installed}};
    EXPECT_EQ(states, expected);
}

// A package's location text, made from the repository's text for plain names, is the one the joined
// location gives, for each kind of repository and member name: a name with a device name in it (con, aux,
// lpt1, COM9, nul), which a local repository's location refuses, has no text either.
TEST(RepositoryIndexLocations, TextOfEveryKindOfLocationAndNameIsTheJoinedLocationsText)
{
    const std::vector<std::string> repositories = {"C:/repos/main/.",
                                                   "C:\\repos\\with space\\",
                                                   "http://parcelry:secret@127.0.0.1:8080/deb/./",
                                                   "https://example.org/a%20b/dists",
                                                   "file:///C:/local/repo",
                                                   "\\\\server\\share\\repo",
                                                   "relative/dir",
                                                   ".",
                                                   "http://h/x?y=1",
                                                   "http://h"};
    const std::vector<std::string> members = {"pool/main/g/gcc-12/g++-12_12.2.0-14_amd64.ctrl",
                                              "a_1.0~rc1_all.ctrl",
                                              "with space_1.0_all.ctrl",
                                              "dir//x.ctrl",
                                              "./x.ctrl",
                                              "d/../x.ctrl",
                                              "x%41_1.0.ctrl",
                                              "pool/\xc3\xbc_1.0.ctrl",
                                              "~x.ctrl",
                                              "q?x.ctrl",
                                              "h#x.ctrl",
                                              "n_1.0_all.deb",
                                              "plain",
                                              "x/con.ctrl",
                                              "aux/x.ctrl",
                                              "lpt1",
                                              "COM9.ctrl",
                                              "nul",
                                              "CON.tar.ctrl",
                                              "x./y.ctrl"};
    const auto fields = std::make_shared<const zodu_field::compact_fields>(zodu_field::field_file::field_map_t());
    int prefixed = 0;
    for (const auto& text : repositories) {
        const auto repository = std::make_shared<const uri_filename>(text);
        const auto prefix = std::make_shared<const std::string>(package_location_prefix(*repository));
        prefixed += prefix->empty() ? 0 : 1;
        for (const auto& name : members) {
            SCOPED_TRACE(text + " + " + name);
            auto member = std::make_shared<index_member_t>();
            member->repository = repository;
            member->location_prefix = prefix;
            member->entry_name = name;
            const index_item_t item(nullptr, member, fields);
            std::string joined;
            try {
                joined = item.location().to_text(false);
            } catch (const std::exception& e) {
                EXPECT_THROW(item.location_text(), std::exception);
                continue;
            }
            EXPECT_EQ(item.location_text(), joined);
        }
    }
    // The usual repositories take the quick way.
    EXPECT_GE(prefixed, 6);
}

} // namespace
