/*
 * Checks how memory_file reads a text format that describes one file per line by mode, owner,
 * group, date, device and name. Each test hands its text to entries_of, which writes it to a real
 * file, reads that back and walks the entries; entry_of narrows this to one line. Expected times
 * go through local_standard where the zone of the machine counts, and malformed lines are checked
 * by the text of the exception.
 */
#include "package_library/foundation/file_metadata.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "package_library/foundation/file_info.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zone_dates.h"

namespace {

using namespace memfile;
using zodu_filename::uri_filename;

// Entries of a "filesmetadata" file holding text.
std::vector<memory_file::file_info> entries_of(const std::string& text)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("filesmetadata"), text);
    memory_file file;
    file.read_file(uri_filename(dir.file("filesmetadata")));
    EXPECT_EQ(file.data_format(), format_meta);
    file.rewind_entries(uri_filename(), false);
    std::vector<memory_file::file_info> entries;
    memory_file::file_info info;
    memory_file data;
    // The bound of 100 ends the loop even if read_next_entry keeps returning true, so a reader
    // that stops advancing gives a failed test and not a hang.
    while (entries.size() < 100 && file.read_next_entry(info, &data)) {
        entries.push_back(info);
        EXPECT_EQ(data.content_size(), 0);
    }
    return entries;
}

memory_file::file_info entry_of(const std::string& line)
{
    const std::vector<memory_file::file_info> entries = entries_of(line + "\n");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return one; the next line then covers an empty result.
    EXPECT_EQ(entries.size(), 1u) << line;
    return entries.empty() ? memory_file::file_info() : entries[0];
}

// Seconds of a date and time taken as local standard time, from the C run-time's zone offset.
std::int64_t local_standard(std::int64_t utc_seconds)
{
    // _timezone is the distance in seconds from local standard time to UTC, and _tzset sets it
    // from the zone in effect. Five hours west of Greenwich it is 18000, so midnight of 2 January
    // 1970 becomes 86400 + 18000 = 104400.
    _tzset();
    return utc_seconds + _timezone;
}

TEST(FileMetadata, ReadsEveryColumn)
{
    // The s gives set-user-ID with execute and the capital T gives sticky without execute: 04000 +
    // 01000 + 0750 = 05750. The blanks around the line are dropped, and so is the first slash of
    // the name.
    const memory_file::file_info tool = entry_of("  -rwsr-x--T 0/root -/- 20240131T235959 - /usr/bin/tool  ");
    EXPECT_EQ(tool.file_type(), file_type_regular);
    EXPECT_EQ(tool.permissions(), 05750);
    EXPECT_EQ(tool.owner_id(), 0);
    EXPECT_TRUE(tool.is_defined(memory_file::file_info::field_owner_id));
    EXPECT_EQ(tool.owner_name(), "root");
    EXPECT_FALSE(tool.is_defined(memory_file::file_info::field_group_id));
    EXPECT_FALSE(tool.is_defined(memory_file::file_info::field_group_name));
    EXPECT_EQ(tool.modified_time(), local_standard(1706745599));
    EXPECT_FALSE(tool.is_defined(memory_file::file_info::field_device_major));
    EXPECT_FALSE(tool.is_defined(memory_file::file_info::field_data_size));
    EXPECT_EQ(tool.entry_name(), "usr/bin/tool");

    // A date without a time means midnight. The device column may give one half only: 4,- sets the
    // major number and leaves the minor one undefined.
    const memory_file::file_info device = entry_of("crw-rw-rw- -/- 5/tty 19700102 4,- /dev/tty0");
    EXPECT_EQ(device.file_type(), file_type_character_device);
    EXPECT_EQ(device.permissions(), 0666);
    EXPECT_EQ(device.group_id(), 5);
    EXPECT_EQ(device.group_name(), "tty");
    EXPECT_EQ(device.modified_time(), local_standard(86400));
    EXPECT_EQ(device.device_major(), 4);
    EXPECT_FALSE(device.is_defined(memory_file::file_info::field_device_minor));

    // A single dash leaves a whole column undefined. The name loses its leading slash, while the
    // link target keeps it.
    const memory_file::file_info link = entry_of("lrwxrwxrwx - - - - /etc/link -> /etc/target");
    EXPECT_EQ(link.file_type(), file_type_symbolic_link);
    EXPECT_EQ(link.entry_name(), "etc/link");
    EXPECT_EQ(link.link_target(), "/etc/target");
    EXPECT_FALSE(link.is_defined(memory_file::file_info::field_modified_time));

    // After a plus sign the slash goes but the plus stays, and a name with nothing left becomes a
    // dot.
    EXPECT_EQ(entry_of("- - - - - +/postinst").entry_name(), "+postinst");
    EXPECT_EQ(entry_of("- - - - - +/").entry_name(), "+.");
    EXPECT_EQ(entry_of("- - - - - /").entry_name(), ".");
    // Capital S is the bit without execute, small s and t are the bit with it: 04000 + 02010 +
    // 01001 = 07011.
    EXPECT_EQ(entry_of("d--S--s--t - - - - /d").permissions(), 07011);
    // The day is checked against 31 only, whatever the month, so 30 February 2024 is taken and
    // runs over to 1 March.
    EXPECT_EQ(entry_of("- - - 20240230 - /f").modified_time(), entry_of("- - - 20240301T000000 - /f").modified_time());
    EXPECT_EQ(entries_of("# comment\n\n   \n  # indented comment\n- - - - - /a\n\n- - - - - /b").size(), 2u);
}

