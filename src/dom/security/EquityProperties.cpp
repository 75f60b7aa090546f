#include "dom/security/EquityProperties.h"

#include "da/message/CEquityPropertiesItem.h"

namespace wyv {

namespace {
template <typename T>
bool isSet(const T& value)
{
    if constexpr (std::is_same_v<T, TTime>)
        return value.getCount() != 0;
    else
        return value != T{};
}
} // namespace

void CEquityProperties::apply(const CEquityPropertiesItem& item)
{
    uint8_t sector = 0, industryGroup = 0;
    uint16_t securityType = 0;
    // Left out, a property keeps what it was, as the optional ones below do.
    if (item.tryGetSector(sector))
        Sector = sector;
    if (item.tryGetIndustryGroup(industryGroup))
        IndustryGroup = industryGroup;
    if (item.tryGetSecurityType(securityType))
        SecurityType = securityType;
#define WYV_READ(name, type) item.tryGet##name(name);
    WYV_EQUITY_OPTIONAL_PROPERTIES(WYV_READ)
#undef WYV_READ
}

void CEquityProperties::write(CEquityPropertiesItem& item) const
{
    if (Sector)
        item.setSector(*Sector);
    if (IndustryGroup)
        item.setIndustryGroup(*IndustryGroup);
    if (SecurityType)
        item.setSecurityType(*SecurityType);
#define WYV_WRITE(name, type) \
    if (isSet(name))          \
        item.set##name(name);
    WYV_EQUITY_OPTIONAL_PROPERTIES(WYV_WRITE)
#undef WYV_WRITE
}

} // namespace wyv
