/*
 * Runs small batch scripts through package_database and compares what the database reports with
 * what the scripts did. A run leaves three traces that the tests check against each other: lines
 * the scripts append to calls.log, the exit code held by the database until it is taken, and the
 * messages caught by capture_output. The same checks are made for a script given by path, for
 * scripts inside a package file and for hooks in the core/hooks folder. Runs expected to reach the
 * script host are bounded in time, so a hanging host ends the test program instead of blocking it.
 */
#include "package_library/database/package_database.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "package_library/database/script_host.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/capture_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/installed_package.h"
#include "tests/support/logging_script.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::capture_output;
using test_support::logging_script;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;
using zodu_filename::uri_filename;

// Runs the call on a thread of its own and fails the test when it does not end within two minutes.
template <typename F> bool bounded(F call)
{
    // The async policy is stated because the default one may defer the call until get(); wait_for
    // would then report "deferred" at once and the limit would mean nothing.
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the script run did not end";
        // A plain return would hang here: the destructor of a future from std::async waits for its
        // thread. Leaving through _Exit skips all destructors and ends the whole test program with
        // code 1.
        std::_Exit(1);
    }
    // An exception thrown by the call is rethrown here, on the test's own thread, where the gtest
    // macros around bounded() can see it.
    return future.get();
}

// The scripts of one test share a single log and append to it, so an expected text also holds the
// lines of earlier runs unless the test empties the file in between.
class MaintainerScripts : public test_support::database_test {
protected:
    std::string log_path() const { return f_dir.file("calls.log"); }
    // A log that was never created reads as an empty text, so comparing with "" is enough to show
    // that no script ran.
    std::string log_text() const { return test_support::file_exists(log_path()) ? read_file(log_path()) : ""; }
};

TEST_F(MaintainerScripts, HostSmokeBlankInPathAndArgumentExitCodes)
{
    CreateDirectoryW(libutf8::utf8_to_wide(f_dir.file("with blank")).c_str(), nullptr);
    const std::string zero = f_dir.file("with blank/zero.bat");
    const std::string three = f_dir.file("with blank/three.bat");
    write_file(zero, logging_script(log_path(), "zero", 0));
    write_file(three, logging_script(log_path(), "three", 3));
    capture_output output;

    // The argument text brings its own leading blank and its own quotes; the log below shows that
    // both reach the script unchanged.
    EXPECT_TRUE(bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(zero), " \"1.0 beta\" x"); }));
    EXPECT_EQ(f_db.take_script_exit_code(), 0u);
    EXPECT_FALSE(bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(three), " configure"); }));
    // Taking the code also clears it: the first call gives 3, the second 0, so a code cannot be
    // mistaken for that of a later run.
    EXPECT_EQ(f_db.take_script_exit_code(), 3u);
    EXPECT_EQ(f_db.take_script_exit_code(), 0u);
    EXPECT_EQ(log_text(), "zero \"1.0 beta\" x\r\nthree configure\r\n");
    EXPECT_EQ(output.error_count(), 0u);
    const std::vector<std::string> texts = output.texts_of_level(zodu_output::level_info);
    // Each run gives two messages, one at the start and one with the result, so index 0 belongs to
    // zero.bat and index 3 to three.bat. A script that returns 3 makes the run false but is not
    // reported as an error.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "running script \"\"" + zero + "\"\"");
    EXPECT_EQ(texts[3], "script returned 3");
}

TEST_F(MaintainerScripts, MissingScriptFailsWithoutDialog)
{
    capture_output output;
    const std::string missing = f_dir.file("missing.bat");

    EXPECT_FALSE(bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(missing), ""); }));
    // This is -1 seen as an unsigned 32-bit number, the code the host text quits with when its Run
    // call raises an error.
    EXPECT_EQ(f_db.take_script_exit_code(), 0xFFFFFFFFu);
    const std::vector<std::string> errors = output.texts_of_level(zodu_output::level_error);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "script \"" + missing + "\" could not be run properly (it looks like it did not even start!)");
}

