// The engine's time-zone list: zones found by name (in the process's zone
// database, or added directly), handed out as handles (indexes) that stay
// valid for the list's life. Date-times are days since 1899-12-30.
#pragma once

#include <string>
#include <vector>

#include "sys/smartptr/RefCounter.h"
#include "sys/tz/Timezone.h"

namespace ulmar {

class TTimezones {
public:
    static constexpr const char* DefaultTimezoneName = "AUS-East";

    // Found in the list or loaded from the zone database; false when neither holds it.
    bool FindByName(const std::string& name, int& handle);
    // Adds a zone to the list (replacing none); its handle.
    int Add(wyv::LSmartPointer<wyv::CTimezone> zone);
    static std::string GetDefaultTimezoneName() { return DefaultTimezoneName; }

    // A handle below 0 or unknown raises EUlmarConnectionException.
    double UtcToLocal(int handle, double time) const;
    double LocalToUtc(int handle, double time) const;
    // The zone's current offset from UTC, in days.
    double GetCurrentOffset(int handle) const;
    std::size_t Count() const { return FZones.size(); }

    // The machine's own local time (the C library's zone) to and from UTC.
    static double MachineLocalToUtc(double time);
    static double UtcToMachineLocal(double time);

private:
    const wyv::CTimezone& Zone(int handle) const;
    std::vector<wyv::LSmartPointer<wyv::CTimezone>> FZones;
};

} // namespace ulmar
