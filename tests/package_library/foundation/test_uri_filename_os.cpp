#include "package_library/foundation/uri_filename.h"

#include <windows.h>

#include <cerrno>
#include <functional>
#include <set>
#include <vector>
#include <sstream>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/share_connection.h"
#include "package_library/foundation/zodu_compatibility.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::os_dir;
using zodu_filename::status_record;
using zodu_filename::uri_filename;

template <class Kind> std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Kind& e) {
        return e.what();
    }
    return "(no exception)";
}

void set_read_only(const std::string& path)
{
    SetFileAttributesW(libutf8::utf8_to_wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
}

TEST(NativeName, ShortLongAndNotDirect)
{
    EXPECT_EQ(uri_filename("C:/dir/f").os_filename().utf8_text(), "C:/dir/f");

    const std::string cwd = uri_filename::current_directory().to_text(false);
    const std::string short_relative(245 - cwd.size(), 'a');
    EXPECT_EQ(uri_filename(short_relative).os_filename().utf8_text(), short_relative);
    const std::string long_relative(246 - cwd.size(), 'b');
    const std::string long_native = uri_filename(long_relative).os_filename().utf8_text();
    EXPECT_EQ(long_native.rfind("\\\\?\\", 0), 0u) << long_native;
    EXPECT_EQ(long_native.find('/'), std::string::npos);
    EXPECT_EQ(long_native.substr(long_native.size() - long_relative.size()), long_relative);

    const std::string absolute = "C:/" + std::string(250, 'c');
    EXPECT_EQ(uri_filename(absolute).os_filename().utf8_text(), "\\\\?\\C:\\" + std::string(250, 'c'));

    EXPECT_EQ(message_of<zodu_filename::zodu_filename_exception_parameter>(
                  [] { uri_filename("http://user:secret@h/a/p.deb").os_filename(); }),
              "filename \"http://user@h/a/p.deb\" is not a direct filename, os_filename() cannot work on such");
    status_record status;
    EXPECT_THROW(uri_filename("http://h/a/p.deb").os_file_status(status),
                 zodu_filename::zodu_filename_exception_parameter);
    EXPECT_THROW(uri_filename("http://h/a/dir").mkdir_p(0755), zodu_filename::zodu_filename_exception_parameter);
    EXPECT_THROW(uri_filename("http://h/a/p.deb").os_unlink_rf(true), zodu_filename::zodu_filename_exception_parameter);
    EXPECT_THROW(uri_filename("http://h/a/dir").os_unlink_rf(true), zodu_filename::zodu_filename_exception_parameter);
}

TEST(NativeName, IsDirectoryOfUrisNeedsNoNetwork)
{
    EXPECT_TRUE(uri_filename("http://h/a/dir").is_directory());
    EXPECT_FALSE(uri_filename("http://h/a/p.deb").is_directory());
}

std::vector<std::string> connected_roots;

unsigned long recording_connector(const std::string& root, const char*, const char* password)
{
    connected_roots.push_back(root);
    return password != nullptr && std::string(password) == "bad" ? ERROR_INVALID_PASSWORD : 0;
}

// Puts the system's connector back when a test ends, passed or not.
struct connector_guard {
    explicit connector_guard(zodu_filename::share_connector c) : previous(zodu_filename::set_share_connector(c)) {}
    ~connector_guard() { zodu_filename::set_share_connector(previous); }
    zodu_filename::share_connector previous;
};

TEST(NativeName, SharesConnectOnceWithTheirRoot)
{
    const connector_guard guard(recording_connector);
    connected_roots.clear();
    EXPECT_EQ(uri_filename("\\\\srv\\share\\d\\f").os_filename().utf8_text(), "//srv/share/d/f");
    EXPECT_EQ(uri_filename("\\\\srv\\share\\other").os_filename().utf8_text(), "//srv/share/other");
    EXPECT_EQ(uri_filename("\\\\srv@ssl@8080\\share\\f").os_filename().utf8_text(), "//srv@SSL@8080/share/f");
    EXPECT_EQ(connected_roots, (std::vector<std::string>{"\\\\srv\\share", "\\\\srv@SSL@8080\\share"}));

    connected_roots.clear();
    const std::string failure = message_of<zodu_filename::zodu_filename_exception_parameter>(
        [] { uri_filename("smb://joe:bad@host2/pub/f").os_filename(); });
    EXPECT_EQ(failure, "could not connect to \"\\\\host2\\pub\" (from \"smb://joe@host2/pub/f\"); error: 86 "
                       "(invalid password)");
    // Not connected: the next use tries again.
    EXPECT_THROW(uri_filename("smb://joe:bad@host2/pub/f").os_filename(),
                 zodu_filename::zodu_filename_exception_parameter);
    EXPECT_EQ(connected_roots.size(), 2u);
}

TEST(NativeName, WineHasNoNetworkProvider)
{
    // The real call: Wine answers ERROR_NO_NETWORK (1222); Windows reaches the server.
    const std::string message = message_of<zodu_filename::zodu_filename_exception_parameter>(
        [] { uri_filename("\\\\127.0.0.1\\nothing-here\\f").os_filename(); });
    EXPECT_EQ(message.rfind("could not connect to \"\\\\127.0.0.1\\nothing-here\" (from \"", 0), 0u) << message;
}

TEST(Status, ModesTimesAndMissingNames)
{
    test_support::temp_dir dir;
    struct row {
        const char* name;
        bool read_only;
        std::int32_t mode;
    };
    const row rows[] = {
        {"setup.exe", true, 0100555},    {"tool.dll", false, 0100777}, {"readme.txt", false, 0100666},
        {"install.EXE", false, 0100666}, {"notes.txt", true, 0100444},
    };
    for (const auto& r : rows) {
        test_support::write_file(dir.file(r.name), "12345");
        if (r.read_only) {
            set_read_only(dir.file(r.name));
        }
        status_record status;
        ASSERT_EQ(uri_filename(dir.file(r.name)).os_file_status(status), 0) << r.name;
        EXPECT_EQ(status.mode, r.mode) << r.name;
        EXPECT_EQ(status.size, 5);
        EXPECT_GE(status.modification_time.nanoseconds, 0);
        EXPECT_LT(status.modification_time.nanoseconds, 1000000000);
        EXPECT_GT(status.modification_time.seconds, 1700000000); // after 2023
        EXPECT_TRUE(uri_filename(dir.file(r.name)).is_regular_file());
    }
    status_record status;
    ASSERT_EQ(uri_filename(dir.path()).os_file_status(status), 0);
    EXPECT_EQ(status.mode, 040777);

    uri_filename missing(dir.file("missing"));
    errno = 0;
    EXPECT_EQ(missing.os_file_status(status), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(missing.path_exists());
    EXPECT_FALSE(missing.os_delete_file());
    EXPECT_FALSE(missing.os_unlink_rf(false));
}

// The whole query of the handle, as the status must report it.
BY_HANDLE_FILE_INFORMATION handle_information(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    zodu_compatibility::raii_handle_t handle(CreateFileW(libutf8::utf8_to_wide(path).c_str(), 0, FILE_SHARE_READ,
                                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_TRUE(handle.is_valid()) << path;
    EXPECT_TRUE(GetFileInformationByHandle(handle.get(), &info)) << path;
    return info;
}

// The volume serial is looked up once per folder; every name still gets its volume and file index, and
// hard links share theirs.
TEST(Status, DeviceAndIndexOfEveryName)
{
    test_support::temp_dir dir;
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("sub")).c_str(), nullptr);
    test_support::write_file(dir.file("sub/one"), "1");
    test_support::write_file(dir.file("sub/two"), "22");
    ASSERT_TRUE(CreateHardLinkW(libutf8::utf8_to_wide(dir.file("sub/link")).c_str(),
                                libutf8::utf8_to_wide(dir.file("sub/two")).c_str(), nullptr));
    for (const char* name : {"sub", "sub/one", "sub/two", "sub/link", "sub/one"}) {
        const BY_HANDLE_FILE_INFORMATION info = handle_information(dir.file(name));
        status_record status;
        ASSERT_EQ(uri_filename(dir.file(name)).os_file_status(status), 0) << name;
        EXPECT_EQ(status.device, info.dwVolumeSerialNumber) << name;
        EXPECT_EQ(status.inode, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) << name;
        EXPECT_EQ(status.link_count, info.nNumberOfLinks) << name;
        EXPECT_EQ(status.size, static_cast<std::int64_t>(info.nFileSizeLow)) << name;
    }
    status_record two;
    status_record link;
    ASSERT_EQ(uri_filename(dir.file("sub/two")).os_file_status(two), 0);
    ASSERT_EQ(uri_filename(dir.file("sub/link")).os_file_status(link), 0);
    EXPECT_EQ(two.inode, link.inode);
    EXPECT_EQ(two.link_count, 2u);
}

// The query by name gives what the handle's status gives for mode, size and times.
TEST(Status, AttributesAgreeWithTheStatus)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("tool.exe"), "12345");
    test_support::write_file(dir.file("notes.txt"), "1234567");
    set_read_only(dir.file("notes.txt"));
    for (const std::string& name : {dir.file("tool.exe"), dir.file("notes.txt"), dir.path()}) {
        status_record full;
        status_record light;
        ASSERT_EQ(uri_filename(name).os_file_status(full), 0) << name;
        ASSERT_EQ(uri_filename(name).os_file_attributes(light), 0) << name;
        EXPECT_EQ(light.mode, full.mode) << name;
        EXPECT_EQ(light.size, full.size) << name;
        EXPECT_EQ(light.modification_time.seconds, full.modification_time.seconds) << name;
        EXPECT_EQ(light.modification_time.nanoseconds, full.modification_time.nanoseconds) << name;
        EXPECT_EQ(light.access_time.seconds, full.access_time.seconds) << name;
    }
    status_record status;
    errno = 0;
    EXPECT_EQ(uri_filename(dir.file("missing")).os_file_attributes(status), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Status, CachedUntilTheNameChangesTheFile)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("a"), "1");
    uri_filename name(dir.file("a"));
    ASSERT_TRUE(name.path_exists());
    DeleteFileW(libutf8::utf8_to_wide(dir.file("a")).c_str());
    EXPECT_TRUE(name.path_exists()); // served from the cache
    uri_filename fresh(dir.file("a"));
    EXPECT_FALSE(fresh.path_exists());
}

