/*
 * Checks the record that describes one archive or folder entry, and the functions that fill it
 * from disk and apply it back to disk. The first tests work in memory on setters, defaults and
 * error cases. The disk tests build a tree in a temp_dir and read it either one path at a time
 * with read_disk_file_info() or as a walk, where rewind_entries() comes first and
 * read_next_entry() is then called until it returns false. Where expect_throw_text is used, the
 * message counts as well as the exception type.
 */
#include "package_library/foundation/file_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "tests/support/expect_throw.h"
#include "tests/support/shell_link.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::expect_throw_text;

using namespace memfile;
using zodu_filename::uri_filename;
using field = memory_file::file_info::field_t;

std::wstring wide(const std::string& path)
{
    return libutf8::utf8_to_wide(path);
}

TEST(FileInfo, DefaultsResetAndCopies)
{
    // The clock is read before the record is built, so the default modified time cannot be earlier
    // than this value; the five seconds below leave room for a slow run.
    const std::int64_t before = std::time(nullptr);
    memory_file::file_info info;
    EXPECT_EQ(info.owner_name(), "root");
    EXPECT_EQ(info.group_name(), "root");
    EXPECT_EQ(info.permissions(), 0400);
    EXPECT_GE(info.modified_time(), before);
    EXPECT_LE(info.modified_time(), before + 5);
    // Having a default value does not make a field defined: the names and times read above are
    // still reported as undefined here.
    for (int f = 1; f < memory_file::file_info::field_count; ++f) {
        EXPECT_FALSE(info.is_defined(static_cast<field>(f))) << f;
    }
    info.set_location(uri_filename("C:/x/y"));
    info.set_entry_name("usr/share/doc/readme");
    info.set_access_time(11);
    info.set_change_time(12);
    info.set_owner_name("builder");
    // The seven characters are three spaces, three digits and a NUL, read in base 8: 1*64 + 2*8 +
    // 0 = 80, which is also what the octal literal 0120 means.
    info.set_data_size("   120\0", 7, 8);
    EXPECT_EQ(info.data_size(), 0120);
    EXPECT_EQ(info.entry_basename(), "readme");
    EXPECT_TRUE(info.is_defined(memory_file::file_info::field_data_size));

    // A copy carries the marks of which fields are defined along with the values.
    const memory_file::file_info copy = info;
    EXPECT_TRUE(copy.is_defined(memory_file::file_info::field_entry_name));
    EXPECT_EQ(copy.owner_name(), "builder");

    // A reset is partial. The location and the access and change times keep their values, while
    // the names go back to their defaults. The defined marks are cleared separately, so
    // access_time() still gives 11 although its field is no longer defined.
    info.reset();
    EXPECT_EQ(info.location().input_text(), "C:/x/y");
    EXPECT_EQ(info.access_time(), 11);
    EXPECT_EQ(info.change_time(), 12);
    EXPECT_EQ(info.entry_name(), "");
    EXPECT_EQ(info.owner_name(), "root");
    EXPECT_FALSE(info.is_defined(memory_file::file_info::field_access_time));
    // Without a slash the base name is the whole name.
    info.set_entry_name("plain");
    EXPECT_EQ(info.entry_basename(), "plain");
}

TEST(FileInfo, SettersRefuseWhatNoEntryHolds)
{
    memory_file::file_info info;
    expect_throw_text<memfile_exception_io>([&] { info.set_entry_name(std::string()); },
                                            "empty filename not allowed in a file info");
    // The length decides, not the text behind the pointer: zero characters of "name" are an empty
    // name.
    expect_throw_text<memfile_exception_io>([&] { info.set_entry_name("name", 0); },
                                            "empty filename not allowed in a file info");
    // Values on both sides of the accepted range are refused, 11 above it and -1 below it.
    expect_throw_text<memfile_exception_parameter>([&] { info.set_file_type(11); },
                                                   "invalid file type in memory_file::file_info::set_file_type()");
    EXPECT_THROW(info.set_file_type(-1), memfile_exception_parameter);
    // The length is an upper bound: a name ends at the first NUL or at the length, whichever comes
    // first. Seven characters of "abc\0def" give "abc", and four of "abcdef" give "abcd".
    info.set_entry_name("abc\0def", 7);
    EXPECT_EQ(info.entry_name(), "abc");
    info.set_entry_name("abcdef", 4);
    EXPECT_EQ(info.entry_name(), "abcd");
    info.set_owner_name("", 32);
    EXPECT_EQ(info.owner_name(), "");
    // "x" is not a digit in base 10, and the setter throws instead of storing zero.
    EXPECT_THROW(info.set_owner_id("x", 1, 10), memfile_exception_compatibility);
}

