// File lists: the format choice, the word splitting, the line formats and every setter's rules.
#include "package_library/metadata/file_list.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/zone_dates.h"

using zodu_control::file_entry;
using zodu_control::file_entry_list;
using zodu_control::zodu_control_exception_invalid;

namespace {

// Used simply as a word in the checksum position. Other rows put "abc" there, also in the sha1 and
// sha256 formats, so the parser does not check length or digits.
const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";

// The entries of value parsed in a list named name.
std::vector<file_entry> parse(const std::string& name, const std::string& value)
{
    // The name matters to the result: when the first line of the value is empty, it selects the
    // format of the entries.
    file_entry_list list(name);
    list.parse_list(value);
    return list.entries();
}

// The message of the exception that parsing value throws, or "" when it parses.
std::string parse_error(const std::string& name, const std::string& value)
{
    // The empty string stands for success, so a test that expects a message also fails when the
    // value parses. The error code is checked here once for every refused value.
    try {
        parse(name, value);
    } catch (const zodu_control_exception_invalid& e) {
        EXPECT_EQ(e.code(), 1013);
        return e.what();
    }
    return std::string();
}

// The leading newline of each value is the empty first line that hands the choice to the field
// name, compared in any case. A name without a format of its own, such as "Other", gets 4, the
// same as "Files". Conffiles puts the file name before the checksum and takes exactly two words,
// so a trailing "obsolete" is refused.
TEST(FileListFormat, ChosenByTheFieldNameWhenTheFirstLineIsEmpty)
{
    const std::string line = "\n " + md5 + " 0 usr/share/doc/x/readme";
    struct row {
        const char* name;
        std::int32_t format;
    };
    for (const row& r :
         {row{"Files", 4}, row{"files", 4}, row{"Checksums-Sha1", 5}, row{"CHECKSUMS-SHA256", 6}, row{"Other", 4}}) {
        const auto entries = parse(r.name, line);
        ASSERT_EQ(entries.size(), 1u) << r.name;
        EXPECT_EQ(entries[0].format(), r.format) << r.name;
        EXPECT_EQ(entries[0].checksum(), md5);
        EXPECT_EQ(entries[0].size(), 0);
        EXPECT_EQ(entries[0].filename(), "usr/share/doc/x/readme");
    }
    const auto conffile = parse("Conffiles", "\n /etc/x.conf " + md5);
    ASSERT_EQ(conffile.size(), 1u);
    EXPECT_EQ(conffile[0].format(), 3);
    EXPECT_EQ(conffile[0].filename(), "/etc/x.conf");
    EXPECT_EQ(conffile[0].checksum(), md5);
    EXPECT_EQ(parse_error("Conffiles", "\n /etc/x.conf " + md5 + " obsolete"),
              "invalid entry for a conffiles formatted list of files, we expect exactly two words");
    // No value at all and a value made only of blank lines both give an empty list, not an error.
    EXPECT_TRUE(parse("Files", "").empty());
    EXPECT_TRUE(parse("Files", "\n\n  \n").empty());
}

// A keyword on the first line overrides the field name, so "Conffiles" with "sources" holds
// entries of format 4. A carriage return before the newline is tolerated, but a trailing blank is
// taken as part of the keyword.
TEST(FileListFormat, NamedByTheFirstLine)
{
    // In this format a whole line is one name, so "a b.txt" needs no quotes. Surrounding quotes
    // are removed unless nothing would be left between them, and empty lines give no entry.
    const auto listed = parse("Files", "LIST\na b.txt\n\"quoted name\"\n\"\"\n\n");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].filename(), "a b.txt");
    EXPECT_EQ(listed[1].filename(), "quoted name");
    EXPECT_EQ(listed[2].filename(), "\"\"") << "two quotes alone are the name";
    EXPECT_EQ(listed[0].format(), 1);

    for (const char* keyword : {"sources", "md5sum", "MD5Sum"}) {
        const auto entries = parse("Conffiles", std::string(keyword) + "\n" + md5 + " 12 f");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].format(), 4) << keyword;
        EXPECT_EQ(entries[0].size(), 12);
    }
    EXPECT_EQ(parse("Files", "sha1\nabc 1 f")[0].format(), 5);
    EXPECT_EQ(parse("Files", "sha256\r\nabc 1 f")[0].format(), 6);
    EXPECT_EQ(parse("Files", "conffiles\nf abc")[0].format(), 3);
    const auto mode = parse("Files", "modelist\n-rw-r--r-- a");
    EXPECT_EQ(mode[0].format(), 2);
    // 0x81a4 is 0x8000 for a regular file plus octal 0644, which is 0x1a4.
    EXPECT_EQ(mode[0].mode(), 0x81a4);
    EXPECT_EQ(mode[0].filename(), "a");
    // The words are mode, size, checksum and name. The size is the largest one accepted; one more
    // is refused in SizesOwnersAndDevices.
    const auto longlist = parse("Files", "longlist\n-rwxr-xr-x 2147483647 abc f");
    EXPECT_EQ(longlist[0].format(), 7);
    EXPECT_EQ(longlist[0].size(), 2147483647);
    EXPECT_EQ(longlist[0].checksum(), "abc");

    EXPECT_EQ(parse_error("Files", "metadata\nx"), "unknown format \"metadata\"");
    EXPECT_EQ(parse_error("Files", "list \nx"), "unknown format \"list \"") << "a trailing blank makes it unknown";
    EXPECT_EQ(parse_error("Files", "modelist\n-rw-r--r-- a b"),
              "invalid entry for a modelist formatted list of files, we expect exactly two words");
    EXPECT_EQ(parse_error("Files", "sha1\nabc f"),
              "invalid entry for a sources / md5sum formatted list of files, we expect exactly three words");
    EXPECT_EQ(parse_error("Files", "longlist\n-rwxr-xr-x 1 f"),
              "invalid entry for a long list of files, we expect exactly four words");
}

