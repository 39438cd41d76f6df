#include "package_library/foundation/tar_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package_library/foundation/file_info.h"
#include "tests/support/child_process.h"
#include "tests/support/home_variable.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace memfile;
using test_support::data_of;
using test_support::entries_of;
using test_support::entry;
using test_support::fill;
using zodu_filename::uri_filename;

memory_file::file_info tar_member(const std::string& name, std::int32_t type = file_type_regular)
{
    memory_file::file_info info;
    info.set_entry_name(name);
    info.set_file_type(type);
    info.set_permissions(0644);
    info.set_modified_time(1700000000);
    return info;
}

// The archive's bytes after appending one entry.
std::string written(const memory_file::file_info& info, const std::string& content = std::string())
{
    memory_file archive;
    archive.create(format_tar);
    memory_file data;
    if (!content.empty()) {
        fill(data, format_other, content);
    }
    archive.append_file(info, data);
    return data_of(archive);
}

std::string field(const std::string& block, std::size_t offset, std::size_t size)
{
    const std::string text = block.substr(offset, size);
    return text.substr(0, text.find('\0'));
}

// Stores the header's checksum again after a change, summed signed or unsigned.
void reseal(std::string& bytes, std::size_t header, bool signed_bytes)
{
    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(bytes.data() + header);
    const std::int64_t sum = tar_checksum(block, signed_bytes);
    char text[8];
    std::snprintf(text, sizeof(text), "%06o", static_cast<unsigned>(sum));
    bytes.replace(header + 148, 8, std::string(text, 6) + std::string("\0 ", 2));
}

std::string tar_list(const std::string& path, const std::string& options = "-t")
{
    const auto listed = test_support::run_host_shell("tar " + options + " -f '" + test_support::linux_path(path) + "'");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    return listed.output;
}

// Read in place, each entry's content is its bytes inside the archive; entries without data have none;
// the walk ends where the copying walk does.
TEST(TarFormat, EntriesReadInPlacePointIntoTheArchive)
{
    memory_file archive;
    archive.create(format_tar);
    const std::string long_content(1300, 'x');
    const struct {
        memory_file::file_info info;
        std::string content;
    } appended[] = {
        {tar_member("a.txt"), "alpha"},
        {tar_member("d/", file_type_directory), ""},
        {tar_member("d/long.txt"), long_content},
        {tar_member("d/empty.txt"), ""},
    };
    for (const auto& entry : appended) {
        memory_file data;
        if (!entry.content.empty()) {
            fill(data, format_other, entry.content);
        }
        archive.append_file(entry.info, data);
    }
    archive.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    const std::uint8_t* content = nullptr;
    for (const auto& entry : appended) {
        ASSERT_TRUE(archive.read_next_entry(info, content)) << entry.info.entry_name();
        EXPECT_EQ(info.entry_name(), entry.info.entry_name());
        if (entry.info.file_type() == file_type_directory) {
            EXPECT_EQ(content, nullptr);
            continue;
        }
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content), static_cast<std::size_t>(info.data_size())),
                  entry.content);
    }
    EXPECT_FALSE(archive.read_next_entry(info, content));

    memory_file folder;
    folder.rewind_entries(uri_filename("."), false);
    EXPECT_THROW(folder.read_next_entry(info, content), memfile_exception_compatibility);
}

