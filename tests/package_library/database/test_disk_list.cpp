/*
 * Checks how disk_list turns the drives of the machine into disk_t entries and how a path finds
 * its entry. As drives differ between machines, the expected values come from the list itself and
 * from the current directory; only c: is taken for granted. A path without a full drive root falls
 * to the current drive, and one that names an absent drive gets null. Building the list needs a
 * current directory on a drive, and the last test changes that directory and puts it back.
 */
#include "package_library/database/disk_list.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "tests/support/expect_throw.h"

namespace {

using zodu_filename::uri_filename;

// The real drives of the Wine prefix (c: and z: are fixed drives there).
class DiskList : public ::testing::Test {
protected:
    // The first letter that names no drive of the list.
    char missing_letter(const disk_list& disks) const
    {
        // Starts after c and stops before z, the two letters expected to be in use.
        for (char letter = 'd'; letter <= 'y'; ++letter) {
            bool found = false;
            for (const disk_t& disk : disks.drives()) {
                found = found || disk.get_root().input_text()[0] == letter;
            }
            if (!found) {
                return letter;
            }
        }
        // All letters are taken; the caller checks for this 0 before using the letter.
        return 0;
    }

    // Declared before f_install, which is built with a pointer to it.
    package_database f_db;
    didize_install f_install{&f_db};
};

TEST_F(DiskList, DrivesInLetterOrderWithTheCurrentOne)
{
    disk_list disks(f_db, f_install);
    ASSERT_FALSE(disks.drives().empty());
    std::string previous;
    bool has_c = false;
    for (const disk_t& disk : disks.drives()) {
        // Made of the lower-case letter; uri_filename composes its drive letter in upper case.
        const std::string root = disk.get_root().input_text();
        // Stops on any other length, since the next checks read single characters of the text.
        ASSERT_EQ(root.size(), 3u) << root;
        // For 'c' the sum 'c' - 'a' + 'A' gives 'C', so "c:/" is expected to compose to "C:/".
        EXPECT_EQ(disk.get_root().to_text(false), std::string(1, static_cast<char>(root[0] - 'a' + 'A')) + ":/");
        EXPECT_TRUE(root[0] >= 'a' && root[0] <= 'z') << root;
        EXPECT_EQ(root.substr(1), ":/");
        // Strictly rising, so a drive listed twice fails as well; the empty start value is less
        // than any root.
        EXPECT_LT(previous, root);
        EXPECT_GT(disk.get_block_size(), 0u) << root;
        previous = root;
        has_c = has_c || root == "c:/";
    }
    EXPECT_TRUE(has_c);

    wchar_t directory[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, directory), 2u);
    ASSERT_NE(disks.current_drive(), nullptr);
    // Windows may report the letter in upper case, while the list holds it in lower case.
    EXPECT_EQ(disks.current_drive()->get_root().input_text()[0], static_cast<char>(towlower(directory[0])));
}

TEST_F(DiskList, FindDiskTable)
{
    disk_list disks(f_db, f_install);
    disk_t* c_drive = nullptr;
    for (const disk_t& disk : disks.drives()) {
        if (disk.get_root().input_text() == "c:/") {
            // The rows compare addresses, so this must be the entry of the list itself. The cast
            // is needed because drives() gives constant entries and find_disk() does not.
            c_drive = const_cast<disk_t*>(&disk);
        }
    }
    ASSERT_NE(c_drive, nullptr);
    const char missing = missing_letter(disks);
    ASSERT_NE(missing, 0);

    struct row {
        std::string path;
        disk_t* disk;
    };
    // Only a letter, a colon and a forward slash name a drive. "c:" and "c:\windows" lack the
    // slash and "1:/x" lacks the letter, so they go to the current drive, whichever it is.
    const std::vector<row> rows = {
        {"c:/windows/system32", c_drive},
        {"c:/", c_drive},
        // Both texts are composed, and composition writes the drive letter in upper case.
        {"C:/Windows", c_drive},
        {std::string(1, missing) + ":/folder/x.deb", nullptr},
        {"relative/x.deb", disks.current_drive()},
        {"c:", disks.current_drive()},
        {"c:\\windows", disks.current_drive()},
        {"1:/x", disks.current_drive()},
        {"", disks.current_drive()},
    };
    for (const row& r : rows) {
        EXPECT_EQ(disks.find_disk(r.path), r.disk) << r.path;
    }
}

TEST(DiskEntry, MatchPathComparesComposedTexts)
{
    const disk_t disk(uri_filename("c:/"), 100, 4096);
    EXPECT_TRUE(disk.match_path(uri_filename("c:/x/y")));
    EXPECT_TRUE(disk.match_path(uri_filename("C:/x")));
    // The root has to stand at the start of the path; finding "c:/" further on is no match.
    EXPECT_FALSE(disk.match_path(uri_filename("d:/c:/x")));
    EXPECT_FALSE(disk.match_path(uri_filename("x")));
    EXPECT_FALSE(disk.is_read_only());
    // A copy takes the flag, and the checks after it show that the sizes stay as they were.
    disk_t read_only = disk;
    read_only.set_read_only();
    EXPECT_TRUE(read_only.is_read_only());
    EXPECT_EQ(read_only.get_free_space(), 100u);
    EXPECT_EQ(read_only.get_block_size(), 4096u);
}

// A current directory that is no drive path (Wine's \\?\unix\ names stand for a network share here).
TEST_F(DiskList, ACurrentDirectoryWithoutDriveIsRefused)
{
    // The current directory belongs to the whole process, so it is saved here for the tests that
    // run later.
    wchar_t saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    if (!SetCurrentDirectoryW(L"\\\\?\\unix\\tmp")) {
        GTEST_SKIP() << "this Wine cannot enter a \\\\?\\unix\\ folder: " << GetLastError();
    }
    wchar_t now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    // A drive path has its colon in second place; without one the list must refuse to be built.
    const bool on_drive = now[1] == L':';
    if (!on_drive) {
        test_support::expect_throw_text<std::runtime_error>(
            [&] { disk_list disks(f_db, f_install); },
            "the name of the current working directory does not start with a drive name (are you on a network "
            "drive? this is not currently supported.)");
    }
    // Restored before the skip below, which leaves the function at once.
    ASSERT_TRUE(SetCurrentDirectoryW(saved));
    if (on_drive) {
        GTEST_SKIP() << "Wine turned the folder into a drive path";
    }
}

} // namespace
