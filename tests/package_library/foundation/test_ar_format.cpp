/*
 * Checks the ar reader and writer of memory_file from three sides: archives written and read back
 * in memory, headers built by hand to be odd or broken, and exchange with the host's ar and
 * dpkg-deb. Members are appended from a file_info and a memory_file, and read back either one at a
 * time after a rewind or all together through entries_of. The host tests share a temporary
 * directory with a Linux shell, so they need both tools installed there.
 */
#include "package_library/foundation/ar_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/foundation/file_info.h"
#include "tests/support/child_process.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace memfile;
using test_support::data_of;
using test_support::entries_of;
using test_support::entry;
using test_support::fill;
using zodu_filename::uri_filename;

// Fixed time and mode make the written header predictable down to the byte. The size is only a
// claim, since append_file takes the real one from the data.
memory_file::file_info member(const std::string& name, std::int64_t size = 0)
{
    memory_file::file_info info;
    info.set_entry_name(name);
    info.set_modified_time(1700000000);
    info.set_permissions(0644);
    info.set_data_size(size);
    return info;
}

// A raw ar archive of one header built from its fields, followed by the given content.
std::string raw_archive(const std::string& name, const std::string& size, const std::string& content,
                        const std::string& end = "`\n")
{
    // The name field is 16 wide and the resize would cut a longer name. The fixed middle adds 32
    // characters for time, owner, group and mode, so the size starts at 48 and is padded to 58;
    // the two end characters complete the 60-byte header.
    std::string header = name;
    header.resize(16, ' ');
    header += std::string("1700000000  0     0     100644  ");
    header += size;
    header.resize(58, ' ');
    return "!<arch>\n" + header + end + content;
}

// Needs at least the 8 bytes of the global magic in bytes. They are left out of the append because
// the archive from create brings its own.
void make_archive(memory_file& file, const std::string& bytes)
{
    file.create(format_ar);
    file.append_bytes(bytes.data() + 8, static_cast<std::int64_t>(bytes.size()) - 8);
}

TEST(ArFormat, WritesAndReadsMembersWithPadding)
{
    memory_file archive;
    archive.create(format_ar);
    memory_file data;
    fill(data, "abc");
    // The header states the size of the data appended, whatever the info claims.
    archive.append_file(member("three", 999), data);
    fill(data, "2.0\n");
    archive.append_file(member("debian-binary"), data);
    memory_file empty;
    archive.append_file(member("empty"), empty);

    const std::string bytes = data_of(archive);
    // 8 of magic, then 64 for "three" with one padding byte after its 3 bytes, 64 for the
    // even-sized member and 60 for the bare header: 196 in all.
    ASSERT_EQ(bytes.size(), 8u + (60 + 3 + 1) + (60 + 4) + 60);
    EXPECT_EQ(bytes.substr(8, 60), "three           1700000000  0     0     644     3         `\n");
    // The padding byte belongs to no member: the size field says 3, yet the next header starts at
    // an even offset.
    EXPECT_EQ(bytes[8 + 60 + 3], '\0');

    // Appending leaves the archive at its end, so reading has to start with a rewind.
    archive.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    ASSERT_TRUE(archive.read_next_entry(info, &data));
    EXPECT_EQ(info.entry_name(), "three");
    EXPECT_EQ(info.data_size(), 3);
    EXPECT_EQ(info.permissions(), 0644);
    EXPECT_EQ(info.modified_time(), 1700000000);
    EXPECT_EQ(info.owner_name(), "root");
    EXPECT_EQ(data_of(data), "abc");
    // 72 is the start of the second header, so the padding byte has been skipped along with the
    // data.
    EXPECT_EQ(archive.dir_pos(), 8 + 60 + 4);
    // All three members come back although one was read above, so entries_of starts from the
    // first. It also leaves the archive at the end, which the last check of this test relies on.
    const std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].info.entry_name(), "debian-binary");
    EXPECT_EQ(entries[1].data, "2.0\n");
    EXPECT_EQ(entries[2].info.data_size(), 0);
    EXPECT_FALSE(archive.read_next_entry(info, nullptr));
}

