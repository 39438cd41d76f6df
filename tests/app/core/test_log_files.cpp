/*
 * Runs the log file helpers on real files in temporary folders: stamping a path, moving an
 * oversized log aside, keeping ten stamped files and writing text. After the calls, the tests read
 * names, sizes and bytes back from the disk. A stamp is 14 digits between stem and extension, so
 * for one stem the order of names is also the order of time, and the tests rely on this when they
 * look at the first and last name.
 */
#include "app/core/log_files.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace
{

std::string windows_path(const test_support::temp_dir &dir, const std::string &name)
{
    std::string path = dir.path() + "\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A sparse file of exactly size bytes.
void make_sized_file(const std::string &path, std::uint64_t size)
{
    const HANDLE file = CreateFileW(libutf8::utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The ASSERT macros return without a value, which is why this helper has to be void. They
    // leave only the helper, not the test that called it.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored;
    // The answer is not checked: without sparse support the file gets the same size and merely
    // takes up the disk space.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile puts the end at the file pointer, so the pointer has to be moved first.
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

std::vector<std::string> names_in(const test_support::temp_dir &dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(libutf8::utf8_to_wide(windows_path(dir, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = libutf8::wide_to_utf8(entry.cFileName);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

bool is_stamped(const std::string &name, const std::string &stem, const std::string &extension)
{
    // The exact length keeps other stems out: with VorlexParcelry a name has 14 + 14 + 4 = 32
    // characters, while a stamped analytics log has 41. It also keeps both substr calls below in
    // range.
    if (name.size() != stem.size() + 14 + extension.size() || name.compare(0, stem.size(), stem) != 0) {
        return false;
    }
    const std::string stamp = name.substr(stem.size(), 14);
    return std::all_of(stamp.begin(), stamp.end(), ::isdigit) && name.substr(stem.size() + 14) == extension;
}

TEST(LogFiles, InsertStamp)
{
    char buffer[64];
    ASSERT_TRUE(vkInsertStamp("C:\\logs\\VorlexParcelry.log", "20240131170509", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "C:\\logs\\VorlexParcelry20240131170509.log");
    // A dot in a folder name begins no extension, so the stamp goes to the very end.
    ASSERT_TRUE(vkInsertStamp("C:\\logs.d\\plain", "1", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "C:\\logs.d\\plain1");
    // The stamped path has 40 characters and needs 41 bytes with its terminator.
    EXPECT_FALSE(vkInsertStamp("C:\\logs\\VorlexParcelry.log", "20240131170509", buffer, 40));
    EXPECT_TRUE(vkInsertStamp("C:\\logs\\VorlexParcelry.log", "20240131170509", buffer, 41));
}

// 100 MiB exactly stays in use; one byte more is moved aside and a new file begins.
TEST(LogFiles, RotationAtTheLimit)
{
    for (const std::uint64_t size : {kVkLog_RotateSize, kVkLog_RotateSize + 1}) {
        test_support::temp_dir dir;
        const std::string path = windows_path(dir, "VorlexParcelry.log");
        make_sized_file(path, size);
        const int descriptor = OpenLogFile(path.c_str());
        ASSERT_GE(descriptor, 0);
        EXPECT_TRUE(vkWriteLogBytes(descriptor, "line\n", 5));
        CloseLogFile(descriptor);

        const std::vector<std::string> names = names_in(dir);
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(libutf8::utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data));
        const std::uint64_t now = std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        if (size == kVkLog_RotateSize) {
            EXPECT_EQ(names, std::vector<std::string>{"VorlexParcelry.log"});
            EXPECT_EQ(now, size + 6); // text mode: the line feed is stored as CR LF
        } else {
            ASSERT_EQ(names.size(), 2u);
            // A dot sorts before the digits, so the log in use comes ahead of the stamped one.
            EXPECT_EQ(names[0], "VorlexParcelry.log");
            EXPECT_TRUE(is_stamped(names[1], "VorlexParcelry", ".log")) << names[1];
            EXPECT_EQ(now, 6u);
        }
    }
}

TEST(LogFiles, RotationKeepsTheNewestTen)
{
    test_support::temp_dir dir;
    // The stamps end in 10 to 21. The log rotated below makes thirteen files, so 10, 11 and 12
    // have to go.
    for (int i = 0; i < 12; ++i) {
        test_support::write_file(dir.file("VorlexParcelry200001010000" + std::to_string(10 + i) + ".log"), "old");
    }
    // Neither name is the stem plus exactly 14 digits, so these files must be neither counted
    // among the ten nor deleted.
    test_support::write_file(dir.file("VorlexParcelryAnalytics20000101000000.log"), "other");
    test_support::write_file(dir.file("VorlexParcelry2000.log"), "not a stamp");
    const std::string path = windows_path(dir, "VorlexParcelry.log");
    make_sized_file(path, kVkLog_RotateSize + 1);
    RotateLogFile(path.c_str());

    std::vector<std::string> rotated;
    for (const auto &name : names_in(dir)) {
        if (is_stamped(name, "VorlexParcelry", ".log")) {
            rotated.push_back(name);
        }
    }
    ASSERT_EQ(rotated.size(), 10u);
    EXPECT_EQ(rotated.front(), "VorlexParcelry20000101000013.log"); // the three oldest went
    // The year begins at position 14, right after the stem. The newest name must carry the present
    // time and not one of the made-up stamps.
    EXPECT_NE(rotated.back().substr(14, 4), "2000");
    EXPECT_TRUE(test_support::file_exists(dir.file("VorlexParcelryAnalytics20000101000000.log")));
    EXPECT_TRUE(test_support::file_exists(dir.file("VorlexParcelry2000.log")));
    // RotateLogFile only moves the log away; unlike OpenLogFile it does not begin a new one.
    EXPECT_FALSE(test_support::file_exists(dir.file("VorlexParcelry.log")));
}

TEST(LogFiles, StampedFilesKeepTheNewestTen)
{
    test_support::temp_dir dir;
    // Eleven files, ending in 10 to 20, and the new one make twelve, so 10 and 11 are deleted. The
    // path without a stamp is just the pattern: a file of that name would raise the count above
    // ten.
    for (int i = 0; i < 11; ++i) {
        test_support::write_file(dir.file("VorlexParcelryAnalytics200001010000" + std::to_string(10 + i) + ".log"),
                                 "{}\n");
    }
    const std::string path = windows_path(dir, "VorlexParcelryAnalytics.log");
    const int descriptor = OpenStampedLogFile(path.c_str());
    ASSERT_GE(descriptor, 0);
    CloseLogFile(descriptor);
    const std::vector<std::string> names = names_in(dir);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "VorlexParcelryAnalytics20000101000012.log");
    EXPECT_TRUE(is_stamped(names.back(), "VorlexParcelryAnalytics", ".log")) << names.back();
    EXPECT_NE(names.back().substr(23, 4), "2000");
}

TEST(LogFiles, WriteLogTextInTextMode)
{
    test_support::temp_dir dir;
    const std::string path = windows_path(dir, "text.log");
    const int descriptor = OpenLogFile(path.c_str());
    ASSERT_GE(descriptor, 0);
    // The value's own %20 must come out unchanged, which a second pass of formatting would spoil.
    WriteLogText(descriptor, "%s and %d\n", "a%20b", 5);
    WriteLogText(descriptor, nullptr);
    WriteLogText(-1, "dropped\n");
    const std::string huge(9000, 'x');
    WriteLogText(descriptor, "%s", huge.c_str()); // cut to the format's length plus 4096
    CloseLogFile(descriptor);
    CloseLogFile(-1);
    const std::string bytes = test_support::read_file(dir.file("text.log"));
    EXPECT_EQ(bytes.substr(0, 13), "a%20b and 5\r\n");
    // The first line takes 13 bytes. The format "%s" has length 2, and 2 + 4096 less one for the
    // terminator leaves 4097 x's, 4110 bytes in all.
    EXPECT_EQ(bytes.size(), 13u + 2 + 4096 - 1);
}

TEST(LogFiles, LogFilePathRefusals)
{
    char buffer[16];
    EXPECT_FALSE(vkGetLogFilePath(nullptr, "f.log", buffer, sizeof(buffer)));
    EXPECT_FALSE(vkGetLogFilePath("Parcelry", nullptr, buffer, sizeof(buffer)));
    EXPECT_FALSE(vkGetLogFilePath("Parcelry", "f.log", nullptr, 16));
    EXPECT_FALSE(vkGetLogFilePath("Parcelry", "f.log", buffer, 0));
    EXPECT_FALSE(vkGetLogFilePath("Parcelry", "f.log", buffer, sizeof(buffer))); // too small for the path
}

} // namespace
