/*
 * Checks the calendar arithmetic against tables of known dates and, for UTC times, against the C
 * library's timegm. Months count from 1 and weekdays from 0 for Sunday.
 */
#include "sys/tz/Calendar.h"

#include <climits>

#include <gtest/gtest.h>

#include <ctime>

using namespace wyv;

TEST(Calendar, DayNumberAndWeekdays)
{
    // Day 1 is 1 January 1970, so 31 December 1969 is day 0 and the difference below is 2 - 0.
    EXPECT_EQ(dayNumber(1970, 1, 1), 1);
    EXPECT_EQ(dayNumber(1970, 1, 2) - dayNumber(1969, 12, 31), 2);
    struct Case {
        int y, m, d, weekday;
    } cases[] = {
        {1970, 1, 1, 4}, {1969, 12, 31, 3}, {2000, 2, 29, 2}, {2000, 3, 1, 3}, {2024, 12, 25, 3},
        {1900, 3, 1, 4}, {1752, 9, 14, 4},  {1752, 9, 2, 3},  {1600, 1, 1, 2}, // Julian reckoning
        {1, 1, 1, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(weekdayOf(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
    // The calendar switch: Wednesday 2 September 1752 was followed by Thursday 14 September.
    EXPECT_EQ(dayNumber(1752, 9, 14) - dayNumber(1752, 9, 2), 1);
}

TEST(Calendar, MonthLengths)
{
    // 1900 and 2000 cover both sides of the century rule. A month outside 1 to 12 gives 0 days.
    struct Case {
        int y, m, days;
    } cases[] = {{2023, 1, 31}, {2023, 2, 28},  {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
                 {2023, 4, 30}, {2023, 12, 31}, {2023, 0, 0},  {2023, 13, 0}, {2023, -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(daysInMonth(c.y, c.m), c.days) << c.y << "-" << c.m;
}

TEST(Calendar, MakeUtcTimeIsTimegm)
{
    // The 2038 row is 2^31 seconds, one past a signed 32-bit count, and the 1901 row is -2^31, the
    // lowest such value.
    struct Case {
        int y, m, d, hh, mm, ss;
    } cases[] = {{1970, 1, 1, 0, 0, 0}, {1969, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 0, 0},   {2038, 1, 19, 3, 14, 8},
                 {2100, 3, 1, 0, 0, 1}, {1901, 12, 13, 20, 45, 52}, {2999, 12, 31, 23, 59, 59}};
    for (const Case& c : cases) {
        struct tm parts {};
        parts.tm_year = c.y - 1900;
        parts.tm_mon = c.m - 1;
        parts.tm_mday = c.d;
        parts.tm_hour = c.hh;
        parts.tm_min = c.mm;
        parts.tm_sec = c.ss;
        EXPECT_EQ(makeUtcTime(c.y, c.m, c.d, c.hh, c.mm, c.ss), static_cast<int64_t>(::timegm(&parts))) << c.y;
    }
}

TEST(Calendar, NthWeekdayOfMonth)
{
    // March 2024 has five Sundays (3 .. 31), February 2026 four (1 .. 22).
    struct Case {
        // A negative ordinal counts from the month's end, and an empty day means there is no such
        // weekday. INT_MIN has no positive counterpart in int, so plain negation would overflow.
        int y = 0, m = 0, weekday = 0, ordinal = 0;
        std::optional<int> day;
    } cases[] = {
        {2024, 3, 0, 1, 3},        {2024, 3, 0, 5, 31},       {2024, 3, 0, -1, 31},          {2024, 3, 0, -5, 3},
        {2024, 3, 0, 6, {}},       {2024, 3, 0, -6, {}},      {2026, 2, 0, 5, {}},           {2026, 2, 0, -1, 22},
        {2026, 2, 0, 4, 22},       {2024, 3, 0, 0, {}},       {2024, 3, 7, 1, {}},           {2024, 3, -1, 1, {}},
        {2024, 13, 0, 1, {}},      {2024, 2, 4, 5, 29}, // leap-day Thursday
        {2024, 3, 0, INT_MIN, {}}, {2024, 3, 0, INT_MAX, {}}, {2024, 3, 0, -2147483647, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nthWeekdayOfMonth(c.y, c.m, c.weekday, c.ordinal), c.day)
            << c.y << "-" << c.m << " weekday " << c.weekday << " ordinal " << c.ordinal;
    // The last Sunday is the 31st, so both sides are 01:00:00 on that day. A fifth Sunday that
    // doesn't exist gives no time at all.
    EXPECT_EQ(nthWeekdayTime(2024, 3, 0, -1, 1, 0, 0), makeUtcTime(2024, 3, 31, 1, 0, 0));
    EXPECT_EQ(nthWeekdayTime(2026, 2, 0, 5, 1, 0, 0), std::nullopt);
}
