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
    Sector = item.getSector();
    IndustryGroup = item.getIndustryGroup();
    SecurityType = item.getSecurityType();
#define WYV_READ(name, type) item.tryGet##name(name);
    WYV_EQUITY_OPTIONAL_PROPERTIES(WYV_READ)
#undef WYV_READ
}

void CEquityProperties::write(CEquityPropertiesItem& item) const
{
    item.setSector(Sector);
    item.setIndustryGroup(IndustryGroup);
    item.setSecurityType(SecurityType);
#define WYV_WRITE(name, type) \
    if (isSet(name))          \
        item.set##name(name);
    WYV_EQUITY_OPTIONAL_PROPERTIES(WYV_WRITE)
#undef WYV_WRITE
}

} // namespace wyv
