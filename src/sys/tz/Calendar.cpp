/*
 * Turns civil dates into day counts, weekdays and UTC seconds by way of the Julian Day Number. The
 * search for the n-th weekday builds on weekdayOf and daysInMonth, and its result goes through
 * makeUtcTime. Nothing here keeps state between calls.
 */
#include "sys/tz/Calendar.h"

namespace wyv {

namespace {
// Julian Day Numbers (noon-based day count) of a civil date.
int64_t gregorianJdn(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, so a leap day falls at the end: January and February get a = 1
    // and belong to the year before.
    int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

int64_t julianJdn(int64_t y, int64_t m, int64_t d)
{
    int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
}

constexpr int64_t kJdnOfEpoch = 2440588; // 1970-01-01
} // namespace

int64_t dayNumber(int year, int month, int day)
{
    // The count has no gap at the switch: 1752-09-02 is followed directly by 1752-09-14.
    bool julian = year < 1752 || (year == 1752 && (month < 9 || (month == 9 && day < 3)));
    return (julian ? julianJdn(year, month, day) : gregorianJdn(year, month, day)) - kJdnOfEpoch + 1;
}

int weekdayOf(int year, int month, int day)
{
    int64_t w = (dayNumber(year, month, day) + 3) % 7;
    // The remainder is negative for days long before 1970 and is moved back into 0..6.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int daysInMonth(int year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    return month == 2 && leap ? 29 : lengths[month - 1];
}

int64_t makeUtcTime(int year, int month, int day, int hour, int minute, int second)
{
    return (gregorianJdn(year, month, day) - kJdnOfEpoch) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 +
           second;
}

std::optional<int> nthWeekdayOfMonth(int year, int month, int weekday, int ordinal)
{
    int length = daysInMonth(year, month);
    // A month holds at most five of a weekday; refusing larger ordinals here
    // also keeps INT_MIN from being negated below.
    if (ordinal == 0 || ordinal > 5 || ordinal < -5 || weekday < 0 || weekday > 6 || length == 0)
        return std::nullopt;
    // January 1970 began on a Thursday (4), so for Sunday (0) first is 1 + 3 = 4 and count is 27 /
    // 7 + 1 = 4; ordinal -1 gives 4 + 7 * 3 = 25.
    int first = 1 + (weekday - weekdayOf(year, month, 1) + 7) % 7;
    int count = (length - first) / 7 + 1;
    if (ordinal > count || -ordinal > count)
        return std::nullopt;
    return first + 7 * (ordinal > 0 ? ordinal - 1 : count + ordinal);
}

std::optional<int64_t> nthWeekdayTime(int year, int month, int weekday, int ordinal, int hour, int minute, int second)
{
    std::optional<int> day = nthWeekdayOfMonth(year, month, weekday, ordinal);
    if (!day)
        return std::nullopt;
    return makeUtcTime(year, month, *day, hour, minute, second);
}

} // namespace wyv