// Makes a folder the process's current directory for a while, then puts the old one back.
class current_directory_guard {
public:
    explicit current_directory_guard(const std::string& path)
        : f_saved(libutf8::utf8_to_wide(uri_filename::current_directory().input_text()))
    {
        change_to(path);
    }
    ~current_directory_guard() { SetCurrentDirectoryW(f_saved.c_str()); }
    void change_to(const std::string& path) { ASSERT_TRUE(SetCurrentDirectoryW(libutf8::utf8_to_wide(path).c_str())); }

private:
    std::wstring f_saved;
};

// Deleting, renaming and removing through a name drop its cached status and real path: the name
// "f" (relative) sees the file gone and resolves in the new current directory afterwards.
TEST(Status, DroppedByDeleteRenameAndRemoval)
{
    test_support::temp_dir dir;
    uri_filename(dir.file("one")).mkdir_p(0755);
    uri_filename(dir.file("two")).mkdir_p(0755);
    struct operation_row {
        const char* label;
        bool tree;
        std::function<void(uri_filename&)> run;
    };
    const operation_row operations[] = {
        {"delete", false, [](uri_filename& name) { EXPECT_TRUE(name.os_delete_file()); }},
        {"rename", false, [](uri_filename& name) { EXPECT_TRUE(name.os_move_to(uri_filename("g"), true)); }},
        {"remove a file", false, [](uri_filename& name) { EXPECT_TRUE(name.os_unlink_rf(false)); }},
        {"remove a tree", true, [](uri_filename& name) { EXPECT_TRUE(name.os_unlink_rf(false)); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.label);
        current_directory_guard in(dir.file("one"));
        if (operation.tree) {
            uri_filename(dir.file("one/f/sub")).mkdir_p(0755);
            test_support::write_file(dir.file("one/f/sub/x"), "x");
        } else {
            test_support::write_file(dir.file("one/f"), "12345");
        }
        uri_filename name("f");
        status_record status;
        ASSERT_EQ(name.os_file_status(status), 0);
        ASSERT_EQ(name.resolved_path().to_text(false), uri_filename(dir.file("one/f")).to_text(false));
        operation.run(name);
        EXPECT_FALSE(name.path_exists());
        in.change_to(dir.file("two"));
        EXPECT_EQ(name.resolved_path().to_text(false), uri_filename(dir.file("two/f")).to_text(false));
        uri_filename(dir.file("one/g")).os_unlink_rf(false);
    }
}

TEST(Files, RealPathResolvesDotsAndRelativeNames)
{
    test_support::temp_dir dir;
    uri_filename(dir.file("x/y")).mkdir_p(0755);
    const std::string b = uri_filename(dir.file("b")).to_text(false);
    EXPECT_EQ(uri_filename(dir.file("x/./y/../../b")).resolved_path().to_text(false), b);
    EXPECT_EQ(uri_filename(dir.file("./x/..//b")).resolved_path().to_text(false), b);
    {
        const current_directory_guard in(dir.file("x"));
        EXPECT_EQ(uri_filename("../b").resolved_path().to_text(false), b);
        EXPECT_EQ(uri_filename("./y/.././../b").resolved_path().to_text(false), b);
        const uri_filename relative = uri_filename("y\\z").resolved_path();
        EXPECT_TRUE(relative.has_absolute_path());
        EXPECT_EQ(relative.to_text(false), uri_filename(dir.file("x/y/z")).to_text(false));
        EXPECT_EQ(uri_filename(".").resolved_path().to_text(false), uri_filename(dir.file("x")).to_text(false));
    }
    // Longer than the first buffer of 260 characters: asked again with the length needed.
    const std::string long_name = dir.file(std::string(200, 'l') + "/" + std::string(100, 'm'));
    const uri_filename long_real = uri_filename(long_name + "/./n/..").resolved_path();
    EXPECT_EQ(long_real.to_text(false), uri_filename(long_name).to_text(false));
    EXPECT_EQ(long_real.basename_part(), std::string(100, 'm'));
}

TEST(Directories, MkdirPListAndRemove)
{
    test_support::temp_dir dir;
    const uri_filename tree(dir.file("a/b/c"));
    tree.mkdir_p(0755);
    EXPECT_TRUE(uri_filename(dir.file("a/b/c")).is_directory());
    tree.mkdir_p(0755); // existing tree: nothing to do

    test_support::write_file(dir.file("a/file"), "x");
    const std::string c1 = message_of<zodu_filename::zodu_filename_exception_compatibility>(
        [&] { uri_filename(dir.file("a/file/sub")).mkdir_p(0755); });
    EXPECT_NE(c1.find("/a/file\" to be a directory, found another file type instead"), std::string::npos) << c1;

    test_support::write_file(dir.file("a/b/x"), "x");
    test_support::write_file(dir.file("a/b/c/read-only"), "x");
    set_read_only(dir.file("a/b/c/read-only"));
    std::set<std::string> names;
    {
        os_dir listing(uri_filename(dir.file("a/b")));
        uri_filename entry;
        while (listing.read_next_name(entry)) {
            names.insert(entry.input_text());
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{dir.file("a/b/c"), dir.file("a/b/x")}));

    uri_filename directory(dir.file("a"));
    EXPECT_THROW(directory.os_delete_file(), zodu_filename::zodu_filename_exception_io);
    EXPECT_TRUE(directory.os_unlink_rf(false));
    EXPECT_FALSE(uri_filename(dir.file("a")).path_exists());
}

// Read-only folders (and a read-only file in them) lose their mark so that the tree can go. Wine
// keeps no read-only mark that SetFileAttributesW puts on a folder, so the folders are also made
// read-only from the Linux side (Wine then shows the mark). Wine, run as root, removes such a folder
// with or without its mark; Windows refuses it: only the read-only file here fails under Wine.
TEST(Directories, RemoveTreeWithReadOnlyFolders)
{
    test_support::temp_dir dir;
    uri_filename(dir.file("ro/sub")).mkdir_p(0755);
    test_support::write_file(dir.file("ro/sub/f"), "x");
    const char* const names[] = {"ro/sub/f", "ro/sub", "ro"};
    std::string folders;
    for (const char* name : names) {
        set_read_only(dir.file(name));
        folders += " '" + test_support::linux_path(dir.file(name)) + "'";
    }
    const auto chmod = test_support::run_host_shell("chmod a-w" + folders);
    ASSERT_EQ(chmod.exit_code, 0) << chmod.output;
    for (const char* name : names) {
        ASSERT_NE(GetFileAttributesW(libutf8::utf8_to_wide(dir.file(name)).c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
            << name;
    }
    uri_filename tree(dir.file("ro"));
    EXPECT_TRUE(tree.os_unlink_rf(false));
    EXPECT_FALSE(uri_filename(dir.file("ro")).path_exists());
}

TEST(Directories, EmptyAndMissingListings)
{
    test_support::temp_dir dir;
    uri_filename entry;
    EXPECT_FALSE(os_dir(uri_filename(dir.path())).read_next_name(entry));
    EXPECT_FALSE(os_dir(uri_filename(dir.file("missing"))).read_next_name(entry));
    EXPECT_FALSE(os_dir(uri_filename(dir.file("missing/deeper"))).read_next_name(entry));
    EXPECT_EQ(message_of<zodu_filename::zodu_filename_exception_parameter>([] { os_dir d{uri_filename()}; }),
              "a directory path cannot be an empty string");
}

// Entries seen ahead are the ones the reading then gives, with the same status, and are not consumed.
TEST(Directories, UpcomingEntriesAreKeptForTheReading)
{
    test_support::temp_dir dir;
    for (const char* name : {"a", "bb", "ccc", "dddd"}) {
        test_support::write_file(dir.file(name), name);
    }
    uri_filename(dir.file("sub")).mkdir_p(0755);
    os_dir listing(uri_filename(dir.path()));
    ASSERT_NE(listing.upcoming(2), nullptr);
    std::vector<std::string> seen;
    std::vector<std::int64_t> sizes;
    for (std::size_t ahead = 0; listing.upcoming(ahead) != nullptr; ++ahead) {
        seen.push_back(listing.upcoming(ahead)->name.input_text());
        sizes.push_back(listing.upcoming(ahead)->status.get_size());
    }
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(listing.upcoming(7), nullptr);
    uri_filename entry;
    status_record status;
    ASSERT_TRUE(listing.read_next_name(entry));
    EXPECT_EQ(entry.input_text(), seen[0]);
    EXPECT_EQ(listing.upcoming(0)->name.input_text(), seen[1]);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_TRUE(listing.read_next_name(entry, status));
        EXPECT_EQ(entry.input_text(), seen[i]);
        EXPECT_EQ(status.get_size(), sizes[i]) << seen[i];
        status_record alone;
        ASSERT_EQ(entry.os_file_attributes(alone), 0);
        EXPECT_EQ(status.get_mode(), alone.get_mode()) << seen[i];
        EXPECT_EQ(status.get_size(), alone.get_size()) << seen[i];
    }
    EXPECT_EQ(listing.upcoming(0), nullptr);
    EXPECT_FALSE(listing.read_next_name(entry));
}

TEST(Directories, DryRunTracesAndKeepsEverything)
{
    test_support::temp_dir dir;
    uri_filename(dir.file("t/sub")).mkdir_p(0755);
    test_support::write_file(dir.file("t/sub/f"), "x");
    std::ostringstream trace;
    std::streambuf* saved = std::cerr.rdbuf(trace.rdbuf());
    const bool result = uri_filename(dir.file("t")).os_unlink_rf(true);
    std::cerr.rdbuf(saved);
    EXPECT_TRUE(result);
    const std::string expected = "uri_filename::os_unlink_rf(\"" + dir.file("t") +
                                 "\", true); -> -1\n"
                                 "uri_filename::os_unlink_rf(\"" +
                                 dir.file("t/sub") +
                                 "\", true); -> -1\n"
                                 "uri_filename::os_unlink_rf(\"" +
                                 dir.file("t/sub/f") +
                                 "\", true); -> 0\n"
                                 "uri_filename::os_unlink_rf(\"" +
                                 dir.file("t/sub") +
                                 "\", true); -> -1\n"
                                 "uri_filename::os_unlink_rf(\"" +
                                 dir.file("t") + "\", true); -> -1\n";
    EXPECT_EQ(trace.str(), expected);
    EXPECT_TRUE(test_support::file_exists(dir.file("t/sub/f")));
}

TEST(Files, ParentDirectory)
{
    EXPECT_EQ(uri_filename("C:/a/b/f").parent_directory().to_text(false), "C:/a/b");
    EXPECT_EQ(uri_filename("C:/x").parent_directory().to_text(false), "C:/");
    EXPECT_EQ(uri_filename("\\\\srv\\share\\d\\f").parent_directory().to_text(false), "smb://srv/share/d");
    EXPECT_EQ(uri_filename("http://u:p@h:8080/a/b?x=1#t").parent_directory().to_text(false), "http://u:p@h:8080/a");
}

// A read-only file that another handle keeps from being deleted stays, still read-only.
TEST(Files, UndeletableReadOnlyFileKeepsItsMark)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("held"), "x");
    set_read_only(dir.file("held"));
    const std::wstring wide = libutf8::utf8_to_wide(dir.file("held"));
    zodu_compatibility::raii_handle_t held(
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.is_valid());
    uri_filename by_unlink(dir.file("held"));
    EXPECT_EQ(message_of<zodu_filename::zodu_filename_exception_io>([&] { by_unlink.os_unlink_rf(false); }),
              "file \"" + dir.file("held") + "\" could not be removed");
    EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    uri_filename by_delete(dir.file("held"));
    EXPECT_THROW(by_delete.os_delete_file(), zodu_filename::zodu_filename_exception_io);
    EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    held.reset();
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Files, MoveDeleteAndRealPath)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("a"), "1");
    test_support::write_file(dir.file("b"), "2");
    uri_filename a(dir.file("a"));
    EXPECT_FALSE(a.os_move_to(uri_filename(dir.file("b")), false)); // never replaces
    EXPECT_EQ(
        message_of<zodu_filename::zodu_filename_exception_io>([&] { a.os_move_to(uri_filename(dir.file("b")), true); }),
        "file \"" + dir.file("a") + "\" could not be renamed \"" + dir.file("b") + "\"");
    EXPECT_TRUE(a.os_move_to(uri_filename(dir.file("c")), false));
    EXPECT_EQ(test_support::read_file(dir.file("c")), "1");

    set_read_only(dir.file("c"));
    uri_filename c(dir.file("c"));
    EXPECT_TRUE(c.os_delete_file());
    EXPECT_FALSE(test_support::file_exists(dir.file("c")));

    const uri_filename real = uri_filename(dir.file("x/../b")).resolved_path();
    EXPECT_TRUE(real.has_absolute_path());
    EXPECT_EQ(real.basename_part(), "b");
    EXPECT_EQ(uri_filename("http://h/p").resolved_path().input_text(), "http://h/p");
    EXPECT_THROW(uri_filename(dir.file("l")).os_make_soft_link(uri_filename(dir.file("b"))), std::runtime_error);
}

TEST(TemporaryDirectory, OneBasePerProcessRemovedAtExit)
{
    if (test_support::in_child_test()) {
        const uri_filename sub = uri_filename::temp_directory("x", true);
        test_support::write_file(sub.joined_with("f").input_text(), "x");
        std::printf("BASE=%s\n", uri_filename::temp_directory("", false).input_text().c_str());
        return;
    }
    const uri_filename base = uri_filename::temp_directory("", false);
    EXPECT_EQ(base.input_text(), uri_filename::temp_directory("", false).input_text());
    EXPECT_EQ(base.basename_part(), "zodu-" + std::to_string(GetCurrentProcessId()));

    const auto r = test_support::run_self("TemporaryDirectory.OneBasePerProcessRemovedAtExit");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::size_t at = r.output.find("BASE=");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string child_base = r.output.substr(at + 5, r.output.find_first_of("\r\n", at) - at - 5);
    EXPECT_NE(child_base.find("zodu-"), std::string::npos);
    EXPECT_FALSE(uri_filename(child_base).path_exists()) << child_base;
}

} // namespace
