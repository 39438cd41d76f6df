// The error-map files of packages, read by the package-list controller over real files, in English and
// (in a child started under a Spanish locale) with the Spanish variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::temp_dir;
using test_support::write_file;

// The message found for code in a file of the given bytes, or "<none>".
std::string lookup(const temp_dir &folder, const std::string &bytes, int code)
{
    const std::string path = folder.file("errors.map");
    write_file(path, bytes);
    char text[2048] = {};
    return VxTolvaTableViewController::LookupErrorMap(code, path.c_str(), text) ? std::string(text) : "<none>";
}

TEST(ErrorMap, LinesCodesAndEscapes)
{
    struct Case {
        const char *what;
        const char *bytes;
        int code;
        const char *expected;
    };
    static const Case cases[] = {
        {"code in hex, \\n a line break", "1 other\n2A Disk is full.\\nFree some space.\n", 0x2A,
         "Disk is full.\r\nFree some space."},
        {"0x and lower case", "0x2a message\n", 0x2A, "message"},
        {"leading white space", "  \t2A  two blanks\n", 0x2A, " two blanks"},
        {"a match without a blank is skipped", "2A\n2A:x\n2A found\n", 0x2A, "found"},
        {"a blank later in the line counts", "2A:first part\n", 0x2A, "part"},
        {"first matching line wins", "2A one\n2A two\n", 0x2A, "one"},
        {"CR line ends", "1 a\r2A b\r", 0x2A, "b"},
        {"CR LF line ends, empty lines", "\r\n\r\n1 a\r\n\r\n2A b c\r\n", 0x2A, "b c"},
        {"last line without line end", "2A end", 0x2A, "end"},
        {"double backslash, other backslashes stay", "2A C:\\\\dir \\t \\x\\", 0x2A, "C:\\dir \\t \\x\\"},
        {"escaped backslash before n", "2A a\\\\nb", 0x2A, "a\\nb"},
        {"a decimal-looking code is hexadecimal", "42 hex 0x42\n", 0x42, "hex 0x42"},
        {"a maintainer script's code", "1 one\n", 1, "one"},
        {"no line for the code", "2B other\n", 0x2A, "<none>"},
        {"a line without a code", "message only\n", 0x2A, "<none>"},
        {"empty file", "", 0x2A, "<none>"},
    };
    temp_dir folder;
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(folder, c.bytes, c.code), c.expected) << c.what;
    }
}

TEST(ErrorMap, LongMessageCutAt2047Bytes)
{
    temp_dir folder;
    const std::string body(3000, 'm');
    EXPECT_EQ(lookup(folder, "2A " + body + "\n", 0x2A), std::string(2047, 'm'));
    // A character that does not fit whole is left out.
    const std::string accented = std::string(2046, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(lookup(folder, "2A " + accented, 0x2A), std::string(2046, 'a'));
    // Escapes inside the first 2047 bytes are still resolved.
    EXPECT_EQ(lookup(folder, "2A \\n" + body, 0x2A), "\r\n" + std::string(2045, 'm'));
}

TEST(ErrorMap, MissingPathsGiveNoMessageAndMakeNoFile)
{
    temp_dir folder;
    char text[2048] = {};
    const std::string missing = folder.file("absent.map");
    EXPECT_FALSE(VxTolvaTableViewController::LookupErrorMap(0x2A, missing.c_str(), text));
    EXPECT_FALSE(test_support::file_exists(missing));
    EXPECT_FALSE(VxTolvaTableViewController::LookupErrorMap(0x2A, nullptr, text));
    EXPECT_FALSE(VxTolvaTableViewController::LookupErrorMap(0x2A, "", text));
    EXPECT_FALSE(VxTolvaTableViewController::LookupErrorMap(0x2A, folder.path().c_str(), text));
}

// The file and its language variants as the child finds them; run under each locale by LanguageVariants.
TEST(ErrorMap, InChildLanguage)
{
    const char *folder = std::getenv("PARCELRY_ERROR_MAP_DIR");
    // The file whose message is expected, named by its suffix ("" the file itself): texts in the environment
    // would pass through the locale's code page.
    const char *suffix = std::getenv("PARCELRY_ERROR_MAP_EXPECT");
    if (folder == nullptr || suffix == nullptr) {
        GTEST_SKIP() << "run by LanguageVariants";
    }
    const std::string path = std::string(folder) + "/errors.map";
    std::string expected = test_support::read_file(path + suffix);
    expected = expected.substr(3, expected.size() - 4);
    char text[2048] = {};
    ASSERT_TRUE(VxTolvaTableViewController::LookupErrorMap(0x2A, path.c_str(), text));
    EXPECT_EQ(text, expected);
    // Without a variant of its language the file itself is read.
    const std::string plain = std::string(folder) + "/plain.map";
    ASSERT_TRUE(VxTolvaTableViewController::LookupErrorMap(0x2A, plain.c_str(), text));
    EXPECT_STREQ(text, "plain");
}

TEST(ErrorMap, LanguageVariants)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    temp_dir folder;
    write_file(folder.file("errors.map"), "2A Disk full\n");
    write_file(folder.file("errors.map-es"), "2A Disco lleno\n");
    write_file(folder.file("errors.map-zh"), "2A \xE7\xA3\x81\xE7\x9B\x98\xE5\xB7\xB2\xE6\xBB\xA1\n");
    write_file(folder.file("errors.map-tr"), "2A Disk dolu\n");
    write_file(folder.file("errors.map-de"), "2A Platte voll\n");
    write_file(folder.file("plain.map"), "2A plain\n");
    struct Case {
        const char *locale;
        const char *suffix;
    };
    // German is not one of the program's languages: its variant is not looked for.
    static const Case cases[] = {
        {"C.UTF-8", ""}, {"es_ES.UTF-8", "-es"}, {"zh_CN.UTF-8", "-zh"}, {"tr_TR.UTF-8", "-tr"}, {"de_DE.UTF-8", ""}};
    for (const Case &c : cases) {
        // Wine takes a process's locale from the Linux LANG and LC_ALL: the child starts through the shell.
        const std::string command = "cd / && LANG=" + std::string(c.locale) + " LC_ALL=" + c.locale +
                                    " PARCELRY_ERROR_MAP_DIR='" + folder.path() + "' PARCELRY_ERROR_MAP_EXPECT='" +
                                    c.suffix + "' WINEDEBUG=-all WINEPREFIX='" + build + "/wine' /usr/bin/wine '" +
                                    test_support::linux_path(test_support::self_path()) +
                                    "' --gtest_filter=ErrorMap.InChildLanguage";
        const auto run = test_support::run_host_shell(command);
        EXPECT_EQ(run.exit_code, 0) << c.locale << "\n" << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << c.locale << "\n" << run.output;
    }
}

} // namespace
