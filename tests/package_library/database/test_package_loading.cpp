/*
 * Drives package_database::load_package with real .deb files and installed-package folders written
 * to disk, then checks the file map, fields, state, working folder and index, or the exact text of
 * the exception. sample_contents describes the good base package. For failure cases split_deb
 * takes the built package apart, one member is swapped, dropped or added, and build_ar puts it
 * together again, so that the one change accounts for the message. load_error loads such a file in
 * a database of its own and returns the message, while the other fixture tests load into the
 * shared f_db. A .deb is addressed by its path or URL, an installed package by its bare name.
 */
#include "package_library/database/package_database.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/md5.h"
#include "tests/support/byte_strings.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/installed_package.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::build_deb;
using test_support::control_text;
using test_support::deb_contents;
using test_support::expect_throw_text;
using test_support::read_file;
using test_support::temp_dir;
using zodu_filename::uri_filename;

// The literals here are asserted again further down: "hello" is the 5-byte file whose size and MD5
// are checked in the index, and "/etc/foo.conf" is both a conffile and a data file. No md5sums is
// listed, yet the built package has one, because build_deb adds it unless the md5sums flag is
// turned off. The compression applies to the control and the data archive alike.
deb_contents sample_contents(const std::string& compression = "gzip")
{
    deb_contents c;
    c.control = control_text("foo", "1.0");
    // The CRLF in postinst.bat is read back byte for byte later, so a load that translated line
    // ends would show up.
    c.control_files = {{"conffiles", "/etc/foo.conf\n"}, {"postinst.bat", "@echo off\r\n"}};
    c.data_files = {{"etc/foo.conf", "setting=1\n"}, {"usr/share/foo/readme", "hello"}};
    c.compression = compression;
    return c;
}

// Keeps the iteration order of the map, and callers compare with literal lists in byte order.
// There "/" sorts before the letters, so data paths come first and control files and .deb members
// after them.
std::vector<std::string> map_names(package_database::file_map_t& files)
{
    std::vector<std::string> names;
    for (const auto& [name, record] : files) {
        names.push_back(name);
    }
    return names;
}

// The message of the exception that loading the file throws ("" when it loads).
std::string load_error(const std::string& path)
{
    // A fresh folder and database for each call keep one refused package from influencing the
    // next, even when several calls reuse a path such as "broken.deb". The database is declared
    // after the folder, so it is destroyed first.
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    try {
        db.load_package(uri_filename(path), false);
    } catch (const std::exception& e) {
        // A failed load must leave no record behind, so every refusal that goes through this
        // function also checks that the name is still unknown. This is a non-fatal expectation, so
        // the message is returned either way.
        EXPECT_THROW(db.find_package(uri_filename(path)), didize::didize_exception_undefined)
            << "stored after a failure";
        return e.what();
    }
    // A package that is wrongly accepted therefore appears in the caller's comparison as an empty
    // actual message.
    return "";
}

// Adds nothing to its base and only names the suite; f_dir and f_db come from database_test.
class PackageLoading : public test_support::database_test {};

