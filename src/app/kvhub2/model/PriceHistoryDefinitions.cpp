/*
 * Builds the text of a price-history request and orders two requests by their key.
 */
#include "app/kvhub2/model/PriceHistoryDefinitions.h"

namespace ulmar {

std::string TDataDefinition_BasePriceHistory::GetDescription() const
{
    return TDataDefinition_RefSymboled::GetDescription() + " Extra: " + (Extra() ? "True" : "False") +
           " Interval: " + std::to_string(IntervalUnit) + " HistoryAmount: " + std::to_string(HistoryAmount);
}

int TDataDefinition_BasePriceHistory::Compare(const TDataDefinition& other) const
{
    // Two requests that differ in HistoryAmount alone compare equal here, though GetDescription
    // gives them different texts.
    return CompareAfter<TDataDefinition_RefSymboled1Boolean>(
        *this, other, &TDataDefinition_BasePriceHistory::Adjusted, &TDataDefinition_BasePriceHistory::FromDateTime,
        &TDataDefinition_BasePriceHistory::ToDateTime, &TDataDefinition_BasePriceHistory::TimezoneMode,
        &TDataDefinition_BasePriceHistory::IntervalUnit);
}

} // namespace ulmar
