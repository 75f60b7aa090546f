#include "sys/tz/Calendar.h"
#include "sys/tz/Timezone.h"

#include <gtest/gtest.h>

using namespace wyv;

TEST(Timezone, OffsetsInSeconds)
{
    struct Case {
        int32_t hhmm, seconds;
    } cases[] = {{1000, 36000}, {1100, 39600}, {930, 34200}, {-330, -12600}, {-500, -18000}, {0, 0}, {545, 20700}};
    for (const Case& c : cases)
        EXPECT_EQ(CTimezone::offsetSeconds(c.hhmm), c.seconds) << c.hhmm;
}

TEST(Timezone, LookupAroundTransitions)
{
    // Daylight from 2024-10-06 02:00 local (+1000 -> +1100), standard from 2025-04-06 03:00 local.
    const int64_t on = makeUtcTime(2024, 10, 6, 2, 0, 0), off = makeUtcTime(2025, 4, 6, 3, 0, 0);
    LSmartPointer<CTimezone> zone(new CTimezone("Z", {{on, {1000, 1100}}, {off, {1100, 1000}}}));
    const int64_t h = 3600;
    struct Case {
        int64_t time;
        bool fromUtc;
        int32_t offset;
    } cases[] = {
        {on - 86400, false, 36000}, // before the first: its offset before
        {on - 1, false, 36000},
        {on, false, 39600},
        {on + h / 2, false, 39600}, // skipped hour
        {on - 10 * h - 1, true, 36000},
        {on - 10 * h, true, 39600},
        {off - 1, false, 39600},
        {off - h / 2, false, 39600}, // repeated hour: the earlier instant
        {off, false, 36000},
        {off - 11 * h - 1, true, 39600},
        {off - 11 * h, true, 36000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zone->getOffset(c.time, c.fromUtc), c.offset) << c.time - on << (c.fromUtc ? " utc" : " local");
    EXPECT_EQ(zone->toLocalTime(on - 10 * h), on + h);
    EXPECT_EQ(zone->toUtcTime(on + h), on - 10 * h);

    LSmartPointer<CTimezone> empty(new CTimezone("UTC"));
    EXPECT_EQ(empty->getOffset(on, true), 0);
    EXPECT_EQ(empty->toUtcTime(on), on);
}

TEST(Timezone, TransitionsCloserThanTheirOffsetsStillTakeTheLatestBegun)
{
    // Two changes 30 minutes apart in local time, whose UTC moments are out of order.
    const int64_t t = makeUtcTime(2024, 1, 1, 0, 0, 0);
    LSmartPointer<CTimezone> zone(new CTimezone("Z", {{t, {-1000, 0}}, {t + 1800, {0, 100}}}));
    // UTC moments: t + 10 h for the first, t + 30 min for the second.
    EXPECT_EQ(zone->getOffset(t, true), -36000);
    EXPECT_EQ(zone->getOffset(t + 1800, true), 3600);
    EXPECT_EQ(zone->getOffset(t + int64_t{11} * 3600, true), 3600);
}
