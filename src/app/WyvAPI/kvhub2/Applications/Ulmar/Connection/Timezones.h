// The engine's time-zone list: zones by name and handle (the index in the
// list), with their UTC offsets. The gateway names a market's zone by one of
// these names. Offsets here are standard time only; immutable, any thread.
#pragma once

#include <string>
#include <vector>

namespace ulmar {

class TTimezones {
public:
    TTimezones();
    // False (and handle -1) for a name the list does not hold.
    bool FindByName(const std::string& name, int& handle) const;
    static std::string GetDefaultTimezoneName() { return "AUS-East"; }
    std::string Name(int handle) const;
    std::size_t Count() const { return FZones.size(); }
    // The zone's current offset from UTC, in days; a handle outside the list raises.
    double GetCurrentOffset(int handle) const;
    double UtcToLocal(int handle, double time) const;
    double LocalToUtc(int handle, double time) const;
    // The machine's own zone is UTC here.
    static double MachineLocalToUtc(double time) { return time; }
    static double UtcToMachineLocal(double time) { return time; }

private:
    struct TZone {
        std::string Name;
        int OffsetMinutes;
    };
    const TZone& Zone(int handle, const char* what) const;
    std::vector<TZone> FZones;
};

} // namespace ulmar