TEST(TarFormat, WritesUstarHeadersThatGnuTarReads)
{
    memory_file::file_info info = tar_member("usr/bin/tool");
    info.set_permissions(0755);
    info.set_owner_id(1000);
    info.set_owner_name("builder");
    const std::string bytes = written(info, "tool data");
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(field(bytes, 0, 100), "usr/bin/tool");
    EXPECT_EQ(bytes.substr(100, 8), std::string("0000755\0", 8));
    EXPECT_EQ(bytes.substr(124, 12), std::string("00000000011\0", 12));
    EXPECT_EQ(bytes.substr(136, 12), std::string("14524770400\0", 12));
    EXPECT_EQ(bytes[156], '0');
    EXPECT_EQ(bytes.substr(257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(field(bytes, 265, 32), "builder");
    EXPECT_EQ(bytes.substr(512, 10), std::string("tool data\0", 10));

    test_support::temp_dir dir;
    test_support::write_file(dir.file("one.tar"), bytes);
    EXPECT_EQ(tar_list(dir.file("one.tar"), "-tv --numeric-owner --full-time --utc"),
              "-rwxr-xr-x 1000/0            9 2023-11-14 22:13:20 usr/bin/tool\n");
}

// GNU tar takes the prefix field of a GNU-magic header for other data: split names get the POSIX magic.
TEST(TarFormat, LongNamesAreSplitOrPrecededByLongNameEntries)
{
    const std::string split_name = std::string(60, 'p') + "/" + std::string(89, 'n');
    const std::string long_name = std::string(150, 'a') + "/" + std::string(149, 'b');
    const std::string link_target = "/" + std::string(149, 't');
    memory_file archive;
    archive.create(format_tar);
    memory_file data;
    fill(data, format_other, "x");
    archive.append_file(tar_member(split_name), data);
    archive.append_file(tar_member(long_name), data);
    memory_file::file_info link = tar_member("link", file_type_symbolic_link);
    link.set_link_target(link_target);
    memory_file none;
    archive.append_file(link, none);
    const std::string bytes = data_of(archive);

    EXPECT_EQ(field(bytes, 345, 155), std::string(60, 'p'));
    EXPECT_EQ(field(bytes, 0, 100), std::string(89, 'n'));
    EXPECT_EQ(bytes.substr(257, 8), std::string("ustar\0"
                                                "00",
                                                8));
    const std::size_t long_entry = 1024;
    EXPECT_EQ(field(bytes, long_entry, 100), "././@LongLink");
    EXPECT_EQ(bytes[long_entry + 156], 'L');
    EXPECT_EQ(bytes.substr(long_entry + 512, 301), long_name + std::string(1, '\0'));
    const std::size_t link_entry = long_entry + 512 + 512 + 512 + 512;
    EXPECT_EQ(bytes[link_entry + 156], 'K');
    EXPECT_EQ(bytes.substr(link_entry + 512, 151), link_target + std::string(1, '\0'));

    const std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].info.entry_name(), split_name);
    EXPECT_EQ(entries[1].info.entry_name(), long_name);
    EXPECT_EQ(entries[1].data, "x");
    EXPECT_EQ(entries[2].info.link_target(), link_target);
    EXPECT_EQ(entries[2].info.file_type(), file_type_symbolic_link);

    test_support::temp_dir dir;
    archive.save_file(uri_filename(dir.file("long.tar")), false, true);
    EXPECT_EQ(tar_list(dir.file("long.tar")), split_name + "\n" + long_name + "\nlink\n");
    const std::string verbose = tar_list(dir.file("long.tar"), "-tv");
    EXPECT_NE(verbose.find("link -> " + link_target + "\n"), std::string::npos) << verbose;
}

TEST(TarFormat, HardLinksKeepTheirTarget)
{
    memory_file::file_info info = tar_member("usr/bin/other", file_type_hard_link);
    info.set_link_target("usr/bin/tool");
    test_support::temp_dir dir;
    test_support::write_file(dir.file("hard.tar"), written(tar_member("usr/bin/tool"), "t") + written(info));
    const std::string listed = tar_list(dir.file("hard.tar"), "-tv --numeric-owner");
    EXPECT_NE(listed.find(" usr/bin/other link to usr/bin/tool\n"), std::string::npos) << listed;
}

// Names in UTF-8 give header bytes above 127: the signed sum is written, and the unsigned one where
// the signed sum is negative; GNU tar and this reader accept both.
TEST(TarFormat, ChecksumsOfNamesAboveAscii)
{
    std::string name;
    for (int i = 0; i < 50; ++i) {
        name += "\xC3\xA9";
    }
    // 150 bytes of prefix and 98 of name: a split name whose signed sum is negative.
    const std::string long_utf8 = name + name.substr(0, 50) + "/" + name.substr(0, 98);
    test_support::temp_dir dir;
    const std::string few = written(tar_member("caf\xC3\xA9"), "c");
    const std::string many = written(tar_member(long_utf8), "m");
    const std::int64_t stored_few = std::stoll(few.substr(148, 7), nullptr, 8);
    EXPECT_EQ(stored_few, tar_checksum(reinterpret_cast<const std::uint8_t*>(few.data()), true));
    const std::int64_t stored_many = std::stoll(many.substr(148, 7), nullptr, 8);
    EXPECT_LT(tar_checksum(reinterpret_cast<const std::uint8_t*>(many.data()), true), 0);
    EXPECT_EQ(stored_many, tar_checksum(reinterpret_cast<const std::uint8_t*>(many.data()), false));
    test_support::write_file(dir.file("utf8.tar"), few + many);
    EXPECT_EQ(tar_list(dir.file("utf8.tar")), "caf\xC3\xA9\n" + long_utf8 + "\n");

    memory_file archive;
    fill(archive, format_tar, few + many);
    const std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].info.entry_name(), long_utf8);
}