// Runs the same package through three compressions. What the database reports must be the same
// each time, apart from the suffix and format of the two inner archives.
TEST_F(PackageLoading, PackageFileGivesItsRecordsFolderAndFields)
{
    for (const char* compression : {"gzip", "none", "bzip2"}) {
        SCOPED_TRACE(compression);
        // Each round needs its own database as well as its own folder: the file name stays
        // "foo_1.0_all.deb", and one database refuses two packages with the same basename and
        // different full names.
        temp_dir dir;
        package_database db;
        test_support::make_database(db, dir.path());
        const std::string deb = build_deb(dir.path(), "foo_1.0_all.deb", sample_contents(compression));
        db.load_package(uri_filename(deb), false);
        const uri_filename name(deb);

        // The map merges three sources: data files with a leading "/", control files by bare name,
        // and the members of the .deb itself. "usr/share/foo/readme" accounts for "/", "/usr/",
        // "/usr/share/", "/usr/share/foo/" and the file. Folders end in "/", and archive members
        // are keyed without their compression suffix.
        EXPECT_EQ(map_names(db.package_file_map(name)),
                  (std::vector<std::string>{"/", "/etc/", "/etc/foo.conf", "/usr/", "/usr/share/", "/usr/share/foo/",
                                            "/usr/share/foo/readme", "conffiles", "control", "control.tar", "data.tar",
                                            "debian-binary", "md5sums", "postinst.bat"}));
        const std::string suffix = std::string(compression) == "gzip"    ? ".gz"
                                   : std::string(compression) == "bzip2" ? ".bz2"
                                                                         : "";
        // The key drops the suffix but the entry keeps the member's real name: with gzip,
        // "data.tar" leads to an entry named "data.tar.gz".
        EXPECT_EQ(db.package_file_map(name).at("data.tar")->entry.entry_name(), "data.tar" + suffix);
        const std::string folder = db.package_folder(name).to_text(false);
        // The working folder takes its name from the file's basename without ".deb", not from the
        // Package and Version fields, which is why two files with one basename would collide.
        EXPECT_EQ(folder, uri_filename::temp_directory("packages", false).joined_with("foo_1.0_all").to_text(false));
        // A package that is only unpacked for reading gets a status file of its own, and that text
        // matches the package_state_unknown checked below.
        EXPECT_EQ(read_file(folder + "/zodu-status"), "X-Status: unknown\n");
        EXPECT_EQ(read_file(folder + "/postinst.bat"), "@echo off\r\n");
        EXPECT_TRUE(test_support::file_exists(folder + "/index.didize"));
        EXPECT_EQ(db.package_field_value(name, "Package"), "foo");
        EXPECT_EQ(db.package_state(name), package_state_unknown);
        EXPECT_TRUE(db.package_has_file(name, "/usr/share/foo/readme"));
        // The conffiles list holds "/etc/foo.conf", and the lookup has to accept the path with or
        // without the leading slash.
        EXPECT_TRUE(db.is_conffile(name, "etc/foo.conf"));
        EXPECT_TRUE(db.is_conffile(name, "/etc/foo.conf"));
        EXPECT_FALSE(db.is_conffile(name, "/usr/share/foo/readme"));

        // The control archive comes back as the package had it.
        memfile::memory_file control_tar;
        // The name is passed by reference and rewritten: "control.tar" goes in and, for gzip,
        // "control.tar.gz" comes out. The format check then shows that the bytes are still
        // compressed, since a decompressed copy would be detected as format_tar.
        std::string file_name = "control.tar";
        db.fetch_control_file(control_tar, name, file_name, true);
        EXPECT_EQ(file_name, "control.tar" + suffix);
        const std::int32_t expected = suffix == ".gz"    ? memfile::format_gz
                                      : suffix == ".bz2" ? memfile::format_bz2
                                                         : memfile::format_tar;
        EXPECT_EQ(control_tar.detect_format(), expected);

        // The index lists what the file map holds, data entries with their MD5 and data position.
        memfile::memory_file* index = nullptr;
        db.package_index_file(name, &index);
        bool found = false;
        for (const auto& e : test_support::entries_of(*index)) {
            if (e.info.entry_name() == "/usr/share/foo/readme") {
                found = true;
                // 5 is the length of "hello", and the digest below is the MD5 of those five bytes.
                EXPECT_EQ(e.info.data_size(), 5);
                EXPECT_EQ(md5_hex_text(e.info.md5().data()), "5d41402abc4b2a76b9719d911017c592");
            }
        }
        // Without this flag a missing entry would let the loop finish with nothing checked.
        EXPECT_TRUE(found);
        // In a tar archive the content follows the header, so a recorded position of 0 would mean
        // it had not been filled in.
        EXPECT_GT(db.package_file_map(name).at("/usr/share/foo/readme")->data_position, 0);
    }
}

// A data archive large enough to be digested by several threads: every file's record and the archive's
// own record carry the MD5 of their bytes.
TEST_F(PackageLoading, LargeDataArchiveRecordsTheDigestOfEveryFileAndOfItself)
{
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    deb_contents contents = sample_contents();
    std::map<std::string, std::string> expected;
    // Sizes grow by 7001 bytes per file, so the 40 files hold at least 40 * 300000 + 7001 * 780 =
    // 17,460,780 bytes, just over the 16 MiB (16,777,216) asserted below. Lowering the count or
    // the base size can drop the archive under that limit.
    for (int i = 0; i < 40; ++i) {
        std::string content;
        for (int line = 0; content.size() < static_cast<std::size_t>(300000 + i * 7001); ++line) {
            // The numbers depend on both file and line, so no two files have the same content and
            // a digest stored with the wrong file is noticed.
            content += std::to_string(i * 1000003 + line * 7919) + " line of file " + std::to_string(i) + "\n";
        }
        const std::string name = "usr/share/foo/big" + std::to_string(i) + ".txt";
        // The digest has to be taken before the content is moved into the list. The key gets a
        // leading "/" because the index names data files that way.
        expected["/" + name] = test_support::md5_of(content);
        contents.data_files.emplace_back(name, std::move(content));
    }
    const uri_filename name(build_deb(dir.path(), "foo_1.0_all.deb", contents));
    db.load_package(name, false);

    memfile::memory_file data_tar;
    data_tar.read_file(db.package_folder(name).joined_with("data.tar"));
    // This is an assertion that stops the test, because with a smaller archive the comparison
    // below would no longer cover the large case.
    ASSERT_GT(data_tar.content_size(), 16 << 20);
    expected["data.tar"] = data_tar.md5_hex_digest();
    memfile::memory_file* index = nullptr;
    db.package_index_file(name, &index);
    std::map<std::string, std::string> recorded;
    for (const auto& e : test_support::entries_of(*index)) {
        // Only the 40 big files and "data.tar" are collected; other entries, such as the sample's
        // own files, are skipped. An expected entry missing from the index still fails, because
        // the two maps then differ.
        if (expected.count(e.info.entry_name()) != 0) {
            recorded[e.info.entry_name()] = md5_hex_text(e.info.md5().data());
        }
    }
    EXPECT_EQ(recorded, expected);
}