// Under this field name each line is judged by itself: one word is a name, two are name and
// checksum, three are checksum, size and name, four add a mode in front, and six are the long form
// with owner, group and date. Five or seven words fit nothing and are refused.
TEST(FileListFormat, AnyFormatIsChosenPerLineByWordCount)
{
    const auto entries = parse("Contents", "\nname\nname abc\nabc 3 name\n-rw-r--r-- 3 abc name\n"
                                           "crw-r--r-- root/0 -/- 3,1 20120229 dev/x\n"
                                           "drwxr-xr-x 0 staff/50 4096 20120101T101010 dir\n");
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::int32_t> formats = {1, 3, 4, 7, 8, 8};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].format(), formats[i]) << i;
    }
    // The fourth word "3,1" has a comma, so it is read as device numbers and the size stays 0. In
    // the group "-/-" each dash means undefined: an empty name and the number -1.
    const file_entry& device = entries[4];
    EXPECT_EQ(device.mode(), 0x2000 | 0644);
    EXPECT_EQ(device.user(), "root");
    EXPECT_EQ(device.uid(), 0);
    EXPECT_EQ(device.group(), "");
    EXPECT_EQ(device.gid(), -1);
    EXPECT_EQ(device.device_major(), 3);
    EXPECT_EQ(device.device_minor(), 1);
    EXPECT_EQ(device.size(), 0);
    EXPECT_EQ(device.filename(), "dev/x");
    // Here the fourth word is a plain number, so it becomes the size and the device numbers keep
    // their undefined value of -1.
    const file_entry& dir = entries[5];
    EXPECT_EQ(dir.user(), "0") << "a word without \"/\" is both name and number";
    EXPECT_EQ(dir.uid(), 0);
    EXPECT_EQ(dir.group(), "staff");
    EXPECT_EQ(dir.gid(), 50);
    EXPECT_EQ(dir.size(), 4096);
    EXPECT_EQ(dir.device_major(), -1);
    // Only checked to be set, since the exact number depends on the time zone of the machine.
    EXPECT_NE(dir.mtime(), 0);
    for (const char* bad : {"\na b c d e", "\na b c d e f g"}) {
        EXPECT_EQ(parse_error("Contents", bad), "invalid entry for a Files field, we expect one to four words");
    }
}

