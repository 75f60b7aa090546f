#include "app/kvhub2/model/PriceHistoryDefinitions.h"

namespace ulmar {

namespace {
template <class T>
int Cmp(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

std::string TDataDefinition_BasePriceHistory::GetDescription() const
{
    return TDataDefinition_RefSymboled::GetDescription() + " Extra: " + (Extra() ? "True" : "False") +
           " Interval: " + std::to_string(IntervalUnit) + " HistoryAmount: " + std::to_string(HistoryAmount);
}

int TDataDefinition_BasePriceHistory::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled1Boolean::Compare(other))
        return c;
    const auto& o = static_cast<const TDataDefinition_BasePriceHistory&>(other);
    if (int c = Cmp(Adjusted, o.Adjusted))
        return c;
    if (int c = Cmp(FromDateTime, o.FromDateTime))
        return c;
    if (int c = Cmp(ToDateTime, o.ToDateTime))
        return c;
    if (int c = Cmp(TimezoneMode, o.TimezoneMode))
        return c;
    return Cmp(IntervalUnit, o.IntervalUnit);
}

} // namespace ulmar