// The control archive is refused first when both archives use the same compression, so these
// messages name "control.tar". The suffix and the method name differ for zstd: the member ends in
// ".zst" but the message says "zstd".
TEST_F(PackageLoading, MembersInCompressionsNotDecodedAreRefusedByName)
{
    for (const char* compression : {"xz", "zstd"}) {
        const std::string deb =
            build_deb(f_dir.path(), std::string("p-") + compression + ".deb", sample_contents(compression));
        const std::string suffix = std::string(compression) == "zstd" ? ".zst" : ".xz";
        EXPECT_EQ(load_error(deb), "the .deb member \"control.tar" + suffix + "\" is compressed with " + compression +
                                       ", which cannot be decompressed here");
    }
    // A data archive alone in such a compression is refused the same way.
    const auto members = test_support::split_deb(build_deb(f_dir.path(), "g.deb", sample_contents()), f_dir.file("g"));
    // split_deb returns the members in package order: 0 is debian-binary, 1 the control archive, 2
    // the data archive. Pairing a gzip control archive with a zstd data archive gets the load past
    // the control step, so the refusal has to come from the data member.
    const auto zstd =
        test_support::split_deb(build_deb(f_dir.path(), "x.deb", sample_contents("zstd")), f_dir.file("x"));
    EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "mixed.deb", {members[0], members[1], zstd[2]})),
              "the .deb member \"data.tar.zst\" is compressed with zstd, which cannot be decompressed here");
    const test_support::ar_member lzma{"data.tar.lzma",
                                       test_support::build_tar(f_dir.path(), "d.tar.lzma", {{"./a", "1"}}, "lzma")};
    EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "lzma.deb", {members[0], members[1], lzma})),
              "the .deb member \"data.tar.lzma\" is compressed with lzma, which cannot be decompressed here");
}

// A member beyond the three required ones does not stop the load. It is entered in the file map
// and written to the package folder under its own name.
TEST_F(PackageLoading, ExtraMemberIsKept)
{
    const auto m = test_support::split_deb(build_deb(f_dir.path(), "s.deb", sample_contents()), f_dir.file("s"));
    const std::string signature = test_support::make_file(f_dir.path(), "sig", "signature");
    const std::string deb =
        test_support::build_ar(f_dir.path(), "signed.deb", {m[0], m[1], m[2], {"_gpgorigin", signature}});
    f_db.load_package(uri_filename(deb), false);
    EXPECT_TRUE(f_db.package_has_file(uri_filename(deb), "_gpgorigin"));
    EXPECT_EQ(read_file(f_db.package_folder(uri_filename(deb)).to_text(false) + "/_gpgorigin"), "signature");
}

