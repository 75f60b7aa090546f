// Data messages of market data beyond the security values: depth, trades,
// price history, option series trade summaries, volume market movers, trade
// activity and broker research. Plain objects, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// ---- depth ----

using TBuySellOrderAttributes = std::vector<std::uint8_t>;

// Change kinds of an order record.
enum TOrderRecordType : std::uint8_t { orNew = 0, orAmend = 1, orDelete = 2, orExisting = 3, orUnsupported = 4 };

struct TBuySellOrderRec {
    std::int64_t OrderId = 0;
    bool PriceDefined = true;
    int Position = -1;
    int BrokerNumber = -1;
    std::int64_t Quantity = -1;
    std::int64_t UndisclosedQuantity = -1;
    TCurrency Price;
    std::string CrossReference;
    TBuySellOrderAttributes Attributes;
};

// The present flags of an order record, one bit per field.
enum TBuySellOrderField : std::uint8_t {
    bofOrderId,
    bofPriceDefined,
    bofPosition,
    bofBrokerNumber,
    bofQuantity,
    bofUndisclosedQuantity,
    bofPrice,
    bofCrossReference,
    bofAttributes,
    bofChangeKind,
    bofBuyOrSell,
};

struct TBuySellOrderExtraRec {
    std::uint8_t ChangeKind = orNew;
    std::uint8_t BuyOrSell = 0; // 0 buy, 1 sell
    std::uint16_t Present = 0;
    bool Has(TBuySellOrderField f) const { return (Present >> f) & 1; }
};

class TDataMessage_Depth : public TDataMessage {
public:
    explicit TDataMessage_Depth(double time) : TDataMessage(dmtDepth, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Depth>(*this); }

    // Appends a record with the defaults and no present flag; its index.
    int AddOrder();
    int OrderCount() const { return static_cast<int>(FOrders.size()); }
    const TBuySellOrderRec& Order(int i) const { return FOrders.at(i); }
    const TBuySellOrderExtraRec& Extra(int i) const { return FExtras.at(i); }

    // Each setter also sets the field's present flag.
    void SetOrderId(int i, std::int64_t v) { Rec(i, bofOrderId).OrderId = v; }
    void SetPriceDefined(int i, bool v) { Rec(i, bofPriceDefined).PriceDefined = v; }
    void SetPosition(int i, int v) { Rec(i, bofPosition).Position = v; }
    void SetBrokerNumber(int i, int v) { Rec(i, bofBrokerNumber).BrokerNumber = v; }
    void SetQuantity(int i, std::int64_t v) { Rec(i, bofQuantity).Quantity = v; }
    void SetUndisclosedQuantity(int i, std::int64_t v) { Rec(i, bofUndisclosedQuantity).UndisclosedQuantity = v; }
    void SetPrice(int i, TCurrency v) { Rec(i, bofPrice).Price = v; }
    void SetCrossReference(int i, std::string v) { Rec(i, bofCrossReference).CrossReference = std::move(v); }
    void SetAttributes(int i, TBuySellOrderAttributes v) { Rec(i, bofAttributes).Attributes = std::move(v); }
    void SetChangeKind(int i, std::uint8_t v);
    void SetBuyOrSell(int i, std::uint8_t v);

    bool PriceLevelsOnly = false;

private:
    TBuySellOrderRec& Rec(int i, TBuySellOrderField f);
    std::vector<TBuySellOrderRec> FOrders;
    std::vector<TBuySellOrderExtraRec> FExtras;
};

// ---- trades ----

using TConditionCodes = std::vector<std::uint8_t>;

// Trade record types.
enum TTradeRecordType : std::uint8_t { trNew, trReversing, trCancelled, trExisting, trIgnore, trChange };

