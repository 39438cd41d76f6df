#include "package_library/foundation/index_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/md5.h"
#include "tests/support/expect_throw.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace memfile;
using test_support::data_of;
using test_support::expect_throw_text;
using test_support::fill;
using zodu_filename::uri_filename;

memory_file::file_info index_member(const std::string& name, std::int32_t type = file_type_regular)
{
    memory_file::file_info info;
    info.set_entry_name(name);
    info.set_file_type(type);
    info.set_permissions(0755);
    info.set_owner_id(12);
    info.set_group_id(34);
    info.set_modified_time(1700000000);
    return info;
}

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::uint32_t le16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

// Stores the header checksum again after a change.
void reseal(std::string& bytes, std::size_t header)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 1020; ++i) {
        sum += static_cast<std::uint8_t>(bytes[header + i]);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[header + 1020 + i] = static_cast<char>(sum >> (8 * i));
    }
}

std::string written(const memory_file::file_info& info, const std::string& content = std::string())
{
    memory_file index;
    index.create(format_didize);
    memory_file data;
    if (!content.empty()) {
        fill(data, format_other, content);
    }
    index.append_file(info, data);
    return data_of(index);
}

TEST(IndexArchive, ControlFilesAreSavedBesideTheIndex)
{
    test_support::temp_dir dir;
    memory_file index;
    index.create(format_didize);
    index.set_package_path(uri_filename(dir.path()));
    memory_file data;
    fill(data, format_other, "tool data");
    index.append_file(index_member("usr/bin/tool"), data);
    fill(data, format_other, "Package: x\n");
    memory_file::file_info control = index_member("control");
    control.set_source_compression(1);
    index.append_file(control, data);
    EXPECT_FALSE(test_support::file_exists(dir.file("usr/bin/tool")));
    EXPECT_EQ(test_support::read_file(dir.file("control")), "Package: x\n");

    const std::string bytes = data_of(index);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("VIZA1.1\0", 8));
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[1024 + 8], 8);
    EXPECT_EQ(bytes[1024 + 9], 1);
    EXPECT_EQ(le32(bytes, 24), 9u);
    EXPECT_EQ(le32(bytes, 28), 1700000000u);
    md5_context md5;
    md5.add("tool data", 9);
    EXPECT_EQ(md5_hex_text(reinterpret_cast<const unsigned char*>(bytes.data() + 704)), md5.hex_digest());

    memory_file loaded;
    index.save_file(uri_filename(dir.file("index.didize")), false, true);
    loaded.read_file(uri_filename(dir.file("index.didize")));
    ASSERT_EQ(loaded.data_format(), format_didize);
    loaded.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    ASSERT_TRUE(loaded.read_next_entry(info, &data));
    EXPECT_EQ(info.entry_name(), "usr/bin/tool");
    EXPECT_EQ(info.file_type(), file_type_regular);
    EXPECT_EQ(info.data_size(), 9);
    EXPECT_EQ(info.owner_id(), 12);
    EXPECT_EQ(info.group_id(), 34);
    EXPECT_EQ(info.permissions(), 0755);
    EXPECT_EQ(md5_hex_text(info.md5().data()), md5.hex_digest());
    EXPECT_EQ(data.data_format(), format_undefined);
    EXPECT_EQ(loaded.dir_pos(), 1024);
    ASSERT_TRUE(loaded.read_next_entry(info, &data));
    EXPECT_EQ(info.entry_name(), "control");
    EXPECT_EQ(info.file_type(), file_type_regular);
    EXPECT_EQ(info.source_compression(), 1);
    EXPECT_EQ(data_of(data), "Package: x\n");
    EXPECT_FALSE(loaded.read_next_entry(info, &data));
}

TEST(IndexArchive, LongNamesAndLinksFollowTheHeader)
{
    const std::string name = "usr/" + std::string(396, 'n');
    const std::string target = "/" + std::string(349, 't');
    memory_file::file_info info = index_member(name, file_type_symbolic_link);
    info.set_link_target(target);
    memory_file index;
    fill(index, format_didize, written(info) + written(index_member("usr/next")));
    const std::string bytes = data_of(index);
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(40, 300), name.substr(0, 300));
    EXPECT_EQ(le16(bytes, 720), 400u);
    EXPECT_EQ(le16(bytes, 722), 350u);
    EXPECT_EQ(bytes.substr(1024, 400), name);
    EXPECT_EQ(bytes.substr(2048, 350), target);

    index.rewind_entries(uri_filename(), false);
    memory_file::file_info read;
    ASSERT_TRUE(index.read_next_entry(read, nullptr));
    EXPECT_EQ(read.entry_name(), name);
    EXPECT_EQ(read.link_target(), target);
    EXPECT_EQ(read.file_type(), file_type_symbolic_link);
    EXPECT_EQ(index.dir_pos(), 3072);
    ASSERT_TRUE(index.read_next_entry(read, nullptr));
    EXPECT_EQ(read.entry_name(), "usr/next");
}

TEST(IndexArchive, VersionOneZeroHasNoLongNames)
{
    std::string bytes = written(index_member("usr/" + std::string(396, 'n'))).substr(0, 1024);
    bytes[6] = '0';
    reseal(bytes, 0);
    memory_file index;
    fill(index, format_didize, bytes);
    index.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    ASSERT_TRUE(index.read_next_entry(info, nullptr));
    EXPECT_EQ(info.entry_name(), "usr/" + std::string(296, 'n'));
    EXPECT_EQ(index.dir_pos(), 1024);
}