TEST_F(PackageLoading, BrokenPackagesAreRefused)
{
    const auto m = test_support::split_deb(build_deb(f_dir.path(), "b.deb", sample_contents()), f_dir.file("b"));
    const auto& binary = m[0];
    const auto& control = m[1];
    const auto& data = m[2];
    int count = 0;
    // The running number gives every archive its own file on disk, such as "1control.tar.gz" and
    // "2control.tar.gz". The rows are all built before the first load, so a shared file name would
    // make earlier rows use the bytes of a later one.
    auto tar = [&](const std::string& name, const std::vector<test_support::tar_entry>& entries) {
        return test_support::ar_member{
            name, test_support::build_tar(f_dir.path(), std::to_string(++count) + name, entries, "gzip")};
    };
    // Gives the hand-made control archives an md5sums file, so that each row fails for its own
    // reason and not for a missing md5sums.
    const std::string md5 = "5d41402abc4b2a76b9719d911017c592  a\n";
    const std::string ctl = control_text("foo");
    // The file on disk is told apart by its byte count: "3.0\n" becomes "f-4debian-binary" and
    // "2.0\n\n" becomes "f-5debian-binary". Two inputs with the same member name and the same
    // length would overwrite each other.
    auto file = [&](const std::string& name, const std::string& bytes) {
        return test_support::ar_member{
            name, test_support::make_file(f_dir.path(), "f-" + std::to_string(bytes.size()) + name, bytes)};
    };
    // Turning the flag off yields a control archive that is complete except for md5sums; only
    // member 1 of this package is used.
    deb_contents no_md5 = sample_contents();
    no_md5.md5sums = false;
    const auto without_md5 = test_support::split_deb(build_deb(f_dir.path(), "n.deb", no_md5), f_dir.file("n"));

    struct row {
        const char* what;
        std::vector<test_support::ar_member> members;
        std::string message;
    };
    // The rows also pin which check answers. "3.0\n" has the required 4 bytes and so reaches the
    // version check, while "2.0\n\n" has 5 and is refused for its size. Names count as equal after
    // a leading "./" is removed and without regard to case, so "./control" clashes with both
    // "control" and "./CONTROL", and "./A" clashes with "./a" in the data archive.
    const std::vector<row> rows = {
        {"version 3.0", {file("debian-binary", "3.0\n"), control, data}, "the debian-binary file is not version 2.0"},
        {"long debian-binary",
         {file("debian-binary", "2.0\n\n"), control, data},
         "invalid debian-binary file size, it must be 4 bytes"},
        {"no debian-binary", {control, data}, "the debian-binary file was not found in this package"},
        {"no control archive", {binary, data}, "the control.tar.gz file was not found in this package"},
        {"no data archive", {binary, control}, "the data.tar.gz file was not found in this package"},
        {"two debian-binary",
         {binary, binary, control, data},
         "the .deb control files include two files with the same name"},
        {"no md5sums", {binary, without_md5[1], data}, "the md5sums file was not found in this package"},
        {"no control",
         {binary, tar("control.tar.gz", {{"./md5sums", md5}}), data},
         "the control file was not found in this package"},
        {"./control and control",
         {binary, tar("control.tar.gz", {{"./control", ctl}, {"control", ctl}, {"md5sums", md5}}), data},
         "the .deb control files include two files with the same name"},
        {"control and CONTROL",
         {binary, tar("control.tar.gz", {{"./control", ctl}, {"./CONTROL", ctl}, {"./md5sums", md5}}), data},
         "the .deb control files include two files with the same name"},
        {"sub-directory",
         {binary, tar("control.tar.gz", {{"./control", ctl}, {"./md5sums", md5}, {"./x/y", "1"}}), data},
         "unexpected file in control.tar.gz (included in a sub-directory)"},
        {"directory",
         {binary,
          tar("control.tar.gz", {{"./", "", true}, {"./control", ctl}, {"./md5sums", md5}, {"./sub/", "", true}}),
          data},
         "unexpected file in control.tar.gz (unsupported type)"},
        {"./a and a",
         {binary, control, tar("data.tar.gz", {{"./a", "1"}, {"a", "2"}})},
         "the .deb data file includes two files with the same name (including path)"},
        {"./A and ./a",
         {binary, control, tar("data.tar.gz", {{"./A", "1"}, {"./a", "2"}})},
         "the .deb data file includes two files with the same name (including path)"},
        {"empty data", {binary, control, tar("data.tar.gz", {})}, "the data.tar.gz file cannot be empty"},
        {"data not a tar",
         {binary, control, file("data.tar", "not a tar archive")},
         "the .deb member \"data.tar\" is not a tar archive"},
    };
    for (const row& r : rows) {
        // The same "broken.deb" is rewritten for each row, which works because each load finishes
        // before the next file is built.
        const std::string deb = test_support::build_ar(f_dir.path(), "broken.deb", r.members);
        EXPECT_EQ(load_error(deb), r.message) << r.what;
    }
    // Plain text is not an archive of members at all, so it gets the general message instead of
    // one about a particular member.
    EXPECT_EQ(load_error(test_support::make_file(f_dir.path(), "text.deb", "just some text\n")),
              "cannot load file, it is not a valid package");
}

