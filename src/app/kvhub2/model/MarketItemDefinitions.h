// Definitions and data messages of the news, news-body, trade-activity,
// options-summary, broker-research and order-book-quote items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar {

// " From: \"...\"" and " To: \"...\"" for the bounds that are set (0 = no bound).
std::string DateRangeDescription(double from, double to);

// Several news sources: bit n of Sources is news source n.
class TDataDefinition_HistoricalNewsItems : public TDataDefinition {
public:
    TDataDefinition_HistoricalNewsItems() : TDataDefinition(dcHistoricalNewsItems, true) {}
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_HistoricalNewsItems>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::uint16_t Sources = 0;
    std::string Announcer;
    std::string HeadlineWord;
    double RangeStart = 0;
    double RangeEnd = 0;
};

class TDataDefinition_RecentNewsItems : public TDataDefinition {
public:
    explicit TDataDefinition_RecentNewsItems(std::uint8_t newsSourceId = 0)
        : TDataDefinition(dcRecentNewsItems, true), NewsSourceId(newsSourceId)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_RecentNewsItems>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::uint8_t NewsSourceId;
};

// A document by its address.
class TDataDefinition_Url : public TDataDefinition {
public:
    TDataDefinition_Url(std::uint8_t channel, std::string url) : TDataDefinition(channel, true), Url(std::move(url)) {}
    std::string GetDescription() const override { return DataChannelIdToName(DataChannel) + ": Url: \"" + Url + "\""; }
    int Compare(const TDataDefinition& other) const override;
    std::string Url;
};

class TDataDefinition_NewsBody : public TDataDefinition_Url {
public:
    explicit TDataDefinition_NewsBody(std::string url = "") : TDataDefinition_Url(dcNewsBody, std::move(url)) {}
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_NewsBody>(*this);
    }
};

class TDataDefinition_BrokerBuySellTradeActivity : public TDataDefinition {
public:
    explicit TDataDefinition_BrokerBuySellTradeActivity(std::int32_t brokerId = 0, double from = 0, double to = 0)
        : TDataDefinition(dcBrokerBuySellTradeActivity, true), BrokerId(brokerId), FromDateTime(from), ToDateTime(to)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::int32_t BrokerId;
    double FromDateTime;
    double ToDateTime;
};

class TDataDefinition_StockBuySellTradeActivity : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_StockBuySellTradeActivity(std::string symbol = "", std::uint8_t source = 0, double from = 0,
                                              double to = 0)
        : TDataDefinition_RefSymboled(dcStockBuySellTradeActivity, std::move(symbol), source), FromDateTime(from),
          ToDateTime(to)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_StockBuySellTradeActivity>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    double FromDateTime;
    double ToDateTime;
};

// MarketId: 1 ASX, 2 NSX.
class TDataDefinition_MarketBuySellTradeActivity : public TDataDefinition {
public:
    explicit TDataDefinition_MarketBuySellTradeActivity(std::uint8_t marketId = 1, double from = 0, double to = 0)
        : TDataDefinition(dcMarketBuySellTradeActivity, true), MarketId(marketId), FromDateTime(from), ToDateTime(to)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_MarketBuySellTradeActivity>(*this);
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    std::uint8_t MarketId;
    double FromDateTime;
    double ToDateTime;
};

using TDataDefinition_OptionsSummary = TDataDefinition_Keyless<dcOptionsSummary>;

using TDataDefinition_BrokerResearch = TDataDefinition_Symboled<dcBrokerResearch>;

// BuyOrSell: 0 buy, 1 sell.
class TDataDefinition_OrderBookQuote : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_OrderBookQuote(std::string symbol = "", std::uint8_t source = 0, bool hasQuantity = false,
                                   std::uint32_t quantity = 0, std::uint8_t buyOrSell = 0);
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_OrderBookQuote>(*this);
    }
    int Compare(const TDataDefinition& other) const override;
    bool HasQuantity;
    std::uint32_t Quantity;
    std::uint8_t BuyOrSell;
};

// A downloaded document; the message owns its bytes until an item takes them.
class TDataMessage_NewsBody : public TDataMessage {
public:
    explicit TDataMessage_NewsBody(double time) : TDataMessage(dmtNewsBody, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_NewsBody>(*this); }
    std::vector<std::uint8_t> Stream;
};

class TDataMessage_Progress : public TDataMessage {
public:
    explicit TDataMessage_Progress(double time) : TDataMessage(dmtProgress, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Progress>(*this); }
    std::int64_t Position = 0;
    std::int64_t Max = 0;
};

} // namespace ulmar
