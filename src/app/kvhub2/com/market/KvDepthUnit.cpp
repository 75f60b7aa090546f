/*
 * Presents one engine depth item to COM hosts as a depth object with counts, events and record
 * cursors for each side. Subscribe takes the item, hooks its change notices directly and its list
 * notices through a relay, and DoUnsubscribe undoes this in an order that keeps the engine from
 * calling a dead object. Engine calls come in through the relay or the DataItem methods and leave
 * as events whose ids depend on side and kind. Records hold only a creator, a side and an index,
 * so each read goes back to the item through Live and fails once the creator has let that item go.
 */
#include "app/kvhub2/com/market/KvDepthUnit.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"

namespace kvcom {

using namespace ulmar;

namespace {

// The low 32 bits, as the typed members give 64-bit quantities.
com::LONG low32(std::int64_t v) { return static_cast<com::LONG>(static_cast<std::uint32_t>(v)); }

// An order's price when it is a limit order, else -1; a level's else 0.
com::CY orderPrice(const depthitem::TOrderView& o) { return com::CY{o.Limit ? o.PriceScaled : -10000}; }
// Both price helpers pass PriceScaled through unconverted because a CY also counts
// ten-thousandths: 123400 reads as 12.34, and the -10000 used for orders as -1.
com::CY levelPrice(const depthitem::TLevelView& l) { return com::CY{l.Limit ? l.PriceScaled : 0}; }

// Gate for HasField, HasValue and Values of an order record. Each field named here needs its own
// case in get_Values, or that switch falls to its Null default. OrderType is a property only and
// is deliberately not a field here.
bool orderHasField(std::int32_t f)
{
    switch (f) {
        case kvtlb::kvField_Volume:
        case kvtlb::kvField_BrokerId:
        case kvtlb::kvField_Price:
        case kvtlb::kvField_MarketOrderId:
        case kvtlb::kvField_XRef:
        case kvtlb::kvField_Quantity:
        case kvtlb::kvField_PositionOfOrderInMarket:
        case kvtlb::kvField_UndisclosedQuantity: return true;
        default: return false;
    }
}

bool priceHasField(std::int32_t f)
{
    // OrderCount has no test of its own in the price record's get_Values, which treats it as the
    // remaining case. A field added here needs a branch there too, or it would return the order
    // count.
    return f == kvtlb::kvField_Price || f == kvtlb::kvField_TotalQuantity || f == kvtlb::kvField_OrderCount;
}

// DISPIDs of the events by side: order list, before and after order record,
// price list, before and after price record.
constexpr com::DISPID kOrderList[2] = {0xCC, 0xD2};
// The two before events lie 3 apart between buy and sell, the other pairs 6 apart, so ids are
// looked up by side and can't be computed with one offset.
constexpr com::DISPID kBeforeOrder[2] = {0xD8, 0xDB};
constexpr com::DISPID kAfterOrder[2] = {0xCD, 0xD3};
constexpr com::DISPID kPriceList[2] = {0xCE, 0xD4};
constexpr com::DISPID kBeforePrice[2] = {0xD9, 0xDC};
constexpr com::DISPID kAfterPrice[2] = {0xCF, 0xD5};

} // namespace

// ---- the relay ----

void TKvDepth::TListRelay::OrderListChange(int side, int changeType, int idx)
{
    // An engine pass may still reach the relay after its depth object has gone; a null Owner then
    // drops the notice.
    if (Owner)
        Owner->FireList(kOrderList[side], changeType, idx);
}
void TKvDepth::TListRelay::OrderRecChange(int side, bool after, int idx)
{
    // For a sell order (side 1) about to change, after is false and the event is 0xDB; once
    // changed it is 0xD3.
    if (Owner)
        Owner->FireIndex(after ? kAfterOrder[side] : kBeforeOrder[side], idx);
}
void TKvDepth::TListRelay::PriceListChange(int side, int changeType, int idx)
{
    if (Owner)
        Owner->FireList(kPriceList[side], changeType, idx);
}
void TKvDepth::TListRelay::PriceRecChange(int side, bool after, int idx)
{
    // A buy level follows the same rule: 0xD9 before the change, 0xCF after it.
    if (Owner)
        Owner->FireIndex(after ? kAfterPrice[side] : kBeforePrice[side], idx);
}

// ---- the depth object ----

void TKvDepth::FinalRelease() { DoUnsubscribe(); }

void TKvDepth::Subscribe(const std::string& symbol, std::int32_t sourceId, bool queryOnly, bool isShort)
{
    // Needs a connection and no item yet, so one object can't take a second item without
    // unsubscribing first.
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvDepthUnit");
    TSymbolSourceId source{};
    // The source is translated before the engine is asked, so a bad id fails with nothing to undo.
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSourceId: " + std::to_string(sourceId));
    TDepth* depth =
        depthitem::Subscribe(*UlmarConnection, symbol, static_cast<std::uint8_t>(source), isShort, queryOnly);
    // Null means that nothing is held, so throwing here needs no unsubscribe.
    if (!depth)
        throw KvException("Invalid data item class for a depth");
    // Set before any hook is placed, because DoUnsubscribe goes by FItem to decide whether there
    // is an item to unhook and give back.
    FItem = depth;
    TInterfacedDataItem* item = depthitem::AsItem(FItem);
    HookChanges(item, true);
    // FRelayKeep holds the ownership and FRelay the typed pointer given to the item; the relay
    // must exist before Hook can name it.
    FRelay = KvNewRelay<TKvDepth, TListRelay>(this, FRelayKeep);
    depthitem::Hook(FItem, FRelay, true);
}

void TKvDepth::HookChanges(TInterfacedDataItem* item, bool on)
{
    // One list of methods serves both hooking and unhooking, so a notice added here is also
    // removed again.
    KvHookChanges<&TKvDepth::DataItemBeginChanges, &TKvDepth::DataItemEndChanges, &TKvDepth::DataItemStatusChange>(
        item, this, on);
}

void TKvDepth::DoUnsubscribe()
{
    // The hooks come off while the item is still subscribed, since it may be gone after
    // UnsubscribeDataItem. A repeated call finds the pointers null and skips to the end, where
    // DoUnsubscribed runs each time.
    if (UlmarConnection && FItem) {
        TInterfacedDataItem* item = depthitem::AsItem(FItem);
        HookChanges(item, false);
        depthitem::Hook(FItem, FRelay, false);
        UlmarConnection->UnsubscribeDataItem(*item);
    }
    // Dropped only after the item has been unhooked from it. FRelay is cleared first so that no
    // pointer to a released relay stays behind.
    if (FRelay) {
        FRelay = nullptr;
        KvDropRelay<TListRelay>(FRelayKeep);
    }
    // Clearing FItem is also what makes existing records fail in Live. With UlmarConnection
    // cleared, a new Subscribe needs a connection set first.
    FItem = nullptr;
    UlmarConnection = nullptr;
    DoUnsubscribed();
}

TDepth* TKvDepth::Held() const { return KvHeld(FItem, "Depth"); }

void TKvDepth::FireSelf(com::DISPID id) { KvFireSelf(sinks(), Self(), id); }

void TKvDepth::FireIndex(com::DISPID id, int idx)
{
    // COM passes event arguments in reverse, so the handler receives the depth object first, then
    // the index.
    com::VARIANT args[2] = {vI4(idx), vDispatch(Self())}; // last first
    KvFireEvent(KvSinksOf(sinks()), id, args, 2);
}

void TKvDepth::FireList(com::DISPID id, int changeType, int idx)
{
    // The engine's change type is translated to the COM enumeration before it leaves; the handler
    // receives object, type, index.
    const std::int32_t type = BasicListChangeTypeToKvOleEnum(static_cast<std::uint8_t>(changeType));
    com::VARIANT args[3] = {vI4(idx), vI4(type), vDispatch(Self())};
    KvFireEvent(KvSinksOf(sinks()), id, args, 3);
}

// The engine's sender is ignored in these three, as the host is given the depth object instead.
void TKvDepth::DataItemBeginChanges(TDataItem*) { FireSelf(0xC9); }
void TKvDepth::DataItemEndChanges(TDataItem*) { FireSelf(0xCA); }
void TKvDepth::DataItemStatusChange(TDataItem*) { FireSelf(0xCB); }

// Every getter built on this below reads through Held(), so one called without an item fails
// instead of using a null pointer.
#define KV_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvDepth, Name, Type, init, expr)
#define KV_ENUM(Name, Type, expr) KV_GET(Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))
// TDepth is only declared here, not defined, so the upcast to the data item has to go through
// AsItem.
#define ITEM() depthitem::AsItem(Held())

KV_DATA_ITEM_STATE_MEMBERS(TKvDepth, ITEM()->Status(), depthitem::ServiceId(Held()), ITEM()->Id(), KvWholeToCy,
                           ITEM()->ErrorText(), ITEM()->ChangedTime())
KV_DATA_ITEM_OWNER_MEMBERS(TKvDepth, kvtlb::kvDataItemType_Depth, FItem != nullptr)
KV_GET(LastUpdateTime, com::DATE, 0, ITEM()->ChangedTime())
KV_GET(Symbol, com::BSTR, nullptr, KvBstr(depthitem::Symbol(Held())))
KV_ENUM(RootSymbolSourceId, kvSymbolSourceId,
        SymbolSourceIdToKvOleEnum(TSymbolSourceId(depthitem::RootedSource(Held()))))
KV_ENUM(LeafSymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(depthitem::LeafSource(Held()))))
KV_GET(BuyOrderCount, com::LONG, 0, depthitem::OrderCount(Held(), 0))
KV_GET(SellOrderCount, com::LONG, 0, depthitem::OrderCount(Held(), 1))
KV_GET(BuyPriceCount, com::LONG, 0, depthitem::LevelCount(Held(), 0))
KV_GET(SellPriceCount, com::LONG, 0, depthitem::LevelCount(Held(), 1))
KV_GET(Short, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(depthitem::Short(Held())))
KV_GET(Polled, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(depthitem::Polled(Held())))
KV_GET(PricesOnly, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(depthitem::PricesOnly(Held())))