TEST_F(MaintainerScripts, NonAsciiFolderAndDoubledQuote)
{
    // C3 A9 is the UTF-8 form of U+00E9. The blank after it also ends the hex escape, which would
    // otherwise take in a following hex digit.
    const std::string folder = f_dir.file("caf\xC3\xA9 x");
    // A second script with a plain ASCII name lets the doubled quote be checked even where the
    // host cannot run the one in the accented folder.
    write_file(f_dir.file("s.bat"), logging_script(log_path(), "q", 0));
    CreateDirectoryW(libutf8::utf8_to_wide(folder).c_str(), nullptr);
    const std::string script = folder + "/s.bat";
    write_file(script, logging_script(log_path(), "s", 0));

    capture_output output;
    // Each argument gets a blank in front; one holding a quote or a blank is wrapped in quotes,
    // and a quote inside is doubled, so a"b becomes "a""b".
    const std::string arguments = didize::script_argument_text({"a\"b", "1.0 beta"});
    EXPECT_EQ(arguments, " \"a\"\"b\" \"1.0 beta\"");
    // Wine's WScript.Shell.Run raises an error for a command naming a non-ASCII path (Windows runs it):
    // the run must end, and a failure must be reported as one, never as success.
    const bool ran =
        bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(script), " \"1.0 beta\""); });
    if (ran) {
        EXPECT_EQ(log_text(), "s \"1.0 beta\"\r\n");
    } else {
        EXPECT_EQ(f_db.take_script_exit_code(), 0xFFFFFFFFu);
        EXPECT_EQ(log_text(), "");
        EXPECT_EQ(output.error_count(), 1u);
    }
    // Emptied so that the last comparison sees one line only, whichever branch was taken above.
    test_support::write_file(log_path(), "");
    EXPECT_TRUE(
        bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(f_dir.file("s.bat")), arguments); }));
    EXPECT_EQ(log_text(), "q \"a\"\"b\" \"1.0 beta\"\r\n");
}

TEST_F(MaintainerScripts, ConsoleCharactersAreRefused)
{
    const std::string script = f_dir.file("s.bat");
    write_file(script, logging_script(log_path(), "s", 0));
    // The command processor gives these characters a meaning of their own: percent and exclamation
    // marks expand variables, the caret escapes, the next four join or redirect commands, and a
    // line break ends one. The script exists, so the refusal can only come from the argument.
    for (const std::string bad : {"%PATH%", "!x!", "a^b", "a&b", "a|b", "a<b", "a>b", "a\rb", "a\nb"}) {
        EXPECT_THROW(f_db.run_script(uri_filename("pkg"), uri_filename(script), " " + bad),
                     didize::didize_exception_invalid)
            << bad;
    }
    // None of these files exists. A missing script makes run_script return false, so an exception
    // here shows that the name is checked before a start is tried.
    for (const std::string bad : {"%x%.bat", "a&b.bat", "a^b.bat"}) {
        EXPECT_THROW(f_db.run_script(uri_filename("pkg"), uri_filename(f_dir.file(bad)), ""),
                     didize::didize_exception_invalid)
            << bad;
    }
    EXPECT_EQ(log_text(), "");
}

TEST_F(MaintainerScripts, HostFileOfAnotherProcessIsLeftAlone)
{
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(length, 0u);
    // The path from GetTempPathW ends in a backslash and the returned length leaves out the final
    // null, so the name can be appended directly.
    const std::string shared = libutf8::wide_to_utf8(std::wstring(temp, length)) + "zoduScript.vbs";
    write_file(shared, "' another process's host file\n");
    const std::string script = f_dir.file("s.bat");
    write_file(script, logging_script(log_path(), "s", 0));

    EXPECT_TRUE(bounded([&] { return f_db.run_script(uri_filename("pkg"), uri_filename(script), ""); }));
    // The unchanged text shows that the run neither wrote over nor deleted a file of this name in
    // the common temp folder.
    EXPECT_EQ(read_file(shared), "' another process's host file\n");
    // The file lies outside the fixture's folder, so the test removes it itself.
    DeleteFileW(libutf8::utf8_to_wide(shared).c_str());
}

