#include "tools/common/Values.h"

#include "sys/runtime/LocalZone.h"

#include <cstdio>
#include <ctime>

namespace wyv::tools {

std::string priceText(long long thousandths)
{
    const unsigned long long magnitude = thousandths < 0 ? 0ULL - static_cast<unsigned long long>(thousandths)
                                                         : static_cast<unsigned long long>(thousandths);
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (thousandths < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

std::string localTimeText(long long seconds, const CLocalZone& zone)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[64];
    if (!::gmtime_r(&t, &utc))
        return std::to_string(seconds);
    const std::tm local = zone.toLocal(t);
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local) == 0)
        return std::to_string(seconds);
    if (local.tm_zone && *local.tm_zone)
        return text + std::string(local.tm_zone);
    // A zone without a name: its offset.
    const long offset = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
    char name[48];
    std::snprintf(name, sizeof name, "%c%02ld%02ld", local.tm_gmtoff < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text + std::string(name);
}

std::string localTimeText(long long seconds)
{
    // Captured before the runtime makes the process's zone UTC.
    return localTimeText(seconds, CLocalZone::captured());
}

std::string ipv4Text(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace wyv::tools
