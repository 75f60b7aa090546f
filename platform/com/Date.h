// DATE: days since 1899-12-30 00:00 as a double. The whole part is the day;
// the fraction is the time of that day, and for negative values it counts
// away from zero (-1.25 is 1899-12-29 06:00). Years 100 to 9999.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Variant.h"

namespace com {

struct DateParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const DateParts&, const DateParts&) = default;
};

// The whole range of values: the fraction counts away from zero, so the
// first day spans -657434 to -657434.99999999.
constexpr DATE DATE_MIN = -657434.99999999; // 0100-01-01 23:59:59.999...
constexpr DATE DATE_MAX = 2958465.99999999; // 9999-12-31 23:59:59.999...

// False for a field out of its range (month 1-12, a day the month has, ...).
COMRT_API bool dateFromParts(const DateParts& parts, DATE& date);
// False for a value outside the years 100 to 9999 or not a number. Rounds to
// the nearest millisecond.
COMRT_API bool partsFromDate(DATE date, DateParts& parts);

} // namespace com
