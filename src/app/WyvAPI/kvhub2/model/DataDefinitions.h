// Data definitions: the keys of subscriptions. A definition is owned by the
// item (or logical subscription) that holds it; Clone gives an owned copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ulmar {

enum TDataChannel : std::uint8_t {
    dcInvalid = 0,
    dcWendrixExtConnection = 1,
    dcDepth = 3,
    dcSales = 4,
    dcSecurity = 5,
    dcPriceHistory = 7,
    dcSecurityCodeList = 14,
    dcSourceInfo = 15,
};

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

class TDataDefinition_Security : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_Security(std::string symbol = "", std::uint8_t source = 0)
        : TDataDefinition_RefSymboled(dcSecurity, std::move(symbol), source)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_Security>(*this);
    }
};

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

// Date: whole day number, 0 = today; HistoryAmount -1 = unlimited.
class TDataDefinition_Sales : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_Sales(std::string symbol = "", std::uint8_t source = 0, int date = 0, int historyAmount = -1)
        : TDataDefinition_RefSymboled(dcSales, std::move(symbol), source), Date(date), HistoryAmount(historyAmount)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override { return std::make_unique<TDataDefinition_Sales>(*this); }
    int Compare(const TDataDefinition& other) const override;
    int Date;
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
