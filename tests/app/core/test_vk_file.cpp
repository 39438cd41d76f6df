/*
 * Exercises reading, writing, seeking and mapping through VkFile, and the path helpers beside it,
 * on real files. Tests that need files make their own temp folder, so nothing passes from one test
 * to the next. Paths reach the code under test with backslashes, while the support helpers look at
 * the same files through the folder's own path form. Within a test the order matters: Modes reuses
 * one object over several Open and Close pairs, and each step starts from the bytes the step
 * before left on disk.
 */
#include "app/core/vk_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/file_helpers.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace
{

// The temp folder as a Windows path with backslashes.
std::string windows_path(const test_support::temp_dir &dir, const std::string &name = "")
{
    std::string path = dir.path();
    for (char &c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    // An empty name gives the folder itself, with no backslash added at the end.
    return name.empty() ? path : path + "\\" + name;
}

std::size_t write_text(VkFile &file, const std::string &text)
{
    return file.Write(text.data(), text.size());
}

// Reads from the current position, not from the start, so a caller that has moved must seek back
// first. The buffer is 16 bytes longer than the file, so a Read that returned too much would show
// in the result, which is cut to the count Read reports.
std::string read_all(VkFile &file)
{
    std::string bytes(static_cast<std::size_t>(file.GetSize()) + 16, '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

TEST(VkFile, Modes)
{
    test_support::temp_dir dir;
    const std::string path = windows_path(dir, "modes.bin");

    // The mode given here is the one Open(nullptr) uses; a pointer passed to Open picks another
    // mode instead.
    VkFile file(path.c_str(), kVkFile_Read);
    EXPECT_EQ(file.Open(nullptr), 0); // a missing file is created empty
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Open(nullptr), -1);
    EXPECT_EQ(file.GetSize(), 0u);
    // The file is open for reading, so the write stores nothing and reports 0 bytes.
    EXPECT_EQ(write_text(file, "x"), 0u);
    file.Close();
    EXPECT_TRUE(test_support::file_exists(dir.file("modes.bin")));

    const int write = kVkFile_Write;
    ASSERT_EQ(file.Open(&write), 0);
    EXPECT_EQ(write_text(file, "hello"), 5u);
    file.Close();
    const int append = kVkFile_Append;
    ASSERT_EQ(file.Open(&append), 0);
    EXPECT_EQ(write_text(file, " world"), 6u);
    file.Close();
    EXPECT_EQ(test_support::read_file(dir.file("modes.bin")), "hello world");

    const int read_write = kVkFile_ReadWrite;
    ASSERT_EQ(file.Open(&read_write), 0);
    // Position 6 is the 'w' of "hello world". Writing one byte moves the position to 7, and going
    // back 7 returns it to 0, so read_all then sees the whole file.
    EXPECT_EQ(file.Seek(6), 0);
    EXPECT_EQ(write_text(file, "W"), 1u);
    EXPECT_EQ(file.Tell(), 7u);
    EXPECT_EQ(file.SeekRelative(-7), 0);
    EXPECT_EQ(read_all(file), "hello World");
    file.Close();

    ASSERT_EQ(file.Open(&write), 0); // truncates
    EXPECT_EQ(file.GetSize(), 0u);
    file.Close();
    EXPECT_EQ(test_support::read_file(dir.file("modes.bin")), "");
}

TEST(VkFile, ClosedFileDoesNothing)
{
    VkFile file("C:\\nowhere\\x", kVkFile_Read);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write(buffer, 4), 0u);
    // Seek answers 0 on a closed file too, so a 0 alone does not prove that a position moved.
    EXPECT_EQ(file.Seek(10), 0);
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.Exists());
    // Here the folder itself is missing, so the file cannot be created as it is in Modes, and Open
    // hands back the Windows error code.
    EXPECT_EQ(file.Open(nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(file.IsOpen());
    VkFile no_path;
    EXPECT_FALSE(no_path.Exists());
}

// A UTF-8 name reaches the system as UTF-16: the folder lists it back as written.
TEST(VkFile, NonAsciiNameRoundTrip)
{
    test_support::temp_dir dir;
    const std::string name = "café Şirket 中文.txt";
    const std::string path = windows_path(dir, name);
    {
        VkFile file(path.c_str(), kVkFile_Write);
        ASSERT_EQ(file.Open(nullptr), 0);
        EXPECT_EQ(write_text(file, "contents"), 8u);
    }
    WIN32_FIND_DATAW entry;
    // The listing goes straight to the wide Windows call. A name garbled the same way on writing
    // and reopening would pass the checks further down, but not this one.
    const HANDLE find = FindFirstFileW(libutf8::utf8_to_wide(windows_path(dir, "*.txt")).c_str(), &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        names.push_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    EXPECT_EQ(names, std::vector<std::wstring>{L"caf\u00e9 \u015eirket \u4e2d\u6587.txt"});

    VkFile again(path.c_str(), kVkFile_Read);
    EXPECT_TRUE(again.Exists());
    ASSERT_EQ(again.Open(nullptr), 0);
    EXPECT_EQ(read_all(again), "contents");
    // Closed before the delete, since Windows refuses to delete a file held open without delete
    // sharing.
    again.Close();
    EXPECT_TRUE(vkFileExists(path.c_str()));
    EXPECT_FALSE(vkIsDirectory(path.c_str()));
    EXPECT_TRUE(vkDeleteFile(path.c_str()));
    EXPECT_FALSE(vkFileExists(path.c_str()));
    EXPECT_FALSE(vkDeleteFile(path.c_str()));
}

// Positions and sizes beyond 4 GiB (a sparse file) are 64-bit.
TEST(VkFile, LargeOffsets)
{
    test_support::temp_dir dir;
    const std::string path = windows_path(dir, "large.bin");
    VkFile file(path.c_str(), kVkFile_ReadWrite);
    ASSERT_EQ(file.Open(nullptr), 0);
    // 5 GiB is 5,368,709,120. Cut to 32 bits it would become 1,073,741,824, so a lost upper half
    // shows in Tell and GetSize.
    const std::int64_t beyond = 5LL << 30;
    EXPECT_EQ(file.Seek(beyond), 0);
    EXPECT_EQ(file.Tell(), static_cast<std::uint64_t>(beyond));
    // Seeking past the end does not make the file longer; this write does, to 5,368,709,123 bytes.
    EXPECT_EQ(write_text(file, "end"), 3u);
    EXPECT_EQ(file.GetSize(), static_cast<std::uint64_t>(beyond) + 3);
    EXPECT_EQ(file.Seek(beyond + 1), 0);
    char tail[2];
    EXPECT_EQ(file.Read(tail, 2), 2u);
    EXPECT_EQ(std::string(tail, 2), "nd");
}

TEST(VkFile, MemoryMap)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("mapped.bin"), "mapped bytes");
    const std::string path = windows_path(dir, "mapped.bin");
    VkFile file(path.c_str(), kVkFile_Read);
    // No Open comes first: MemoryMap opens the file itself, and null again means the constructor's
    // mode.
    const char *view = static_cast<const char *>(file.MemoryMap(nullptr));
    ASSERT_NE(view, nullptr);
    // The length is given because the mapped bytes carry no terminator of their own.
    EXPECT_EQ(std::string(view, 12), "mapped bytes");
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    const int read_write = kVkFile_ReadWrite;
    char *writable = static_cast<char *>(file.MemoryMap(&read_write));
    ASSERT_NE(writable, nullptr);
    // The change is made only through the view; the file is read back after Close to see that it
    // arrived.
    writable[0] = 'M';
    file.Close();
    EXPECT_EQ(test_support::read_file(dir.file("mapped.bin")), "Mapped bytes");

    // An empty file cannot be mapped: the failure leaves the file closed.
    VkFile empty(windows_path(dir, "empty.bin").c_str(), kVkFile_Read);
    EXPECT_EQ(empty.MemoryMap(nullptr), nullptr);
    EXPECT_FALSE(empty.IsOpen());
}

TEST(FileHelpers, ExistsAndDirectories)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("a1.deb"), "x");
    // The name may be a pattern: one matching file is enough for true.
    EXPECT_TRUE(vkFileExists(windows_path(dir, "*.deb").c_str()));
    EXPECT_FALSE(vkFileExists(windows_path(dir, "*.rpm").c_str()));
    EXPECT_FALSE(vkFileExists(nullptr));
    EXPECT_TRUE(vkIsDirectory(windows_path(dir).c_str()));
    EXPECT_FALSE(vkIsDirectory(nullptr));
    const std::string sub = windows_path(dir, "sub");
    EXPECT_TRUE(vkCreateDirectory(sub.c_str()));
    // Creating a folder that is already there also counts as success.
    EXPECT_TRUE(vkCreateDirectory(sub.c_str()));
    EXPECT_TRUE(vkIsDirectory(sub.c_str()));
    // Only the last level is made, so a missing parent means failure.
    EXPECT_FALSE(vkCreateDirectory(windows_path(dir, "missing\\deeper").c_str()));
}

