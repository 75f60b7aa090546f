// TCourseOfSales: the trades of one security for one trading day. New trades
// are appended, older history of a snapshot is inserted in front; reversals
// cancel the trade they name and broker changes reset its resolution. Which
// broker identities the user may see is decided per trade when it is read.
// Host objects follow list inserts and single-record changes through three
// delegate lists. Pump thread only.
#pragma once

#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/MarketDataMessages.h"

namespace ulmar {

class TBrokerageAccountsDataItem;

class TCourseOfSales : public TDataItem_SymboledDated {
public:
    using TListChangeDelegate = TDelegate<TCourseOfSales*, int /*TBasicListChangeType*/, int /*idx*/, int /*count*/>;
    using TRecChangeDelegate = TDelegate<TCourseOfSales*, int /*idx*/>;

    TCourseOfSales(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return HasLeafPermission(); }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    bool IsDataDefinitionCompatible(const TDataDefinition& definition) const override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    // ---- records by array position, FirstIdx to LastIdx ----
    int FirstIdx() const { return FFirstIdx; }
    int LastIdx() const { return FLastIdx; }
    int Count() const { return FCount; }
    int GetCapacity() const { return static_cast<int>(FTrades.size()); }
    std::uint32_t GetTradeSequenceNumber(int idx) const { return At(idx).TradeSequenceNumber; }
    std::uint8_t GetTradeRecordType(int idx) const { return At(idx).TradeRecordType; }
    int GetBuyBrokerId(int idx) { return Resolved(idx).BuyBrokerId; }
    int GetSellBrokerId(int idx) { return Resolved(idx).SellBrokerId; }
    std::string GetBuyCrossReference(int idx) { return Resolved(idx).BuyCrossReference; }
    std::string GetSellCrossReference(int idx) { return Resolved(idx).SellCrossReference; }
    std::int64_t GetVolume(int idx) const { return At(idx).Volume; }
    double GetPrice(int idx) const { return At(idx).Price; }
    double GetDateTime(int idx) const { return At(idx).DateTime; }
    const std::vector<std::uint8_t>& GetTradeAttributes(int idx) const { return At(idx).TradeAttributes; }
    const TConditionCodes& GetConditionCodes(int idx) const { return At(idx).ConditionCodes; }
    int GetCancelledTradeSequenceNr(int idx) const { return At(idx).CancelledTradeSequenceNr; }
    std::int64_t GetBuyMarketOrderId(int idx) const { return At(idx).BuyMarketOrderId; }
    std::int64_t GetSellMarketOrderId(int idx) const { return At(idx).SellMarketOrderId; }
    std::uint8_t GetOrderedSide(int idx) const { return At(idx).OrderedSide; }
    std::uint8_t GetExcludedFromStatistics(int idx) const { return At(idx).ExcludedFromStatistics; }
    double GetChangeTime(int idx) const { return At(idx).ChangeTime; }
    bool FindTradeIndex(std::uint32_t tradeSequenceNumber, int& idx) const;

    std::uint8_t BrokerIdMode() const { return FBrokerIdMode; }
    bool BrokerIdsRestricted() const { return FBrokerIdsRestricted; }
    bool QueryOnly() const { return FQueryOnly; }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }
    int HistoryAmount() const;

    void SubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "UnsubscribeListChangeEvent Overflow");
    }
    void SubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d) { FBeforeRecChange.Subscribe(d); }
    void UnsubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d)
    {
        FBeforeRecChange.Unsubscribe(d, "UnsubscribeBeforeRecChangeEvent Overflow");
    }
    void SubscribeAfterRecChangeEvent(const TRecChangeDelegate& d) { FAfterRecChange.Subscribe(d); }
    void UnsubscribeAfterRecChangeEvent(const TRecChangeDelegate& d)
    {
        FAfterRecChange.Unsubscribe(d, "UnsubscribeAfterRecChangeEvent Overflow");
    }

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    // The record at an array position; std::out_of_range outside the array.
    const TTradeRec& At(int idx) const;
    TTradeRec& Resolved(int idx);
    int AddTrade(const TTradeRec& rec, bool inFront, bool& moved, double time);
    void TrimHistory();
    void ResolveBrokers(TTradeRec& rec);
    static void ResetResolution(TTradeRec& rec);
    void AccountsChanged(TDataItem*);
    void ReleaseAccounts();
    void FireRecChange(const TDelegates<TCourseOfSales*, int>& list, int idx) { list.FireCopy(this, idx); }

    std::vector<TTradeRec> FTrades;
    int FFirstIdx = 0;
    int FLastIdx = -1;
    int FCount = 0;
    std::uint8_t FBrokerIdMode = 0;
    bool FBrokerIdsRestricted = false;
    bool FQueryOnly = false;
    std::string FLeafSymbolCode;
    // The user's accounts, followed in mode 1 from Start to Close.
    THeldDataItem<TBrokerageAccountsDataItem, THeldItemEvent::EndChanges> FAccountsItem;
    TDelegates<TCourseOfSales*, int, int, int> FListChange;
    TDelegates<TCourseOfSales*, int> FBeforeRecChange;
    TDelegates<TCourseOfSales*, int> FAfterRecChange;
};

} // namespace ulmar
