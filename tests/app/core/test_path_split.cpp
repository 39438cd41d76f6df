/*
 * Checks how a path is cut into folder, name and extension, and how VkFile edits those parts in
 * its stored path. The split tests pass caller buffers to vkSplitPath, first from a table, then
 * with null outputs and undersized buffers. The editing tests build a VkFile on a path, change one
 * part and read the whole text back through GetPath.
 */
#include "app/core/path_split.h"

#include <string>

#include <gtest/gtest.h>

#include "app/core/vk_file.h"

namespace
{

TEST(PathSplit, Parts)
{
    struct Case {
        const char *path;
        const char *folder;
        const char *name;
        const char *extension;
    };
    // The rows fit one rule: the extension starts at the first dot among the last four characters.
    // "x.b.c" gives ".b.c", while the last four of "picture.jpeg" are "jpeg", without a dot, so
    // the name stays whole. A drive prefix is dropped from the folder, but a server prefix is
    // kept.
    const Case cases[] = {
        {"C:\\dir\\archive.tar.gz", "\\dir", "archive.tar", ".gz"},
        {"C:\\dir\\picture.jpeg", "\\dir", "picture.jpeg", ""},
        {"C:\\dir.x\\file", "\\dir.x", "file", ""},
        {"C:\\file.txt", "", "file", ".txt"},
        {"C:file.txt", "", "file", ".txt"},
        {"file", "", "file", ""},
        {"a\\b\\c.", "a\\b", "c", "."},
        {"a\\b\\c..", "a\\b", "c", ".."},
        {"x.b.c", "", "x", ".b.c"},
        {"\\\\server\\share\\f.deb", "\\\\server\\share", "f", ".deb"},
        {"C:\\dir\\", "\\dir", "", ""},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        char folder[64], name[64], extension[64];
        EXPECT_TRUE(vkSplitPath(c.path, folder, sizeof(folder), name, sizeof(name), extension, sizeof(extension)))
            << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
}

TEST(PathSplit, OtherSeparatorAndNullOutputs)
{
    char name[16];
    EXPECT_TRUE(vkSplitPath("http://host/pool/p.deb", nullptr, 0, name, sizeof(name), nullptr, 0, '/'));
    EXPECT_STREQ(name, "p");
    // A null path fails, yet the output is still cleared: name held "p" from the call before.
    EXPECT_FALSE(vkSplitPath(nullptr, nullptr, 0, name, sizeof(name), nullptr, 0));
    EXPECT_STREQ(name, "");
}

// Every output is written within its size and cut when the part is longer.
TEST(PathSplit, SmallBuffersAreCutNotOverrun)
{
    char folder[5] = "....";
    char name[4];
    char extension[3];
    // Each size counts the terminator, so folder[5] keeps four characters of "\folder". The false
    // result tells the caller that something was cut.
    EXPECT_FALSE(vkSplitPath("C:\\folder\\longname.txt", folder, sizeof(folder), name, sizeof(name), extension,
                             sizeof(extension)));
    EXPECT_STREQ(folder, "\\fol");
    EXPECT_STREQ(name, "lon");
    EXPECT_STREQ(extension, ".t");
}

TEST(PathEditing, Extension)
{
    VkFile gz("C:\\dir\\archive.tar.gz", kVkFile_Read);
    ASSERT_NE(gz.GetExtension(), nullptr);
    EXPECT_STREQ(gz.GetExtension(), ".gz");
    VkFile jpeg("C:\\dir\\picture.jpeg", kVkFile_Read);
    EXPECT_EQ(jpeg.GetExtension(), nullptr);
    VkFile bare("C:\\dir.x\\file", kVkFile_Read);
    EXPECT_EQ(bare.GetExtension(), nullptr);
    // Only an existing extension can be replaced; none is added to a bare name.
    EXPECT_FALSE(bare.SetExtension("txt"));
    VkFile none;
    EXPECT_EQ(none.GetExtension(), nullptr);

    EXPECT_TRUE(gz.SetExtension(".bz2"));
    EXPECT_STREQ(gz.GetPath(), "C:\\dir\\archive.tar.bz2");
    // A missing dot is supplied, while ".bz2" above did not get a second one.
    EXPECT_TRUE(gz.SetExtension("x"));
    EXPECT_STREQ(gz.GetPath(), "C:\\dir\\archive.tar.x");
    EXPECT_FALSE(gz.SetExtension(nullptr));
}

TEST(PathEditing, FileName)
{
    VkFile file("C:\\dir\\old.deb", kVkFile_Read);
    // The new name is longer than the old and the next one shorter, so the extension must move
    // both ways intact.
    EXPECT_TRUE(file.SetFileName("a-much-longer-name"));
    EXPECT_STREQ(file.GetPath(), "C:\\dir\\a-much-longer-name.deb");
    EXPECT_TRUE(file.SetFileName("n"));
    EXPECT_STREQ(file.GetPath(), "C:\\dir\\n.deb");
    EXPECT_FALSE(file.SetFileName(nullptr));

    VkFile plain("C:\\dir\\readme", kVkFile_Read);
    EXPECT_TRUE(plain.SetFileName("license"));
    EXPECT_STREQ(plain.GetPath(), "C:\\dir\\license");

    // Renaming needs a backslash and a name after it that is not empty once the extension is taken
    // off.
    VkFile no_separator("readme.txt", kVkFile_Read);
    EXPECT_FALSE(no_separator.SetFileName("x"));
    VkFile no_name("C:\\dir\\", kVkFile_Read);
    EXPECT_FALSE(no_name.SetFileName("x"));
    VkFile only_extension("C:\\dir\\.txt", kVkFile_Read);
    EXPECT_FALSE(only_extension.SetFileName("x"));
}

TEST(PathEditing, AppendComponentAndAssign)
{
    VkFile file;
    // The second argument asks for a backslash after the component: "C:\", then "C:\dir\", then
    // the file name without one.
    EXPECT_TRUE(file.AppendComponent("C:", true, false));
    EXPECT_TRUE(file.AppendComponent("dir", true, false));
    EXPECT_TRUE(file.AppendComponent("f.txt", false, false));
    EXPECT_STREQ(file.GetPath(), "C:\\dir\\f.txt");
    EXPECT_FALSE(file.AppendComponent(nullptr, true, false));

    VkFile other("C:\\x.bin", kVkFile_Append);
    file.Assign(other);
    EXPECT_STREQ(file.GetPath(), "C:\\x.bin");
    EXPECT_EQ(file.GetMode(), kVkFile_Append);
}

} // namespace
