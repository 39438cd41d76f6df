// Reading the file meta data text.
#include "package_library/foundation/file_metadata.h"

#include <ctime>
#include <string>

#include "package_library/foundation/archive_numbers.h"

namespace memfile {

namespace {

// Compares plain characters rather than calling isspace(), so the locale plays no part and bytes
// above 127 are simply not blank.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A cursor over one line: columns are runs of non-blank characters.
class meta_line {
public:
    explicit meta_line(const std::string& line) : f_line(line) {}

    const std::string& line() const { return f_line; }
    // The next column; the cursor stops right after it.
    std::string next_column()
    {
        // At the end of the line this returns an empty string instead of failing; the column
        // readers turn that into an error of their own.
        skip_blanks();
        const std::size_t start = f_pos;
        while (f_pos < f_line.size() && !is_blank(f_line[f_pos])) {
            ++f_pos;
        }
        return f_line.substr(start, f_pos - start);
    }
    // True only when nothing at all follows the cursor. A trailing blank after a column makes it
    // false, and the next reader then meets an empty column.
    bool at_end() const { return f_pos >= f_line.size(); }
    // The rest of the line without its leading and trailing blanks.
    std::string rest()
    {
        skip_blanks();
        // Only the outer blanks are dropped, so a file name may hold blanks inside. The cursor
        // does not move past the returned text.
        std::size_t end = f_line.size();
        while (end > f_pos && is_blank(f_line[end - 1])) {
            --end;
        }
        return f_line.substr(f_pos, end - f_pos);
    }
    // Being noreturn lets functions such as execute_bits() and entry_name_of() end in a failure
    // without a return value.
    [[noreturn]] void fail(const std::string& message) const { throw memfile_exception_invalid(message); }
    // Quotes the whole line rather than the faulty column, so messages passed here end where the
    // quotation should follow.
    [[noreturn]] void fail_quoting(const std::string& message) const { fail(message + "\"" + f_line + "\""); }

private:
    void skip_blanks()
    {
        while (f_pos < f_line.size() && is_blank(f_line[f_pos])) {
            ++f_pos;
        }
    }