#undef KV_GET
#undef KV_ENUM
#undef ITEM

template <class Rec, class I>
com::HRESULT TKvDepth::MakeRec(int side, com::LONG idx, I** out)
{
    // The pointer is checked and cleared before Frame, so a failure while making the record leaves
    // the caller with null. The index isn't checked here: one outside the list shows up when the
    // record is read.
    if (!out)
        return com::E_POINTER;
    *out = nullptr;
    return Frame([&] {
        Rec* rec = KvNewRecord<Rec>();
        rec->Init(this, side, idx);
        *out = rec;
    });
}

com::HRESULT TKvDepth::get_BuyOrderRecs(com::LONG Idx, kvtlb::IKvDepthOrderRec** Value)
{
    return MakeRec<TKvDepthOrderRec>(0, Idx, Value);
}
com::HRESULT TKvDepth::get_SellOrderRecs(com::LONG Idx, kvtlb::IKvDepthOrderRec** Value)
{
    return MakeRec<TKvDepthOrderRec>(1, Idx, Value);
}
com::HRESULT TKvDepth::get_BuyPriceRecs(com::LONG Idx, kvtlb::IKvDepthPriceRec** Value)
{
    return MakeRec<TKvDepthPriceRec>(0, Idx, Value);
}
com::HRESULT TKvDepth::get_SellPriceRecs(com::LONG Idx, kvtlb::IKvDepthPriceRec** Value)
{
    return MakeRec<TKvDepthPriceRec>(1, Idx, Value);
}

