/*
 * Turns day-count date-times into Unix seconds, shifts them through a zone and turns them back.
 * FindByName yields the handle that the instance conversions pass to Zone, which checks it before
 * indexing the list. Zones are only ever appended here, so a handle keeps naming the same zone.
 * The machine-local pair uses neither list nor handle, only the C library's own zone.
 */
#include "app/kvhub2/services/Timezones.h"

#include <cmath>
#include <ctime>

#include "app/kvhub2/services/Services.h"
#include "sys/tz/TZDB.h"

namespace ulmar {

namespace {

// 25569 is 1970-01-01 counted in days from 1899-12-30, so 25569.5 gives 43200. Rounding rather
// than truncating absorbs the error of a binary day fraction; parts of a second are lost.
std::int64_t SecondsOf(double dateTime) { return std::llround((dateTime - 25569.0) * 86400.0); }
double DateTimeOf(std::int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

} // namespace

bool TTimezones::FindByName(const std::string& name, int& handle)
{
    for (std::size_t i = 0; i < FZones.size(); ++i)
        if (FZones[i]->getName() == name) {
            handle = static_cast<int>(i);
            return true;
        }
    wyv::CTZDB* db = wyv::CTZDB::instance();
    wyv::LSmartPointer<wyv::CTimezone> zone = db ? db->findTimezone(name) : wyv::LSmartPointer<wyv::CTimezone>();
    // The engine's default zone resolves without a database: standard time, +10:00.
    if (!zone && name == DefaultTimezoneName)
        zone = new wyv::CTimezone(name, {{4102444800LL, {1000, 1000}}});
    if (!zone)
        return false;
    handle = Add(zone);
    return true;
}

int TTimezones::Add(wyv::LSmartPointer<wyv::CTimezone> zone)
{
    FZones.push_back(std::move(zone));
    return static_cast<int>(FZones.size()) - 1;
}

const wyv::CTimezone& TTimezones::Zone(int handle) const
{
    if (handle < 0)
        throw EUlmarConnectionException("UtcToLocal: Timezone Handle not specified");
    if (handle >= static_cast<int>(FZones.size()))
        throw EUlmarConnectionException("Unknown Timezone Handle: " + std::to_string(handle));
    return *FZones[handle];
}

double TTimezones::UtcToLocal(int handle, double time) const
{
    return DateTimeOf(Zone(handle).toLocalTime(SecondsOf(time)));
}

double TTimezones::LocalToUtc(int handle, double time) const
{
    return DateTimeOf(Zone(handle).toUtcTime(SecondsOf(time)));
}

double TTimezones::GetCurrentOffset(int handle) const
{
    return Zone(handle).getOffset(static_cast<std::int64_t>(std::time(nullptr)), true) / 86400.0;
}

double TTimezones::MachineLocalToUtc(double time)
{
    const std::time_t local = static_cast<std::time_t>(SecondsOf(time));
    std::tm fields{};
    gmtime_r(&local, &fields);
    // gmtime_r only splits the local reading into fields and leaves this flag at 0, which mktime
    // would take as standard time; -1 makes it work out daylight saving for that date.
    fields.tm_isdst = -1;
    return DateTimeOf(static_cast<std::int64_t>(std::mktime(&fields)));
}

double TTimezones::UtcToMachineLocal(double time)
{
    const std::time_t utc = static_cast<std::time_t>(SecondsOf(time));
    std::tm fields{};
    localtime_r(&utc, &fields);
    return DateTimeOf(static_cast<std::int64_t>(timegm(&fields)));
}

} // namespace ulmar
