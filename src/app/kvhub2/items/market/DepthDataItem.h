// TDepth: the market depth of one symbol, order by order in market position
// on each side, with the price levels built from those orders. A message
// replaces the depth (a snapshot, perhaps in parts) or changes it order by
// order; each change is told through the side's list and record delegates
// inside the item's change bracket. An order that does not fit the depth
// (position, id or level) is not applied: the depth is cleared and the feed
// asked for it again. The item also decides which broker ids and cross
// references of other people's orders readers see. Pump thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/OrderTypes.h"
#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/MarketDataMessages.h"

namespace ulmar {

// No real price equals it.
inline constexpr std::int64_t UndefinedPriceScaled = static_cast<std::int64_t>(0x8000000000000004ULL);

class TBrokerageAccountsDataItem;

struct TPriceLevel {
    TPriceLevel(std::uint8_t orderType, std::int64_t price) : Price(price), OrderType(orderType) {}
    double ChangedTime = 0;
    std::int64_t Price;
    std::uint8_t OrderType;
    std::int32_t OrderCount = 0;
    std::int64_t TotalQuantity = 0;
};

class TPriceLevels {
public:
    explicit TPriceLevels(bool descending) : FDescending(descending) {}
    // Found at index, or not found with the insertion index.
    bool Find(std::uint8_t orderType, std::int64_t price, int& index) const;
    // True when a level was inserted.
    bool FindOrInsert(std::uint8_t orderType, std::int64_t price, int& index);
    bool FindOrInsertStamped(std::uint8_t orderType, std::int64_t price, double time, int& index);
    int Count() const { return static_cast<int>(FLevels.size()); }
    // A range error outside the list.
    TPriceLevel& GetItem(int index);
    const TPriceLevel& GetItem(int index) const;
    void Append(const TPriceLevel& level) { FLevels.push_back(std::make_unique<TPriceLevel>(level)); }
    void Delete(int index);
    void Clear() { FLevels.clear(); }
    bool Descending() const { return FDescending; }

private:
    std::vector<std::unique_ptr<TPriceLevel>> FLevels;
    bool FDescending;
};

class TBuySellOrders;

// An order record as the depth keeps it: fields a message did not carry read as zero or empty.
struct TDepthOrderRec {
    std::uint64_t MarketOrderId = 0;
    std::uint8_t OrderType = otMarket;
    std::int32_t PositionOfOrderInMarket = 0;
    std::int32_t BrokerId = 0;
    std::int64_t Quantity = 0;
    std::int64_t UndisclosedQuantity = 0;
    std::int64_t Price = 0;
    std::string XRef;
    TBuySellOrderAttributes Attributes;
};

// Record i of a depth message in the depth's terms.
TDepthOrderRec DepthOrderRecOf(const TDataMessage_Depth& message, int i);

class TBuySellOrder {
public:
    TBuySellOrder(const TDepthOrderRec& rec, const TBuySellOrders* provider) : Rec(rec), Provider(provider) {}
    // The values readers get: resolved from the side's visibility first.
    std::int32_t BrokerId();
    const std::string& XRef();

    TDepthOrderRec Rec;
    bool Resolved = false;
    std::int32_t ShownBrokerId = 0;
    std::string ShownXRef;
    const TBuySellOrders* Provider;

private:
    void Resolve();
};

class TBuySellOrders {
public:
    TBuySellOrders() = default;
    ~TBuySellOrders() { Clear(); }
    TBuySellOrders(const TBuySellOrders&) = delete;
    TBuySellOrders& operator=(const TBuySellOrders&) = delete;

    int Count() const { return static_cast<int>(FOrders.size()); }
    TBuySellOrder& GetItem(int index);
    const TBuySellOrder& GetItem(int index) const;
    void Insert(int index, const TDepthOrderRec& rec);
    void Append(const TBuySellOrder& order);
    void Delete(int index);
    void Clear();

    // The user's own accounts (mode 1 only); an order whose cross reference is
    // one of them shows its broker.
    const TBrokerageAccountsDataItem* AccountsItem = nullptr;
    int VisibilityMode = 0;
    bool HideBrokerIds = false;

private:
    // Owned; plain pointers so that an insertion or deletion in the middle moves them as bytes.
    std::vector<TBuySellOrder*> FOrders;
};

class TDepth : public TDataItem_Symboled {
public:
    using TOrderListChangeDelegate = TDelegate<int, int>; // ListChangeType, OrderIdx
    using TOrderRecChangeDelegate = TDelegate<int>;       // OrderIdx
    using TPriceListChangeDelegate = TDelegate<int, int>; // ListChangeType, PriceIdx
    using TPriceRecChangeDelegate = TDelegate<int>;       // PriceIdx