TEST_F(MaintainerScripts, TwoDatabasesRunAtOnce)
{
    temp_dir other_dir;
    package_database other;
    test_support::make_database(other, other_dir.path());
    // Different exit codes make a mix-up visible: were the two runs to share a host file or a
    // result, 5 and 7 could not both arrive at their own database.
    const std::string five = f_dir.file("five.bat");
    const std::string seven = f_dir.file("seven.bat");
    write_file(five, "@exit /b 5\r\n");
    write_file(seven, "@exit /b 7\r\n");

    // The futures are declared after the database and the paths their lambdas refer to, so they
    // are destroyed first and wait for their threads while those objects still live.
    auto first =
        std::async(std::launch::async, [&] { return f_db.run_script(uri_filename("a"), uri_filename(five), ""); });
    auto second =
        std::async(std::launch::async, [&] { return other.run_script(uri_filename("b"), uri_filename(seven), ""); });
    ASSERT_EQ(first.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    // get() must come before the exit codes are read: it makes what the other thread wrote visible
    // here.
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_EQ(f_db.take_script_exit_code(), 5u);
    EXPECT_EQ(other.take_script_exit_code(), 7u);
}

TEST(ScriptHostText, RunsHiddenWaitsAndQuitsWithTheCode)
{
    // Quotes are doubled because the command becomes a VBScript string. In Run, 0 hides the window
    // and 1 waits for the end, which is what makes its result the script's exit code. "On Error
    // Resume Next" lets a failed Run go on to the check that turns it into -1.
    EXPECT_EQ(didize::script_host_text("\"C:/a b/p.bat\"", " x"),
              "On Error Resume Next\n"
              "Dim WinScriptHost\n"
              "Set WinScriptHost = CreateObject(\"WScript.Shell\")\n"
              "errorCode = WinScriptHost.Run( \"\"\"C:/a b/p.bat\"\" \" & \" x\", 0, 1 )\n"
              "If Err.Number <> 0 Then errorCode = -1\n"
              "Set WinScriptHost = Nothing\n"
              "WScript.Quit(errorCode)\n");
    // Letters outside ASCII become ChrW calls: the host reads a script in the ANSI code page.
    EXPECT_NE(didize::script_host_text("\"C:/caf\xC3\xA9/p.bat\"", "")
                  .find("\"\"\"C:/caf\" & ChrW(233) & \"/p.bat\"\" \" & \"\""),
              std::string::npos);
}

TEST_F(MaintainerScripts, PackageScriptOfAPackageFile)
{
    test_support::deb_contents contents;
    contents.control = test_support::control_text("foo");
    contents.control_files = {{"postinst.bat", logging_script(log_path(), "postinst", 0)}};
    const std::string deb = test_support::build_deb(f_dir.path(), "foo_1.0_all.deb", contents);

    EXPECT_TRUE(bounded([&] {
        return f_db.run_package_script(uri_filename(deb), script_postinst, {"configure", "1.0 beta"});
    }));
    // The package holds no prerm script, which counts as success; the log still has just the
    // postinst line.
    EXPECT_TRUE(f_db.run_package_script(uri_filename(deb), script_prerm, {"remove"}));
    EXPECT_EQ(log_text(), "postinst configure \"1.0 beta\"\r\n");
    EXPECT_THROW(f_db.run_package_script(uri_filename(deb), static_cast<script_t>(5), {}), std::logic_error);
    // The character check of run_script holds for a list of arguments too; one percent sign is
    // enough.
    EXPECT_THROW(f_db.run_package_script(uri_filename(deb), script_postinst, {"100%"}),
                 didize::didize_exception_invalid);
}

TEST_F(MaintainerScripts, GlobalHooksStopAtTheFirstFailure)
{
    // Without a hooks folder there is nothing to run, and that is a success.
    EXPECT_TRUE(f_db.run_package_script(uri_filename("core"), script_postinst, {"foo"}));
    CreateDirectoryW(libutf8::utf8_to_wide(admin() + "/core/hooks").c_str(), nullptr);
    // Both postinst hooks fail, so whichever comes first must stop the run. The test then needs no
    // fixed order and accepts either single line; two lines would mean that the failure was passed
    // over.
    write_file(admin() + "/core/hooks/a_postinst.bat", logging_script(log_path(), "a", 3));
    write_file(admin() + "/core/hooks/b_postinst.bat", logging_script(log_path(), "b", 3));
    write_file(admin() + "/core/hooks/c_prerm.bat", logging_script(log_path(), "c", 0));

    EXPECT_FALSE(bounded([&] { return f_db.run_package_script(uri_filename("core"), script_postinst, {"foo"}); }));
    const std::string log = log_text();
    EXPECT_TRUE(log == "a foo\r\n" || log == "b foo\r\n") << log;
    EXPECT_EQ(f_db.take_script_exit_code(), 3u);
    EXPECT_EQ(f_db.take_script_exit_code(), 0u);
    // Only the hook whose name ends in _prerm runs now, and its line is added to the log of the
    // failed run.
    EXPECT_TRUE(bounded([&] { return f_db.run_package_script(uri_filename("core"), script_prerm, {"foo"}); }));
    EXPECT_EQ(log_text(), log + "c foo\r\n");
}

TEST_F(MaintainerScripts, InstallAndRemoveHooks)
{
    const std::string folder = test_support::record_installed_package(admin(), {"foo"});
    // This name and the next lead to the same hook, foo_postinst.bat, because case and extension
    // do not count. Which text wins is left open below.
    write_file(folder + "/foo_PostInst.bat", "one");
    write_file(folder + "/foo_postinst", "two");
    write_file(folder + "/foo_other.bat", "x");
    // Begins with "foo" but not with "foo_", so it must not be taken for a hook of this package.
    write_file(folder + "/foobar_postinst.bat", "x");
    write_file(folder + "/foo_prerm.txt", "prerm");
    // A file the install cannot read: only the data of hook files is read.
    write_file(folder + "/busy.bin", "locked");
    // Share mode 0 makes any further attempt to open the file fail until the handle is closed,
    // even within this process.
    const HANDLE busy = CreateFileW(libutf8::utf8_to_wide(folder + "/busy.bin").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    f_db.load_package(uri_filename("foo"), false);

    EXPECT_NO_THROW(f_db.install_hooks("foo"));
    CloseHandle(busy);
    const std::string hooks = admin() + "/core/hooks/";
    const std::string hook = read_file(hooks + "foo_postinst.bat");
    EXPECT_TRUE(hook == "one" || hook == "two") << hook;
    EXPECT_EQ(read_file(hooks + "foo_prerm.bat"), "prerm");
    EXPECT_FALSE(test_support::file_exists(hooks + "foo_other.bat"));
    EXPECT_FALSE(test_support::file_exists(hooks + "foobar_postinst.bat"));

    // Removal goes by the prefix "foo_": foo_x.txt goes although install_hooks did not put it
    // there, while the hook of foobar stays.
    write_file(hooks + "foobar_postinst.bat", "other package");
    write_file(hooks + "foo_x.txt", "x");
    f_db.remove_hooks("foo");
    EXPECT_FALSE(test_support::file_exists(hooks + "foo_postinst.bat"));
    EXPECT_FALSE(test_support::file_exists(hooks + "foo_prerm.bat"));
    EXPECT_FALSE(test_support::file_exists(hooks + "foo_x.txt"));
    EXPECT_EQ(read_file(hooks + "foobar_postinst.bat"), "other package");
}

} // namespace
