// The installer's Windows calls on real keys, files and processes: keys deleted only when empty, PATH
// texts with non-ASCII folders, trees holding a link out of them, files held by another process.
#include "app/engine/installer_system.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::file_exists;
using test_support::temp_dir;

std::wstring wide(const std::string &text)
{
    return libutf8::utf8_to_wide(text);
}

// Writes the file, making its folders first.
void write_file(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(wide(path)).parent_path());
    test_support::write_file(path, bytes);
}

// A key of its own below HKEY_CURRENT_USER, deleted with everything in it at the end.
class RegistryKeys : public ::testing::Test
{
  protected:
    RegistryKeys() : f_path(L"Software\\ParcelryInstallerSystemTest" + std::to_wstring(GetCurrentProcessId())) {}
    ~RegistryKeys() override { RegDeleteTreeW(HKEY_CURRENT_USER, f_path.c_str()); }

    HKEY create(const std::wstring &sub)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (f_path + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    bool exists(const std::wstring &sub)
    {
        HKEY key = nullptr;
        const bool opened =
            RegOpenKeyExW(HKEY_CURRENT_USER, (f_path + sub).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (opened) {
            RegCloseKey(key);
        }
        return opened;
    }

    std::wstring f_path;
};

TEST_F(RegistryKeys, OnlyEmptyKeysAreDeleted)
{
    HKEY withValue = create(L"\\WithValue");
    ASSERT_EQ(SetRegistryValue(withValue, "Other", "their value"), ERROR_SUCCESS);
    RegCloseKey(withValue);
    RegCloseKey(create(L"\\WithKey\\Child"));
    RegCloseKey(create(L"\\Empty"));

    EXPECT_EQ(vxDeleteKeyIfEmpty(HKEY_CURRENT_USER, f_path + L"\\WithValue"), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(vxDeleteKeyIfEmpty(HKEY_CURRENT_USER, f_path + L"\\WithKey"), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(vxDeleteKeyIfEmpty(HKEY_CURRENT_USER, f_path + L"\\Empty"), ERROR_SUCCESS);
    EXPECT_EQ(vxDeleteKeyIfEmpty(HKEY_CURRENT_USER, f_path + L"\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(exists(L"\\WithValue"));
    EXPECT_TRUE(exists(L"\\WithKey\\Child"));
    EXPECT_FALSE(exists(L"\\Empty"));
}

TEST_F(RegistryKeys, NonAsciiTextsSurviveAWriteAndARead)
{
    HKEY key = create(L"");
    const std::wstring list = L"C:\\Şirket\\bin;C:\\工具;%SystemRoot%";
    ASSERT_EQ(vxWriteExpandText(key, L"Path", list), ERROR_SUCCESS);
    std::wstring read;
    EXPECT_EQ(vxReadRegistryText(key, L"Path", read), ERROR_SUCCESS);
    EXPECT_EQ(read, list);
    DWORD kind = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Path", nullptr, &kind, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(kind, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(vxReadRegistryText(key, L"Missing", read), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetRegistryValue(key, "Name \xc3\xa7",
                               "de\xc4\x9f"
                               "er"),
              ERROR_SUCCESS);
    EXPECT_EQ(vxReadRegistryText(key, L"Name ç", read), ERROR_SUCCESS);
    EXPECT_EQ(read, L"değer");
    RegCloseKey(key);
}

// A link inside the tree to a folder outside it: the tree's own files go, the outside folder stays.
TEST(InstallerTrees, RemovalNeverFollowsALinkOutOfTheTree)
{
    temp_dir dir;
    write_file(dir.file("outside/keep.txt"), "theirs");
    write_file(dir.file("tree/sub/own.txt"), "ours");
    write_file(dir.file("tree/top.txt"), "ours");
    // Wine cannot make Windows links; a Unix symbolic link shows as a reparse point, as a junction does.
    const auto linked = test_support::run_host_shell("ln -s '" + test_support::linux_path(dir.file("outside")) + "' '" +
                                                     test_support::linux_path(dir.file("tree/sub/link")) + "'");
    ASSERT_EQ(linked.exit_code, 0) << linked.output;
    const DWORD attributes = GetFileAttributesW(wide(dir.file("tree/sub/link")).c_str());
    ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    vxRemoveDirectoryTree(dir.file("tree").c_str());
    EXPECT_EQ(test_support::read_file(dir.file("outside/keep.txt")), "theirs");
    EXPECT_FALSE(file_exists(dir.file("tree/sub/own.txt")));
    EXPECT_FALSE(file_exists(dir.file("tree/top.txt")));
    test_support::run_host_shell("rm -f '" + test_support::linux_path(dir.file("tree/sub/link")) + "'");
}

TEST(InstallerTrees, AFolderWithNonAsciiNamesGoesWhole)
{
    temp_dir dir;
    write_file(dir.file("tree/Şirket/工具.txt"), "x");
    write_file(dir.file("tree/a/b/c.txt"), "x");
    vxRemoveDirectoryTree((dir.file("tree") + "/").c_str());
    EXPECT_FALSE(file_exists(dir.file("tree")));
}

// Another process holds the file open without sharing until it is killed.
TEST(InstallerFiles, OnlyAFileHeldByAnotherProcessCountsAsInUse)
{
    temp_dir dir;
    const std::string held = dir.file("held.bin");
    write_file(held, "held");
    write_file(dir.file("read-only.txt"), "ro");
    ASSERT_TRUE(SetFileAttributesW(wide(dir.file("read-only.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string holder = std::string("Z:") + std::getenv("PARCELRY_BUILD_DIR") + "/tests/hold_file_fixture.exe";
    test_support::running_process process("\"" + holder + "\" \"" + held + "\"");
    ASSERT_TRUE(process.started());
    for (int i = 0; i < 300 && !file_exists(held + ".held"); ++i) {
        Sleep(50);
    }
    ASSERT_TRUE(file_exists(held + ".held"));

    const DWORD error = vxTryOpenExclusively(held.c_str());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(vxIsInUseError(error));
    EXPECT_TRUE(vxIsInUseError(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(vxIsInUseError(ERROR_ACCESS_DENIED)); // what Windows answers for a read-only file
    EXPECT_FALSE(vxIsInUseError(vxTryOpenExclusively(dir.file("read-only.txt").c_str())));
    EXPECT_EQ(vxTryOpenExclusively(dir.file("missing.txt").c_str()), 0u);
    process.kill();
    EXPECT_EQ(vxTryOpenExclusively(held.c_str()), 0u);
    SetFileAttributesW(wide(dir.file("read-only.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(InstallerFiles, ReplacedFileIsWholeAndLeavesNoPart)
{
    temp_dir dir;
    const std::string target = dir.file("control");
    write_file(target, "Package: old\nVersion: 1.0\n");
    ASSERT_TRUE(vxReplaceFileContents(target.c_str(), "Package: new\n"));
    EXPECT_EQ(test_support::read_file(target), "Package: new\n");
    EXPECT_FALSE(file_exists(target + ".new"));
    EXPECT_FALSE(vxReplaceFileContents(dir.file("missing/control").c_str(), "x"));
    std::string bytes;
    EXPECT_TRUE(vxReadWholeFile(target.c_str(), bytes));
    EXPECT_EQ(bytes, "Package: new\n");
    EXPECT_FALSE(vxReadWholeFile(dir.file("missing/control").c_str(), bytes));
}

} // namespace
