#pragma once
// The machine's local time zone, kept apart from the C library's: the runtime
// sets the process's TZ to UTC, yet the trace log stamps its lines in the zone
// that was in force before. The zone is captured once, from TZ as it was or
// from /etc/localtime, as the POSIX rule that a zone file closes with (the
// rule that holds from its last listed change on, which is now).

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace wyv {

class CLocalZone {
public:
    // Captured on the first call, from the environment as it is then.
    static const CLocalZone& captured();

    // The zone that a TZ value names (null: the system's /etc/localtime). Falls
    // back to the C library's current offset when the zone cannot be read.
    static CLocalZone fromEnvironment(const char* tzValue);
    // "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "EST5EDT"; nullopt when malformed.
    static std::optional<CLocalZone> fromRule(std::string_view rule);
    // The closing rule of a TZif file (version 2 or later); nullopt without one.
    static std::optional<CLocalZone> fromZoneFile(const std::string& path);
    static CLocalZone fixed(int32_t utcOffsetSeconds);

    // Broken-down local time of a UTC instant, with tm_isdst and tm_gmtoff.
    struct tm toLocal(time_t utc) const;
    // Seconds east of UTC at that instant.
    int32_t utcOffsetAt(time_t utc) const;
    const std::string& description() const { return m_description; }

private:
    struct Change {
        enum Kind { JulianNoLeap, ZeroBasedDay, MonthWeekDay } kind = MonthWeekDay;
        int day = 0, week = 0, month = 0;
        int32_t time = 7200; // seconds after local midnight, may be negative or past 24 h
    };
    bool isDst(time_t utc) const;
    static int64_t changeInstant(int year, const Change& c, int32_t offsetBefore);

    int32_t m_stdOffset = 0;
    int32_t m_dstOffset = 0;
    bool m_hasDst = false;
    Change m_start, m_end;
    std::string m_stdName = "UTC", m_dstName;
    std::string m_description = "UTC";
};

} // namespace wyv
