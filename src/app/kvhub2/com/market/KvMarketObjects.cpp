#include "app/kvhub2/com/market/KvMarketObjects.h"

#include <vector>

#include "app/kvhub2/com/market/KvSecurityItem.h"

namespace kvcom {

namespace {

std::vector<std::shared_ptr<void>>& retired()
{
    static std::vector<std::shared_ptr<void>> all;
    return all;
}

void freeRetired() { retired().clear(); }

} // namespace

void KvRetireRelay(std::shared_ptr<void> relay)
{
    KvAddPassEndCleanup(&freeRetired);
    retired().push_back(std::move(relay));
}

com::CY KvPriceToCy(double price)
{
    const double scaled = std::nearbyint(price * 10000.0);
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        throw ERangeError();
    return com::CY{static_cast<std::int64_t>(scaled)};
}

com::CY KvIdToCy(std::int64_t id)
{
    constexpr std::int64_t limit = 922337203685477;
    if (id > limit || id < -limit)
        throw ERangeError();
    return com::CY{id * com::CY_SCALE};
}

std::int32_t KvInt64ToI4(std::int64_t value)
{
    if (value > INT32_MAX || value < INT32_MIN)
        throw ERangeError();
    return static_cast<std::int32_t>(value);
}

double KvConvertUtc(double utc, std::int32_t timezoneConversion, double (*toService)(const void*, double),
                    const void* item)
{
    if (utc == 0)
        return 0;
    if (timezoneConversion == kvtlb::kvTimezoneConversion_Local)
        return secitem::UtcToMachine(utc);
    if (timezoneConversion == kvtlb::kvTimezoneConversion_Source)
        return toService(item, utc);
    return utc;
}

} // namespace kvcom