TEST(FileInfo, EntriesNeedAnArchive)
{
    // A memory_file that was neither created nor read is undefined, which is reported differently
    // from a defined file of the wrong format below.
    memory_file file;
    memory_file::file_info info;
    expect_throw_text<memfile_exception_undefined>(
        [&] { file.read_next_entry(info, nullptr); },
        "you cannot read a directory from an undefined or incompatible file");
    file.create(format_gz);
    file.append_bytes("\x1F\x8B\x08", 3);
    // The rewind itself must succeed on a file that is no archive; the refusal comes from the read
    // that follows.
    file.rewind_entries(uri_filename(), false);
    expect_throw_text<memfile_exception_compatibility>(
        [&] { file.read_next_entry(info, nullptr); }, "you cannot read a directory from a file that is not an archive");
    memory_file data;
    expect_throw_text<memfile_exception_compatibility>([&] { file.append_file(info, data); },
                                                       "only archive files support the append_file() function");
}

TEST(FileInfo, ReadsFilesFromDisk)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("file.txt"), "12345");
    memory_file::file_info info;
    // The entry name becomes the full path as given, not the base name, and the owner and group
    // names replace the "root" defaults of a new record.
    read_disk_file_info(uri_filename(dir.file("file.txt")), info);
    EXPECT_EQ(info.file_type(), file_type_regular);
    EXPECT_EQ(info.entry_name(), dir.file("file.txt"));
    EXPECT_EQ(info.data_size(), 5);
    EXPECT_EQ(info.owner_name(), "Administrator");
    EXPECT_EQ(info.group_name(), "Administrators");
    EXPECT_NEAR(static_cast<double>(info.modified_time()), static_cast<double>(std::time(nullptr)), 60.0);
    // Nothing outside the nine permission bits may be set: the kind of file is told by file_type()
    // alone.
    EXPECT_EQ(info.permissions() & ~0777, 0);

    memory_file::file_info folder;
    read_disk_file_info(uri_filename(dir.path()), folder);
    EXPECT_EQ(folder.file_type(), file_type_directory);

    // A location that is not on disk raises no error. It is stored, and the entry name stays
    // undefined, which is how a caller can tell that nothing was read.
    memory_file::file_info remote;
    read_disk_file_info(uri_filename("http://127.0.0.1/pool/x.deb"), remote);
    EXPECT_EQ(remote.location().input_text(), "http://127.0.0.1/pool/x.deb");
    EXPECT_FALSE(remote.is_defined(memory_file::file_info::field_entry_name));

    memory_file::file_info missing;
    expect_throw_text<memfile_exception_io>([&] { read_disk_file_info(uri_filename(dir.file("missing")), missing); },
                                            "I/O error while reading directory (stat() call failed for \"" +
                                                dir.file("missing") + "\")");
}

