/*
 * Exercises the file stream through writing, reading by memory mapping, failure results and the
 * handover of its handles. A stream is opened or created first, map() then gives a view of the
 * content, and closing the stream ends its use of the file. Failures come back as false, null,
 * zero or -1 rather than as exceptions. After a handover the caller has to release the view and
 * both handles.
 */
#include "package_library/foundation/zodu_fstream.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::uri_filename;

TEST(Fstream, CreateWriteMapRead)
{
    test_support::temp_dir dir;
    zodu_stream::fstream out;
    ASSERT_TRUE(out.create(uri_filename(dir.file("data"))));
    EXPECT_EQ(out.write_data("hello", 5), 5);
    out.close();
    EXPECT_FALSE(out.is_open());
    // Writing to a closed stream is an error result, not a count of zero.
    EXPECT_EQ(out.write_data("x", 1), -1);

    zodu_stream::fstream in;
    ASSERT_TRUE(in.open(uri_filename(dir.file("data"))));
    EXPECT_EQ(in.file_size(), 5);
    const void* view = in.map();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "hello", 5), 0);
    EXPECT_EQ(in.map(), view); // one view per open file
}

// One stream object is used throughout, so a failed open must leave it fit for another. Without an
// open file, map() gives null and the size is 0. A web address is refused as well.
TEST(Fstream, FailuresAreResults)
{
    test_support::temp_dir dir;
    zodu_stream::fstream f;
    EXPECT_FALSE(f.open(uri_filename(dir.file("missing"))));
    EXPECT_EQ(f.map(), nullptr);
    EXPECT_EQ(f.file_size(), 0);
    EXPECT_FALSE(f.open(uri_filename("http://h/x")));

    test_support::write_file(dir.file("empty"), "");
    ASSERT_TRUE(f.open(uri_filename(dir.file("empty"))));
    EXPECT_EQ(f.map(), nullptr); // an empty file cannot be mapped
}

// A sparse file larger than the address space (on the host's tmpfs: ext4 files stop at 16 TiB) gets a
// mapping but no view: the failed view releases the mapping.
TEST(Fstream, FailedViewReleasesItsMapping)
{
    // The process id keeps test programs running at the same time from sharing a file.
    const std::string name = "Z:/dev/shm/parcelry-view-" + std::to_string(GetCurrentProcessId());
    const std::wstring wide = libutf8::utf8_to_wide(name);
    const HANDLE sparse =
        CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (sparse == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    LARGE_INTEGER size;
    size.QuadPart = std::int64_t{1} << 48; // 256 TiB, beyond the 128 TiB of a process
    // Moving the end of the file sets its size without writing data.
    const bool sized = SetFilePointerEx(sparse, size, nullptr, FILE_BEGIN) && SetEndOfFile(sparse);
    CloseHandle(sparse);
    zodu_stream::fstream in;
    const bool opened = sized && in.open(uri_filename(name));
    const void* view = opened ? in.map() : nullptr;
    // Read before close(), so a null here means that map() itself let the mapping go.
    const HANDLE mapping = in.mapping_handle();
    in.close();
    DeleteFileW(wide.c_str());
    // The checks wait until the file is deleted, because a failed ASSERT returns at once and would
    // leave it behind.
    ASSERT_TRUE(opened) << "a sparse file of 256 TiB could not be made";
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(mapping, nullptr);
}

TEST(Fstream, HandedOverViewOutlivesTheStream)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("data"), "kept");
    const void* view = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    {
        zodu_stream::fstream in;
        ASSERT_TRUE(in.open(uri_filename(dir.file("data"))));
        // map() must come before mapping_handle(), as it creates the mapping. All three values are
        // copied out before the stream is destroyed at the end of this block.
        view = in.map();
        file = in.file_handle();
        mapping = in.mapping_handle();
        in.hand_over(true);
    }
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "kept", 4), 0);
    // The stream no longer releases these, so the test does.
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
}

} // namespace