    std::string f_line;
    // Never exceeds f_line.size(), as each step forward tests the size first; the substr() calls
    // rely on this, since a start past the end would throw.
    std::size_t f_pos = 0;
};

// Case matters: 'c' is a character device and 'C' a continuous file. The -1 for an unknown letter
// lies outside the type codes, and read_mode() turns it into an error.
std::int32_t meta_file_type(char letter)
{
    switch (letter) {
    case '-':
        return file_type_regular;
    case 'h':
        return file_type_hard_link;
    case 'l':
        return file_type_symbolic_link;
    case 'c':
        return file_type_character_device;
    case 'b':
        return file_type_block_device;
    case 'd':
        return file_type_directory;
    case 'p':
        return file_type_fifo;
    case 'C':
        return file_type_continuous;
    default:
        return -1;
    }
}

// The execute letter of one group: x, -, or its special letters (lower case with execute).
std::int32_t execute_bits(const meta_line& line, char letter, int group)
{
    static const char special[3] = {'s', 's', 't'};
    static const std::int32_t special_bit[3] = {04000, 02000, 01000};
    // Group 0 is the owner, 1 the group and 2 the others, giving 0100, 010 and 01.
    const std::int32_t execute = 0100 >> (3 * group);
    if (letter == 'x') {
        return execute;
    }
    if (letter == '-') {
        return 0;
    }
    // A special letter counts only in its own group: 's' for the owner gives 04000 | 0100 = 04100,
    // while 's' for the others falls through to the error.
    if (letter == special[group]) {
        return special_bit[group] | execute;
    }
    // The upper-case form sets the special bit without execute: 'S' for the group gives 02000
    // alone.
    if (letter == special[group] - 'a' + 'A') {
        return special_bit[group];
    }
    line.fail_quoting("an execute flag in your mode must either be 'x' or '-', ");
}

void read_mode(meta_line& line, memory_file::file_info& info)
{
    const std::string mode = line.next_column();
    // Tested before the column's content, so a line with a single column gets this message
    // whatever the column holds.
    if (line.at_end()) {
        line.fail("file meta data cannot only include a type");
    }
    // An undefined mode leaves both the type and the permissions of info as they were, with their
    // flags.
    if (mode == "-") {
        return;
    }
    // The fixed indexes below, up to mode[9], depend on this length.
    if (mode.size() != 10) {
        line.fail("file meta data type and permission field has to be exactly 10 characters");
    }
    const std::int32_t type = meta_file_type(mode[0]);
    if (type < 0) {
        line.fail_quoting("unknown file type in the mode of a file meta data definition, ");
    }
    std::int32_t permissions = 0;
    for (int group = 0; group < 3; ++group) {
        // After the type letter the groups start at 1, 4 and 7, each in the order read, write,
        // execute.
        const char read = mode[1 + 3 * group];
        const char write = mode[2 + 3 * group];
        if (read != 'r' && read != '-') {
            line.fail_quoting("a read flag in your mode must either be 'r' or '-', ");
        }
        if (write != 'w' && write != '-') {
            line.fail_quoting("a write flag in your mode must either be 'w' or '-', ");
        }
        // For "-rw-r--r--" the owner adds 0400 and 0200, the group 040 and the others 04, which
        // makes 0644.
        permissions |= (read == 'r' ? 0400 >> (3 * group) : 0) | (write == 'w' ? 0200 >> (3 * group) : 0);
        permissions |= execute_bits(line, mode[3 + 3 * group], group);
    }
    // Both values are stored only after all ten characters were accepted, so a bad mode changes
    // nothing in info.
    info.set_file_type(type);
    info.set_permissions(permissions);
}

std::int64_t decimal(const std::string& text)
{
    return str_to_int(text.data(), static_cast<std::int64_t>(text.size()), 10);
}

// The messages of one owner column: user or group.
struct owner_messages {
    const char* unterminated;
    const char* empty_id;
    const char* empty_name;
    const char* line_ends;
};

// An "id/name" column; returns false when it is undefined as a whole.
bool read_owner(meta_line& line, const owner_messages& messages, std::string& id, std::string& name)
{
    // "-" and "-/-" mean the same: id and name stay untouched and the caller sets nothing.
    const std::string column = line.next_column();
    const bool undefined = column == "-" || column == "-/-";
    if (!undefined) {
        // The first slash splits the column, so "0/a/b" gives the id "0" and the name "a/b".
        const std::size_t slash = column.find('/');
        if (slash == std::string::npos) {
            line.fail_quoting(messages.unterminated);
        }
        id = column.substr(0, slash);
        name = column.substr(slash + 1);
        if (id.empty()) {
            line.fail(messages.empty_id);
        }
        if (name.empty()) {
            line.fail(messages.empty_name);
        }
    }
    // Tested after the content, so a malformed last column is reported as malformed, not as the
    // end of the line. An undefined column must be followed by something too.
    if (line.at_end()) {
        line.fail(messages.line_ends);
    }
    return !undefined;
}

void read_user(meta_line& line, memory_file::file_info& info)
{
    static const owner_messages messages{"unterminated user identifier and name in ",
                                         "a user identifier cannot be empty", "a user name cannot be empty",
                                         "file meta data cannot only include a type and a user"};
    std::string id;
    std::string name;
    if (read_owner(line, messages, id, name)) {
        // Each half can be undefined by itself: "-/root" sets the owner name and leaves the id and
        // its flag alone.
        if (id != "-") {
            info.set_owner_id(static_cast<std::int32_t>(decimal(id)));
        }
        if (name != "-") {
            info.set_owner_name(name);
        }
    }
}

void read_group(meta_line& line, memory_file::file_info& info)
{
    static const owner_messages messages{"unterminated group identifier and name in ",
                                         "a group identifier cannot be empty", "a group name cannot be empty",
                                         "file meta data cannot only include a type, a user and a group"};
    std::string id;
    std::string name;
    if (read_owner(line, messages, id, name)) {
        // The halves are independent, as for the user: "0/-" sets the group id to 0 and keeps the
        // group name info already had.
        if (id != "-") {
            info.set_group_id(static_cast<std::int32_t>(decimal(id)));
        }
        if (name != "-") {
            info.set_group_name(name);
        }
    }
}

int two_digits(const std::string& date, std::size_t at)
{
    // Works without checks, so the caller must have made sure that both positions exist and hold
    // digits.
    return (date[at] - '0') * 10 + (date[at + 1] - '0');
}

void check_range(int value, int low, int high, const char* message)
{
    if (value < low || value > high) {
        throw memfile_exception_invalid(message);
    }
}

// A day past the end of its month rolls over: mktime() normalises the fields.
std::int64_t local_standard_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Zero makes mktime() take the fields as standard time all year: 12:00 on a summer day is the
    // moment a daylight-saving clock shows 13:00.
    fields.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&fields));
}