// Sixteen characters fill the name field with no space left over. The reader takes such a name
// whole, while the writer throws.
TEST(ArFormat, NamesOfSixteenCharactersAreReadButNotWritten)
{
    memory_file archive;
    make_archive(archive, raw_archive("abcdefghijklmnop", "2", "xy"));
    const std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].info.entry_name(), "abcdefghijklmnop");
    EXPECT_EQ(entries[0].data, "xy");

    memory_file empty;
    // Kept to show that the refused append leaves the archive unchanged, without a partial header.
    const std::string before = data_of(archive);
    try {
        archive.append_file(member("abcdefghijklmnop"), empty);
        ADD_FAILURE() << "16-character name written";
    } catch (const memfile_exception_parameter& e) {
        EXPECT_STREQ(e.what(), "the filename is too long to fit in an ar file (long filenames are not yet supported)");
    }
    EXPECT_EQ(data_of(archive), before);
}

// One broken archive: what labels a failure, and message is the exact text the reader has to
// throw.
struct malformed_case {
    const char* what;
    std::string bytes;
    std::string message;
};

TEST(ArFormat, RefusesMalformedHeaders)
{
    // Each row breaks one rule. The truncated header keeps 59 of its 60 bytes. The padding row
    // holds all 3 bytes of its data but not the fourth that evens it out, and is refused like a
    // member that is far too large. In the last row the size field is "1x" and eight spaces, so
    // the message quotes the nine characters from the "x" on and then the whole field.
    const malformed_case cases[] = {
        {"bad header end", raw_archive("a", "1", "x\n", "`x"), "invalid magic code in ar header"},
        {"long name table", raw_archive("//", "2", "ab"), "long ar filename are not yet supported"},
        {"symbol table", raw_archive("/", "2", "ab"), "found an empty ar filename (starting with a /)"},
        {"blank name", raw_archive("", "2", "ab"), "found an empty ar filename (all spaces)"},
        {"truncated header", raw_archive("a", "1", "x\n").substr(0, 8 + 59), "ar header out of bounds (invalid size)"},
        {"padding past the end", raw_archive("a", "3", "abc"), "archive file data out of bounds (invalid size)"},
        {"oversized member", raw_archive("a", "1000", "ab"), "archive file data out of bounds (invalid size)"},
        {"letters in the size", raw_archive("a", "1x", "ab"),
         "spurious characters found in value string \"x        \" (part of \"1x        \")"},
    };
    for (const malformed_case& c : cases) {
        memory_file archive;
        make_archive(archive, c.bytes);
        archive.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        memory_file data;
        try {
            archive.read_next_entry(info, &data);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const memfile_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // A refused member must leave the caller's target as it was, with no format set and
        // nothing read into it.
        EXPECT_EQ(data.data_format(), format_undefined) << c.what << ": data read";
    }
}

TEST(ArFormat, ReadsWhatGnuArAndDpkgDebMake)
{
    test_support::temp_dir dir;
    const std::string root = test_support::linux_path(dir.path());
    test_support::write_file(dir.file("control"), "Package: fixture\nVersion: 1.0\nArchitecture: all\n"
                                                  "Maintainer: T <t@example.com>\nDescription: test\n");
    // The umask gives the files mode 0644 and SOURCE_DATE_EPOCH fixes the times in the packages,
    // so both can be compared exactly. GNU ar ends a short name with a slash: "fifteen-chars-1"
    // and its slash fill all 16 places, and the reader has to drop the slash. The 3 bytes of "odd"
    // bring in a padding byte as well.
    const auto made =
        test_support::run_host_shell("set -e; umask 022; cd '" + root +
                                     "'\n"
                                     "mkdir -p pkg/DEBIAN pkg/usr/bin\n"
                                     "cp control pkg/DEBIAN/control\n"
                                     "printf 'tool' > pkg/usr/bin/tool\n"
                                     "export SOURCE_DATE_EPOCH=1700000000\n"
                                     "dpkg-deb --root-owner-group -Zgzip --build pkg gz.deb >/dev/null\n"
                                     "dpkg-deb --root-owner-group -Znone --build pkg none.deb >/dev/null\n"
                                     "printf 'odd' > odd; printf 'even' > fifteen-chars-1\n"
                                     "ar rcD gnu.a odd fifteen-chars-1\n");
    ASSERT_EQ(made.exit_code, 0) << made.output;

    memory_file gnu;
    gnu.read_file(uri_filename(dir.file("gnu.a")));
    ASSERT_EQ(gnu.data_format(), format_ar);
    std::vector<entry> entries = entries_of(gnu);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].info.entry_name(), "odd");
    EXPECT_EQ(entries[0].data, "odd");
    EXPECT_EQ(entries[1].info.entry_name(), "fifteen-chars-1");
    EXPECT_EQ(entries[1].data, "even");
    EXPECT_EQ(entries[1].info.permissions(), 0644);

    // The -Z option also decides the name of the control member and its format, so each package
    // carries its own expectations.
    const struct {
        const char* file;
        const char* control;
        std::int32_t format;
    } packages[] = {{"gz.deb", "control.tar.gz", format_gz}, {"none.deb", "control.tar", format_tar}};
    for (const auto& package : packages) {
        memory_file deb;
        deb.read_file(uri_filename(dir.file(package.file)));
        entries = entries_of(deb);
        ASSERT_EQ(entries.size(), 3u) << package.file;
        EXPECT_EQ(entries[0].info.entry_name(), "debian-binary");
        EXPECT_EQ(entries[0].data, "2.0\n");
        EXPECT_EQ(entries[0].info.modified_time(), 1700000000);
        EXPECT_EQ(entries[1].info.entry_name(), package.control);
        memory_file control_tar;
        // entries_of has run to the end. After the rewind, the first read passes debian-binary
        // without fetching its data, and the second loads the control archive.
        deb.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        deb.read_next_entry(info, nullptr);
        deb.read_next_entry(info, &control_tar);
        EXPECT_EQ(control_tar.data_format(), package.format);
        // Entries are listed from a plain tar, so the gzip member is unpacked first. The copy goes
        // from plain into its argument, control_tar.
        if (control_tar.is_compressed()) {
            memory_file plain;
            control_tar.decompress_into(plain);
            plain.copy(control_tar);
        }
        const std::vector<entry> control_entries = entries_of(control_tar);
        // The directory "./" comes first and the control file second.
        ASSERT_EQ(control_entries.size(), 2u) << package.file;
        EXPECT_EQ(control_entries[1].info.entry_basename(), "control");
        EXPECT_EQ(control_entries[1].data.substr(0, 17), "Package: fixture\n");
    }
}