// Quotes group a word only when they open it. The closing quote ends the word even without a blank
// after it, so "a b"x gives two words, a name and a checksum. A quote in the middle of a word is
// an error, as is one that is never closed.
TEST(FileListWords, QuotesBlanksAndLineNumbers)
{
    const auto quoted = parse("Contents", "\n\"a b\"x");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].filename(), "a b") << "a character after the quote starts a new word";
    EXPECT_EQ(quoted[0].checksum(), "x");

    const auto trailing = parse("Files", "\nabc 1 f \nabd 2 g");
    ASSERT_EQ(trailing.size(), 2u) << "a blank at the end of a line does not join the next line";
    EXPECT_EQ(trailing[1].filename(), "g");

    EXPECT_EQ(parse_error("Files", "\nab\"c 1 f"), "word cannot include a quote (\") character on line #1");
    // Line numbers start at 1 after the first line of the value and count only lines with content,
    // so the fifth physical line of this value is reported as #2.
    EXPECT_EQ(parse_error("Files", "\nabc 1 f\n\n  \nabc 2 \"g"),
              "word starting with a quote (\") must end with a quote, end quote is missing on line #2")
        << "empty lines are not counted";

    // Uses the list directly, because parse() would lose it with the exception. Entries are added
    // as their lines are read: the first is kept, the size "x" of the second stops the parsing,
    // and the third is never read.
    file_entry_list list("Files");
    EXPECT_THROW(list.parse_list("\nabc 1 f\nabc x g\nabc 3 h"), zodu_control_exception_invalid);
    ASSERT_EQ(list.entries().size(), 1u) << "entries before the bad line stay";
    EXPECT_EQ(list.name(), "Files");
}

// The message of the exception that setting word throws, or "" when it is accepted.
template <typename Setter> std::string setter_error(Setter setter, const std::string& word, file_entry& entry)
{
    // Takes a pointer to a member function, so one helper serves every setter. The entry belongs
    // to the caller, who can look at the stored value after a successful call.
    try {
        (entry.*setter)(word);
    } catch (const zodu_control_exception_invalid& e) {
        return e.what();
    }
    return std::string();
}

struct mode_case {
    const char* word;
    int mode;            // when accepted
    const char* message; // "" when accepted
};

// Each of the three groups sets its own bits, and the execute position may also carry a special
// flag: s for user or group, t for others. A small letter sets the flag and the execute bit, a
// capital the flag alone. "drwxr-sr-x" is thus 0x4000 + 0x400 + 0755 (0x1ed) = 0x45ed. A lone "-"
// is an undefined mode and gives 0.
TEST(FileEntryMode, LongListingCharacters)
{
    // In "Crwsr-Sr-T" the type C gives the same 0x8000 as "-". The small s adds 0x800 and 0x40,
    // while S adds only 0x400 and T only 0x200, with no execute bit for group or others.
    const mode_case cases[] = {
        {"-rw-r--r--", 0x81a4, ""},
        {"drwxr-sr-x", 0x45ed, ""},
        {"Crwsr-Sr-T", 0x8000 | 0x100 | 0x80 | 0x840 | 0x20 | 0x400 | 0x4 | 0x200, ""},
        {"-rwxrwxrwt", 0x81ff | 0x200, ""},
        {"-", 0, ""},
        {"lrwxrwxrwx", 0, "unknown file type in this mode: \"lrwxrwxrwx\""},
        {"-rw-r--r", 0, "file mode and permission field too short: \"-rw-r--r\"; it must be exactly 10 characters"},
        {"-rw-r--r--x", 0, "file mode and permission field has to be exactly 10 characters; \"-rw-r--r--x\""},
        {"-rw-r-- r--", 0, "file type and permission field has to be exactly 10 characters: \"-rw-r-- r--\""},
        {"-rwxrwxrwz", 0, "an execute flag in your mode must either be 'x' or '-', \"-rwxrwxrwz\""},
        {"-rwsrwtrwx", 0, "an execute flag in your mode must either be 'x' or '-', \"-rwsrwtrwx\""},
        {"-xw-r--r--", 0, "a read flag in your mode must either be 'r' or '-', \"-xw-r--r--\""},
        {"-rr-r--r--", 0, "a write flag in your mode must either be 'w' or '-', \"-rr-r--r--\""},
    };
    for (const mode_case& c : cases) {
        // A fresh entry for every case, so a mode left by an earlier one cannot make a comparison
        // pass.
        file_entry entry;
        EXPECT_EQ(setter_error(&file_entry::set_mode, c.word, entry), c.message) << c.word;
        if (*c.message == '\0') {
            EXPECT_EQ(entry.mode(), c.mode) << c.word;
        }
    }
    file_entry entry;
    // A blank within the first ten characters is an error, as "-rw-r-- r--" shows above, but after
    // them it ends the mode and the rest is ignored.
    entry.set_mode("-rw-r--r-- tail");
    EXPECT_EQ(entry.mode(), 0x81a4) << "white space after the tenth character ends the mode";
}