struct TTradeRec {
    std::uint32_t TradeSequenceNumber = 0;
    std::uint8_t TradeRecordType = trIgnore;
    int ReceivedBuyBrokerId = -1;
    std::string ReceivedBuyCrossReference;
    int ReceivedSellBrokerId = -1;
    std::string ReceivedSellCrossReference;
    int BuyBrokerId = -1;
    std::string BuyCrossReference;
    int SellBrokerId = -1;
    std::string SellCrossReference;
    bool BrokersResolved = false;
    std::int64_t Volume = 0;
    double Price = 0;
    double DateTime = 0;
    std::vector<std::uint8_t> TradeAttributes;
    TConditionCodes ConditionCodes;
    int CancelledTradeSequenceNr = 0;
    std::int64_t BuyOrderId = 0;
    std::int64_t SellOrderId = 0;
    std::int64_t BuyMarketOrderId = 0;
    std::int64_t SellMarketOrderId = 0;
    std::uint8_t ExcludedFromStatistics = 0;
    std::uint8_t OrderedSide = 0; // 0 none, 1 buy, 2 sell
    double ChangeTime = 0;
};

class TDataMessage_Trades : public TDataMessage {
public:
    explicit TDataMessage_Trades(double time) : TDataMessage(dmtTrades, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Trades>(*this); }
    // Appends a default record; its index.
    int AddTrade();
    std::vector<TTradeRec> Trades;
};

// ---- price history ----

// One bar; prices are fixed-point with 4 places (value x 10000).
struct TExtraPriceHistoryBar {
    double DateTime = 0;
    std::int64_t Open = 0, High = 0, Low = 0, Close = 0;
    std::int64_t Volume = 0;
    double DilutionFactor = 1.0;
    double TradedValue = 0;
    std::uint32_t NrTrades = 0;
    std::int64_t Vwap = 0;
    std::uint32_t OpenInterest = 0;
    double Volatility = 0;
};

class TExtraPriceHistoryDataArray {
public:
    int Append(const TExtraPriceHistoryBar& bar);
    void Reverse();
    // Stable by DateTime; marks the array sorted.
    void SortByDateTime();
    bool Sorted() const { return FSorted; }
    const std::vector<TExtraPriceHistoryBar>& Bars() const { return FBars; }

private:
    std::vector<TExtraPriceHistoryBar> FBars;
    bool FSorted = false;
};

class TDataMessage_PriceHistory : public TDataMessage {
public:
    explicit TDataMessage_PriceHistory(double time) : TDataMessage(dmtPriceHistory, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_PriceHistory>(*this); }
    TExtraPriceHistoryDataArray Bars;
    bool UtcTimes = false;
    bool AllDataReturned = false;
};

// ---- option series trade summary ----

struct TOptionSeriesSideSummary {
    std::int64_t Turnover = 0;
    std::int32_t Contracts = 0;
    std::int32_t Trades = 0;
};

class TDataMessage_OptionSeriesTradeSummary : public TDataMessage {
public:
    explicit TDataMessage_OptionSeriesTradeSummary(double time) : TDataMessage(dmtOptionSeriesTradeSummary, time) {}
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_OptionSeriesTradeSummary>(*this);
    }
    void SetCalls(std::int64_t turnover, std::int32_t contracts, std::int32_t trades)
    {
        Calls = {turnover, contracts, trades};
        HasCalls = true;
    }
    void SetPuts(std::int64_t turnover, std::int32_t contracts, std::int32_t trades)
    {
        Puts = {turnover, contracts, trades};
        HasPuts = true;
    }
    double CalculatedTime = 0;     // 0: not received
    double CalculatedFromTime = 0; // 0: not received
    bool HasCalls = false;
    bool HasPuts = false;
    TOptionSeriesSideSummary Calls;
    TOptionSeriesSideSummary Puts;
};

// ---- volume market movers ----

// Action 1 set, 2 delete, 3 insert, 4 volume update; 0 not set.
struct TVolumeMarketMoversListAction {
    std::uint8_t Action = 0;
    int Position = -1;
    std::string Code;
    std::int64_t Volume = -1;
};

class TDataMessage_VolumeMarketMovers : public TDataMessage {
public:
    enum TCheck { lacDrop = 0, lacIncomplete = 1, lacComplete = 2 };
    explicit TDataMessage_VolumeMarketMovers(double time) : TDataMessage(dmtVolumeMarketMovers, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_VolumeMarketMovers>(*this); }