// Dates are local standard time: in a zone with daylight saving time (a child process runs with TZ=EST5EDT),
// summer dates get no daylight-saving hour, and on the day it starts 01:30 and 03:30 stay two hours apart.
TEST(FileMetadata, DatesAreLocalStandardTimeInAnotherZone)
{
    // The parent process only starts the child and reports its outcome; the dates are read in the
    // child, which runs with TZ already set.
    if (!test_support::in_child_test()) {
        test_support::expect_child_passes("FileMetadata.DatesAreLocalStandardTimeInAnotherZone",
                                          {{"TZ", test_support::zone_with_daylight_saving}});
        return;
    }
    ASSERT_TRUE(test_support::zone_in_effect()) << "the zone of TZ is not in effect";
    for (const auto& date : test_support::standard_time_dates) {
        EXPECT_EQ(entry_of(std::string("- - - ") + date.text + " - /f").modified_time(), date.utc) << date.text;
    }
}

struct bad_line {
    std::string line;
    std::string message;
};

TEST(FileMetadata, RefusesMalformedLines)
{
    const std::string quoted_date = "invalid date entry in \"- - - 2024013x - /f\", we only accept YYYYmmDD or "
                                    "YYYYmmDDTHHMMSS, digits only except for the T";
    // The rows follow the columns from left to right, and each is well formed up to the column at
    // fault. 2024013x has eight characters and fails on its letter, while 2024013 fails on its
    // length.
    const bad_line cases[] = {
        {"-rw-r--r--", "file meta data cannot only include a type"},
        {"-rw-r--r- - - - - /f", "file meta data type and permission field has to be exactly 10 characters"},
        {"zrw-r--r-- - - - - /f",
         "unknown file type in the mode of a file meta data definition, \"zrw-r--r-- - - - - /f\""},
        {"-xw-r--r-- - - - - /f", "a read flag in your mode must either be 'r' or '-', \"-xw-r--r-- - - - - /f\""},
        {"-rr-r--r-- - - - - /f", "a write flag in your mode must either be 'w' or '-', \"-rr-r--r-- - - - - /f\""},
        {"-rwtr--r-- - - - - /f", "an execute flag in your mode must either be 'x' or '-', \"-rwtr--r-- - - - - /f\""},
        {"- root - - - /f", "unterminated user identifier and name in \"- root - - - /f\""},
        {"- /root - - - /f", "a user identifier cannot be empty"},
        {"- 0/ - - - /f", "a user name cannot be empty"},
        {"- 0/root", "file meta data cannot only include a type and a user"},
        {"- - wheel - - /f", "unterminated group identifier and name in \"- - wheel - - /f\""},
        {"- - /wheel - - /f", "a group identifier cannot be empty"},
        {"- - 0/ - - /f", "a group name cannot be empty"},
        {"- - 0/wheel", "file meta data cannot only include a type, a user and a group"},
        {"- - - 2024013x - /f", quoted_date},
        {"- - - 20240131", "unterminated date entry in \"- - - 20240131\""},
        {"- - - 2024013 - /f",
         "zodu accepts two date formats YYYYmmDD and YYYYmmDDTHHMMSS, where T is the letter T itself"},
        {"- - - 20240131T240000 - /f", "the hour must be between 0 and 23 inclusive"},
        {"- - - 20240131T236000 - /f", "the minutes must be between 0 and 59 inclusive"},
        {"- - - 20240131T235960 - /f", "the seconds must be between 0 and 59 inclusive"},
        {"- - - 20680101 - /f", "the year must be between 1970 and 2067 inclusive"},
        {"- - - 20241301 - /f", "the month must be between 1 and 12 inclusive"},
        {"- - - 20240132 - /f", "the day of the month must be between 1 and 31 inclusive"},
        {"- - - - 4 /f", "unterminated device identifier in \"- - - - 4 /f\""},
        {"- - - - ,4 /f", "a major device identifier cannot be empty"},
        {"- - - - 4, /f", "a minor device identifier cannot be empty"},
        {"- - - - 4,1", "file meta data must include all the columns, including the filename"},
        {"- - - - 4,1   ", "the filename in a file meta data cannot be empty"},
        {"- - - - - +", "the filename cannot just be +"},
        {"- - - - - usr/f", "the filename must start with / or +/"},
    };
    for (const bad_line& c : cases) {
        try {
            entries_of(c.line + "\n");
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const memfile_exception_invalid& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.line;
        }
    }
    // A wrong digit in an identifier is expected as another exception type, so this line stands
    // outside the table.
    EXPECT_THROW(entries_of("- 0x/root - - - /f\n"), memfile_exception_compatibility);
}

} // namespace
