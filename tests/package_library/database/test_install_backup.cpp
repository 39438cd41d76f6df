/*
 * Backs up, moves out, restores and commits real files under a temporary installation root, and
 * checks the bytes, the folders left on disk and the messages. A test hands files to the backup
 * before it changes them, then ends the backup by restore(), by commit() or by letting it go out
 * of scope, which restores whatever was not committed. Copies land in "admin/tmp/backup/foo-1" as
 * file1.bak, file2.bak and so on, with names.list tying a copy to its original. The checks that
 * follow a closing brace or a reset() therefore depend on the destructor having run.
 */
#include "package_library/database/install_backup.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_exception.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;
using zodu_filename::uri_filename;

const char kAction[] = "install-unpack";

// The database, the temporary root and the "admin" folder come from the base fixture. Root and
// backup folder share one temporary directory, so a test can compare full paths as text.
class InstallBackup : public test_support::database_test {
protected:
    std::string root(const std::string& name) const { return f_dir.file(name); }
    std::string backups() const { return f_dir.file("admin/tmp/backup"); }
    // Writes a file of the installation, making its folders.
    void install_file(const std::string& name, const std::string& bytes)
    {
        uri_filename(root(name)).parent_directory().mkdir_p(0755);
        write_file(root(name), bytes);
    }
    // Held by pointer so that a test can choose the moment of destruction, by a scope or by
    // reset(), and look at the disk afterwards.
    std::unique_ptr<install_backup> make_backup(const std::string& package = "foo")
    {
        return std::make_unique<install_backup>(f_db, package, kAction);
    }
    std::vector<std::string> errors() const { return f_output.texts_of_level(zodu_output::level_error); }

    test_support::capture_output f_output;
};