    // Appends an action with nothing set; its index.
    int AddListAction();
    // Drop, incomplete or complete; an action above 4 fails an assertion.
    TCheck CheckListAction(int index) const;
    void DeleteListAction(int index);
    void TrimListActions() { ListActions.resize(Count); }
    void ClearListActions()
    {
        Count = 0;
        TrimListActions();
    }
    TVolumeMarketMoversListAction& Action(int index) { return ListActions.at(index); }

    bool Puts = false;
    double UpdateTime = 0;
    std::vector<TVolumeMarketMoversListAction> ListActions; // capacity may exceed Count
    int Count = 0;
};

// A market-movers list as its items see it: the list actions and update
// time of a volume market movers message, each code cut before its first
// "." (a code without "." whole).
class TDataMessage_MarketMoversSymbolList : public TDataMessage {
public:
    explicit TDataMessage_MarketMoversSymbolList(double time) : TDataMessage(dmtMarketMoversSymbolList, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_MarketMoversSymbolList>(*this); }
    void CopyFrom(const TDataMessage_VolumeMarketMovers& movers);
    std::vector<TVolumeMarketMoversListAction> ListActions;
    double UpdateTime = 0;
    // A whole list of codes instead of actions.
    bool HasStrings = false;
    std::vector<std::string> Strings;
};

// ---- trade activity ----

// One side's figures of an activity item.
struct TBuySellActivityFigures {
    std::int64_t NumberOfTrades = 0;
    std::int64_t TotalTradedVolume = 0;
    double Turnover = 0;
    double CallsClassValue = 0;
    std::int64_t CallsContracts = 0;
    std::int64_t CallsTrades = 0;
    double PutsClassValue = 0;
    std::int64_t PutsContracts = 0;
    std::int64_t PutsTrades = 0;
};

struct TBuySellTradeActivityValues {
    TBuySellActivityFigures Buy;
    TBuySellActivityFigures Sell;
    std::int64_t TotalNumberOfTrades = 0;
    double TotalTurnover = 0;
    bool ActivityHasBuyAndSell = false;
    bool ActivityHasEtos = false;
    bool ActivityHasTotals = false;
};

// Keyed by security code (a broker's activity).
struct TStockBuySellTradeActivityItem : TBuySellTradeActivityValues {
    std::string Code;
};
// Keyed by broker number (a security's activity).
struct TBrokerBuySellTradeActivityItem : TBuySellTradeActivityValues {
    int BrokerId = -1;
};

template <class Item, std::uint8_t Type>
class TDataMessage_TradeActivity : public TDataMessage {
public:
    explicit TDataMessage_TradeActivity(double time) : TDataMessage(Type, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_TradeActivity>(*this); }
    // Appends an empty item, growing the array by 30; its index.
    int AddItem()
    {
        if (Count == static_cast<int>(Items.size()))
            Items.resize(Items.size() + 30);
        Items[Count] = Item{};
        return Count++;
    }
    void TrimItems() { Items.resize(Count); }
    std::vector<Item> Items;
    int Count = 0;
};

using TDataMessage_BrokerBuySellTradeActivity =
    TDataMessage_TradeActivity<TStockBuySellTradeActivityItem, dmtBrokerBuySellTradeActivity>;
using TDataMessage_StockBuySellTradeActivity =
    TDataMessage_TradeActivity<TBrokerBuySellTradeActivityItem, dmtStockBuySellTradeActivity>;

// ---- broker research ----

// The ten values are NaN when not given.
struct TResearchEstimatesItem {
    double ReportDate = 0;
    std::uint8_t CalcBase = 0;
    double Profit, AdjProfit, EarningsPerShare, AdjEarningsPerShare, CurrentDivAmount, FrankedPercent, EBITDA,
        NetDebtEquityRatio, NetInterestCover, GeneratedCashflow;
    TResearchEstimatesItem();
};
using TResearchEstimates = std::vector<TResearchEstimatesItem>;

class TDataMessage_BrokerResearch : public TDataMessage {
public:
    explicit TDataMessage_BrokerResearch(double time) : TDataMessage(dmtBrokerResearch, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_BrokerResearch>(*this); }
    std::string Analyst;
    TResearchEstimates Estimates;
};

} // namespace ulmar
