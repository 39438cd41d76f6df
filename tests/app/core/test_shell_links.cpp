/*
 * Checks that shortcuts are written with the right contents and that the paths for the common
 * Start menu and desktop are built correctly. Links made by vkCreateShortcut are loaded again
 * through the shell's own COM objects in read_link, so the result is judged independently of the
 * code that wrote it. The fixture sets up COM around each test.
 */
#include "app/core/shell_links.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace
{

struct link_contents {
    std::wstring target;
    std::wstring arguments;
    std::wstring folder;
};

// Returns false, with contents untouched, when the link object cannot be made or the file cannot
// be loaded. Both COM references are released on every path that obtained them.
bool read_link(const std::string &path, link_contents *contents)
{
    IShellLinkW *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link)))) {
        return false;
    }
    IPersistFile *file = nullptr;
    // The && keeps Load from running on a null file pointer when the interface query fails.
    bool loaded = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
                  SUCCEEDED(file->Load(libutf8::utf8_to_wide(path).c_str(), STGM_READ));
    if (file != nullptr) {
        file->Release();
    }
    wchar_t text[MAX_PATH * 2] = {};
    if (loaded) {
        // SLGP_RAWPATH asks for the target as stored, without expanding environment variables.
        link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
        contents->target = text;
        link->GetArguments(text, MAX_PATH * 2);
        contents->arguments = text;
        link->GetWorkingDirectory(text, MAX_PATH * 2);
        contents->folder = text;
    }
    link->Release();
    return loaded;
}

// Takes its argument by value, so the caller's path keeps its slashes.
std::string backslashes(std::string path)
{
    for (char &c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

class ShellLinks : public ::testing::Test
{
  protected:
    // COM is set up per thread, and read_link calls CoCreateInstance on the test's own thread.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ShellLinks, CreatesLinksAndTheirFolder)
{
    test_support::temp_dir dir;
    const std::string folder = backslashes(dir.path()) + "\\Caf\xC3\xA9 Tools";
    const std::string link = folder + "\\Run \xC3\xA9.lnk";
    const std::string target = backslashes(dir.path()) + "\\prog \xC3\xA9.exe";
    // The folder does not exist yet and the last argument is false, so creation fails; the next
    // call passes true and makes the folder first.
    EXPECT_FALSE(vkCreateShortcut(link.c_str(), target.c_str(), nullptr, nullptr, false)); // no folder
    ASSERT_TRUE(vkCreateShortcut(link.c_str(), target.c_str(), "-x \xC3\xA9", folder.c_str(), true));
    link_contents contents;
    ASSERT_TRUE(read_link(link, &contents));
    EXPECT_EQ(contents.target, libutf8::utf8_to_wide(target));
    EXPECT_EQ(contents.arguments, L"-x \u00e9");
    EXPECT_EQ(contents.folder, libutf8::utf8_to_wide(folder));

    EXPECT_FALSE(vkCreateShortcut(nullptr, target.c_str(), nullptr, nullptr, true));
    EXPECT_FALSE(vkCreateShortcut(link.c_str(), nullptr, nullptr, nullptr, true));
}

TEST_F(ShellLinks, CommonStartMenuAndDesktop)
{
    char buffer[MAX_PATH * 3];
    ASSERT_TRUE(vkGetStartMenuShortcutPath("Foo", buffer, sizeof(buffer)));
    // The comparison is exact, including case, so these tests need a system whose common folders
    // have just these paths.
    EXPECT_STREQ(buffer, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Foo.lnk");
    ASSERT_TRUE(vkGetDesktopShortcutPath("Foo", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "C:\\users\\Public\\Desktop\\Foo.lnk");

    // The buffer holds the folder, '\', the name, ".lnk" and the terminator, or nothing.
    const std::size_t exact = std::string("C:\\users\\Public\\Desktop\\Foo.lnk").size() + 1;
    // The path has 31 characters, so exact is 32. With 31 there is no room for the terminator, and
    // the buffer is emptied rather than left with a cut path.
    EXPECT_TRUE(vkGetDesktopShortcutPath("Foo", buffer, exact));
    EXPECT_FALSE(vkGetDesktopShortcutPath("Foo", buffer, exact - 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(vkGetDesktopShortcutPath(nullptr, buffer, sizeof(buffer)));
    EXPECT_FALSE(vkGetStartMenuShortcutPath("Foo", nullptr, 10));

    // Links really go there.
    for (auto path_of : {vkGetStartMenuShortcutPath, vkGetDesktopShortcutPath}) {
        ASSERT_TRUE(path_of("Parcelry Test \xC3\xA9", buffer, sizeof(buffer)));
        ASSERT_TRUE(vkCreateShortcut(buffer, "C:\\windows\\notepad.exe", nullptr, nullptr, true)) << buffer;
        link_contents contents;
        EXPECT_TRUE(read_link(buffer, &contents));
        EXPECT_EQ(contents.target, L"C:\\windows\\notepad.exe");
        // These folders are shared by all users, so the link is removed again; the deletion also
        // proves that it was at the returned path.
        EXPECT_TRUE(DeleteFileW(libutf8::utf8_to_wide(buffer).c_str()));
    }
}

} // namespace