// ---- the records ----

void TKvDepthRecBase::Init(TKvDepth* creator, int side, std::int32_t index)
{
    // The side later picks the list to read, so only 0 (buy) and 1 (sell) may enter.
    ULMAR_ASSERT(side == 0 || side == 1, "KvDepthUnit");
    // The creator is counted, the item isn't. FItem may therefore be used only through Live;
    // ReleaseCreator gives the count back from each record's FinalRelease.
    KvHoldOwner<kvtlb::IKvDepth>(FCreator, creator);
    FItem = creator->Item();
    FSide = side;
    FIndex = index;
}

void TKvDepthRecBase::ReleaseCreator() { KvDropOwner<kvtlb::IKvDepth>(FCreator); }

// A creator that has since taken a different item fails this check too; className only serves the
// error text.
TDepth* TKvDepthRecBase::Live(const char* className) const
{
    // The item may be gone once the creator has let it go.
    return KvStillHeld(FCreator, FItem, className, "the depth is no longer subscribed");
}

// Counted afresh at each call, so the range a cursor can move in follows the list as it grows and
// shrinks.
int TKvDepthOrderRec::Count() const { return depthitem::OrderCount(Live("KvDepthOrderRec"), FSide); }
int TKvDepthPriceRec::Count() const { return depthitem::LevelCount(Live("KvDepthPriceRec"), FSide); }