TEST(TarFormat, RefusesEntriesItCannotStore)
{
    memory_file::file_info late = tar_member(std::string(300, 'n'));
    late.set_modified_time(std::int64_t{1} << 33);
    memory_file::file_info early = tar_member("early");
    early.set_modified_time(-1);
    memory_file::file_info owner = tar_member(std::string(300, 'n'));
    owner.set_owner_name(std::string(33, 'o'));
    memory_file::file_info group = tar_member("g");
    group.set_group_name(std::string(33, 'g'));
    const struct {
        const char* what;
        memory_file::file_info info;
        std::string message;
    } cases[] = {
        {"time of 2^33 seconds", late, "the modification time cannot be saved in a tar file (out of range)"},
        {"time before 1970", early, "the modification time cannot be saved in a tar file (out of range)"},
        {"owner name of 33", owner, "the user name is too long to fit in a tar file: " + std::string(33, 'o')},
        {"group name of 33", group, "the group name is too long to fit in a tar file: " + std::string(33, 'g')},
        {"pax header", tar_member("x", file_type_pax_header), "the PaxHeader is not yet supported in the writer"},
    };
    for (const auto& c : cases) {
        memory_file archive;
        archive.create(format_tar);
        memory_file data;
        fill(data, format_other, "content");
        try {
            archive.append_file(c.info, data);
            ADD_FAILURE() << c.what << ": written";
        } catch (const memfile_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        EXPECT_EQ(archive.content_size(), 0) << c.what << ": archive changed";
    }
    memory_file::file_info latest = tar_member("latest");
    latest.set_modified_time((std::int64_t{1} << 33) - 1);
    EXPECT_EQ(written(latest).substr(136, 12), std::string("77777777777\0", 12));
}

// One tree through every format GNU tar writes and through Python's tarfile.
TEST(TarFormat, ReadsGnuTarAndPythonArchives)
{
    test_support::temp_dir dir;
    const std::string root = test_support::linux_path(dir.path());
    const std::string long_dir = std::string(60, 'p');
    const std::string split_name = long_dir + "/" + std::string(89, 'n');
    const std::string long_name = long_dir + "/" + std::string(239, 'l');
    const auto made = test_support::run_host_shell("set -e; umask 022; cd '" + root +
                                                   "'\n"
                                                   "mkdir -p tree/d tree/" +
                                                   long_dir +
                                                   "\n"
                                                   "printf hello > tree/d/file; ln -s file tree/d/link\n"
                                                   "printf s > tree/" +
                                                   split_name + "; printf l > tree/" + long_name + "\n");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    test_support::write_file(dir.file("tree/d/caf\xC3\xA9"), "caf\xC3\xA9");
    const auto archived = test_support::run_host_shell(
        "set -e; cd '" + root +
        "/tree'\n"
        "T='--sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner'\n"
        "tar $T --format=gnu -cf ../gnu.tar d " +
        long_dir +
        "\n"
        "tar $T --format=pax --pax-option=delete=atime,delete=ctime -cf ../pax.tar d " +
        long_dir +
        "\n"
        "tar $T --format=ustar -cf ../ustar.tar d " +
        long_dir + "/" + std::string(89, 'n') +
        "\n"
        "python3 -c 'import tarfile,sys\n"
        "with tarfile.open(\"../python.tar\", \"w\") as t:\n"
        " for n in sorted(sys.argv[1:]):\n"
        "  i = t.gettarinfo(n); i.mtime = 1700000000.75; i.uid = i.gid = 0; i.uname = i.gname = \"root\"\n"
        "  t.addfile(i, open(n, \"rb\") if i.isfile() else None)' d d/* " +
        long_dir + " " + long_dir + "/*\n");
    ASSERT_EQ(archived.exit_code, 0) << archived.output;

    const std::map<std::string, std::string> files = {
        {"d/file", "hello"}, {"d/caf\xC3\xA9", "caf\xC3\xA9"}, {split_name, "s"}, {long_name, "l"}};
    for (const char* format : {"gnu", "pax", "ustar", "python"}) {
        memory_file archive;
        archive.read_file(uri_filename(dir.file(std::string(format) + ".tar")));
        ASSERT_EQ(archive.data_format(), format_tar) << format;
        std::map<std::string, std::string> found;
        bool saw_link = false;
        for (const entry& e : entries_of(archive)) {
            if (e.info.file_type() == file_type_regular) {
                found[e.info.entry_name()] = e.data;
                EXPECT_EQ(e.info.modified_time(), 1700000000) << format << " " << e.info.entry_name();
                EXPECT_EQ(e.info.owner_id(), 0);
            }
            if (e.info.file_type() == file_type_symbolic_link) {
                saw_link = true;
                EXPECT_EQ(e.info.entry_name(), "d/link") << format;
                EXPECT_EQ(e.info.link_target(), "file") << format;
            }
        }
        EXPECT_TRUE(saw_link) << format;
        std::map<std::string, std::string> expected = files;
        if (std::string(format) == "ustar") {
            expected.erase(long_name);
        }
        EXPECT_EQ(found, expected) << format;
    }
}

struct malformed_case {
    const char* what;
    std::string bytes;
    std::string message;
};

std::string zero_blocks(int count)
{
    return std::string(static_cast<std::size_t>(count) * 512, '\0');
}

std::string with_byte(std::string bytes, std::size_t at, char value, bool seal = true)
{
    bytes[at] = value;
    if (seal) {
        reseal(bytes, at / 512 * 512, true);
    }
    return bytes;
}

std::string pax_entry(const std::string& records)
{
    memory_file::file_info pax = tar_member("PaxHeaders/x");
    std::string bytes = written(pax, records);
    bytes[156] = 'x';
    reseal(bytes, 0, true);
    return bytes;
}

TEST(TarFormat, RefusesMalformedArchives)
{
    const std::string file = written(tar_member("file"), "data");
    memory_file::file_info long_info = tar_member(std::string(120, 'n'));
    const std::string long_name = written(long_info, "x");
    std::string size_past_end = file.substr(0, 512);
    size_past_end.replace(124, 12, std::string("00000001000\0", 12));
    reseal(size_past_end, 0, true);
    const malformed_case cases[] = {
        {"unknown global header", with_byte(file, 156, 'g'), "unknown tar file type: g"},
        {"control byte as type", with_byte(file, 156, '\x01'), "unknown tar file type: \\x01"},
        {"NUL inside the size", with_byte(file, 125, '\0'),
         "spurious characters found in value string \"\\x00000000004\\x00\" (part of \"0\\x00000000004\\x00\")"},
        {"changed byte", with_byte(file, 10, 'x', false), "invalid checksum code in tar header"},
        {"no magic", with_byte(file, 257, 'x'), "invalid magic code in tar header"},
        {"data after an end block", zero_blocks(1) + file, "invalid magic code in tar header"},
        {"short end block", zero_blocks(1) + std::string(100, '\0'), "tar header out of bounds (invalid size)"},
        {"short header", file.substr(0, 511), "tar header out of bounds (invalid size)"},
        {"data past the end", size_past_end + "abc", "archive file data out of bounds (invalid size)"},
        {"long name past the end", long_name.substr(0, 600),
         "archive file data out of bounds when looking into "
         "reading a GNU long filename (invalid size)"},
        {"long name without entry", long_name.substr(0, 1024) + long_name.substr(0, 1024),
         "invalid GNU extension found in archive file (file content expected)"},
        {"pax record without blank", pax_entry("path=x\n") + file, "invalid PaxHeader (no space in a line)"},
        {"pax record without equal", pax_entry("7 path\n") + file,
         "invalid PaxHeader (no equal for the field/value entry)"},
        // The length counts the whole record: one that ends past the record's line feed, before it or past
        // the block, or that is no number, is refused (it was ignored, and the time below was taken).
        {"pax length past its line feed", pax_entry("25 mtime=8589934592\n") + file,
         "invalid PaxHeader (the record's length does not end at a line feed)"},
        {"pax length past its line feed into the next record",
         pax_entry("22 mtime=8589934592\n17 path=pax/name\n") + file,
         "invalid PaxHeader (the record's length does not end at a line feed)"},
        {"pax length before its line feed", pax_entry("15 mtime=8589934592\n") + file,
         "invalid PaxHeader (the record's length does not end at a line feed)"},
        {"pax length past the block", pax_entry("9999 mtime=8589934592\n") + file,
         "invalid PaxHeader (the record's length does not end at a line feed)"},
        {"pax length that is no number", pax_entry("2x mtime=1\n") + file,
         "invalid PaxHeader (the record's length does not end at a line feed)"},
    };
    for (const malformed_case& c : cases) {
        memory_file archive;
        fill(archive, format_tar, c.bytes);
        archive.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        try {
            while (archive.read_next_entry(info, nullptr)) {
            }
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const memfile_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

// A pax header's records are delimited by their lengths (a value may hold a line feed).
TEST(TarFormat, EndBlocksAndExtensionHeaders)
{
    const std::string file = written(tar_member("file"), "data");
    std::string unsigned_sum = written(tar_member("caf\xC3\xA9"), "u");
    reseal(unsigned_sum, 0, false);
    memory_file archive;
    fill(archive, format_tar,
         pax_entry("23 mtime=1234567890.75\n17 path=pax/name\n22 atime=1111111111.5\n"
                   "20 ctime=1222222222\n17 other=ignored\n19 other=line\nfeed\n") +
             file + unsigned_sum + zero_blocks(2));
    std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].info.entry_name(), "pax/name");
    EXPECT_EQ(entries[0].info.location().input_text(), "file");
    EXPECT_EQ(entries[0].info.modified_time(), 1234567890);
    EXPECT_EQ(entries[0].info.access_time(), 1111111111);
    EXPECT_EQ(entries[0].info.change_time(), 1222222222);
    EXPECT_EQ(entries[0].data, "data");
    EXPECT_EQ(entries[1].info.entry_name(), "caf\xC3\xA9");
    EXPECT_EQ(archive.dir_pos(), archive.content_size());
    memory_file::file_info info;
    EXPECT_FALSE(archive.read_next_entry(info, nullptr));
}

// Python's tarfile writes the archives: each entry of names is stored as a file (or as a symbolic link
// to the target after "->"), in the given tarfile format.
std::string python_tar(const test_support::temp_dir& dir, const std::string& name, const std::string& format,
                       const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& n : names) {
        list += " '" + n + "'";
    }
    const auto made = test_support::run_host_shell(
        "cd '" + test_support::linux_path(dir.path()) +
        "' && python3 -c 'import tarfile,sys,io\n"
        "with tarfile.open(sys.argv[1], \"w\", format=getattr(tarfile, sys.argv[2])) as t:\n"
        " for n in sys.argv[3:]:\n"
        "  name, _, target = n.partition(\"->\")\n"
        "  i = tarfile.TarInfo(name); i.mtime = 1700000000\n"
        "  if target: i.type = tarfile.SYMTYPE; i.linkname = target; t.addfile(i)\n"
        "  else: i.size = 1; t.addfile(i, io.BytesIO(b\"x\"))' " +
        name + " " + format + list);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return dir.file(name);
}

// Every entry of the archive file, or the message of the exception that stopped the listing.
std::string listed_or_error(const std::string& path, std::vector<entry>& entries)
{
    memory_file archive;
    archive.read_file(uri_filename(path));
    try {
        entries = entries_of(archive);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// pax "linkpath" records carry link targets over 100 characters (GNU tar and Python write them).
TEST(TarFormat, LongLinkTargetsFromPaxRecords)
{
    test_support::temp_dir dir;
    const std::string target = std::string(70, 'd') + "/" + std::string(80, 't');
    const auto made = test_support::run_host_shell("set -e; cd '" + test_support::linux_path(dir.path()) +
                                                   "'; mkdir tree; ln -s " + target +
                                                   " tree/link\n"
                                                   "printf h >tree/file; ln tree/file tree/" +
                                                   std::string(120, 'h') +
                                                   "\n"
                                                   "tar --format=pax --sort=name -cf gnu-pax.tar -C tree .\n");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string python = python_tar(dir, "python-pax.tar", "PAX_FORMAT", {"link->" + target});
    for (const std::string& path : {dir.file("gnu-pax.tar"), python}) {
        std::vector<entry> entries;
        ASSERT_EQ(listed_or_error(path, entries), "") << path;
        std::map<std::string, std::string> links;
        for (const entry& e : entries) {
            if (e.info.file_type() == file_type_symbolic_link || e.info.file_type() == file_type_hard_link) {
                links[e.info.entry_name()] = e.info.link_target();
            }
        }
        EXPECT_EQ(links["link"].size() + links["./link"].size(), target.size()) << path;
        EXPECT_TRUE(links["link"] == target || links["./link"] == target) << path;
        if (path == dir.file("gnu-pax.tar")) {
            EXPECT_EQ(links["./" + std::string(120, 'h')], "./file");
        }
    }
}

// A name from a GNU long-name entry or a pax record is refused like the same name in the header.
TEST(TarFormat, LongNamesAndPaxPathsGetTheHeaderChecks)
{
    test_support::temp_dir dir;
    const std::string device = std::string(120, 'a') + "/nul";
    const std::string expected = "Win32 special file name in \"" + device + "\" is not supported";
    for (const char* format : {"USTAR_FORMAT", "GNU_FORMAT", "PAX_FORMAT"}) {
        std::vector<entry> entries;
        EXPECT_EQ(listed_or_error(python_tar(dir, std::string(format) + ".tar", format, {device}), entries), expected)
            << format;
    }
    // A refused name is quoted with its control bytes escaped.
    std::string control = written(tar_member("a\x01<b"), "x");
    memory_file control_archive;
    fill(control_archive, format_tar, control);
    try {
        entries_of(control_archive);
        ADD_FAILURE() << "a name with a control byte accepted";
    } catch (const zodu_filename::zodu_filename_exception_parameter& e) {
        EXPECT_STREQ(e.what(), "file name \"a\\x01<b\" includes characters that are unsupported under MS-Windows");
    }
    // A long name cut by a NUL reads as the header name would: up to the NUL.
    std::string long_name = written(tar_member(std::string(120, 'n')), "x");
    long_name[512 + 100] = '\0';
    memory_file archive;
    fill(archive, format_tar, long_name);
    const std::vector<entry> entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].info.entry_name(), std::string(100, 'n'));
}

// An entry name is relative to the archive: "~" is never the user's folder.
TEST(TarFormat, TildeNamesAreNotExpanded)
{
    const test_support::home_variable home(L"C:\\users\\tester");
    test_support::temp_dir dir;
    const std::vector<std::string> names = {
        "~/x", "~", "~user/y", "~/" + std::string(60, 'p') + "/" + std::string(60, 'q'), "~/" + std::string(200, 'l')};
    for (const char* format : {"USTAR_FORMAT", "GNU_FORMAT", "PAX_FORMAT"}) {
        std::vector<std::string> stored = names;
        if (std::string(format) == "USTAR_FORMAT") {
            stored.pop_back();
        }
        std::vector<entry> entries;
        ASSERT_EQ(listed_or_error(python_tar(dir, std::string(format) + ".tar", format, stored), entries), "")
            << format;
        std::vector<std::string> read;
        for (const entry& e : entries) {
            read.push_back(e.info.entry_name());
        }
        EXPECT_EQ(read, stored) << format;
    }
}

// A link or directory entry with data would have its data skipped unread, a header hidden in it.
TEST(TarFormat, LinkAndDirectoryEntriesWithDataAreRefused)
{
    const std::string hidden = written(tar_member("hidden"), "h");
    for (const std::int32_t type : {file_type_symbolic_link, file_type_hard_link, file_type_directory}) {
        memory_file::file_info info = tar_member("entry", type);
        info.set_link_target("target");
        std::string bytes = written(info);
        bytes.replace(124, 12, std::string("00000002000\0", 12));
        reseal(bytes, 0, true);
        bytes.insert(512, hidden);
        memory_file archive;
        fill(archive, format_tar, bytes + zero_blocks(2));
        std::vector<entry> entries;
        try {
            entries = entries_of(archive);
            ADD_FAILURE() << "type " << type << " accepted with " << entries.size() << " entries";
        } catch (const memfile_exception_io& e) {
            EXPECT_STREQ(e.what(), "a link or directory tar entry cannot have a data size other than 0") << type;
        }
    }
}

} // namespace