// Sizes, owner numbers and device numbers share the limit 2147483647, but each has its own
// messages and its own idea of undefined: a size of "-" becomes 0, while an owner or device number
// becomes -1.
TEST(FileEntryNumbers, SizesOwnersAndDevices)
{
    file_entry entry;
    EXPECT_EQ(setter_error(&file_entry::set_size, "2147483648", entry), "file size too large");
    EXPECT_EQ(setter_error(&file_entry::set_size, "12a", entry), "file size was expected to be a valid decimal number");
    // Digits are taken from left to right and the value is already too large before the "a" is
    // reached; in "12a" the letter comes first.
    EXPECT_EQ(setter_error(&file_entry::set_size, "99999999999a", entry), "file size too large")
        << "the first offending character decides";
    entry.set_size("-");
    EXPECT_EQ(entry.size(), 0);

    // The part before the slash is the name and the part after it the number, with "-" for
    // undefined on either side. Without a slash the whole word serves as both, which is why plain
    // "root" fails for not being digits.
    entry.set_user("root/0");
    EXPECT_EQ(entry.user(), "root");
    EXPECT_EQ(entry.uid(), 0);
    entry.set_user("-/-");
    EXPECT_EQ(entry.user(), "");
    EXPECT_EQ(entry.uid(), -1);
    entry.set_user("-");
    EXPECT_EQ(entry.uid(), -1);
    entry.set_user("bob/");
    EXPECT_EQ(entry.uid(), 0) << "an empty number is 0";
    EXPECT_EQ(setter_error(&file_entry::set_user, "root", entry), "the user uid can only be composed of digits");
    EXPECT_EQ(setter_error(&file_entry::set_user, "a/2147483648", entry), "the user uid is too large");
    EXPECT_EQ(setter_error(&file_entry::set_group, "wheel", entry), "the group gid can only be composed of digits");
    EXPECT_EQ(setter_error(&file_entry::set_group, "g/99999999999", entry), "the group gid is too large");
    entry.set_group("adm/4");
    EXPECT_EQ(entry.group(), "adm");
    EXPECT_EQ(entry.gid(), 4);

    // Major and minor are separated by a comma and checked separately, so the message says which
    // one is wrong. An empty part is refused here, unlike the empty number in "bob/", which counts
    // as 0.
    entry.set_device("3,1");
    EXPECT_EQ(entry.device_major(), 3);
    EXPECT_EQ(entry.device_minor(), 1);
    entry.set_device("-,-");
    EXPECT_EQ(entry.device_major(), -1);
    EXPECT_EQ(entry.device_minor(), -1);
    const std::string empty_part =
        "invalid device numbers; major and minor cannot be empty; if undefined use '-' instead of empty";
    EXPECT_EQ(setter_error(&file_entry::set_device, "3,", entry), empty_part);
    EXPECT_EQ(setter_error(&file_entry::set_device, ",1", entry), empty_part);
    EXPECT_EQ(setter_error(&file_entry::set_device, "a,1", entry),
              "major device number must be composed of digits only (0-9)");
    EXPECT_EQ(setter_error(&file_entry::set_device, "1,b", entry),
              "minor device number must be composed of digits only (0-9)");
    EXPECT_EQ(setter_error(&file_entry::set_device, "2147483648,1", entry), "major device number too large");
    EXPECT_EQ(setter_error(&file_entry::set_device, "1,2147483648", entry), "minor device number too large");
}

