// Data definitions: the keys of subscriptions. A definition is owned by the
// item (or logical subscription) that holds it; Clone gives an owned copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KvModelTables.h"

namespace ulmar {

// "Invalid", "WendrixExtConnection", ... for channel ids 0 to 47.
std::string DataChannelIdToName(int channel);
// Seconds: 180, except Sales 300, Historical News Items 900, Recent News Items 1200, NewsBody 600.
int DataChannelResponseTimeOut(int channel);

class TDataDefinition {
public:
    explicit TDataDefinition(std::uint8_t channel, bool referencable = false)
        : DataChannel(channel), Referencable(referencable)
    {
    }
    virtual ~TDataDefinition() = default;
    virtual std::string GetDescription() const { return DataChannelIdToName(DataChannel); }
    virtual std::unique_ptr<TDataDefinition> Clone() const = 0;
    // Against a definition of the same class: negative, 0 or positive.
    virtual int Compare(const TDataDefinition& other) const = 0;
    // Referencable definitions: by reference kind (the channel), then Compare.
    static int Order(const TDataDefinition& a, const TDataDefinition& b);

    std::uint8_t DataChannel;
    bool Referencable;
};

// -1, 0 or 1 as a sorts before, with or after b.
template <class T>
int CompareValues(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Two definitions of one class by the given members in order: the first that
// differs decides.
template <class D, class... Member>
int CompareMembers(const D& a, const TDataDefinition& other, Member... members)
{
    const D& b = static_cast<const D&>(other);
    int c = 0;
    (void)(((c = CompareValues(a.*members, b.*members)) == 0) && ...);
    return c;
}

// The same after the comparison of the base class Base.
template <class Base, class D, class... Member>
int CompareAfter(const D& a, const TDataDefinition& other, Member... members)
{
    if (const int c = a.Base::Compare(other))
        return c;
    return CompareMembers(a, other, members...);
}

using TDataDefinitionPtr = std::unique_ptr<TDataDefinition>;

// Keyed by Symbol and SymbolSourceId.
class TDataDefinition_RefSymboled : public TDataDefinition {
public:
    TDataDefinition_RefSymboled(std::uint8_t channel, std::string symbol, std::uint8_t source)
        : TDataDefinition(channel, true), Symbol(std::move(symbol)), SymbolSourceId(source)
    {
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::string Symbol;
    std::uint8_t SymbolSourceId;
};

// Keyed by symbol and source plus one or two values.
class TDataDefinition_RefSymboled1Integer : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_RefSymboled1Integer(std::uint8_t channel, std::string symbol, std::uint8_t source, int integer1)
        : TDataDefinition_RefSymboled(channel, std::move(symbol), source), Integer1(integer1)
    {
    }
    int Compare(const TDataDefinition& other) const override;
    int Integer1;
};

class TDataDefinition_RefSymboled1Boolean : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_RefSymboled1Boolean(std::uint8_t channel, std::string symbol, std::uint8_t source, bool boolean1)
        : TDataDefinition_RefSymboled(channel, std::move(symbol), source), Boolean1(boolean1)
    {
    }
    int Compare(const TDataDefinition& other) const override;
    bool Boolean1;
};

class TDataDefinition_RefSymboled1DateTime : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_RefSymboled1DateTime(std::uint8_t channel, std::string symbol, std::uint8_t source,
                                         double dateTime1)
        : TDataDefinition_RefSymboled(channel, std::move(symbol), source), DateTime1(dateTime1)
    {
    }
    int Compare(const TDataDefinition& other) const override;
    double DateTime1;
};

class TDataDefinition_RefSymboled2DateTimes : public TDataDefinition_RefSymboled1DateTime {
public:
    TDataDefinition_RefSymboled2DateTimes(std::uint8_t channel, std::string symbol, std::uint8_t source,
                                          double dateTime1, double dateTime2)
        : TDataDefinition_RefSymboled1DateTime(channel, std::move(symbol), source, dateTime1), DateTime2(dateTime2)
    {
    }
    int Compare(const TDataDefinition& other) const override;
    double DateTime2;
};

// A definition with no key of its own beyond its channel.
template <std::uint8_t Channel>
class TDataDefinition_Keyless : public TDataDefinition {
public:
    TDataDefinition_Keyless() : TDataDefinition(Channel, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_Keyless>(*this); }
    int Compare(const TDataDefinition&) const override { return 0; }
};

// A definition keyed by its symbol and source alone, on its channel.
template <std::uint8_t Channel>
class TDataDefinition_Symboled : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_Symboled(std::string symbol = "", std::uint8_t source = 0)
        : TDataDefinition_RefSymboled(Channel, std::move(symbol), source)
    {
    }
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_Symboled>(*this); }
};

using TDataDefinition_Security = TDataDefinition_Symboled<dcSecurity>;

class TDataDefinition_Depth : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_Depth(std::string symbol = "", std::uint8_t source = 0, bool isShort = false)
        : TDataDefinition_RefSymboled(dcDepth, std::move(symbol), source), Short(isShort)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override { return std::make_unique<TDataDefinition_Depth>(*this); }
    int Compare(const TDataDefinition& other) const override;
    bool Short;
};

// The key's integer is the Date: whole day number, 0 = today; HistoryAmount -1 = unlimited.
class TDataDefinition_Sales : public TDataDefinition_RefSymboled1Integer {
public:
    TDataDefinition_Sales(std::string symbol = "", std::uint8_t source = 0, int date = 0, int historyAmount = -1)
        : TDataDefinition_RefSymboled1Integer(dcSales, std::move(symbol), source, date), HistoryAmount(historyAmount)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override { return std::make_unique<TDataDefinition_Sales>(*this); }
    int Compare(const TDataDefinition& other) const override;
    int Date() const { return Integer1; }
    int HistoryAmount;
};

class TDataDefinition_WendrixServiceStatus : public TDataDefinition {
public:
    explicit TDataDefinition_WendrixServiceStatus(std::uint8_t serviceId = 0)
        : TDataDefinition(dcSourceInfo, true), ServiceId(serviceId)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_WendrixServiceStatus>(*this);
    }
    int Compare(const TDataDefinition& other) const override;
    std::uint8_t ServiceId;
};

// A ranked market-movers list: MarketId (1 ASX, 2 NSX), Segment (0 All to 13
// Utilities), SortType (0 HighestTurnover to 3 HighestPercentageLoss).
class TDataDefinition_MarketMoversSymbolList : public TDataDefinition {
public:
    TDataDefinition_MarketMoversSymbolList(std::uint8_t marketId = 1, std::uint8_t segment = 0,
                                           std::uint8_t sortType = 0)
        : TDataDefinition(dcSecurityCodeList, true), MarketId(marketId), Segment(segment), SortType(sortType)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_MarketMoversSymbolList>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::uint8_t MarketId;
    std::uint8_t Segment;
    std::uint8_t SortType;
};

} // namespace ulmar