depthitem::TOrderView TKvDepthOrderRec::Current() const
{
    // The record follows a place, not an order: if an order is inserted at the front, a record at
    // the first index shows the new one. Each property takes its own copy, so two properties read
    // in turn may come from different states.
    return depthitem::Order(Live("KvDepthOrderRec"), FSide, FIndex);
}

depthitem::TLevelView TKvDepthPriceRec::Current() const
{
    return depthitem::Level(Live("KvDepthPriceRec"), FSide, FIndex);
}

#define KV_REC_GET(Class, Name, Type, init, expr) KV_MEMBER_GET(Class, Name, Type, init, expr)

// The cursor and field members, alike in both records.
#define KV_CURSOR(Class, FieldList, Has)                                          \
    KV_REC_CURSOR_MEMBERS(Class, FieldList)                                       \
    com::HRESULT Class::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result) \
    {                                                                             \
        if (!Result)                                                              \
            return com::E_POINTER;                                                \
        *Result = com::VARIANT_FALSE;                                             \
        return Frame([&] { *Result = KvBool(Has(Field)); });                      \
    }                                                                             \
    com::HRESULT Class::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); }

// HasField and HasValue answer from the field lists without reading the item, so a market order
// still has a Price value, -1. Quantities below keep their low 32 bits: 4,294,967,297 reads as 1.
// A MarketOrderId of 2^63 or more reads as negative, while MarketOrderIdAsStr gives it as an
// unsigned decimal.
KV_CURSOR(TKvDepthOrderRec, DepthOrderRecFields(), orderHasField)
KV_CURSOR(TKvDepthPriceRec, DepthPriceRecFields(), priceHasField)

