// Reading of RFC 2822 / HTTP dates ("Tue, 15 Dec 2026 20:05:09 +0100") as UTC seconds, without strptime.
#pragma once

#include <cstdint>
#include <string>

namespace rfc2822_date {

// Parses "%a, %d %b %Y %H:%M:%S %z" into seconds since 1970 in UTC with the zone offset applied; the zone
// is +hhmm, -hhmm, +hh:mm, "Z", "GMT", "UT" or "UTC". False (seconds untouched) when the text differs.
bool parse_rfc2822_date(const std::string& text, std::int64_t& seconds);

// The same form at the start of text, as strptime() reads it: whatever follows the zone is
// ignored. True exactly when some prefix of text is a whole date; linear in the text's size.
bool parse_leading_rfc2822_date(const std::string& text, std::int64_t& seconds);

// Seconds since 1970 of a UTC calendar time (proleptic Gregorian, month 1 to 12); no range checks.
std::int64_t utc_seconds_from_civil(int year, int month, int day, int hour, int minute, int second);

} // namespace rfc2822_date
