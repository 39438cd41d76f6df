#include "package_library/foundation/zodu_fstream.h"

#include <cstring>

#include <gtest/gtest.h>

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
    EXPECT_EQ(out.write_data("x", 1), -1);

    zodu_stream::fstream in;
    ASSERT_TRUE(in.open(uri_filename(dir.file("data"))));
    EXPECT_EQ(in.file_size(), 5);
    const void* view = in.map();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "hello", 5), 0);
    EXPECT_EQ(in.map(), view); // one view per open file
}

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
        view = in.map();
        file = in.file_handle();
        mapping = in.mapping_handle();
        in.hand_over(true);
    }
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "kept", 4), 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
}

} // namespace