KV_REC_GET(TKvDepthOrderRec, MarketOrderId, std::int64_t, 0, static_cast<std::int64_t>(Current().MarketOrderId))
KV_REC_GET(TKvDepthOrderRec, MarketOrderIdAsStr, com::BSTR, nullptr, KvBstr(std::to_string(Current().MarketOrderId)))
KV_REC_GET(TKvDepthOrderRec, PositionOfOrderInMarket, com::LONG, 0, Current().Position)
KV_REC_GET(TKvDepthOrderRec, BrokerId, com::LONG, 0, Current().BrokerId)
KV_REC_GET(TKvDepthOrderRec, Quantity, com::LONG, 0, low32(Current().Quantity))
KV_REC_GET(TKvDepthOrderRec, Volume, com::LONG, 0, low32(Current().Quantity))
KV_REC_GET(TKvDepthOrderRec, UndisclosedQuantity, com::LONG, 0, low32(Current().UndisclosedQuantity))
KV_REC_GET(TKvDepthOrderRec, Price, com::CY, com::CY{}, orderPrice(Current()))
KV_REC_GET(TKvDepthOrderRec, XRef, com::BSTR, nullptr, KvBstr(Current().XRef))
KV_REC_GET(TKvDepthOrderRec, OrderType, kvtlb::kvOrderType, kvtlb::kvOrderType{},
           static_cast<kvtlb::kvOrderType>(OrderTypeToKvOleEnum(TOrderType(Current().OrderType))))

KV_REC_GET(TKvDepthPriceRec, Price, com::CY, com::CY{}, levelPrice(Current()))
KV_REC_GET(TKvDepthPriceRec, TotalQuantity, com::LONG, 0, low32(Current().TotalQuantity))
KV_REC_GET(TKvDepthPriceRec, OrderCount, com::LONG, 0, Current().OrderCount)
KV_REC_GET(TKvDepthPriceRec, OrderType, kvtlb::kvOrderType, kvtlb::kvOrderType{},
           static_cast<kvtlb::kvOrderType>(OrderTypeToKvOleEnum(TOrderType(Current().OrderType))))

#undef KV_CURSOR
#undef KV_REC_GET

com::HRESULT TKvDepthOrderRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    return KvRecValues(*this, Field, Value, orderHasField, [&] {
        // One copy serves the whole switch, so a price and its limit flag belong to the same
        // moment.
        const depthitem::TOrderView o = Current();
        switch (Field) {
            case kvtlb::kvField_Volume:
            case kvtlb::kvField_Quantity: *Value = vI4(low32(o.Quantity)); break;
            case kvtlb::kvField_BrokerId: *Value = vI4(o.BrokerId); break;
            case kvtlb::kvField_Price:
                Value->vt = com::VT_CY;
                Value->cyVal = orderPrice(o);
                break;
            case kvtlb::kvField_MarketOrderId:
                // Hosts that take 64-bit variants get the full unsigned range; the others get
                // text, where an id of 2^63 or more is a range error.
                if (InternalServices().Int64Supported) {
                    Value->vt = com::VT_UI8;
                    Value->ullVal = o.MarketOrderId;
                } else {
                    // The id as a signed 64-bit number in 16 hexadecimal digits.
                    if (o.MarketOrderId >= 0x8000000000000000ULL)
                        throw ERangeError();
                    // Sixteen digits and the closing zero; an id of 255 becomes 00000000000000FF.
                    char text[17];
                    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(o.MarketOrderId));
                    *Value = vBstr(KvBstr(std::string(text)));
                }
                break;
            case kvtlb::kvField_XRef: *Value = vBstr(KvBstr(o.XRef)); break;
            case kvtlb::kvField_PositionOfOrderInMarket: *Value = vI4(o.Position); break;
            case kvtlb::kvField_UndisclosedQuantity: *Value = vI4(low32(o.UndisclosedQuantity)); break;
            default: Value->vt = com::VT_NULL; break;
        }
    });
}

com::HRESULT TKvDepthPriceRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    return KvRecValues(*this, Field, Value, priceHasField, [&] {
        const depthitem::TLevelView l = Current();
        // The final else stands for OrderCount and relies on priceHasField to admit nothing else.
        if (Field == kvtlb::kvField_Price) {
            Value->vt = com::VT_CY;
            Value->cyVal = levelPrice(l);
        } else if (Field == kvtlb::kvField_TotalQuantity) {
            *Value = vI4(low32(l.TotalQuantity));
        } else {
            *Value = vI4(l.OrderCount);
        }
    });
}

} // namespace kvcom