// The names of a folder's entries as the file system stores them (the letter case of the Linux side).
std::vector<std::string> stored_names(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((libutf8::utf8_to_wide(folder) + L"\\*").c_str(), &data);
    // A folder that does not exist gives an empty list, just as an empty one does. "No names" thus
    // proves that no copy is left, not that the folder itself is gone; tests that need the latter
    // ask file_exists.
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = data.cFileName;
        // The wildcard search also returns the folder itself and its parent. The remaining names
        // come in the file system's order, so a test that compares several of them sorts first
        // where the order matters.
        if (name != L"." && name != L"..") {
            names.push_back(libutf8::wide_to_utf8(name));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Nothing calls restore() here: leaving the inner scope without a commit has to be enough, as when
// an installation is abandoned by an exception.
TEST_F(InstallBackup, OverwrittenAndDeletedFilesComeBackWithTheirContents)
{
    install_file("app/data.txt", "old data");
    install_file("app/lib/deep/tool.dll", "old tool");
    {
        auto backup = make_backup();
        EXPECT_TRUE(backup->backup(uri_filename(root("app/data.txt"))));
        EXPECT_TRUE(backup->backup(uri_filename(root("app/lib/deep/tool.dll"))));
        const std::string folder = backups() + "/foo-1";
        EXPECT_EQ(backup->backup_folder().to_text(false), folder);
        EXPECT_EQ(read_file(folder + "/file1.bak"), "old data");
        EXPECT_EQ(read_file(folder + "/file2.bak"), "old tool");

        write_file(root("app/data.txt"), "new data");
        // Takes away the folders too, so the restore has to make "app/lib/deep" again before it
        // can write tool.dll.
        test_support::remove_tree(root("app/lib"));
    }
    EXPECT_EQ(read_file(root("app/data.txt")), "old data");
    EXPECT_EQ(read_file(root("app/lib/deep/tool.dll")), "old tool");
    EXPECT_TRUE(stored_names(backups()).empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(InstallBackup, FileInTwoLetterCasesIsCopiedOnce)
{
    install_file("App/Data.TXT", "old");
    auto backup = make_backup();
    EXPECT_TRUE(backup->backup(uri_filename(root("App/Data.TXT"))));
    // Changes the bytes between the two requests. A second copy taken now would hold the package's
    // text, and the restore would bring that back instead of "old".
    write_file(root("App/Data.TXT"), "written by the package");
    EXPECT_FALSE(backup->backup(uri_filename(root("app/data.txt"))));
    // The folder "sub" does not exist; the name has to be reduced to "APP/DATA.txt" as text and
    // then matched without regard to case.
    EXPECT_FALSE(backup->backup(uri_filename(root("APP/sub/../DATA.txt"))));
    EXPECT_EQ(stored_names(backups() + "/foo-1"), (std::vector<std::string>{"file1.bak", "names.list"}));
    backup->restore();
    EXPECT_EQ(read_file(root("App/Data.TXT")), "old");
}

// The file is written back under the name it was backed up by, folders included, not under the
// lower-cased lookup key.
TEST_F(InstallBackup, RestoredFileKeepsItsOwnLetterCase)
{
    const std::vector<std::string> names = {"Mixed/ReadMe.TXT", "Ünïcødé Földer/Çà-été €.Txt"};
    for (const std::string& name : names) {
        install_file(name, "contents of " + name);
    }
    {
        auto backup = make_backup();
        for (const std::string& name : names) {
            EXPECT_TRUE(backup->backup(uri_filename(root(name))));
        }
        // With the folders gone, their letter case can come from the backup's own record alone.
        // Had they stayed, the file system would have kept the old spelling and hidden a
        // lower-cased name.
        test_support::remove_tree(root("Mixed"));
        test_support::remove_tree(root("Ünïcødé Földer"));
    }
    EXPECT_EQ(stored_names(root("Mixed")), std::vector<std::string>{"ReadMe.TXT"});
    EXPECT_EQ(stored_names(root("Ünïcødé Földer")), std::vector<std::string>{"Çà-été €.Txt"});
    for (const std::string& name : names) {
        EXPECT_EQ(read_file(root(name)), "contents of " + name);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(InstallBackup, FileThatDidNotExistIsDeletedByTheRestore)
{
    auto backup = make_backup();
    // False means that no copy was made, yet the name is remembered as absent; that is what lets
    // the restore delete the file which the package puts there later. The second spelling must not
    // count as another file.
    EXPECT_FALSE(backup->backup(uri_filename(root("new/sub/file.txt"))));
    EXPECT_FALSE(backup->backup(uri_filename(root("new/sub/FILE.TXT"))));
    install_file("new/sub/file.txt", "unpacked");
    backup->restore();
    EXPECT_FALSE(file_exists(root("new/sub/file.txt")));
    EXPECT_FALSE(file_exists(backups())) << "no copy was made";
    EXPECT_TRUE(errors().empty());
}

// The disk fills up between a file's copy and the copy's line in the list: the unlisted copy goes again,
// so the restore leaves no backup folder behind, and the file keeps its bytes.
TEST_F(InstallBackup, CopyWhoseLineCannotBeListedIsDeletedAgain)
{
    install_file("a.txt", "old a");
    auto backup = make_backup();
    // Opened beforehand so that creating the list does not use up the room set on the next line.
    // "old a" is five bytes, so the copy fits exactly and the first byte of its line in the list
    // does not.
    backup->open_list();
    memfile::fail_saves_after(5); // room for the copy, none for its line
    EXPECT_THROW(backup->backup(uri_filename(root("a.txt"))), std::runtime_error);
    // Lifts the limit before the restore, and for the tests that run after this one in the same
    // process.
    memfile::fail_saves_after(-1);
    backup->restore();
    EXPECT_EQ(read_file(root("a.txt")), "old a");
    EXPECT_TRUE(stored_names(backups()).empty());
}

TEST_F(InstallBackup, CommittedBackupOnlyRemovesItsCopies)
{
    install_file("a.txt", "old a");
    {
        auto backup = make_backup();
        EXPECT_TRUE(backup->backup(uri_filename(root("a.txt"))));
        // b.txt is recorded as absent, so a restore would delete it. Its survival below shows that
        // commit() also drops the deletions, not just the copies.
        EXPECT_FALSE(backup->backup(uri_filename(root("b.txt"))));
        write_file(root("a.txt"), "new a");
        write_file(root("b.txt"), "new b");
        backup->commit();
    }
    EXPECT_EQ(read_file(root("a.txt")), "new a");
    EXPECT_EQ(read_file(root("b.txt")), "new b");
    EXPECT_TRUE(stored_names(backups()).empty());
}

TEST_F(InstallBackup, SecondRestoreDoesNothing)
{
    install_file("a.txt", "old");
    auto backup = make_backup();
    EXPECT_TRUE(backup->backup(uri_filename(root("a.txt"))));
    write_file(root("a.txt"), "unpacked");
    backup->restore();
    EXPECT_EQ(read_file(root("a.txt")), "old");
    // Stands for work done after the roll-back. Neither the second restore() nor the destructor,
    // run by reset(), may put the old bytes over it.
    write_file(root("a.txt"), "written after the abort");
    backup->restore();
    backup.reset();
    EXPECT_EQ(read_file(root("a.txt")), "written after the abort");
}

TEST_F(InstallBackup, EmptyBackupLeavesNoTrace)
{
    // Created and destroyed at once: the backup folder may be made no earlier than the first copy.
    make_backup().reset();
    EXPECT_FALSE(file_exists(backups()));
    EXPECT_TRUE(f_output.messages().empty());
}

TEST_F(InstallBackup, CopyIsAnnouncedAsDebugMessage)
{
    install_file("a.txt", "old");
    auto backup = make_backup();
    backup->backup(uri_filename(root("a.txt")));
    // Stops the test if the count is wrong, since the next line indexes the first message. It also
    // shows that writing the list is not announced.
    ASSERT_EQ(f_output.messages().size(), 1u);
    const zodu_output::message_t& message = f_output.messages()[0];
    EXPECT_EQ(message.get_text(), "\"" + root("a.txt") + "\" backed up as \"" + backups() + "/foo-1/file1.bak\"...");
    EXPECT_EQ(message.get_action(), kAction);
    EXPECT_EQ(message.get_package_name(), "foo");
}

// A file held open without sharing cannot be written: the error names the copy, which stays with its
// line in the list; the other files are still restored.
TEST_F(InstallBackup, FailedRestoreIsReportedAndItsCopyKept)
{
    install_file("a-held.txt", "old held");
    install_file("b-free.txt", "old free");
    auto backup = make_backup();
    EXPECT_TRUE(backup->backup(uri_filename(root("a-held.txt"))));
    EXPECT_TRUE(backup->backup(uri_filename(root("b-free.txt"))));
    write_file(root("a-held.txt"), "new held");
    write_file(root("b-free.txt"), "new free");
    const std::string folder = backups() + "/foo-1";
    // Share mode 0 makes every other open of the file fail until the handle is closed, so the
    // restore cannot write it. The handle goes before the checks, which have to read the same
    // file.
    HANDLE held = CreateFileW(libutf8::utf8_to_wide(root("a-held.txt")).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    backup->restore();
    CloseHandle(held);

    EXPECT_EQ(errors(),
              std::vector<std::string>{"file \"" + root("a-held.txt") + "\" could not be restored (backup is here: \"" +
                                       folder + "/file1.bak\".)"});
    EXPECT_EQ(read_file(root("a-held.txt")), "new held");
    EXPECT_EQ(read_file(root("b-free.txt")), "old free");
    EXPECT_EQ(read_file(folder + "/file1.bak"), "old held");
    EXPECT_FALSE(file_exists(folder + "/file2.bak"));
    // The list is cut down to the copy that is still needed: file2.bak was restored, so its line
    // goes along with it.
    EXPECT_EQ(read_file(folder + "/names.list"), "file1.bak\t" + root("a-held.txt") + "\n");
    // The backup has let go of its folder although the folder is still on disk, so its destruction
    // has nothing left to retry or delete.
    EXPECT_TRUE(backup->backup_folder().input_text().empty());
}

// Copies of a run that was killed are the user's last copy of those files: a new backup takes a folder
// of its own and points to them.
TEST_F(InstallBackup, LeftoversOfAKilledRunAreKept)
{
    // Takes the number 1, so the new backup has to move on to "foo-2". The loose file1.bak beside
    // it has the name of a first copy but lies one level higher.
    uri_filename(backups() + "/foo-1").mkdir_p(0755);
    write_file(backups() + "/foo-1/file1.bak", "only copy of the user's file");
    write_file(backups() + "/file1.bak", "older layout");
    install_file("a.txt", "old");
    {
        auto backup = make_backup();
        EXPECT_TRUE(backup->backup(uri_filename(root("a.txt"))));
        EXPECT_EQ(backup->backup_folder().to_text(false), backups() + "/foo-2");
        write_file(root("a.txt"), "new");
    }
    EXPECT_EQ(read_file(root("a.txt")), "old");
    EXPECT_EQ(read_file(backups() + "/foo-1/file1.bak"), "only copy of the user's file");
    EXPECT_EQ(read_file(backups() + "/file1.bak"), "older layout");
    EXPECT_FALSE(file_exists(backups() + "/foo-2"));
    std::vector<std::string> warnings = f_output.texts_of_level(zodu_output::level_warning);
    // Puts the two warnings in a fixed order, whichever was found first: "/file1.bak" sorts before
    // "/foo-1" because "i" comes before "o".
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "backup copies left by an earlier run are kept in \"" + backups() + "/file1.bak\".",
                            "backup copies left by an earlier run are kept in \"" + backups() + "/foo-1\"."}));
}

TEST_F(InstallBackup, DirectoryIsRefused)
{
    uri_filename(root("folder")).mkdir_p(0755);
    auto backup = make_backup();
    test_support::expect_throw_text<std::runtime_error>([&] { backup->backup(uri_filename(root("folder"))); },
                                                        "backup directory not implemented");
    // The refused folder must not have been recorded as something to delete or write back.
    backup->restore();
    EXPECT_TRUE(file_exists(root("folder")));
}

// Nothing outside the installation root is copied, or later deleted or overwritten by a restore.
TEST_F(InstallBackup, FilesOutsideTheRootAreRefused)
{
    // The sibling's path is the root's path plus "x", so a plain prefix comparison would take it
    // for a file inside the root. The names below also try a missing file, a climb through "..",
    // and the root itself with and without a closing slash.
    const std::string sibling = f_dir.path() + "x";
    uri_filename(sibling).mkdir_p(0755);
    write_file(sibling + "/kept.txt", "outside");
    const std::vector<std::string> names = {sibling + "/kept.txt", sibling + "/missing.txt",
                                            root("../" + uri_filename(sibling).basename_part() + "/kept.txt"),
                                            f_dir.path(), f_dir.path() + "/"};
    auto backup = make_backup();
    for (const std::string& name : names) {
        EXPECT_THROW(backup->backup(uri_filename(name)), std::runtime_error) << name;
    }
    // Had the refused name been remembered as absent, the restore would now delete this file.
    write_file(sibling + "/missing.txt", "made later");
    backup->restore();
    EXPECT_EQ(read_file(sibling + "/kept.txt"), "outside");
    EXPECT_EQ(read_file(sibling + "/missing.txt"), "made later");
    EXPECT_FALSE(file_exists(backups()));
    // Lies beside the temporary directory, not in it, so it has to be removed here.
    test_support::remove_tree(sibling);
}

// A removal moves its files into the backup: they are gone at once and come back unless committed; a
// file that cannot be moved (held open) stays as it was and is left alone by the restore.
TEST_F(InstallBackup, MovedOutFilesComeBackAndAHeldFileIsLeftAlone)
{
    install_file("App/Moved.TXT", "moved");
    install_file("app/held.txt", "held");
    auto backup = make_backup();
    EXPECT_TRUE(backup->move_out(uri_filename(root("App/Moved.TXT"))));
    EXPECT_FALSE(file_exists(root("App/Moved.TXT")));
    EXPECT_FALSE(backup->move_out(uri_filename(root("app/moved.txt")))) << "known already";
    EXPECT_FALSE(backup->move_out(uri_filename(root("app/never.txt"))));

    // Others may read the file but not rename or delete it, because FILE_SHARE_DELETE is not
    // given. That is enough to make the move fail.
    const HANDLE held = CreateFileW(libutf8::utf8_to_wide(root("app/held.txt")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(backup->move_out(uri_filename(root("app/held.txt"))), zodu_filename::zodu_filename_exception_io);
    // Runs while the file is still held: an attempt to write held.txt back would fail and show up
    // in errors(), which is expected to be empty.
    backup->restore();
    CloseHandle(held);

    std::vector<std::string> names = stored_names(root("App"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Moved.TXT", "held.txt"}));
    EXPECT_EQ(read_file(root("App/Moved.TXT")), "moved");
    EXPECT_EQ(read_file(root("app/held.txt")), "held");
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    EXPECT_TRUE(stored_names(backups()).empty());
}

TEST_F(InstallBackup, CopiesAfterTheFirstHundredGoIntoSubFolders)
{
    // The smallest count that reaches a second sub-folder. Copies 1 to 100 lie in the backup
    // folder itself, 101 to 200 in part1, and 201 opens part2; the checks below take both sides of
    // each border.
    const int count = 201;
    uri_filename(root("many")).mkdir_p(0755);
    for (int i = 1; i <= count; ++i) {
        write_file(root("many/f" + std::to_string(i)), std::to_string(i));
    }
    {
        auto backup = make_backup();
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(backup->move_out(uri_filename(root("many/f" + std::to_string(i))))) << i;
        }
        const std::string folder = backups() + "/foo-1";
        EXPECT_EQ(read_file(folder + "/file100.bak"), "100");
        EXPECT_EQ(read_file(folder + "/part1/file101.bak"), "101");
        EXPECT_EQ(read_file(folder + "/part1/file200.bak"), "200");
        EXPECT_EQ(read_file(folder + "/part2/file201.bak"), "201");
    }
    EXPECT_EQ(read_file(root("many/f1")), "1");
    EXPECT_EQ(read_file(root("many/f201")), "201");
    EXPECT_TRUE(stored_names(backups()).empty());
    EXPECT_TRUE(errors().empty());
}

// Many copies are deleted on several threads; one that cannot be deleted is named and stays listed alone.
TEST_F(InstallBackup, ACommittedBackupOfManyFilesDeletesEveryCopyButAHeldOne)
{
    // Fills the backup folder with 100 copies and part1 with 50, so the deletion has to cover a
    // sub-folder as well.
    const int count = 150;
    uri_filename(root("many")).mkdir_p(0755);
    for (int i = 1; i <= count; ++i) {
        write_file(root("many/f" + std::to_string(i)), std::to_string(i));
    }
    const std::string folder = backups() + "/foo-1";
    {
        auto backup = make_backup();
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(backup->move_out(uri_filename(root("many/f" + std::to_string(i))))) << i;
        }
        backup->commit();
        // Opened after commit() and before reset(): the copies still exist at this point, since it
        // is the destruction that deletes them. Without FILE_SHARE_DELETE this one cannot go.
        const HANDLE held = CreateFileW(libutf8::utf8_to_wide(folder + "/file75.bak").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        backup.reset();
        CloseHandle(held);
    }
    std::vector<std::string> names = stored_names(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file75.bak", "names.list", "part1"}));
    EXPECT_TRUE(stored_names(folder + "/part1").empty());
    // The other 149 lines are gone, so a later look at the list finds just the copy that is really
    // there.
    EXPECT_EQ(read_file(folder + "/names.list"), "file75.bak\t" + root("many/f75") + "\n");
    const std::vector<std::string> warnings = f_output.texts_of_level(zodu_output::level_warning);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("file75.bak"), std::string::npos) << warnings[0];
}

} // namespace