// Keys, member names and control-archive names become file names under the database: one plain segment each.
TEST_F(PackageLoading, HostileNamesAreRefusedAndWriteNothingOutside)
{
    const auto m = test_support::split_deb(build_deb(f_dir.path(), "h.deb", sample_contents()), f_dir.file("h"));
    const std::string bytes = test_support::make_file(f_dir.path(), "bytes", "x");
    int count = 0;
    // Puts the name under test into a control archive that already has its control and md5sums
    // files, so neither "not found" message can hide the refusal of the name.
    auto ctar = [&](const std::string& name) {
        const std::string ctl = control_text("foo");
        return test_support::ar_member{
            "control.tar.gz", test_support::build_tar(f_dir.path(), std::to_string(++count) + "c.tar.gz",
                                                      {{"./control", ctl}, {"./md5sums", ""}, {name, "evil"}}, "gzip")};
    };
    auto dtar = [&](const std::string& name) {
        return test_support::ar_member{"data.tar.gz",
                                       test_support::build_tar(f_dir.path(), std::to_string(++count) + "d.tar.gz",
                                                               {{"./ok", "1"}, {name, "evil"}}, "gzip")};
    };
    struct row {
        std::vector<test_support::ar_member> members;
        std::string message;
    };
    // The escaped pair stands for one backslash, so the message reads "(\, :, . and .. segments
    // ...". Each row puts the member name in front of this text.
    const std::string plain = "\" is not a plain file name (\\, :, . and .. segments and device names are not allowed)";
    // Windows gives these names a special meaning: "con" is a device, "a:b" names a stream of the
    // file "a", and a trailing dot is dropped, so "x." would become "x". File names there ignore
    // case as well, so "INDEX.didize" would land on the database's own "index.didize" and is
    // refused like the exact spelling.
    const std::vector<row> rows = {
        {{m[0], {"..\\x", bytes}, m[1], m[2]}, "the .deb member \"..\\x" + plain},
        {{m[0], {"con", bytes}, m[1], m[2]}, "the .deb member \"con" + plain},
        {{m[0], {"a:b", bytes}, m[1], m[2]}, "the .deb member \"a:b" + plain},
        {{m[0], {"x.", bytes}, m[1], m[2]}, "the .deb member \"x." + plain},
        {{m[0], {"zodu-status", bytes}, m[1], m[2]},
         "the .deb member \"zodu-status\" would overwrite a file of the package database"},
        {{m[0], {"INDEX.didize", bytes}, m[1], m[2]},
         "the .deb member \"INDEX.didize\" would overwrite a file of the package database"},
        // The tar reader turns "\" into "/" and refuses device names itself.
        {{m[0], ctar("..\\..\\x"), m[2]}, "unexpected file in control.tar.gz (included in a sub-directory)"},
        {{m[0], ctar("./nul.txt"), m[2]}, "Win32 special file name in \"./nul.txt\" is not supported"},
        {{m[0], ctar("./zodu-status"), m[2]},
         "the control archive file \"zodu-status\" would overwrite a file of the package database"},
        {{m[0], ctar("index.didize"), m[2]},
         "the control archive file \"index.didize\" would overwrite a file of the package database"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "hostile.deb", r.members)), r.message);
    }
    const std::string leaves =
        "\" whose name leaves the installation folder (absolute names, .., \\ and drive letters are not allowed)";
    // As read: "\" becomes "/" and a drive is dropped, leaving an absolute name.
    const std::vector<std::pair<std::string, std::string>> data_names = {
        {"../x", "../x"}, {"./a/../../x", "./a/../../x"}, {"/etc/x", "/etc/x"}, {"./a\\..\\..\\x", "./a/../../x"}};
    // The path is followed step by step: in "./a/../../x" the first ".." returns to the
    // installation folder and the second one leaves it. The backslash variant is reported with
    // slashes, because the check works on the name as read.
    for (const auto& [name, as_read] : data_names) {
        EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "data.deb", {m[0], m[1], dtar(name)})),
                  "the .deb data file includes the file \"" + as_read + leaves);
    }
    // A drive, relative or absolute, of a data or a control member (a long name's header holds its start).
    const std::string long_tail(120, 'y');
    // The long name has 2 + 120 = 122 characters, but the name field of a tar header holds 100
    // bytes, so the message shows "C:" followed by 98 of the 120 "y" characters.
    const std::vector<std::pair<test_support::ar_member, std::string>> drives = {
        {dtar("Z:v7esc.txt"), "Z:v7esc.txt"},
        {dtar("C:x"), "C:x"},
        {dtar("c:x"), "c:x"},
        {dtar("C:/x"), "C:/x"},
        {dtar("C:" + long_tail), ("C:" + long_tail).substr(0, 100)},
        {ctar("C:v7esc"), "C:v7esc"}};
    for (const auto& [member, name] : drives) {
        // The changed archive must replace the member of its own kind: a control archive goes in
        // slot 1 and a data archive in slot 2, while the other slots keep the good members.
        const bool control = member.name == "control.tar.gz";
        const auto members = control ? std::vector<test_support::ar_member>{m[0], member, m[2]}
                                     : std::vector<test_support::ar_member>{m[0], m[1], member};
        EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "drive.deb", members)),
                  "the archive name \"" + name + "\" names a drive (drive letters are not allowed)");
    }
    const std::string temp = uri_filename::temp_directory("", false).to_text(false);
    // Package folders lie in "packages" below the temporary directory, so "../x" would end up at
    // "packages/x" and "../../x" one level higher. A file named "x" that something else left in
    // either place also fails these checks.
    EXPECT_FALSE(test_support::file_exists(temp + "/x"));
    EXPECT_FALSE(test_support::file_exists(temp + "/packages/x"));

    // The key of an http name is decoded: refused before anything is fetched.
    const std::string key_plain =
        "\" is not a plain file name (\\, :, . and .. segments and device names are not allowed)";
    // The key is the last part of the URL after decoding and without ".deb": "%5C" is a backslash,
    // so "..%5C..%5Cx.deb" gives "..\..\x", and "x%2E.deb" gives "x." with its trailing dot.
    // load_error also looks up the same URL afterwards, which must report an undefined package.
    EXPECT_EQ(load_error("http://127.0.0.1:9/..%5C..%5Cx.deb"), "the package name \"..\\..\\x" + key_plain);
    EXPECT_EQ(load_error("http://127.0.0.1:9/nul.deb"), "the package name \"nul" + key_plain);
    EXPECT_EQ(load_error("http://127.0.0.1:9/x%2E.deb"), "the package name \"x." + key_plain);
}

