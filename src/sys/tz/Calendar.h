#pragma once
// Calendar arithmetic of the time-zone rules.
//
// dayNumber counts days with 1970-01-01 as day 1 (so dayNumber - 1 is the day
// of the Unix epoch for Gregorian dates). Dates before 1752-09-03 are read in
// the Julian calendar, later ones in the Gregorian; weekdayOf follows that
// count. makeUtcTime is timegm: proleptic Gregorian throughout.

#include <cstdint>
#include <optional>

namespace wyv {

int64_t dayNumber(int year, int month, int day);
// 0 Sunday ... 6 Saturday: (dayNumber + 3) modulo 7.
int weekdayOf(int year, int month, int day);
// 28..31 by the Gregorian leap rule; 0 for a month outside 1..12.
int daysInMonth(int year, int month);
// Seconds since 1970-01-01 00:00 of the date and time read as UTC.
int64_t makeUtcTime(int year, int month, int day, int hour, int minute, int second);

// The day of the month of the ordinal-th weekday (1 the first, -1 the last);
// none for ordinal 0, a weekday outside 0..6 or an ordinal past the list.
std::optional<int> nthWeekdayOfMonth(int year, int month, int weekday, int ordinal);
// makeUtcTime of that day at the time of day; none when the day is none.
std::optional<int64_t> nthWeekdayTime(int year, int month, int weekday, int ordinal, int hour, int minute, int second);

} // namespace wyv
