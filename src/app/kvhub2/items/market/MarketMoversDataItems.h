// Small market items, each fed by one gateway service: the ranked market
// movers symbol list, the options market summary with its two movers lists,
// a security's broker research and the answer to an order-book quote
// request. Pump thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"

namespace ulmar {

// A default row has volume and time 0, so code that builds one must fill in what it knows.
struct TVolumeMarketMoverRec {
    std::string Code;
    std::int64_t Volume = 0;
    double Time = 0;
};

// A ranked movers list with volumes, as the options summary keeps it.
class TVolumeMarketMovers : public TServicedObject {
public:
    using TServicedObject::TServicedObject;
    // An action whose position lies outside the list is ignored with a warning; the rest applies.
    bool Apply(const TDataMessage_VolumeMarketMovers& message, double time);
    // Takes a pointer where Apply takes a message: this call takes over another list rather than
    // changing this one by actions.
    void Assign(const TVolumeMarketMovers* source);

    // A row has no position field of its own. Its index in this vector is its position, so
    // inserting or removing a row shifts those behind it.
    std::vector<TVolumeMarketMoverRec> Movers;
    double UpdateTime = 0;
    double ChangeTime = 0;
};

// The feed-backed start and close the symbol list and the options summary
// share: one subscription at the item's service, refused with
// notSupportedText when the feed does not carry it.
class TMarketMoversFeedDataItem : public TInterfacedDataItem_WendrixServiced {
public:
    // Neither derived item overrides Start or Close, so a change here affects both the symbol list
    // and the options summary.
    void Start() override;
    void Close() override;

protected:
    // Protected, so an item of this kind is created through a derived class, which supplies its
    // service id and refusal text.
    TMarketMoversFeedDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                              std::uint8_t serviceId, const char* notSupportedText);

private:
    // Only the pointer is kept, not a copy of the text. It must outlive the item, as a string
    // literal does.
    const char* FNotSupportedText;
};

class TMarketMoversSymbolListDataItem : public TMarketMoversFeedDataItem {
public:
    // Unlike TVolumeMarketMoverRec, this row has no volume, although ApplyListActions is given the
    // volume movers' actions.
    struct TItem {
        std::string Code;
        double Time = 0;
    };
    using TListChangeDelegate = TDelegate<TBasicListChangeType, int, int>;
    using TRecChangeDelegate = TDelegate<int, int>;

    TMarketMoversSymbolListDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void AssignValues(const TDataItem& source) override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The index is checked by at(). With three rows, Items(3) throws std::out_of_range, and so
    // does Items(-1), because the cast turns it into a huge unsigned number. The reference stays
    // valid only until the list changes.
    const TItem& Items(int i) const { return FItems.at(static_cast<std::size_t>(i)); }
    double UpdateTime() const { return FUpdateTime; }

    void SubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Subscribe(d); }
    void SubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d) { FBeforeRecChange.Subscribe(d); }
    void SubscribeAfterRecChangeEvent(const TRecChangeDelegate& d) { FAfterRecChange.Subscribe(d); }
    // Pass the delegate that was subscribed. The text names this call, which tells the three
    // unsubscribe calls apart.
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "TMarketMoversSymbolList.UnsubscribeListChangeEvent Overflow");
    }
    void UnsubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d)
    {
        FBeforeRecChange.Unsubscribe(d, "TMarketMoversSymbolList.UnsubscribeBeforeRecChangeEvent Overflow");
    }
    void UnsubscribeAfterRecChangeEvent(const TRecChangeDelegate& d)
    {
        FAfterRecChange.Unsubscribe(d, "TMarketMoversSymbolList.UnsubscribeAfterRecChangeEvent Overflow");
    }

private:
    bool ApplyListActions(const std::vector<TVolumeMarketMoversListAction>& actions, double time);
    // Gets codes without a time, unlike ApplyListActions, which is handed the time along with its
    // actions.
    bool ApplyStrings(const std::vector<std::string>& strings);
    // Sends kind, index and count in this order. Index and count are both int, so the compiler
    // will not notice if a caller swaps them.
    void ListChange(TBasicListChangeType kind, int index, int count) { FListChange.FireCopy(kind, index, count); }

    std::vector<TItem> FItems;
    double FUpdateTime = 0;
    TDelegates<TBasicListChangeType, int, int> FListChange;
    TDelegates<int, int> FBeforeRecChange;
    TDelegates<int, int> FAfterRecChange;
};

class TOptionsSummaryDataItem : public TMarketMoversFeedDataItem {
public:
    TOptionsSummaryDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    // Starts false while the figures start at 0, so check the flag before reading a 0 as a real
    // total.
    bool HasCalls = false;
    // Turnover has 64 bits, but contracts and trades have 32. Widen those before multiplying or
    // summing, since an int32 ends at 2147483647.
    std::int64_t CallsTurnover = 0;
    std::int32_t CallsContracts = 0;
    std::int32_t CallsTrades = 0;
    bool HasPuts = false;
    std::int64_t PutsTurnover = 0;
    std::int32_t PutsContracts = 0;
    std::int32_t PutsTrades = 0;
    double CalculatedFromTime = 0;
    double CalculatedTime = 0;
    // C++ initialises members in declaration order, so the puts list is built before the calls
    // list, whatever order the constructor names them in.
    TVolumeMarketMovers PutsMovers;
    TVolumeMarketMovers CallsMovers;

private:
    // Takes the concrete message type, so the caller must have narrowed the general TDataMessage
    // before calling.
    void ApplySummary(const TDataMessage_OptionSeriesTradeSummary& m, double time);
};

class TBrokerResearchDataItem : public TDataItem_Symboled {
public:
    TBrokerResearchDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    // These getters return references into the item. Copy the value if it has to survive a later
    // change or the item itself.
    const std::string& Analyst() const { return FAnalyst; }
    const TResearchEstimates& Estimates() const { return FEstimates; }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }

protected:
    // The choice of route goes back to the caller through the two reference parameters, not
    // through a return value.
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    std::string FAnalyst;
    TResearchEstimates FEstimates;
    std::string FLeafSymbolCode;
};

class TOrderBookQuoteDataItem : public TDataItem_Symboled {
public:
    TOrderBookQuoteDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    // Reads the permissions anew on each call and keeps no copy here.
    bool HasPermission() override { return Services().Permissions().OrderBookQuote; }
    void Start() override;
    void Close() override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    // False is also the starting value, so on its own it does not show that an answer has arrived.
    bool Success() const { return FSuccess; }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }
    const TDataDefinition* Definition() const { return ReferencableDefinition(); }

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    bool FSuccess = false;
    std::string FLeafSymbolCode;
};

} // namespace ulmar