// "core" is the database's own package: a package file of that name never loads, so it never
// reaches the database folder.
TEST_F(PackageLoading, PackageNamedCoreIsRefused)
{
    const auto m = test_support::split_deb(build_deb(f_dir.path(), "c.deb", sample_contents()), f_dir.file("c"));
    int count = 0;
    // The file is "core.deb" in every round, yet the message repeats "Core" or "CORE", so the
    // quoted name comes from the control data. The comparison with the reserved name ignores case.
    for (const std::string name : {"core", "Core", "CORE"}) {
        const std::string ctl = control_text(name);
        const test_support::ar_member control{
            "control.tar.gz", test_support::build_tar(f_dir.path(), std::to_string(++count) + "core.tar.gz",
                                                      {{"./control", ctl}, {"./md5sums", ""}}, "gzip")};
        EXPECT_EQ(load_error(test_support::build_ar(f_dir.path(), "core.deb", {m[0], control, m[2]})),
                  "the package name \"" + name + "\" is reserved for the package database's own core package");
    }
}

// Both files would unpack to the same "foo_1.0_all" folder, so the second full name is refused.
// Loading the first file twice is fine, because its full name is the same.
TEST_F(PackageLoading, SameBasenameFromTwoFolders)
{
    CreateDirectoryW(libutf8::utf8_to_wide(f_dir.file("a")).c_str(), nullptr);
    CreateDirectoryW(libutf8::utf8_to_wide(f_dir.file("b")).c_str(), nullptr);
    const std::string first = build_deb(f_dir.file("a"), "foo_1.0_all.deb", sample_contents());
    const std::string second = build_deb(f_dir.file("b"), "foo_1.0_all.deb", sample_contents());
    f_db.load_package(uri_filename(first), false);
    f_db.load_package(uri_filename(first), false);
    // Capturing starts only after the two good loads, so the first captured message belongs to the
    // refused one.
    test_support::capture_output output;
    test_support::expect_throw_text<didize::didize_exception_invalid>(
        [&] { f_db.load_package(uri_filename(second), false); },
        "two packages with the same basename but different full names cannot be used at the same time");
    // This has to stop the test on failure, because the next line reads the first message and
    // needs one to exist. The refusal is both thrown and reported, once.
    ASSERT_EQ(output.texts_of_level(zodu_output::level_error).size(), 1u);
    EXPECT_EQ(output.messages()[0].get_action(), "load_temporary_package");
}

TEST_F(PackageLoading, ProgressCallbackSeesThePackage)
{
    const std::string deb = build_deb(f_dir.path(), "foo_1.0_all.deb", sample_contents());
    // The callback captures nothing and reaches this struct through the data pointer, so the
    // struct has to outlive every load that reports progress.
    struct seen {
        int calls = 0;
        bool archive = false;
    } s;
    f_db.set_progress_callback(
        [](memfile::memory_file* file, std::uint64_t done, std::uint64_t total, void* data) {
            auto* out = static_cast<seen*>(data);
            // The call of interest is recognised by a done value with all bits set and a total of
            // 0, which no real progress count would have. The flag is assigned anew on each such
            // call, so the last one decides.
            if (file != nullptr && done == ~std::uint64_t{0} && total == 0) {
                out->archive = file->data_format() == memfile::format_ar;
            }
            ++out->calls;
            // With false returned from each call, the load runs to its end.
            return false;
        },
        &s);
    f_db.load_package(uri_filename(deb), false);
    EXPECT_TRUE(s.archive);
}