// Replaces the 0644 of member and leaves the size at 0. The tar writer takes the size from the
// data, which is why the listing below shows 3 for ./usr/tool.
memory_file::file_info tar_member(const std::string& name, std::int32_t type, std::int32_t mode)
{
    memory_file::file_info info = member(name);
    info.set_file_type(type);
    info.set_permissions(mode);
    return info;
}

// A package made by the ar and tar writers, checked by the host's ar and dpkg-deb.
TEST(ArFormat, OwnPackagesReadBackWithArAndDpkgDeb)
{
    // Refilled before each use: append_file has taken the bytes by the time it returns, so earlier
    // members keep theirs.
    memory_file content;
    memory_file none;
    memory_file control_tar;
    control_tar.create(format_tar);
    control_tar.append_file(tar_member("./", file_type_directory, 0755), none);
    fill(content, "Package: own\nVersion: 2.0\nArchitecture: all\nMaintainer: T <t@example.com>\nDescription: own\n");
    control_tar.append_file(tar_member("./control", file_type_regular, 0644), content);
    memory_file data_tar;
    data_tar.create(format_tar);
    data_tar.append_file(tar_member("./", file_type_directory, 0755), none);
    data_tar.append_file(tar_member("./usr/", file_type_directory, 0755), none);
    fill(content, "odd");
    data_tar.append_file(tar_member("./usr/tool", file_type_regular, 0755), content);
    memory_file deb;
    deb.create(format_ar);
    fill(content, "2.0\n");
    // The order matters to dpkg-deb: debian-binary first, then the control archive, then the data
    // archive.
    deb.append_file(member("debian-binary"), content);
    deb.append_file(member("control.tar"), control_tar);
    memory_file data_gz;
    data_tar.compress_into(data_gz, format_gz, 9);
    deb.append_file(member("data.tar.gz"), data_gz);

    test_support::temp_dir dir;
    deb.save_file(uri_filename(dir.file("own.deb")), false, true);
    const std::string path = test_support::linux_path(dir.file("own.deb"));
    // awk keeps the mode, size and path columns and drops the owner and the time, so the output
    // does not depend on them.
    const auto listed =
        test_support::run_host_shell("ar t '" + path + "' && dpkg-deb -f '" + path +
                                     "' Package Version && dpkg-deb -c '" + path + "' | awk '{print $1, $3, $6}'");
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(listed.output, "debian-binary\ncontrol.tar\ndata.tar.gz\nPackage: own\nVersion: 2.0\n"
                             "drwxr-xr-x 0 ./\ndrwxr-xr-x 0 ./usr/\n-rwxr-xr-x 3 ./usr/tool\n");
}

} // namespace
