/*
 * Reads a date from left to right with a cursor and turns it into UTC seconds. Both public parsers
 * call parse_date, which takes weekday, comma, day, month, year, time and zone in that order and
 * gives up at the first piece that does not match. The fields then go through
 * utc_seconds_from_civil, and the zone offset is taken off the result. The caller's seconds is
 * written as the last step, so a failed parse leaves it alone.
 */
#include "package_library/foundation/rfc2822_date.h"

#include <cstddef>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/text_spaces.h"

namespace rfc2822_date {

namespace {

using ascii_digits::is_digit;
using text_spaces::is_space;

// The first three letters must stay distinct within each table, because name() accepts them as a
// short form.
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Calendar order matters: parse_date takes the index plus one as the month number.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Changes ASCII letters only, so matching does not depend on the locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cursor over the text; every reader returns false and leaves the position alone on a mismatch.
class cursor {
public:
    // Keeps a reference, so the text must outlive the cursor.
    explicit cursor(const std::string& text) : f_text(text) {}

    bool at_end() const { return f_pos == f_text.size(); }
    void skip_spaces()
    {
        while (!at_end() && is_space(f_text[f_pos])) {
            ++f_pos;
        }
    }
    bool literal(char c)
    {
        if (at_end() || f_text[f_pos] != c) {
            return false;
        }
        ++f_pos;
        return true;
    }
    // A word of the table, in full or by its first three letters, in any letter case; its index.
    bool name(const char* const* table, int count, int& index)
    {
        for (int i = 0; i < count; ++i) {
            const std::string full = table[i];
            // The full name goes first: if "Sun" were tried first on "Sunday,", the cursor would
            // stop before "day," and the comma check would fail.
            for (std::size_t length : {full.size(), std::size_t(3)}) {
                if (matches_nocase(full, length)) {
                    f_pos += length;
                    index = i;
                    return true;
                }
            }
        }
        return false;
    }
    // At most max_digits digits, after optional white space, within [low, high].
    bool number(int max_digits, int low, int high, int& value)
    {
        // Moves a local position, so the white space skipped here is also undone when the number
        // is refused.
        std::size_t pos = f_pos;
        while (pos < f_text.size() && is_space(f_text[pos])) {
            ++pos;
        }
        int digits = 0;
        int result = 0;
        // Digits past max_digits stay for the next reader: with a limit of 2, "123" gives 12 and
        // leaves "3". The limit also keeps result from overflowing.
        while (pos < f_text.size() && digits < max_digits && is_digit(f_text[pos])) {
            result = result * 10 + (f_text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || result < low || result > high) {
            return false;
        }
        f_pos = pos;
        value = result;
        return true;
    }
    // The zone as an offset east of UTC in seconds. With leading, minutes beyond 59 are not read
    // as part of the zone (they are text after it).
    bool zone(bool leading, int& offset)
    {
        skip_spaces();
        // "UTC" must come before "UT", which would otherwise match first and leave the "C" behind
        // as trailing text.
        for (const char* word : {"GMT", "UTC", "UT", "Z"}) {
            const std::string w = word;
            if (matches_nocase(w, w.size())) {
                f_pos += w.size();
                offset = 0;
                return true;
            }
        }
        if (at_end() || (f_text[f_pos] != '+' && f_text[f_pos] != '-')) {
            return false;
        }
        const int sign = f_text[f_pos] == '-' ? -1 : 1;
        const std::size_t start = f_pos++;
        int hours = 0;
        int minutes = 0;
        if (!fixed_digits(2, hours) || hours > 23) {
            f_pos = start;
            return false;
        }
        const std::size_t after_hours = f_pos;
        // The colon is optional, so the result is ignored.
        literal(':');
        if (!fixed_digits(2, minutes)) {
            minutes = 0;
        }
        // With leading, "+0175" is read as "+01" and the cursor goes back to just before "75";
        // otherwise the whole zone is refused.
        if (minutes > 59) {
            if (!leading) {
                f_pos = start;
                return false;
            }
            f_pos = after_hours;
            minutes = 0;
        }
        // "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
        offset = sign * (hours * 3600 + minutes * 60);
        return true;
    }

private:
    bool matches_nocase(const std::string& word, std::size_t length) const
    {
        // The position never passes the end of the text, so this subtraction cannot wrap around.
        if (f_text.size() - f_pos < length) {
            return false;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (lower(f_text[f_pos + i]) != lower(word[i])) {
                return false;
            }
        }
        return true;
    }
    // Needs exactly count digits with no white space before them, unlike number().
    bool fixed_digits(int count, int& value)
    {
        if (f_text.size() - f_pos < static_cast<std::size_t>(count)) {
            return false;
        }
        int result = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit(f_text[f_pos + i])) {
                return false;
            }
            result = result * 10 + (f_text[f_pos + i] - '0');
        }
        f_pos += count;
        value = result;
        return true;
    }

    const std::string& f_text;
    std::size_t f_pos = 0;
};

} // namespace

std::int64_t utc_seconds_from_civil(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date, counting years from March.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, as year 399 of it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    // With March as month 0 the leap day falls at the end of the year, and (153 * m + 2) / 5 is
    // the number of days before month m. For 15 December, m is 9: 275 + 15 - 1 = 289.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01. 15 December 2026 gives 5 * 146097 + 9785 - 719468 = 20802.
    const std::int64_t days = era * 146097 + day_of_era - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// The date at the start of text; with leading, whatever follows the zone is ignored.
bool parse_date(const std::string& text, bool leading, std::int64_t& seconds)
{
    cursor c(text);
    int weekday = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset = 0;
    c.skip_spaces();
    // The weekday only has to be a known name; it is not compared with the date.
    if (!c.name(kDays, 7, weekday) || !c.literal(',')) {
        return false;
    }
    c.skip_spaces();
    if (!c.number(2, 1, 31, day)) {
        return false;
    }
    c.skip_spaces();
    if (!c.name(kMonths, 12, month) || !c.number(4, 0, 9999, year)) {
        return false;
    }
    c.skip_spaces();
    // A second of 60 is let through for leap seconds and counts as the first second of the next
    // minute.
    if (!c.number(2, 0, 23, hour) || !c.literal(':') || !c.number(2, 0, 59, minute) || !c.literal(':') ||
        !c.number(2, 0, 60, second) || !c.zone(leading, offset)) {
        return false;
    }
    c.skip_spaces();
    // Trailing white space is accepted in both modes, other trailing text only with leading.
    if (!leading && !c.at_end()) {
        return false;
    }
    // Zones east of UTC are ahead of it, so the offset is subtracted: 20:05:09 +0100 becomes
    // 19:05:09 UTC.
    seconds = utc_seconds_from_civil(year, month + 1, day, hour, minute, second) - offset;
    return true;
}

} // namespace

bool parse_rfc2822_date(const std::string& text, std::int64_t& seconds)
{
    return parse_date(text, false, seconds);
}

bool parse_leading_rfc2822_date(const std::string& text, std::int64_t& seconds)
{
    return parse_date(text, true, seconds);
}

} // namespace rfc2822_date
