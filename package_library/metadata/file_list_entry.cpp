// The setters of file_entry: one word of a file-list line each.
#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/file_list.h"
#include "package_library/foundation/text_spaces.h"

#include <ctime>

namespace zodu_control {

namespace {

using ascii_digits::is_digit;
using text_spaces::is_space;
using zodu_util::quoted;

// This is the largest std::int32_t, so a value that decimal_number() lets through survives the
// narrowing cast in number_or_undefined(). It also caps a file size at one byte below 2 GiB.
constexpr std::int64_t largest_number = 2147483647;

// Decimal digits up to 2147483647; the first offending character decides which message is thrown.
std::int64_t decimal_number(const std::string& word, const char* digits_message, const char* too_large_message)
{
    // An empty word never enters the loop and gives 0.
    std::int64_t value = 0;
    for (const char c : word) {
        if (!is_digit(c)) {
            throw zodu_control_exception_invalid(digits_message);
        }
        // The limit is tested after each digit, so value is at most 2147483647 here and this step
        // gives at most 21474836479, far inside 64 bits. "2147483648x" is reported as too large,
        // because the 8 is judged before the x is seen; "12x" gets the digits message.
        value = value * 10 + (c - '0');
        if (value > largest_number) {
            throw zodu_control_exception_invalid(too_large_message);
        }
    }
    return value;
}

// "-" gives undefined, anything else is a decimal number.
std::int32_t number_or_undefined(const std::string& word, std::int32_t undefined, const char* digits_message,
                                 const char* too_large_message)
{
    // Just the lone dash means undefined: "-5" goes on to decimal_number(), which refuses its '-'.
    if (word == "-") {
        return undefined;
    }
    return static_cast<std::int32_t>(decimal_number(word, digits_message, too_large_message));
}

// The bits of one mode character at position (1 to 9); throws the message of its kind of flag.
std::uint16_t permission_bits(const std::string& word, std::size_t position)
{
    // The tables are indexed by group: owner, group, others. In octal the first entries are 0400,
    // 0200 and 0100.
    static const std::uint16_t read_bits[] = {0x100, 0x20, 0x4};
    static const std::uint16_t write_bits[] = {0x80, 0x10, 0x2};
    static const std::uint16_t execute_bits[] = {0x40, 0x8, 0x1};
    const char c = word[position];
    // Positions 1 to 3 give group 0, 4 to 6 group 1, and 7 to 9 group 2; position 0 would wrap
    // around, so the caller must keep it out. Position 5 gives group 1 and remainder 1, the
    // group's write flag, 0x10.
    const std::size_t group = (position - 1) / 3;
    if (c == '-') {
        return 0;
    }
    switch ((position - 1) % 3) {
    case 0:
        if (c == 'r') {
            return read_bits[group];
        }
        throw zodu_control_exception_invalid("a read flag in your mode must either be 'r' or '-', " + quoted(word));

    case 1:
        if (c == 'w') {
            return write_bits[group];
        }
        throw zodu_control_exception_invalid("a write flag in your mode must either be 'w' or '-', " + quoted(word));

    default:
        break;
    }
    if (c == 'x') {
        return execute_bits[group];
    }
    // set-user-id, set-group-id and sticky, with (lower case) or without (upper case) execution.
    static const char special_letters[] = {'s', 's', 't'};
    static const std::uint16_t special_bits[] = {0x800, 0x400, 0x200};
    // The letter must be that of its own group: an 's' at position 3 gives 0x800 | 0x40 = 0x840,
    // while a 't' there is refused.
    if (c == special_letters[group]) {
        return static_cast<std::uint16_t>(special_bits[group] | execute_bits[group]);
    }
    // The arithmetic turns the letter into upper case, so a 'T' at position 9 gives 0x200 without
    // the execute bit.
    if (c == special_letters[group] - 'a' + 'A') {
        return special_bits[group];
    }
    throw zodu_control_exception_invalid("an execute flag in your mode must either be 'x' or '-', " + quoted(word));
}

// Reads word[0] unchecked, so the word must not be empty. Types other than these four letters,
// such as 'l' for a link, are refused.
std::uint16_t file_type_bits(const std::string& word)
{
    switch (word[0]) {
    case '-':
    case 'C':
        return file_mode_regular;

    case 'c':
        return file_mode_character_device;

    case 'd':
        return file_mode_directory;

    default:
        throw zodu_control_exception_invalid("unknown file type in this mode: " + quoted(word));
    }
}

// Ten times the offset of word[at] from "0" plus that of word[at + 1] (not required to be digits).
int two_digit_value(const std::string& word, std::size_t at)
{
    // Both characters must exist. Without a digit test a wrong character can still give a
    // plausible number: "1:" gives 10 + 10 = 20, since ':' follows '9'. The caller therefore has
    // to test the digits separately.
    return (word[at] - '0') * 10 + (word[at + 1] - '0');
}

} // namespace

void file_entry::set_mode(const std::string& word)
{
    // Cleared first, so a refused word leaves 0 and not the previous mode; the new bits are
    // gathered in a local and stored once the whole word has passed.
    f_mode = 0;
    if (word == "-") {
        return;
    }
    std::uint16_t mode = 0;
    for (std::size_t position = 0; position < 10; ++position) {
        // Testing the length at each position keeps word[position] in range, even for an empty
        // word, and reports the first problem from the left: "d?" fails on its read flag, not on
        // its length.
        if (position >= word.size()) {
            throw zodu_control_exception_invalid("file mode and permission field too short: " + quoted(word) +
                                                 "; it must be exactly 10 characters");
        }
        if (is_space(word[position])) {
            throw zodu_control_exception_invalid("file type and permission field has to be exactly 10 characters: " +
                                                 quoted(word));
        }
        // "drwxr-xr-x" gathers file_mode_directory with 0x1c0, 0x28 and 0x5, which is 0755 in
        // octal.
        mode |= position == 0 ? file_type_bits(word) : permission_bits(word, position);
    }
    // A space may follow the ten characters, and what comes after it is not looked at.
    if (word.size() > 10 && !is_space(word[10])) {
        throw zodu_control_exception_invalid("file mode and permission field has to be exactly 10 characters; " +
                                             quoted(word));
    }
    f_mode = mode;
}

void file_entry::set_size(const std::string& word)
{
    // "-" is stored as 0 and cannot be told from a real size of 0. When decimal_number() throws,
    // f_size keeps its old value.
    f_size = word == "-"
                 ? 0
                 : decimal_number(word, "file size was expected to be a valid decimal number", "file size too large");
}

// Splits at the first slash: "root/0" gives the name "root" and the uid 0. Without a slash both
// setters get the whole word, so "-" clears both. The name is stored first and stays changed if
// the uid is then refused.
void file_entry::set_user(const std::string& word)
{
    const std::size_t slash = word.find('/');
    set_user_name(slash == std::string::npos ? word : word.substr(0, slash));
    set_uid(slash == std::string::npos ? word : word.substr(slash + 1));
}

void file_entry::set_user_name(const std::string& word)
{
    f_user = word == "-" ? std::string() : word;
}

void file_entry::set_uid(const std::string& word)
{
    f_uid = number_or_undefined(word, -1, "the user uid can only be composed of digits", "the user uid is too large");
}

// Works as set_user() does, with the name stored before the gid is parsed.
void file_entry::set_group(const std::string& word)
{
    const std::size_t slash = word.find('/');
    set_group_name(slash == std::string::npos ? word : word.substr(0, slash));
    set_gid(slash == std::string::npos ? word : word.substr(slash + 1));
}

void file_entry::set_group_name(const std::string& word)
{
    f_group = word == "-" ? std::string() : word;
}

void file_entry::set_gid(const std::string& word)
{
    f_gid = number_or_undefined(word, -1, "the group gid can only be composed of digits", "the group gid is too large");
}

void file_entry::set_device(const std::string& word)
{
    // Without a comma the whole word becomes the major and the minor stays empty, which is refused
    // below. "8,1" gives 8 and 1; "-,-" gives -1 for both.
    const std::size_t comma = word.find(',');
    const std::string major = word.substr(0, comma);
    const std::string minor = comma == std::string::npos ? std::string() : word.substr(comma + 1);
    if (major.empty() || minor.empty()) {
        throw zodu_control_exception_invalid("invalid device numbers; major and minor cannot be empty; "
                                             "if undefined use '-' instead of empty");
    }
    f_device_major = number_or_undefined(major, -1, "major device number must be composed of digits only (0-9)",
                                         "major device number too large");
    // The major number is already stored here, so "8,x" throws with f_device_major changed to 8.
    f_device_minor = number_or_undefined(minor, -1, "minor device number must be composed of digits only (0-9)",
                                         "minor device number too large");
}

// Takes "-", a date of 8 characters or a date and time of 15. f_mtime is written at the end, so a
// refused word leaves it as it was.
void file_entry::set_mtime(const std::string& word)
{
    if (word == "-") {
        f_mtime = 0;
        return;
    }
    std::tm time{};
    if (word.size() == 15) {
        if (word[8] != 'T') {
            throw zodu_control_exception_invalid(
                "the date and time format must have a 'T' at position 8 (YYYYmmDDTHHMMSS)");
        }
        time.tm_hour = two_digit_value(word, 9);
        time.tm_min = two_digit_value(word, 11);
        time.tm_sec = two_digit_value(word, 13);
        if (time.tm_hour < 0 || time.tm_hour > 23) {
            throw zodu_control_exception_invalid("the hours must be between 0 and 23 inclusive");
        }
        if (time.tm_min < 0 || time.tm_min > 59) {
            throw zodu_control_exception_invalid("the minutes must be between 0 and 59 inclusive");
        }
        if (time.tm_sec < 0 || time.tm_sec > 59) {
            throw zodu_control_exception_invalid("the seconds must be between 0 and 59 inclusive");
        }
    } else if (word.size() != 8) {
        throw zodu_control_exception_invalid(
            "the date size is not compatible with the expected formats (YYYYmmDD or YYYYmmDDTHHMMSS)");
    }
    // This closes the gap two_digit_value() leaves: an hour of "1:" passes the range test as 20
    // and is refused here. Index 8 is skipped because it holds the 'T', already tested.
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (i != 8 && !is_digit(word[i])) {
            throw zodu_control_exception_invalid("the date and time must only be composed of digits");
        }
    }
    const int year = two_digit_value(word, 0) * 100 + two_digit_value(word, 2);
    time.tm_mon = two_digit_value(word, 4);
    time.tm_mday = two_digit_value(word, 6);
    if (year < 1970 || year > 2067) {
        throw zodu_control_exception_invalid("the year must be between 1970 and 2067 inclusive");
    }
    if (time.tm_mon < 1 || time.tm_mon > 12) {
        throw zodu_control_exception_invalid("the month must be between 1 and 12 inclusive");
    }
    if (time.tm_mday < 1 || time.tm_mday > 31) {
        throw zodu_control_exception_invalid("the day of the month must be between 1 and 31 inclusive");
    }
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    time.tm_year = year - 1900;
    time.tm_mon -= 1;
    time.tm_isdst = 0;
    // mktime() reads the fields as local time, here without daylight saving, so the result depends
    // on the time zone of the machine. It also carries surplus days over: 31 February 2023 becomes
    // 3 March. A failed conversion is stored as 0, like "-".
    const std::time_t converted = std::mktime(&time);
    f_mtime = converted == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(converted);
}

} // namespace zodu_control
