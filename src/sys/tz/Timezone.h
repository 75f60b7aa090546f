#pragma once
// One time zone: a table of transitions and the conversions it answers.
//
// A transition time is the local wall-clock time at which the change happens,
// reckoned in the offset before it and stored as if it were UTC (seconds
// since 1970-01-01 00:00 of that wall-clock reading). Offsets are kept as
// read (±HHMM: +1000, -330) and used in seconds.
//
// The table is fixed at construction, so conversions take no lock.
//
// Local times that a change skips (spring forward) take the offset after the
// change; local times that occur twice take the earlier instant.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wyv {

class CTimezone : public CRefCounter {
public:
    struct Offsets {
        int16_t before; // ±HHMM
        int16_t after;  // ±HHMM
    };
    using Transitions = std::map<int64_t, Offsets>;

    explicit CTimezone(std::string name, Transitions transitions = {});

    const std::string& getName() const { return m_name; }
    const Transitions& transitions() const { return m_transitions; }

    // Offset in seconds in force at the time, which is UTC when fromUtc is set
    // and local otherwise. No transitions: 0. Before the first: its offset before.
    int32_t getOffset(int64_t time, bool fromUtc) const;
    int64_t toLocalTime(int64_t utcTime) const { return utcTime + getOffset(utcTime, true); }
    int64_t toUtcTime(int64_t localTime) const { return localTime - getOffset(localTime, false); }

    // sign(n) * ((|n| div 100) hours + (|n| mod 100) minutes), in seconds.
    static int32_t offsetSeconds(int32_t hhmm);

private:
    std::string m_name;
    Transitions m_transitions;
    // The table again, for binary search: transition times, their UTC
    // moments (time minus offset before) and offsets after, in seconds.
    std::vector<int64_t> m_localTimes;
    std::vector<int64_t> m_utcMoments;
    std::vector<int32_t> m_after;
    int32_t m_firstBefore = 0;
    bool m_utcOrdered = true;
};

// 00:00:00 of the zone's local day that holds the UTC time, as UTC.
int64_t startOfLocalDay(int64_t utcTime, const CTimezone& zone);

} // namespace wyv