TEST(FileInfo, ShellLinksReadAsSymbolicLinks)
{
    // Shell links are COM objects, so the apartment has to exist before the link is made and while
    // it is read. Being declared first, it is also destroyed last.
    const test_support::com_apartment com;
    test_support::temp_dir dir;
    test_support::write_file(dir.file("target.exe"), "MZ");
    std::string windows_link = dir.file("app.lnk");
    for (char& c : windows_link) {
        c = c == '/' ? '\\' : c;
    }
    std::string windows_target = dir.file("target.exe");
    for (char& c : windows_target) {
        c = c == '/' ? '\\' : c;
    }
    test_support::make_shell_link(windows_link, windows_target);
    memory_file::file_info info;
    // The ".lnk" suffix is dropped from both the entry name and the location, so "app.lnk" is
    // presented as a link called "app".
    read_disk_file_info(uri_filename(dir.file("app.lnk")), info);
    EXPECT_EQ(info.file_type(), file_type_symbolic_link);
    EXPECT_EQ(info.entry_name(), dir.file("app"));
    EXPECT_EQ(info.location().input_text(), dir.file("app"));
    EXPECT_EQ(info.permissions(), 0777);
    // The link file has bytes of its own, but the entry reports no data, as a symbolic link has
    // none.
    EXPECT_EQ(info.data_size(), 0);
    EXPECT_EQ(info.owner_name(), "Administrator");
    // The owner is known by name only; the numeric id stays undefined.
    EXPECT_FALSE(info.is_defined(memory_file::file_info::field_owner_id));
    // Separators are made alike and the comparison ignores case, so only a different target can
    // fail the check, not another spelling of the same path.
    std::string target = info.link_target();
    for (char& c : target) {
        c = c == '\\' ? '/' : c;
    }
    EXPECT_EQ(libutf8::utf8_compare_nocase(target, dir.file("target.exe")), 0) << target;
    zodu_filename::status_record status;
    // The time expected is that of the ".lnk" file itself, not of its target. An assertion is used
    // because the status means nothing if the call fails.
    ASSERT_EQ(uri_filename(dir.file("app.lnk")).os_file_status(status), 0);
    EXPECT_EQ(info.modified_time(), status.get_modification_time());

    // The suffix alone selects the reading as a link: a text file named ".lnk" is an error and
    // does not fall back to a regular file.
    test_support::write_file(dir.file("broken.lnk"), "not a shell link");
    expect_throw_text<memfile_exception_io>([&] { read_disk_file_info(uri_filename(dir.file("broken.lnk")), info); },
                                            "I/O error while reading symbolic link");
}

TEST(FileInfo, FoldersAreReadDepthFirst)
{
    test_support::temp_dir dir;
    // CreateDirectoryW makes one level at a time, so each parent has to come before its children.
    CreateDirectoryW(wide(dir.file("a")).c_str(), nullptr);
    CreateDirectoryW(wide(dir.file("a/inner")).c_str(), nullptr);
    test_support::write_file(dir.file("a/inner/deep.txt"), "deep");
    test_support::write_file(dir.file("a/one.txt"), "one");
    CreateDirectoryW(wide(dir.file("b")).c_str(), nullptr);
    memory_file folder;
    folder.rewind_entries(uri_filename(dir.path()), true);
    std::vector<std::string> names;
    memory_file::file_info info;
    memory_file data;
    // The limit of 20 keeps a walk that never ends from hanging the test; five entries are
    // expected.
    while (names.size() < 20 && folder.read_next_entry(info, &data)) {
        // Cutting off the root path leaves names that start with a slash, such as "/a/inner".
        names.push_back(info.entry_name().substr(dir.path().size()));
        if (info.file_type() == file_type_regular) {
            EXPECT_EQ(data.content_size(), info.data_size());
        }
    }
    // A folder's contents come right after it, before its next sibling; listing order within a folder is
    // the operating system's.
    ASSERT_EQ(names.size(), 5u);
    // Position of a name in the order read, or -1 if it did not come up.
    const auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    EXPECT_LT(at("/a"), at("/a/inner"));
    // The inner folder holds a single file, so that file has to be the very next entry.
    EXPECT_EQ(at("/a/inner") + 1, at("/a/inner/deep.txt"));
    EXPECT_LT(at("/a"), at("/a/one.txt"));
    EXPECT_GE(at("/b"), 0);
    EXPECT_TRUE(at("/b") < at("/a") || at("/b") > at("/a/one.txt"));
    // The end is a lasting state: asking again gives false again and does not throw.
    EXPECT_FALSE(folder.read_next_entry(info, nullptr));
    EXPECT_FALSE(folder.read_next_entry(info, nullptr));
}

