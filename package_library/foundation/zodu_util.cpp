/*
 * Holds independent helpers that share no changing state: two version texts are parsed and
 * compared, checksum lines are read one by one into the caller's map, a URI is checked against a
 * scheme list, and a time is broken down by integer arithmetic before it is formatted as text.
 */
#include "package_library/foundation/zodu_util.h"

#include <ctime>
#include <memory>

#include "package_library/foundation/debian_version.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/tld_check.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_util {

namespace {

// Lets unique_ptr free a parsed version, so the left one is released even when parsing the right
// one throws.
struct version_release {
    void operator()(debian_version::parsed_version* version) const { debian_version::version_handle_free(version); }
};
using version_holder = std::unique_ptr<debian_version::parsed_version, version_release>;

version_holder parsed_side(const char* side, const std::string& text)
{
    char error[256] = {};
    version_holder version(debian_version::version_handle_from_text(text.c_str(), error, sizeof(error)));
    if (!version) {
        throw zodu_util_exception_invalid(std::string(side) + " hand side version " + text + " is invalid (" + error +
                                          ")");
    }
    return version;
}

} // namespace

int compare_version_strings(const std::string& left, const std::string& right)
{
    // The left side is parsed first, so when both texts are invalid the exception names the left.
    const version_holder left_version = parsed_side("left", left);
    const version_holder right_version = parsed_side("right", right);
    return debian_version::version_handle_compare(left_version.get(), right_version.get());
}

} // namespace zodu_util

namespace zodu_util {

namespace {

// The UTC calendar breakdown of seconds since 1970, without the C run-time (whose gmtime refuses times
// before 1970 on MS-Windows).
std::tm utc_breakdown(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrowed day: -1 gives day 0 and
    // rest -1, which becomes day -1 at 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::tm t{};
    t.tm_hour = static_cast<int>(rest / 3600);
    t.tm_min = static_cast<int>(rest % 3600 / 60);
    t.tm_sec = static_cast<int>(rest % 60);
    // Adding 11 keeps the sum positive for negative days and puts day 0 on 4, Thursday; day -1
    // gives 10 % 7 = 3, Wednesday.
    t.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    // Civil date from the day count, with years counted from March.
    const std::int64_t z = days + 719468;
    // An era is 400 years, or 146097 days. The shift for negative z rounds down, keeping
    // day_of_era within 0 to 146096. For 1970-01-01, z is 719468, era 4 and day_of_era 135080.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // Leap days are taken out before dividing by 365. The last term holds the era's final day,
    // 146096, in year 399 instead of 400. Day 135080 gives year 369 and, below, day_of_year 306.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // March to July span 153 days, a pattern that repeats, so this maps days to months counted
    // from March. Day 306 gives index 10, which becomes January 1.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February close a March-based year, so they belong to the next civil year: 369 +
    // 1600 + 1 = 1970.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = static_cast<int>(year - 1900);
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    t.tm_yday = kDaysBefore[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
    return t;
}

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "MD5  name" or "MD5 *name" line into the map.
void add_md5sums_line(std::map<std::string, std::string>& map, const std::string& line)
{
    // The minimum is 32 checksum characters, two separators and one name character. It keeps the
    // indexing below in range and the name non-empty; a blank line is refused too.
    if (line.size() < 35) {
        throw zodu_util_exception_invalid("input line is too short for an md5sums file");
    }
    if (line[32] != ' ' || (line[33] != ' ' && line[33] != '*')) {
        throw zodu_util_exception_invalid("invalid md5sum and filename separator \"  \" or \" *\" expected");
    }
    std::string name = line.substr(34);
    if (is_white_space(name.front()) || is_white_space(name.back())) {
        throw zodu_util_exception_invalid("filename cannot start/end with a space");
    }
    map[std::move(name)] = line.substr(0, 32);
}

} // namespace

void load_md5sums_map(std::map<std::string, std::string>& map, memfile::memory_file& file)
{
    std::int64_t offset = 0;
    std::string line;
    while (file.read_text_line(offset, line)) {
        add_md5sums_line(map, line);
    }
}

bool validate_uri_text(const std::string& uri, const std::string& schemes)
{
    tld_check::domain_info info;
    const char* const list = schemes.empty() ? kDefaultUriSchemes : schemes.c_str();
    // The status is looked at only after the check itself has returned 0.
    return tld_check::uri_check(uri.c_str(), info, list, 0) == 0 && info.status == 0;
}

std::string format_rfc2822_time(std::int64_t seconds)
{
    if (seconds == 0) {
        seconds = static_cast<std::int64_t>(std::time(nullptr));
    }
    const std::tm t = utc_breakdown(seconds);
    char buffer[239];
    // The format ends in a space to part the time from the zone. If formatting fails, the result
    // is just "+0000".
    if (zodu_compatibility::compat_strftime(buffer, sizeof(buffer), "%a, %d %b %Y %H:%M:%S ", &t) == 0) {
        buffer[0] = '\0';
    }
    // The text is UTC whatever the machine's time zone, so its zone is always +0000.
    return std::string(buffer) + "+0000";
}

// Quotes inside the text are copied unescaped.
std::string quoted(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

} // namespace zodu_util