// An installed package is read in place: its folder is "admin/foo" itself, not a copy in the
// temporary directory. Its map holds the listed files and the control files, without entries for
// parent folders.
TEST_F(PackageLoading, InstalledPackageWithConffilesAndReload)
{
    const std::string admin = f_dir.file("admin");
    test_support::installed_package installed("foo");
    installed.control = control_text("foo", "2.0");
    installed.extra_status = "X-Install-Date: x\n";
    // The blank line and the CRLF are deliberate input. The blank line comes back as an empty
    // entry, the carriage return is removed, and the result is sorted, so "/etc/b.conf" precedes
    // "/etc/foo.conf" although it was written later.
    installed.conffiles = "/etc/foo.conf\n\n/etc/b.conf\r\n";
    installed.data_files = {"/etc/foo.conf", "/usr/bin/foo"};
    test_support::record_installed_package(admin, installed);
    const uri_filename foo("foo");
    f_db.load_package(foo, false);
    EXPECT_EQ(map_names(f_db.package_file_map(foo)),
              (std::vector<std::string>{"/etc/foo.conf", "/usr/bin/foo", "conffiles", "control", "zodu-status"}));
    EXPECT_EQ(f_db.package_folder(foo).to_text(false), admin + "/foo");
    std::vector<std::string> conffiles;
    f_db.package_conffiles(foo, conffiles);
    EXPECT_EQ(conffiles, (std::vector<std::string>{"", "/etc/b.conf", "/etc/foo.conf"}));
    EXPECT_TRUE(f_db.is_conffile(foo, "etc/b.conf"));
    // The list does contain an empty entry, but an empty name must still not count as a
    // configuration file.
    EXPECT_FALSE(f_db.is_conffile(foo, ""));

    test_support::write_file(admin + "/foo/control", control_text("foo", "3.0"));
    // The control file on disk already says 3.0; the loaded record keeps 2.0 until
    // reload_package_control reads the file again.
    EXPECT_EQ(f_db.package_field_value(foo, "Version"), "2.0");
    f_db.reload_package_control(foo);
    EXPECT_EQ(f_db.package_field_value(foo, "Version"), "3.0");

    test_support::write_file(admin + "/foo/zodu-status", "X-Status: Unpacked\n");
    // With false, a package that is already loaded is left as it is, so the state stays
    // "installed" despite the new status file. Passing true reads the folder again and picks up
    // "Unpacked".
    f_db.load_package(foo, false);
    EXPECT_EQ(f_db.package_state(foo), package_state_installed);
    f_db.load_package(foo, true);
    EXPECT_EQ(f_db.package_state(foo), package_state_unpacked);

    // Without "conffiles" nothing is a configuration file.
    test_support::record_installed_package(admin, {"bar"});
    f_db.load_package(uri_filename("bar"), false);
    // The vector still holds the three entries of "foo", so finding it empty afterwards shows that
    // the call replaces the contents and does not append.
    f_db.package_conffiles(uri_filename("bar"), conffiles);
    EXPECT_TRUE(conffiles.empty());
    EXPECT_FALSE(f_db.is_conffile(uri_filename("bar"), "/etc/foo.conf"));
}

TEST_F(PackageLoading, UnknownAndBrokenInstalledPackages)
{
    // A catch block is used because both the text and the numeric code of the exception are
    // checked.
    try {
        f_db.find_package(uri_filename("nope"));
        ADD_FAILURE() << "found";
    } catch (const didize::didize_exception_undefined& e) {
        EXPECT_STREQ(e.what(), "unknown package: \"nope\"");
        EXPECT_EQ(e.code(), 1007);
    }
    EXPECT_ANY_THROW(f_db.load_package(uri_filename("nope"), false));
    test_support::record_installed_package(f_dir.file("admin"), {"foo"});
    // The folder and its index stay in place and only the control file goes, so the load fails
    // partway. The lookup below then shows that no partial record was kept.
    DeleteFileW(libutf8::utf8_to_wide(f_dir.file("admin/foo/control")).c_str());
    EXPECT_ANY_THROW(f_db.load_package(uri_filename("foo"), false));
    EXPECT_THROW(f_db.find_package(uri_filename("foo")), didize::didize_exception_undefined);
}