    TDepth(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    ~TDepth() override;

    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    bool IsAvailable() const override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    bool Short() const;
    bool PricesOnly() const { return FPricesOnly; }
    bool Polled() const { return false; }
    int VisibilityMode() const { return FVisibilityMode; }
    const std::string& SecurityAddress() const { return FSecurityAddress; }
    TBuySellOrders& BuyOrders() { return FOrders[0]; }
    TBuySellOrders& SellOrders() { return FOrders[1]; }
    const TPriceLevels& BuyPrices() const { return FPrices[0]; }
    const TPriceLevels& SellPrices() const { return FPrices[1]; }
    const TBuySellOrders& Orders(int side) const { return FOrders[side]; }
    const TPriceLevels& Prices(int side) const { return FPrices[side]; }

#define ULMAR_DEPTH_EVENTS(Name, Type, Member)                          \
    void Subscribe##Name##Event(const Type& d) { Member.Subscribe(d); } \
    void Unsubscribe##Name##Event(const Type& d) { Member.Unsubscribe(d, "Unsubscribe" #Name "Event Overflow"); }
    ULMAR_DEPTH_EVENTS(BuyOrderListChange, TOrderListChangeDelegate, FOrderListChange[0])
    ULMAR_DEPTH_EVENTS(SellOrderListChange, TOrderListChangeDelegate, FOrderListChange[1])
    ULMAR_DEPTH_EVENTS(BeforeBuyOrderRecChange, TOrderRecChangeDelegate, FBeforeOrderRecChange[0])
    ULMAR_DEPTH_EVENTS(BeforeSellOrderRecChange, TOrderRecChangeDelegate, FBeforeOrderRecChange[1])
    ULMAR_DEPTH_EVENTS(AfterBuyOrderRecChange, TOrderRecChangeDelegate, FAfterOrderRecChange[0])
    ULMAR_DEPTH_EVENTS(AfterSellOrderRecChange, TOrderRecChangeDelegate, FAfterOrderRecChange[1])
    ULMAR_DEPTH_EVENTS(BuyPriceListChange, TPriceListChangeDelegate, FPriceListChange[0])
    ULMAR_DEPTH_EVENTS(SellPriceListChange, TPriceListChangeDelegate, FPriceListChange[1])
    ULMAR_DEPTH_EVENTS(BeforeBuyPriceRecChange, TPriceRecChangeDelegate, FBeforePriceRecChange[0])
    ULMAR_DEPTH_EVENTS(BeforeSellPriceRecChange, TPriceRecChangeDelegate, FBeforePriceRecChange[1])
    ULMAR_DEPTH_EVENTS(AfterBuyPriceRecChange, TPriceRecChangeDelegate, FAfterPriceRecChange[0])
    ULMAR_DEPTH_EVENTS(AfterSellPriceRecChange, TPriceRecChangeDelegate, FAfterPriceRecChange[1])
#undef ULMAR_DEPTH_EVENTS

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    struct TCurrentLevel {
        std::uint8_t Type = otLimit;
        std::int64_t Price = UndefinedPriceScaled;
        double Time = 0;
        int Index = -1;
    };
    void ResetSide(int side, double time);
    std::string ApplyReplacement(const TDataMessage_Depth& m, double time);
    std::string ApplyIncrement(const TDataMessage_Depth& m, double time);
    void ApplyOrder(int side, TDepthOrderRec rec, const TBuySellOrderExtraRec& extra, double time, std::string& error);
    void ApplyOrderChange(int side, std::uint8_t kind, const TDepthOrderRec& rec, const TBuySellOrderExtraRec& extra,
                          int idx, double time, std::string& error);
    // The order of the change is at idx (idx -1: none, without an error);
    // false with the error when it is not there.
    bool IsChangedOrder(int side, const TDepthOrderRec& rec, int idx, const char* kind, const char* doing,
                        std::string& error) const;
    // The side's last changed level.
    void MarkLast(int side, const TPriceLevel& level, double time);
    void InsertOrder(int side, const TDepthOrderRec& rec, int idx, double time, std::string& error);
    void AmendOrder(int side, const TDepthOrderRec& rec, const TBuySellOrderExtraRec& extra, int idx, double time,
                    std::string& error);
    void DeleteOrder(int side, const TDepthOrderRec& rec, int idx, double time, std::string& error);
    void AccountsStatusChanged(TDataItem*);
    void ReleaseAccounts();
    void SetSidesContext();
    std::string SideName(int side) const { return side == 0 ? "Buy" : "Sell"; }

    bool FPricesOnly = false;
    std::string FSecurityAddress;
    int FVisibilityMode = 0;
    bool FHideBrokerIds = false;
    THeldDataItem<TBrokerageAccountsDataItem> FAccountsItem;
    TBuySellOrders FOrders[2];
    TPriceLevels FPrices[2] = {TPriceLevels(true), TPriceLevels(false)};
    TCurrentLevel FLast[2];
    TDelegates<int, int> FOrderListChange[2];
    TDelegates<int> FBeforeOrderRecChange[2];
    TDelegates<int> FAfterOrderRecChange[2];
    TDelegates<int, int> FPriceListChange[2];
    TDelegates<int> FBeforePriceRecChange[2];
    TDelegates<int> FAfterPriceRecChange[2];
};

} // namespace ulmar
