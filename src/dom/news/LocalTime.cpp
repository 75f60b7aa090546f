/*
 * Shifts a UTC time into the zone, works on its calendar fields with gmtime_r, and shifts back
 * where a UTC time is wanted.
 */
#include "dom/news/LocalTime.h"

#include "sys/tz/Calendar.h"
#include "sys/tz/Timezone.h"

#include <ctime>

namespace wyv {

namespace {

// 64 bits wide, so 25,000 days make 2,160,000,000 seconds without overflowing before the sum is
// narrowed.
constexpr int64_t DAY = 86400;

std::tm brokenDown(int64_t time)
{
    const time_t t = static_cast<time_t>(time);
    std::tm fields{};
    gmtime_r(&t, &fields);
    return fields;
}

} // namespace

int32_t setLocalTimeOfDay(int32_t time, int hour, int minute, int second, const CTimezone& zone)
{
    const std::tm local = brokenDown(zone.toLocalTime(time));
    const int64_t moved = makeUtcTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, hour, minute, second);
    return static_cast<int32_t>(zone.toUtcTime(moved));
}

int localWeekday(int32_t time, const CTimezone& zone)
{
    const int weekday = brokenDown(zone.toLocalTime(time)).tm_wday; // 0 Sunday
    return weekday == 0 ? 7 : weekday;
}

void addBusinessDays(int32_t& time, int n, const CTimezone& zone)
{
    if (n == 0)
        return;
    int w = localWeekday(time, zone);
    int offset = 0;
    int count = 0;
    while (count != n) {
        if (n < 0) {
            --offset;
            // w is the day being left: going back from Sunday (7) or Monday (1) reaches a weekend
            // day. Monday with n = -1 takes three steps to Friday.
            if (w != 7 && w != 1)
                --count; // the day reached is a weekday
            if (--w == 0)
                w = 7;
        } else {
            ++offset;
            // Going on from Friday or Saturday reaches a weekend day, which is not counted.
            if (w != 5 && w != 6)
                ++count;
            if (++w == 8)
                w = 1;
        }
    }
    time = static_cast<int32_t>(time + offset * DAY);
}

void addDays(int32_t& time, int n) { time = static_cast<int32_t>(time + n * DAY); }

} // namespace wyv
