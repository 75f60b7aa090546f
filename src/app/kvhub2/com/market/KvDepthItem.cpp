/*
 * Puts plain functions in front of the engine's market depth item: subscribing, hooking its twelve
 * change events and copying out single orders and price levels. Events of both sides arrive at one
 * IDepthListener, with side 0 for buy and 1 for sell, the same numbers that the count and row
 * functions take. Orders and levels are returned as copies, so a caller holds no reference into
 * the lists.
 */
#include "app/kvhub2/com/market/KvDepthItem.h"

#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/model/DataDefinitions.h"

namespace kvcom::depthitem {

using namespace ulmar;

namespace {

// One delegate target per list: the listener and the list's side and kind.
template <int Side>
struct TRelay {
    // The engine's events do not carry the side, so it is built into the function's type:
    // TRelay<0> and TRelay<1> are separate functions. For record changes the flag tells before
    // (false) from after (true).
    static void OrderList(void* l, int type, int idx)
    {
        static_cast<IDepthListener*>(l)->OrderListChange(Side, type, idx);
    }
    static void BeforeOrder(void* l, int idx) { static_cast<IDepthListener*>(l)->OrderRecChange(Side, false, idx); }
    static void AfterOrder(void* l, int idx) { static_cast<IDepthListener*>(l)->OrderRecChange(Side, true, idx); }
    static void PriceList(void* l, int type, int idx)
    {
        static_cast<IDepthListener*>(l)->PriceListChange(Side, type, idx);
    }
    static void BeforePrice(void* l, int idx) { static_cast<IDepthListener*>(l)->PriceRecChange(Side, false, idx); }
    static void AfterPrice(void* l, int idx) { static_cast<IDepthListener*>(l)->PriceRecChange(Side, true, idx); }
};

} // namespace

TDepth* Subscribe(TUlmarConnection& engine, const std::string& symbol, std::uint8_t source, bool isShort,
                  bool queryOnly)
{
    // The short flag is part of the definition, next to symbol and source, so it is fixed for the
    // life of the subscription.
    return engine.SubscribeDataItemAs<TDepth>(std::make_unique<TDataDefinition_Depth>(symbol, source, isShort),
                                              queryOnly);
}

TInterfacedDataItem* AsItem(TDepth* item) { return item; }

void Hook(TDepth* d, IDepthListener* listener, bool on)
{
    using L2 = TDelegate<int, int>;
    using L1 = TDelegate<int>;
    // The conversion must start from an IDepthListener pointer, because the relays cast back to
    // exactly that type. Starting from a derived class could give another address.
    void* l = listener;
// One line per event serves both directions, so hooking and unhooking use the same target and
// function. An event hooked elsewhere and missing from this list would stay attached to the
// listener after it is gone.
#define KV_HOOK(Name, Type, fn)                                                                     \
    if (on)                                                                                         \
        d->Subscribe##Name##Event(Type{l, &(fn)}); /* NOLINT(bugprone-macro-parentheses): a type */ \
    else                                                                                            \
        d->Unsubscribe##Name##Event(Type{l, &(fn)}); // NOLINT(bugprone-macro-parentheses): a type
    // List changes pass a type and an index (L2), record changes only an index (L1). The side in
    // TRelay has to match the Buy or Sell in the event's name; the compiler does not notice a
    // mix-up.
    KV_HOOK(BuyPriceListChange, L2, TRelay<0>::PriceList)
    KV_HOOK(BeforeBuyPriceRecChange, L1, TRelay<0>::BeforePrice)
    KV_HOOK(AfterBuyPriceRecChange, L1, TRelay<0>::AfterPrice)
    KV_HOOK(SellPriceListChange, L2, TRelay<1>::PriceList)
    KV_HOOK(BeforeSellPriceRecChange, L1, TRelay<1>::BeforePrice)
    KV_HOOK(AfterSellPriceRecChange, L1, TRelay<1>::AfterPrice)
    KV_HOOK(BuyOrderListChange, L2, TRelay<0>::OrderList)
    KV_HOOK(BeforeBuyOrderRecChange, L1, TRelay<0>::BeforeOrder)
    KV_HOOK(AfterBuyOrderRecChange, L1, TRelay<0>::AfterOrder)
    KV_HOOK(SellOrderListChange, L2, TRelay<1>::OrderList)
    KV_HOOK(BeforeSellOrderRecChange, L1, TRelay<1>::BeforeOrder)
    KV_HOOK(AfterSellOrderRecChange, L1, TRelay<1>::AfterOrder)
#undef KV_HOOK
}

int OrderCount(const TDepth* item, int side) { return item->Orders(side).Count(); }
int LevelCount(const TDepth* item, int side) { return item->Prices(side).Count(); }

TOrderView Order(TDepth* item, int side, int index)
{
    // A reference into the list, used only until the fields are copied. Index counts from 0, while
    // the view's Position counts from 1.
    TBuySellOrder& o = (side == 0 ? item->BuyOrders() : item->SellOrders()).GetItem(index);
    TOrderView v;
    v.MarketOrderId = o.Rec.MarketOrderId;
    // The place in the side's list: the position a message gave goes stale once orders ahead come or go.
    v.Position = index + 1;
    v.BrokerId = o.BrokerId();
    v.Quantity = o.Rec.Quantity;
    v.UndisclosedQuantity = o.Rec.UndisclosedQuantity;
    v.PriceScaled = o.Rec.Price;
    v.OrderType = o.Rec.OrderType;
    // Worked out here, where otLimit is known, so that users of the view need no engine constant
    // to tell a limit order.
    v.Limit = o.Rec.OrderType == otLimit;
    v.XRef = o.XRef();
    return v;
}

TLevelView Level(const TDepth* item, int side, int index)
{
    const TPriceLevel& l = item->Prices(side).GetItem(index);
    // Filled by position, so the order here must follow the order of the fields in TLevelView.
    return {l.Price, l.TotalQuantity, l.OrderCount, l.OrderType, l.OrderType == otLimit};
}

std::string Symbol(const TDepth* item) { return item->Symbol(); }
bool Short(const TDepth* item) { return item->Short(); }
bool PricesOnly(const TDepth* item) { return item->PricesOnly(); }
bool Polled(const TDepth* item) { return item->Polled(); }
std::uint8_t ServiceId(const TDepth* item) { return item->GetServiceId(); }
std::uint8_t RootedSource(const TDepth* item) { return item->RootedSymbolSourceId(); }
std::uint8_t LeafSource(const TDepth* item) { return item->LeafSymbolSourceId(); }

} // namespace kvcom::depthitem