// Computes the expected time with mktime(), so it follows the zone of the process just as the
// parser does. struct tm counts years from 1900 and months from 0: 29 February 2012 becomes 112, 1
// and 29. tm_isdst = 0 asks for standard time, with no daylight-saving hour in summer.
std::int64_t local_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// Dates are local standard time: in a zone with daylight saving time (a child process runs with TZ=EST5EDT),
// summer dates get no daylight-saving hour, and on the day it starts 01:30 and 03:30 stay two hours apart.
TEST(FileEntryMtime, LocalStandardTimeInAnotherZone)
{
    // The parent process only starts the child and returns; the checks below run in the child,
    // which gets TZ in its environment from the start. The name passed on has to match this test's
    // suite and name, so renaming the test means changing the string too.
    if (!test_support::in_child_test()) {
        test_support::expect_child_passes("FileEntryMtime.LocalStandardTimeInAnotherZone",
                                          {{"TZ", test_support::zone_with_daylight_saving}});
        return;
    }
    // ASSERT stops the test here: if the zone were not in effect, every date below would fail for
    // a reason unrelated to the parser.
    ASSERT_TRUE(test_support::zone_in_effect()) << "the zone of TZ is not in effect";
    file_entry entry;
    for (const auto& date : test_support::standard_time_dates) {
        entry.set_mtime(date.text);
        EXPECT_EQ(entry.mtime(), date.utc) << date.text;
    }
}

// A date without a time means midnight, and "-" gives 0. The latest accepted second lies in 2067,
// beyond what 32 signed bits can count from 1970, hence the 64-bit values.
TEST(FileEntryMtime, DatesAndTimes)
{
    file_entry entry;
    entry.set_mtime("20120229");
    EXPECT_EQ(entry.mtime(), local_time(2012, 2, 29, 0, 0, 0));
    entry.set_mtime("20671231T235959");
    EXPECT_EQ(entry.mtime(), local_time(2067, 12, 31, 23, 59, 59));
    entry.set_mtime("20120101T000001");
    // The difference of two times on the same day does not depend on the zone, so the seconds are
    // checked by their plain value.
    EXPECT_EQ(entry.mtime() - local_time(2012, 1, 1, 0, 0, 0), 1);
    entry.set_mtime("-");
    EXPECT_EQ(entry.mtime(), 0);

    struct row {
        const char* word;
        const char* message;
    };
    // The rows also fix which error wins. A letter in the date is reported as a non-digit before
    // any range is looked at. In the seconds the range comes first: 'a' lies 49 above '0', so as
    // the tens digit it counts 490 and is out of range, while as the last digit its 49 is within
    // 59 and the digit check reports it.
    const row rows[] = {
        {"19691231", "the year must be between 1970 and 2067 inclusive"},
        {"20680101", "the year must be between 1970 and 2067 inclusive"},
        {"20121301", "the month must be between 1 and 12 inclusive"},
        {"20120001", "the month must be between 1 and 12 inclusive"},
        {"20120100", "the day of the month must be between 1 and 31 inclusive"},
        {"20120132", "the day of the month must be between 1 and 31 inclusive"},
        {"20120101T240000", "the hours must be between 0 and 23 inclusive"},
        {"20120101T006000", "the minutes must be between 0 and 59 inclusive"},
        {"20120101T000060", "the seconds must be between 0 and 59 inclusive"},
        {"20120101 000000", "the date and time format must have a 'T' at position 8 (YYYYmmDDTHHMMSS)"},
        {"2012010", "the date size is not compatible with the expected formats (YYYYmmDD or YYYYmmDDTHHMMSS)"},
        {"2012x101", "the date and time must only be composed of digits"},
        {"20120101T0000a0", "the seconds must be between 0 and 59 inclusive"},
        {"20120101T00000a", "the date and time must only be composed of digits"},
        {"x0120101T000000", "the date and time must only be composed of digits"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(setter_error(&file_entry::set_mtime, r.word, entry), r.message) << r.word;
    }
}

} // namespace
