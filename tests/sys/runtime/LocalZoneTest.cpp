/*
 * Checks CLocalZone against the C library, which serves as the reference for rule strings, zone
 * files and TZ values. The shared helper sets TZ for a while, walks through several years and
 * compares the broken-down times field by field. TZ and the C library's zone state belong to the
 * whole process, so each change is undone in a fixed order. Checks that read zone files run only
 * where the machine has the data.
 */
#include "sys/runtime/LocalZone.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace wyv;
using wyv::test::ScopedEnv;

namespace {

// Compares the zone against the C library's reading of the same TZ value over
// a span of years, at steps that land on every hour of the day in turn.
void expectSameAsCLibrary(const CLocalZone& zone, const char* tz, int fromYear, int toYear)
{
    // Locals are destroyed in reverse order, so this one, declared before the ScopedEnv, runs its
    // tzset() after TZ has its old value back. Declared the other way round, the C library would
    // keep the test's zone.
    struct Reset {
        ~Reset() { ::tzset(); } // after the variable is back
    } reset;
    ScopedEnv env("TZ", tz);
    ::tzset();
    struct tm from {
    }, to{};
    // tm_year counts from 1900 and tm_mon is left at 0, so both ends are 1 January, read as UTC by
    // timegm. The end itself is not tested.
    from.tm_year = fromYear - 1900;
    from.tm_mday = 1;
    to.tm_year = toYear - 1900;
    to.tm_mday = 1;
    time_t start = ::timegm(&from), end = ::timegm(&to);
    int mismatches = 0;
    // The step is 11833 seconds, which gives about 16,000 instants over six years. Three
    // mismatches stop the walk, since one wrong rule would otherwise report thousands.
    for (time_t t = start; t < end && mismatches < 3; t += 3 * 3600 + 17 * 60 + 13) {
        struct tm expected {};
        ::localtime_r(&t, &expected);
        struct tm got = zone.toLocal(t);
        // The offset and the summer-time flag are compared as well, because a wrong flag can go
        // with a correct wall-clock time.
        bool same = got.tm_year == expected.tm_year && got.tm_mon == expected.tm_mon &&
                    got.tm_mday == expected.tm_mday && got.tm_hour == expected.tm_hour &&
                    got.tm_min == expected.tm_min && got.tm_sec == expected.tm_sec &&
                    got.tm_isdst == expected.tm_isdst && got.tm_gmtoff == expected.tm_gmtoff;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << tz << " at " << t << ": expected " << expected.tm_mday << "/" << expected.tm_mon + 1 << " "
                          << expected.tm_hour << ":" << expected.tm_min << " dst " << expected.tm_isdst << ", got "
                          << got.tm_mday << "/" << got.tm_mon + 1 << " " << got.tm_hour << ":" << got.tm_min << " dst "
                          << got.tm_isdst;
        }
    }
}

// Berlin stands for the whole database: if its file is there, the tests take the other zones to be
// there too.
bool haveZoneData() { return std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"); }

} // namespace

TEST(LocalZone, RulesAgreeWithTheCLibrary)
{
    // In TZ rules the offset is what must be added to reach UTC, so CET-1 lies one hour east. J60
    // is 1 March in each year, while zero-based day 59 is 1 March in 2023 but 29 February in 2024;
    // the leap years in the tested span tell the two forms apart.
    const char* rules[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",   // central Europe
        "EST5EDT,M3.2.0,M11.1.0",       // US east
        "AEST-10AEDT,M10.1.0,M4.1.0/3", // southern hemisphere: summer over the new year
        "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "IST-1GMT0,M10.5.0,M3.5.0/1",       // negative summer time
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", // negative change times, bracketed names
        "<+0545>-5:45",                     // fixed, with minutes
        "EST5EDT",                          // summer time without rules: the default rules
        "XXX3YYY2,J60/1,J300/2",            // Julian days without leap day
        "XXX3YYY2,59/1,299/2",              // zero-based days with leap day
        "UTC0",
    };
    for (const char* rule : rules) {
        auto zone = CLocalZone::fromRule(rule);
        ASSERT_TRUE(zone) << rule;
        expectSameAsCLibrary(*zone, rule, 2023, 2029);
    }
}

