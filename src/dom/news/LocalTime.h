#pragma once
// Local-time and business-day steps on 32-bit times (seconds since 1970 UTC)
// in a time zone: the news purge's cut-off, and the start of a market's day.
//
// Business days are Monday to Friday, holidays included. Days are whole
// 86,400 seconds, so a step across a change of daylight saving time lands an
// hour off local midnight.

#include <cstdint>

namespace wyv {

class CTimezone;

// The same local day at hour:minute:second local time.
int32_t setLocalTimeOfDay(int32_t time, int hour, int minute, int second, const CTimezone& zone);
// 1 Monday ... 7 Sunday, of the local day.
int localWeekday(int32_t time, const CTimezone& zone);
// Moves the time n business days on (back for n < 0), skipping Saturdays and
// Sundays.
void addBusinessDays(int32_t& time, int n, const CTimezone& zone);
void addDays(int32_t& time, int n);

} // namespace wyv
