// The zones of the shipped-style fixture against the system's own time-zone
// data (zdump over the tzdata files), hour by hour and at every change.
#include "sys/tz/Calendar.h"
#include "sys/tz/TZDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ctime>
#include <set>
#include <sstream>

using namespace wyv;

namespace {

int currentYear()
{
    time_t now = ::time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

// The offsets in force from each listed UTC instant on, as zdump reports them.
class CSystemZone {
public:
    explicit CSystemZone(const std::string& name)
    {
        const std::string command = "LC_ALL=C zdump -v -c 1800," + std::to_string(currentYear() + 4) + " " + name;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            std::string line = buffer;
            size_t ut = line.find(" UT = "), gmtoff = line.find("gmtoff=");
            if (ut == std::string::npos || gmtoff == std::string::npos)
                continue;
            std::istringstream in(line.substr(0, ut));
            std::string zone, weekday, month, hms;
            int day = 0, year = 0;
            in >> zone >> weekday >> month >> day >> hms >> year;
            static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
            int h = 0, m = 0, s = 0;
            if (std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) != 3)
                continue;
            int mon = static_cast<int>(months.find(month) / 3) + 1;
            m_points.push_back({makeUtcTime(year, mon, day, h, m, s), std::stoi(line.substr(gmtoff + 7))});
            m_offsets.insert(m_points.back().offset);
        }
        ::pclose(pipe);
        std::sort(m_points.begin(), m_points.end(), [](auto& a, auto& b) { return a.utc < b.utc; });
    }

    bool empty() const { return m_points.empty(); }
    std::vector<int64_t> changes() const
    {
        std::vector<int64_t> out;
        for (size_t i = 1; i < m_points.size(); ++i)
            if (m_points[i].offset != m_points[i - 1].offset)
                out.push_back(m_points[i].utc);
        return out;
    }

    int32_t offsetAt(int64_t utc) const
    {
        auto it = std::upper_bound(m_points.begin(), m_points.end(), utc,
                                   [](int64_t t, const Point& p) { return t < p.utc; });
        return it == m_points.begin() ? m_points.front().offset : std::prev(it)->offset;
    }

    // The UTC instant of a local reading: the earlier one where the reading
    // occurs twice; in a skipped hour, the reading taken in the new offset.
    int64_t utcOf(int64_t local) const
    {
        std::optional<int64_t> earliest;
        int32_t newest = INT32_MIN;
        for (int32_t o : m_offsets) {
            int64_t t = local - o;
            if (offsetAt(t) == o && (!earliest || t < *earliest))
                earliest = t;
            newest = std::max(newest, offsetAt(t));
        }
        return earliest ? *earliest : local - newest;
    }

private:
    struct Point {
        int64_t utc;
        int32_t offset;
    };
    std::vector<Point> m_points;
    std::set<int32_t> m_offsets;
};

// Every hour from firstYear on, and around each change, the zone named tzid
// of the database converts as the system's zone systemName does.
void expectAgreesWithTheSystem(CTZDB& db, const std::string& tzid, const std::string& systemName, int firstYear)
{
    const int64_t from = makeUtcTime(firstYear, 1, 1, 0, 0, 0);
    const int64_t to = makeUtcTime(currentYear() + 2, 1, 1, 0, 0, 0); // inside the 1,095 days the rules run
    {
        const std::string& name = systemName;
        SCOPED_TRACE(tzid);
        CSystemZone system(name);
        ASSERT_FALSE(system.empty()) << "zdump gave nothing for " << name;
        LSmartPointer<CTimezone> zone = db.findTimezone(tzid);
        ASSERT_TRUE(zone);

        int failures = 0;
        auto check = [&](int64_t t) {
            const int32_t expected = system.offsetAt(t);
            const int64_t utc = system.utcOf(t);
            if (zone->getOffset(t, true) != expected || zone->toLocalTime(t) != t + expected ||
                zone->toUtcTime(t) != utc || zone->getOffset(t, false) != t - utc) {
                ADD_FAILURE() << "at " << t << ": offset " << zone->getOffset(t, true) << " expected " << expected
                              << ", local->utc " << zone->toUtcTime(t) << " expected " << utc;
                return ++failures < 5;
            }
            return true;
        };
        for (int64_t t = from; t < to; t += 3600)
            if (!check(t))
                break;
        size_t changes = 0;
        for (int64_t change : system.changes()) {
            if (change < from || change >= to)
                continue;
            ++changes;
            for (int64_t t : {change - 1, change, change + 1, change + 1799})
                check(t);
        }
        // Every year of the span has its two changes in the zones with daylight saving.
        if (zone->transitions().size() > 1) {
            EXPECT_GE(changes, 2u * (currentYear() + 2 - firstYear));
        }
    }
}

int64_t now() { return static_cast<int64_t>(::time(nullptr)); }

} // namespace

TEST(SystemZones, FixtureZonesAgreeWithTheSystemDataEveryHour)
{
    CTZDB db(std::getenv("WYV_TZDB_FIXTURE"), now);
    for (const char* name : {"Australia/Sydney", "Australia/Adelaide", "Australia/Darwin", "Australia/Brisbane",
                             "Pacific/Auckland", "America/New_York", "Europe/London", "Asia/Kolkata"})
        expectAgreesWithTheSystem(db, name, name, currentYear() - 4);
}

// The database the build makes from the system's data holds every zone of
// the list, each converting as its system zone does from 1980 on.
TEST(SystemZones, TheBuiltDatabaseHoldsEveryListedZoneAsTheSystemHasIt)
{
    const std::string built = std::getenv("WYV_TZDB_BUILT");
    CTZDB db(built.substr(0, built.rfind('/')), now);
    std::ifstream list(std::getenv("WYV_TZDB_ZONES"));
    size_t zones = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string tzid, systemName;
        if (!(words >> tzid >> systemName))
            continue;
        ++zones;
        expectAgreesWithTheSystem(db, tzid, systemName, 1980);
    }
    EXPECT_GT(zones, 0u);
}
