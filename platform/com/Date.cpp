/*
 * Turns a calendar date and time into a DATE and back, by way of a whole day number and the
 * milliseconds within that day. Both directions use one day count from 1970-01-01, shifted by
 * kEpoch so that 1899-12-30 is day 0. Input out of range gives false and leaves the output
 * untouched.
 */
#include "platform/com/Date.h"

#include <cmath>
#include <cstdint>

namespace com {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts the leap day at its end, where it shifts no other
    // month. 1899-12-30 gives era 4, yoe 299 and doy 304, hence -25569.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const std::int64_t kEpoch = daysFromCivil(1899, 12, 30);

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

} // namespace

bool dateFromParts(const DateParts& p, DATE& date)
{
    // The month is tested before daysInMonth runs, because that function indexes its table with m
    // - 1.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
        p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
        return false;
    std::int64_t days = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kEpoch;
    std::int64_t ms = ((p.hour * 60 + p.minute) * 60 + p.second) * 1000LL + p.millisecond;
    double fraction = static_cast<double>(ms) / kMsPerDay;
    // Day -1 at 06:00 must become -1 - 0.25 = -1.25; adding the fraction would give -0.75, which
    // reads back as day 0.
    date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

bool partsFromDate(DATE date, DateParts& p)
{
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(date > -657435.0 && date < 2958466.0))
        return false;
    double whole = std::trunc(date);
    std::int64_t days = static_cast<std::int64_t>(whole);
    // The sign of the fraction is dropped, so -0.25 and 0.25 both mean 1899-12-30 06:00.
    std::int64_t ms = std::llround(std::fabs(date - whole) * kMsPerDay);
    if (ms >= kMsPerDay) { // rounded up into the next calendar day
        ms -= kMsPerDay;
        ++days;
    }
    // The carry above can push a time just before midnight on 9999-12-31 into year 10000.
    if (days > 2958465)
        return false;
    civilFromDays(days + kEpoch, p.year, p.month, p.day);
    p.millisecond = static_cast<int>(ms % 1000);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.hour = static_cast<int>(ms / 3600000);
    return true;
}

} // namespace com
