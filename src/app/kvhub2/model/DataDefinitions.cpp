/*
 * Gives channels their names and time-outs from one table, and definitions their descriptions and
 * sort order. Order compares channels first and then calls the virtual Compare, which goes through
 * the key members. Derived keys first run the comparison of their base class and add their own
 * members after it, so each level only lists what it adds.
 */
#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

std::string DataChannelIdToName(int channel)
{
    // The range is tested before the table is indexed; -1 gives "Unknown Channel -1".
    if (channel < 0 || channel >= DataChannelCount)
        return "Unknown Channel " + std::to_string(channel);
    return DataChannelRows[channel].Name;
}

int DataChannelResponseTimeOut(int channel)
{
    // An id outside the table gets 180 seconds rather than an error.
    return channel >= 0 && channel < DataChannelCount ? DataChannelRows[channel].ResponseTimeOut : 180;
}

int TDataDefinition::Order(const TDataDefinition& a, const TDataDefinition& b)
{
    // Compare casts without a check, so it may run only on equal channels. This relies on
    // definitions that share a channel also sharing the class that Compare casts to.
    if (a.DataChannel != b.DataChannel)
        return CompareValues(a.DataChannel, b.DataChannel);
    return a.Compare(b);
}

std::string TDataDefinition_RefSymboled::GetDescription() const
{
    // The source id is an eight-bit number; to_string widens it to int and prints digits, not a
    // character.
    return DataChannelIdToName(DataChannel) + ": Symbol: \"" + Symbol +
           "\" SymbolSourceId: " + std::to_string(SymbolSourceId);
}

int TDataDefinition_RefSymboled::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_RefSymboled::Symbol,
                          &TDataDefinition_RefSymboled::SymbolSourceId);
}

int TDataDefinition_Depth::Compare(const TDataDefinition& other) const
{
    // With equal symbol and source, Short false sorts before true.
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other, &TDataDefinition_Depth::Short);
}

int TDataDefinition_RefSymboled1Integer::Compare(const TDataDefinition& other) const
{
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other, &TDataDefinition_RefSymboled1Integer::Integer1);
}

int TDataDefinition_Sales::Compare(const TDataDefinition& other) const
{
    // Goes through the whole chain: symbol, source, date, then HistoryAmount. For the same symbol,
    // source and date, the unlimited amount -1 sorts before 0 and 100.
    return CompareAfter<TDataDefinition_RefSymboled1Integer>(*this, other, &TDataDefinition_Sales::HistoryAmount);
}

int TDataDefinition_RefSymboled1Boolean::Compare(const TDataDefinition& other) const
{
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other, &TDataDefinition_RefSymboled1Boolean::Boolean1);
}

int TDataDefinition_RefSymboled1DateTime::Compare(const TDataDefinition& other) const
{
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other, &TDataDefinition_RefSymboled1DateTime::DateTime1);
}

int TDataDefinition_RefSymboled2DateTimes::Compare(const TDataDefinition& other) const
{
    // The base step already covers symbol, source and DateTime1, so DateTime2 decides only between
    // definitions equal in all three.
    return CompareAfter<TDataDefinition_RefSymboled1DateTime>(*this, other,
                                                              &TDataDefinition_RefSymboled2DateTimes::DateTime2);
}

int TDataDefinition_WendrixServiceStatus::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_WendrixServiceStatus::ServiceId);
}

std::string TDataDefinition_MarketMoversSymbolList::GetDescription() const
{
    return DataChannelIdToName(DataChannel) + ": MarketId: " + std::to_string(MarketId) +
           " Segment: " + std::to_string(Segment) + " SortType: " + std::to_string(SortType);
}

int TDataDefinition_MarketMoversSymbolList::Compare(const TDataDefinition& other) const
{
    // Market, segment and sort type in turn: (1, 5, 0) sorts before (2, 0, 0), because the market
    // decides first.
    return CompareMembers(*this, other, &TDataDefinition_MarketMoversSymbolList::MarketId,
                          &TDataDefinition_MarketMoversSymbolList::Segment,
                          &TDataDefinition_MarketMoversSymbolList::SortType);
}

} // namespace ulmar