// A damaged "index.didize" (empty, foreign bytes, cut short) is a library error that names the file,
// of a package and of the core package alike; the package is not kept.
TEST_F(PackageLoading, DamagedIndexNamesTheFile)
{
    const std::string admin = f_dir.file("admin");
    // A good index is kept in memory to be cut short later, and the "good" package stays untouched
    // as a control for the final check.
    const std::string whole = read_file(test_support::record_installed_package(admin, {"good"}) + "/index.didize");
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"", "it is empty"},
        {"not an archive\n", "it is not an index archive"},
        {std::string(4096, '\0'), "it is not an index archive"},
    };
    for (const char* name : {"foo", "core"}) {
        for (const auto& [bytes, reason] : damages) {
            // "core" is the database's own package, so only its index is overwritten. "foo" is
            // recorded anew in each round, which leaves the damaged index as its only defect.
            if (std::string(name) != "core") {
                test_support::record_installed_package(admin, {name});
            }
            const std::string index = admin + "/" + name + "/index.didize";
            test_support::write_file(index, bytes);
            const std::string text = uri_filename(index).input_text_without_password();
            expect_throw_text<didize::didize_exception_invalid>(
                [&] { f_db.load_package(uri_filename(name), true); },
                "the index file \"" + text + "\" of an installed package is damaged (" + reason + ")");
            EXPECT_THROW(f_db.find_package(uri_filename(name)), didize::didize_exception_undefined) << name;
        }
    }
    // Cut inside an entry: the archive's own refusal, with the file named.
    test_support::write_file(admin + "/foo/index.didize", whole.substr(0, whole.size() - 7));
    try {
        f_db.load_package(uri_filename("foo"), true);
        ADD_FAILURE() << "a cut index loaded";
    } catch (const didize::didize_exception_invalid& e) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The text after the bracket comes from the archive reader and is left open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "the index file \"" + uri_filename(admin + "/foo/index.didize").input_text_without_password() +
                          "\" of an installed package is damaged (",
                      0),
                  0u)
            << e.what();
    }
    // No load_package call for "good" comes before this, so asking for the state loads the package
    // on demand. It also shows that damage in one package folder does not affect its neighbours.
    EXPECT_EQ(f_db.package_state(uri_filename("good")), package_state_installed);
}

TEST_F(PackageLoading, CollectPackageNames)
{
    const std::string admin = f_dir.file("admin");
    // Only two of these may come back: "Upper" is left out for its capital letter and "a" for its
    // single character. The plain file below is skipped because it is not a package folder, and
    // "core" is not listed either.
    for (const char* name : {"zeta", "alpha", "Upper", "a"}) {
        test_support::record_installed_package(admin, {name});
    }
    test_support::write_file(admin + "/plain", "x");
    // Starts with an entry that must disappear, which shows that the call clears the vector first.
    std::vector<std::string> names{"left over"};
    f_db.collect_package_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta"}));
}

// A database folder and a TEMP folder with non-ASCII names.
TEST(PackageLoadingNames, NonAsciiFolders)
{
    // The test runs in two processes. The parent finds no marker variable, creates the folders and
    // starts this same test again with TEMP and TMP changed; the child takes this branch and does
    // the real checks. That way the parent's own environment stays as it was. The suite has a
    // separate name because GoogleTest does not allow TEST and TEST_F in one suite.
    if (getenv("PARCELRY_CHILD_TEST") != nullptr) {
        // Must be set whenever the marker is, because building a string from a null pointer is
        // undefined; the parent passes it below.
        const std::string base = getenv("PARCELRY_BASE");
        package_database db;
        test_support::make_database(db, base + "/bază ü");
        const std::string deb = build_deb(base, "ça_1.0_all.deb", sample_contents());
        db.load_package(uri_filename(deb), false);
        const std::string folder = db.package_folder(uri_filename(deb)).to_text(false);
        // Shows that the working folder really lies below the changed TEMP, in a folder whose name
        // starts with "zodu-".
        EXPECT_NE(folder.find("/tëmp 日本/zodu-"), std::string::npos) << folder;
        EXPECT_EQ(read_file(folder + "/zodu-status"), "X-Status: unknown\n");
        test_support::record_installed_package(base + "/bază ü/admin", {"foo"});
        EXPECT_EQ(db.package_state(uri_filename("foo")), package_state_installed);
        // Returning here keeps the child from starting another child.
        return;
    }
    temp_dir dir;
    // The wide-character call creates the exact name whatever the system's ANSI code page is.
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("tëmp 日本")).c_str(), nullptr);
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("bază ü")).c_str(), nullptr);
    const auto r = test_support::run_self(
        "PackageLoadingNames.NonAsciiFolders",
        {{"PARCELRY_BASE", dir.path()}, {"TEMP", dir.file("tëmp 日本")}, {"TMP", dir.file("tëmp 日本")}});
    // Failed expectations in the child reach the parent only through the exit code, so the child's
    // output is attached to show which one failed.
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

} // namespace