// Sets TMP for the lifetime of the object.
class tmp_override
{
  public:
    explicit tmp_override(const std::string &value)
    {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD n = GetEnvironmentVariableW(L"TMP", buffer, MAX_PATH * 4);
        // GetEnvironmentVariableW returns the length without the terminator when the value fits,
        // the size needed when it does not, and 0 when there is none. Only 1 to 1039 therefore
        // means that the buffer holds a value.
        f_had = n > 0 && n < MAX_PATH * 4;
        f_old.assign(buffer, f_had ? n : 0);
        SetEnvironmentVariableW(L"TMP", libutf8::utf8_to_wide(value).c_str());
    }
    // Null removes the variable, so a TMP that was not there before is not left behind.
    ~tmp_override() { SetEnvironmentVariableW(L"TMP", f_had ? f_old.c_str() : nullptr); }

  private:
    bool f_had;
    std::wstring f_old;
};

TEST(FileHelpers, UniqueTempDirectoryTakesTheNextFreeNumber)
{
    test_support::temp_dir dir;
    // Declared after dir and so destroyed before it: TMP is put back before the folder it names
    // goes away.
    const tmp_override tmp(windows_path(dir));
    test_support::write_file(dir.file("2"), "a file takes the name"); // a taken name is skipped
    // With 2 taken by a file and 3 by a folder, the first call gets 1, and the second passes over
    // 1, 2 and 3 to reach 4.
    ASSERT_TRUE(vkCreateDirectory(windows_path(dir, "3").c_str()));

    char buffer[MAX_PATH];
    ASSERT_TRUE(vkCreateUniqueTempDirectory(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), windows_path(dir, "1\\"));
    ASSERT_TRUE(vkCreateUniqueTempDirectory(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), windows_path(dir, "4\\"));
    EXPECT_TRUE(vkIsDirectory(buffer));

    // A buffer too small for the name makes nothing and answers false.
    char small[4];
    EXPECT_FALSE(vkCreateUniqueTempDirectory(small, sizeof(small)));
    // 5 would have been the next free number, so its absence shows that the failed call left no
    // folder.
    EXPECT_FALSE(vkIsDirectory(windows_path(dir, "5").c_str()));
}

} // namespace