struct malformed_case {
    const char* what;
    std::string bytes;
    std::string message;
};

std::string changed(std::string bytes, std::size_t at, char value, bool seal)
{
    bytes[at] = value;
    if (seal) {
        reseal(bytes, at / 1024 * 1024);
    }
    return bytes;
}

TEST(IndexArchive, RefusesMalformedHeaders)
{
    const std::string entry = written(index_member("usr/file"), "data");
    const std::string long_entry = written(index_member("usr/" + std::string(396, 'n')));
    std::vector<malformed_case> cases = {
        {"magic", changed(entry, 0, 'W', false), "invalid magic code in zodu archive header"},
        {"version", changed(entry, 6, '2', true), "unsupported version in zodu archive header"},
        {"type byte 9", changed(entry, 8, 9, true), "unknown didize file type"},
        {"long name past the end", long_entry.substr(0, 1500),
         "zodu archive long name or link out of bounds (invalid size)"},
    };
    for (const std::size_t at : {8u, 9u, 40u, 339u, 704u, 719u, 720u, 1019u}) {
        cases.push_back(
            {"changed byte", changed(entry, at, 'x', false), "invalid checksum code in zodu archive header"});
    }
    for (const malformed_case& c : cases) {
        memory_file index;
        fill(index, format_didize, c.bytes);
        index.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        try {
            index.read_next_entry(info, nullptr);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const memfile_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    memory_file short_index;
    fill(short_index, format_didize, entry.substr(0, 1000));
    short_index.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    expect_throw_text<memfile_exception_io>([&] { short_index.read_next_entry(info, nullptr); },
                                            "zodu archive header out of bounds (invalid size)");
}

// A control file is saved as the package path joined with its name, so its name must stay in that folder.
TEST(IndexArchive, ControlFileNamesStayInThePackageFolder)
{
    test_support::temp_dir dir;
    // A name from a header is quoted with its control bytes escaped.
    const std::pair<const char*, const char*> names[] = {
        {"..", ".."}, {".", "."}, {"a\\b", "a\\b"}, {"c:x", "c:x"}, {"c\x02:x", "c\\x02:x"}};
    for (const auto& [name, shown] : names) {
        memory_file index;
        index.create(format_didize);
        index.set_package_path(uri_filename(dir.path() + "/pkg"));
        memory_file data;
        fill(data, format_other, "evil");
        const std::string message = "the control file name \"" + std::string(shown) +
                                    "\" cannot be used beside a zodu archive (\\, :, . and .. are not allowed)";
        expect_throw_text<memfile_exception_parameter>([&] { index.append_file(index_member(name), data); }, message);
        EXPECT_EQ(index.content_size(), 0) << name;

        std::string bytes = written(index_member("usr/x"), "evil");
        bytes[8] = 8;
        std::memcpy(bytes.data() + 40, name, std::strlen(name) + 1);
        reseal(bytes, 0);
        fill(index, format_didize, bytes);
        index.set_package_path(uri_filename(dir.path() + "/pkg"));
        index.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        ASSERT_TRUE(index.read_next_entry(info, nullptr));
        EXPECT_EQ(info.entry_name(), name);
        index.rewind_entries(uri_filename(), false);
        expect_throw_text<memfile_exception_io>([&] { index.read_next_entry(info, &data); }, message);
    }
    // A read index may name a control file with "/" in it: no segment may climb out of the folder.
    for (const char* name : {"../outside", "sub/../../outside", "/outside", "sub/./x", "sub//x"}) {
        std::string bytes = written(index_member("usr/x"), "evil");
        bytes[8] = 8;
        std::memcpy(bytes.data() + 40, name, std::strlen(name) + 1);
        reseal(bytes, 0);
        memory_file index;
        fill(index, format_didize, bytes);
        index.set_package_path(uri_filename(dir.path() + "/pkg"));
        index.rewind_entries(uri_filename(), false);
        memory_file data;
        memory_file::file_info info;
        const std::string message = "the control file name \"" + std::string(name) +
                                    "\" cannot be used beside a zodu archive (\\, :, . and .. are not allowed)";
        expect_throw_text<memfile_exception_io>([&] { index.read_next_entry(info, &data); }, message);
    }
    memory_file index;
    index.create(format_didize);
    memory_file data;
    fill(data, format_other, "x");
    expect_throw_text<memfile_exception_parameter>([&] { index.append_file(index_member("control"), data); },
                                                   "the f_package_path was not defined, call set_package_path()");
    EXPECT_EQ(index.content_size(), 0);
    for (const std::int32_t type : {file_type_gnu_long_name, file_type_gnu_long_link, file_type_pax_header}) {
        expect_throw_text<std::logic_error>([&] { index.append_file(index_member("usr/x", type), data); },
                                            "undefined file type in file info found in append_zodu()");
    }
    expect_throw_text<memfile_exception_parameter>(
        [&] { index.append_file(index_member(std::string(65536, 'n')), data); },
        "the filename is too long to fit in a zodu archive file");
}

} // namespace