TEST(LocalZone, MalformedRulesAreRefused)
{
    // Near misses of valid rules: month 13, week 6, weekday 7, day J0, an offset of 25 hours, a
    // change at hour 168, a two-letter name, a missing second date and trailing text. Each must
    // give an empty result, not a partly read zone.
    const char* bad[] = {"",
                         "C",
                         "CET",
                         "CET-",
                         "CET-1CEST,",
                         "CET-1CEST,M13.5.0,M10.5.0",
                         "CET-1CEST,M3.6.0,M10.5.0",
                         "CET-1CEST,M3.5.7,M10.5.0",
                         "CET-1CEST,M3.5.0",
                         "CET-1CEST,J0,J10",
                         "<AB>1",
                         "CET-25",
                         "CET-1CEST,M3.5.0,M10.5.0/168",
                         "CET-1CEST,M3.5.0,M10.5.0x"};
    for (const char* rule : bad)
        EXPECT_FALSE(CLocalZone::fromRule(rule)) << rule;
}

TEST(LocalZone, ZoneFilesUseTheirClosingRule)
{
    if (!haveZoneData())
        GTEST_SKIP() << "no time-zone data on this machine";
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata", "Europe/Dublin"};
    for (const char* name : zones) {
        auto zone = CLocalZone::fromZoneFile(std::string("/usr/share/zoneinfo/") + name);
        ASSERT_TRUE(zone) << name;
        // The zone's name is also a valid TZ value, so the C library can look up the same zone for
        // the comparison.
        expectSameAsCLibrary(*zone, name, 2024, 2030);
    }
    EXPECT_FALSE(CLocalZone::fromZoneFile("/nonexistent/zone"));
    std::string junk = wyv::test::freshFolder("zone") + "/junk";
    // The text begins like a zone file but holds no usable header, so the opening bytes alone must
    // not be enough. The temporary stream closes at the end of this statement, which puts the text
    // on disk before it is read.
    std::ofstream(junk) << "TZif2 but not really";
    EXPECT_FALSE(CLocalZone::fromZoneFile(junk));
}

TEST(LocalZone, EnvironmentValuesAsTheCLibraryReadsThem)
{
    EXPECT_EQ(CLocalZone::fromEnvironment("").utcOffsetAt(0), 0); // empty TZ is UTC
    // utcOffsetAt counts seconds east of UTC, the opposite sign to the rule: CET-1 gives 3600 in
    // January and 7200 in July.
    auto berlinRule = CLocalZone::fromEnvironment("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(berlinRule.utcOffsetAt(1768478400), 3600); // 2026-01-15 12:00 UTC
    EXPECT_EQ(berlinRule.utcOffsetAt(1784116800), 7200); // 2026-07-15 12:00 UTC
    if (!haveZoneData())
        return;
    // A leading colon, a plain name and an absolute path must all lead to the same zone.
    for (const char* value : {":Europe/Berlin", "Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin"}) {
        CLocalZone z = CLocalZone::fromEnvironment(value);
        EXPECT_EQ(z.utcOffsetAt(1768478400), 3600) << value;
        EXPECT_EQ(z.utcOffsetAt(1784116800), 7200) << value;
    }
    {
        // With TZDIR set, the name is looked up below that folder, so New_York is found without
        // its America/ prefix. January there is five hours behind UTC.
        ScopedEnv dir("TZDIR", "/usr/share/zoneinfo/America");
        EXPECT_EQ(CLocalZone::fromEnvironment("New_York").utcOffsetAt(1768478400), -5 * 3600);
    }
    // Without TZ: the machine's /etc/localtime, whatever it is here.
    CLocalZone machine = CLocalZone::fromEnvironment(nullptr);
    time_t now = std::time(nullptr);
    struct tm expected {};
    {
        struct Reset {
            ~Reset() { ::tzset(); }
        } reset;
        // Takes TZ away so that the C library also falls back to the machine's own zone. The Reset
        // above is declared first and so runs after TZ is restored.
        ScopedEnv none("TZ", nullptr);
        ::tzset();
        ::localtime_r(&now, &expected);
    }
    EXPECT_EQ(machine.utcOffsetAt(now), expected.tm_gmtoff);
}
