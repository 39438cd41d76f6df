// Dates in a zone with daylight saving time, for the tests of local-time code (run in a child process).
#pragma once

#include <cstdint>
#include <ctime>

namespace test_support {

// The zone the child process runs in: UTC-5, daylight saving time from March to November.
inline constexpr const char* zone_with_daylight_saving = "EST5EDT";

// A date text (YYYYmmDD or YYYYmmDDTHHMMSS) and its seconds since 1970 when read as local standard time.
struct zone_date {
    const char* text;
    std::int64_t utc;
};

// Winter and summer dates, and both sides of the hour that daylight saving time skips and repeats.
inline constexpr zone_date standard_time_dates[] = {
    {"20230115T120000", 1673802000}, {"20230701T120000", 1688230800}, {"20230312T013000", 1678602600},
    {"20230312T033000", 1678609800}, {"20231105T013000", 1699165800}, {"20230701", 1688187600},
};

// True when the C run-time follows zone_with_daylight_saving (its standard offset).
inline bool zone_in_effect()
{
    _tzset();
    return _timezone == 5 * 3600;
}

} // namespace test_support
