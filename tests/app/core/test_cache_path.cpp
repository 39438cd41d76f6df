// The cache folders as a fresh prefix gets them: ProgramData\Vorlex is moved aside for the test.
#include "app/core/vx_tolva_file.h"

#include <string>

#include <gtest/gtest.h>

#include "app/core/file_helpers.h"
#include "tests/support/folder_set_aside.h"

namespace
{

// Gives the ProgramData path; a failed lookup marks the running test as failed but does not stop
// it.
std::string program_data()
{
    char data[MAX_PATH * 4];
    EXPECT_EQ(vkGetProgramDataPath(data, sizeof(data)), 0);
    return data;
}

TEST(CachePath, FoldersAreCreatedOnTheWay)
{
    const std::string vorlex = program_data() + "\\Vorlex";
    const test_support::folder_set_aside fresh(vorlex);
    // If the folder were still there, finding the subfolders later would not show that
    // SetCachePath() made them.
    ASSERT_FALSE(vkIsDirectory(vorlex.c_str()));

    // Declared after fresh, so it is destroyed, and its file let go, before fresh is.
    VxTolvaFile queue(nullptr, kVkFile_Append);
    ASSERT_TRUE(queue.SetCachePath(kVxTolvaFile_Core, "state.queue"));
    EXPECT_EQ(std::string(queue.GetPath()), vorlex + "\\Cache\\win32\\core\\state.queue");
    // The folders exist before Open() is called: naming the path is enough to create them.
    EXPECT_TRUE(vkIsDirectory((vorlex + "\\Cache\\win32\\core").c_str()));
    EXPECT_EQ(queue.GetMode(), kVkFile_Append);
    ASSERT_EQ(queue.Open(nullptr), 0);
    EXPECT_EQ(queue.Write("q", 1), 1u);

    // Naming another file closes the open one first.
    ASSERT_TRUE(queue.SetCachePath(kVxTolvaFile_Cache, "master-sources.list"));
    EXPECT_FALSE(queue.IsOpen());
    EXPECT_EQ(std::string(queue.GetPath()), vorlex + "\\Cache\\win32\\master-sources.list");
    ASSERT_TRUE(queue.SetCachePath(kVxTolvaFile_CacheToo, "sources.names"));
    EXPECT_EQ(std::string(queue.GetPath()), vorlex + "\\Cache\\win32\\sources.names");

    EXPECT_FALSE(queue.SetCachePath(3, "x"));
    // A refused folder number also drops the path set before, here that of sources.names.
    EXPECT_EQ(queue.GetPath(), nullptr);
    EXPECT_FALSE(queue.SetCachePath(kVxTolvaFile_Core, nullptr));
}

} // namespace