void read_date(meta_line& line, memory_file::file_info& info)
{
    const std::string date = line.next_column();
    if (date != "-") {
        for (std::size_t i = 0; i < date.size(); ++i) {
            // The letter T passes only at index 8, right after the eight date digits; elsewhere it
            // is an invalid character.
            const bool separator = i == 8 && (date[i] == 'T' || date[i] == 't');
            if (!separator && (date[i] < '0' || date[i] > '9')) {
                line.fail("invalid date entry in \"" + line.line() +
                          "\", we only accept YYYYmmDD or YYYYmmDDTHHMMSS, digits only except for the T");
            }
        }
    }
    if (line.at_end()) {
        line.fail_quoting("unterminated date entry in ");
    }
    // Comes after the end-of-line test, so an undefined date still has to be followed by more
    // columns.
    if (date == "-") {
        return;
    }
    // The character loop lets some wrong shapes through, and they stop here: "20240315T" has 9
    // characters, and 15 digits in a row have no T. From here on the fixed positions are known to
    // exist.
    if ((date.size() != 8 && date.size() != 15) || (date.size() == 15 && date[8] != 'T' && date[8] != 't')) {
        line.fail("zodu accepts two date formats YYYYmmDD and YYYYmmDDTHHMMSS, where T is the letter T itself");
    }
    // A date without a time keeps these zeros and so means midnight.
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (date.size() == 15) {
        hour = two_digits(date, 9);
        minute = two_digits(date, 11);
        second = two_digits(date, 13);
        check_range(hour, 0, 23, "the hour must be between 0 and 23 inclusive");
        check_range(minute, 0, 59, "the minutes must be between 0 and 59 inclusive");
        check_range(second, 0, 59, "the seconds must be between 0 and 59 inclusive");
    }
    // The year is read as two pairs: "2024" gives 20 * 100 + 24.
    const int year = two_digits(date, 0) * 100 + two_digits(date, 2);
    const int month = two_digits(date, 4);
    const int day = two_digits(date, 6);
    check_range(year, 1970, 2067, "the year must be between 1970 and 2067 inclusive");
    check_range(month, 1, 12, "the month must be between 1 and 12 inclusive");
    // The month's length is not considered: 20230231 passes and mktime() turns it into 3 March
    // 2023.
    check_range(day, 1, 31, "the day of the month must be between 1 and 31 inclusive");
    info.set_modified_time(local_standard_time(year, month, day, hour, minute, second));
}

void read_devices(meta_line& line, memory_file::file_info& info)
{
    const std::string column = line.next_column();
    // "8,1" sets major 8 and minor 1, "-,1" only the minor number, and "-" or "-,-" neither.
    if (column != "-" && column != "-,-") {
        const std::size_t comma = column.find(',');
        if (comma == std::string::npos) {
            line.fail_quoting("unterminated device identifier in ");
        }
        const std::string major = column.substr(0, comma);
        const std::string minor = column.substr(comma + 1);
        if (major.empty()) {
            line.fail("a major device identifier cannot be empty");
        }
        if (minor.empty()) {
            line.fail("a minor device identifier cannot be empty");
        }
        if (major != "-") {
            info.set_device_major(static_cast<std::int32_t>(decimal(major)));
        }
        if (minor != "-") {
            info.set_device_minor(static_cast<std::int32_t>(decimal(minor)));
        }
    }
    if (line.at_end()) {
        line.fail("file meta data must include all the columns, including the filename");
    }
}

// "/path" becomes "path" ("/" alone "."), "+/path" becomes "+path" ("+/" alone "+.").
std::string entry_name_of(const meta_line& line, const std::string& text)
{
    // The tests below look at the path that uri_filename returns, not at the text of the line.
    const std::string path = zodu_filename::uri_filename(text).path_part(true);
    if (path == "+") {
        line.fail("the filename cannot just be +");
    }
    // compare() with a length accepts a shorter path, so an empty one simply does not match and
    // reaches the final error.
    if (path.compare(0, 1, "/") == 0) {
        return path.size() == 1 ? std::string(".") : path.substr(1);
    }
    if (path.compare(0, 2, "+/") == 0) {
        return path.size() == 2 ? std::string("+.") : "+" + path.substr(2);
    }
    line.fail("the filename must start with / or +/");
}

void read_file_name(meta_line& line, memory_file::file_info& info)
{
    // Takes all that is left instead of one column, because names and link targets may contain
    // blanks.
    std::string name = line.rest();
    if (name.empty()) {
        line.fail("the filename in a file meta data cannot be empty");
    }
    // The first arrow splits the text, so "/a -> /b -> /c" names "/a" with the target "/b -> /c".
    const std::size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) {
        // The target is copied before resize() cuts it off; the 4 skips the arrow and its two
        // blanks.
        const std::string target = name.substr(arrow + 4);
        name.resize(arrow);
        if (name.empty() || target.empty()) {
            line.fail("invalid soft link: its name and its target must both be given");
        }
        // The target is stored as written; only the name has to start with "/" or "+/" and is
        // rewritten by entry_name_of().
        info.set_link_target(target);
    }
    info.set_entry_name(entry_name_of(line, name));
}

} // namespace

// info is not reset here: undefined columns keep the values and flags it came with, and a throw
// leaves the columns read earlier already stored. A caller that reuses one object has to call
// reset() between entries.
bool read_meta_entry(memory_file& file, std::int64_t& pos, memory_file::file_info& info)
{
    std::string text;
    while (file.read_text_line(pos, text)) {
        std::size_t start = 0;
        while (start < text.size() && is_blank(text[start])) {
            ++start;
        }
        // Blank lines and comments are passed over, and a "#" may be indented. The size test comes
        // first, so text[start] is looked at only when a character is there.
        if (start == text.size() || text[start] == '#') {
            continue;
        }
        meta_line line(text);
        // The readers share one cursor, so the order of these calls is the order of the columns.
        // The line "-rw-r--r-- 0/root 0/root 20240315 -,- /etc/motd" goes through them from left
        // to right.
        read_mode(line, info);
        read_user(line, info);
        read_group(line, info);
        read_date(line, info);
        read_devices(line, info);
        read_file_name(line, info);
        return true;
    }
    return false;
}

} // namespace memfile
