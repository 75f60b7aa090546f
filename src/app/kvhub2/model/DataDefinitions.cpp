#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

namespace {
template <class T>
int Cmp(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

std::string DataChannelIdToName(int channel)
{
    if (channel < 0 || channel >= DataChannelCount)
        return "Unknown Channel " + std::to_string(channel);
    return DataChannelRows[channel].Name;
}

int DataChannelResponseTimeOut(int channel)
{
    return channel >= 0 && channel < DataChannelCount ? DataChannelRows[channel].ResponseTimeOut : 180;
}

int TDataDefinition::Order(const TDataDefinition& a, const TDataDefinition& b)
{
    if (a.DataChannel != b.DataChannel)
        return Cmp(a.DataChannel, b.DataChannel);
    return a.Compare(b);
}

std::string TDataDefinition_RefSymboled::GetDescription() const
{
    return DataChannelIdToName(DataChannel) + ": Symbol: \"" + Symbol +
           "\" SymbolSourceId: " + std::to_string(SymbolSourceId);
}

int TDataDefinition_RefSymboled::Compare(const TDataDefinition& other) const
{
    const auto& o = static_cast<const TDataDefinition_RefSymboled&>(other);
    if (int c = Symbol.compare(o.Symbol))
        return c < 0 ? -1 : 1;
    return Cmp(SymbolSourceId, o.SymbolSourceId);
}

int TDataDefinition_Depth::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    return Cmp(Short, static_cast<const TDataDefinition_Depth&>(other).Short);
}

int TDataDefinition_RefSymboled1Integer::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    return Cmp(Integer1, static_cast<const TDataDefinition_RefSymboled1Integer&>(other).Integer1);
}

int TDataDefinition_Sales::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled1Integer::Compare(other))
        return c;
    return Cmp(HistoryAmount, static_cast<const TDataDefinition_Sales&>(other).HistoryAmount);
}

int TDataDefinition_RefSymboled1Boolean::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    return Cmp(Boolean1, static_cast<const TDataDefinition_RefSymboled1Boolean&>(other).Boolean1);
}

int TDataDefinition_RefSymboled1DateTime::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    return Cmp(DateTime1, static_cast<const TDataDefinition_RefSymboled1DateTime&>(other).DateTime1);
}

int TDataDefinition_RefSymboled2DateTimes::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled1DateTime::Compare(other))
        return c;
    return Cmp(DateTime2, static_cast<const TDataDefinition_RefSymboled2DateTimes&>(other).DateTime2);
}

int TDataDefinition_WendrixServiceStatus::Compare(const TDataDefinition& other) const
{
    return Cmp(ServiceId, static_cast<const TDataDefinition_WendrixServiceStatus&>(other).ServiceId);
}

std::string TDataDefinition_MarketMoversSymbolList::GetDescription() const
{
    return DataChannelIdToName(DataChannel) + ": MarketId: " + std::to_string(MarketId) +
           " Segment: " + std::to_string(Segment) + " SortType: " + std::to_string(SortType);
}

int TDataDefinition_MarketMoversSymbolList::Compare(const TDataDefinition& other) const
{
    const auto& o = static_cast<const TDataDefinition_MarketMoversSymbolList&>(other);
    if (int c = Cmp(MarketId, o.MarketId))
        return c;
    if (int c = Cmp(Segment, o.Segment))
        return c;
    return Cmp(SortType, o.SortType);
}

} // namespace ulmar