// Entries of a folder reading take their status from the listing: the same as reading each file alone.
TEST(FileInfo, FolderEntriesAsReadAlone)
{
    test_support::temp_dir dir;
    CreateDirectoryW(wide(dir.file("sub")).c_str(), nullptr);
    test_support::write_file(dir.file("sub/setup.exe"), "MZ....");
    test_support::write_file(dir.file("readme.txt"), "read me");
    test_support::write_file(dir.file("locked.dat"), "x");
    // One read-only file makes the comparison of permissions cover more than ordinary attributes.
    SetFileAttributesW(wide(dir.file("locked.dat")).c_str(), FILE_ATTRIBUTE_READONLY);
    memory_file folder;
    folder.rewind_entries(uri_filename(dir.path()), true);
    memory_file::file_info info;
    memory_file data;
    int count = 0;
    while (count < 10 && folder.read_next_entry(info, &data)) {
        ++count;
        memory_file::file_info alone;
        // The entry name of a walk is a full path, so it can be read again by itself.
        read_disk_file_info(uri_filename(info.entry_name()), alone);
        const std::string name = info.entry_name();
        EXPECT_EQ(info.file_type(), alone.file_type()) << name;
        EXPECT_EQ(info.permissions(), alone.permissions()) << name;
        EXPECT_EQ(info.data_size(), alone.data_size()) << name;
        EXPECT_EQ(info.modified_time(), alone.modified_time()) << name;
        EXPECT_EQ(info.location().input_text(), alone.location().input_text()) << name;
        EXPECT_EQ(info.owner_name(), "Administrator") << name;
        if (info.file_type() == file_type_regular) {
            EXPECT_EQ(data.content_size(), info.data_size()) << name;
        }
    }
    // The four entries are "sub", "sub/setup.exe", "readme.txt" and "locked.dat".
    EXPECT_EQ(count, 4);
    // Windows refuses to delete a read-only file, so the attribute is cleared before the folder is
    // removed.
    SetFileAttributesW(wide(dir.file("locked.dat")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Only the permissions are set; the owner and group keep the defaults of a new record.
memory_file::file_info with_mode(std::int32_t mode)
{
    memory_file::file_info info;
    info.set_permissions(mode);
    return info;
}

TEST(FileInfo, AppliesModeAndAccessList)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("ro"), "r");
    test_support::write_file(dir.file("rw"), "w");
    // Wine maps the access list onto the file's mode, which clears a read-only attribute set earlier:
    // a writable mode is checked on a writable file here.
    std::int32_t flags = 0;
    // 0444 has no write bit and must turn the read-only attribute on; 0644 has the owner's write
    // bit and must leave it off.
    apply_file_attributes(uri_filename(dir.file("ro")), with_mode(0444), flags);
    apply_file_attributes(uri_filename(dir.file("rw")), with_mode(0644), flags);
    EXPECT_EQ(flags, 0);
    EXPECT_NE(GetFileAttributesW(wide(dir.file("ro")).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(GetFileAttributesW(wide(dir.file("rw")).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(wide(dir.file("ro")).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(wide(dir.file("rw")).c_str(), FILE_ATTRIBUTE_NORMAL);

    // The flags are tested by their bit 1: flags already carrying a failure still tolerate the next one.
    const uri_filename missing(dir.file("missing"));
    // Value 1 on input asks for failures to be tolerated; 2 then records a failed attribute step
    // and 4 a failed owner step. On a missing file 0444 fails at both, 1 + 2 + 4 = 7, while 0644
    // fails only at the owner step, 1 + 4 = 5. Bits already set stay set.
    const struct {
        std::int32_t mode;
        std::int32_t flags_in;
        std::int32_t flags_out;
    } tolerated[] = {{0644, 1, 5}, {0444, 1, 7}, {0644, 3, 7}, {0444, 5, 7}};
    for (const auto& c : tolerated) {
        flags = c.flags_in;
        apply_file_attributes(missing, with_mode(c.mode), flags);
        EXPECT_EQ(flags, c.flags_out) << std::oct << c.mode << " " << c.flags_in;
    }
    // Without value 1 the first failing step throws. For a read-only mode that is the attribute
    // step, which comes before the owner step.
    flags = 0;
    expect_throw_text<memfile_exception_io>([&] { apply_file_attributes(missing, with_mode(0444), flags); },
                                            "cannot SetFileAttributes() of \"" + dir.file("missing") +
                                                "\" as expected (not running as Administrator?)");
    // Value 2 only records an earlier failure and does not ask for tolerance, so the owner step
    // still throws.
    flags = 2;
    expect_throw_text<memfile_exception_io>([&] { apply_file_attributes(missing, with_mode(0644), flags); },
                                            "cannot chown owner/group of \"" + dir.file("missing") +
                                                "\" as expected (not running as Administrator/root?)");
}

} // namespace
