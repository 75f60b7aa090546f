/*
 * Offers the trades of one symbol to COM as a table object, its events and a movable record.
 * Subscribe turns the caller's source and date into engine values and holds the item; HookItem
 * then routes the item's changes through a relay to the object, which fires them on to its
 * clients. The record stores a position in the item's array, while clients see indexes counted
 * from the first trade, so nearly all moves and comparisons go through NegativeCapacity, the array
 * position of that first trade. Reads first confirm that the owner still holds the same item.
 */
#include "app/kvhub2/com/market/KvCourseOfSalesUnit.h"

#include <cmath>

#include "app/kvhub2/com/types/FieldTables.h"

namespace kvcom {

using namespace ulmar;

using TRelay = TKvRelay<TKvCourseOfSales>;

namespace {

// The engine calls back with the relay, not the object, as its target. With no Owner in the relay
// the event is dropped, so a call that arrives late does not reach an object that is gone.
void relayList(void* r, TCourseOfSales* c, int type, int idx, int count)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->ListChange(c, type, idx, count);
}
void relayBefore(void* r, TCourseOfSales* c, int idx)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->BeforeRecChange(c, idx);
}
void relayAfter(void* r, TCourseOfSales* c, int idx)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->AfterRecChange(c, idx);
}

// A delegate is the pair of relay and function. HookItem builds the pairs again to unhook, so
// these must give the same pair for the same relay each time.
cositem::TListDelegate listDelegate(void* relay) { return {relay, &relayList}; }
cositem::TRecDelegate beforeDelegate(void* relay) { return {relay, &relayBefore}; }
cositem::TRecDelegate afterDelegate(void* relay) { return {relay, &relayAfter}; }

// A DataDate: Null gives 0; else whole days towards zero, which must fit 32 bits.
int dataDate(const com::VARIANT& v)
{
    // Script callers may pass a variable by reference, even a reference to a reference, so the
    // chain is followed down to the variant that holds the value.
    const com::VARIANT* p = &v;
    while (p->vt == (com::VT_BYREF | com::VT_VARIANT))
        p = p->pvarVal;
    // Null has to be caught before the conversion, since VariantChangeType refuses to turn Null
    // into a number.
    if (p->vt == com::VT_NULL)
        return 0;
    com::VARIANT d{};
    com::VariantInit(&d);
    const com::HRESULT hr = com::VariantChangeType(&d, p, 0, com::VT_R8);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    // The time of day is cut off towards zero: 45000.75 gives 45000 and -1.5 gives -1.
    const double days = std::trunc(d.dblVal);
    // The test is written as a negation so that NaN, which fails both comparisons, is rejected
    // too. It must come before the cast, because converting a double that does not fit an int is
    // undefined.
    if (!(days >= -2147483648.0 && days <= 2147483647.0))
        throw ERangeError();
    return static_cast<int>(days);
}

} // namespace

// ---- the object ----

void TKvCourseOfSales::Subscribe(const std::string& symbol, std::int32_t sourceId, std::int32_t historyAmount,
                                 const com::VARIANT& date, bool queryOnly)
{
    // One object holds at most one item, so it has to be unsubscribed before it can subscribe
    // again.
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvCourseOfSalesUnit");
    // Source and date are converted before the engine is asked for anything, so a bad argument
    // raises with no subscription left behind.
    TSymbolSourceId source{};
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(sourceId));
    const int day = dataDate(date);
    TCourseOfSales* item =
        cositem::Subscribe(*UlmarConnection, symbol, static_cast<std::uint8_t>(source), day, historyAmount, queryOnly);
    // A null item means the engine answered with another class, and the text given here is the
    // error for that case.
    Hold(item, "Invalid data item class for a course of sales");
}

void TKvCourseOfSales::HookItem(bool on)
{
    // The same three hooks are set and removed by one method, so a hook added here is also taken
    // off again.
    cositem::HookList(FItem, listDelegate(RelayOf()), on);
    cositem::HookBefore(FItem, beforeDelegate(RelayOf()), on);
    cositem::HookAfter(FItem, afterDelegate(RelayOf()), on);
}

// Indexes are relative to the first trade at the moment of the event.
void TKvCourseOfSales::BeforeRecChange(TCourseOfSales* c, int idx)
{
    // With the first trade at array position 100, a change at position 103 is reported as index 3.
    Fire(0xC9, {vDispatch(Self()), vI4(idx - cositem::NegativeCapacity(c))});
}
void TKvCourseOfSales::ListChange(TCourseOfSales* c, int type, int idx, int count)
{
    // The start index is made relative but count is passed as it came. Once older trades have gone
    // in front, the same trade has a higher index than in earlier events, so clients should not
    // keep indexes across list changes.
    Fire(0xCA, {vDispatch(Self()), vI4(BasicListChangeTypeToKvOleEnum(std::uint8_t(type))),
                vI4(idx - cositem::NegativeCapacity(c)), vI4(count)});
}
void TKvCourseOfSales::AfterRecChange(TCourseOfSales* c, int idx)
{
    Fire(0xCB, {vDispatch(Self()), vI4(idx - cositem::NegativeCapacity(c))});
}

KV_DATA_ITEM_MEMBERS(TKvCourseOfSales, cositem::AsItem(Held()), cositem::ServiceId(Held()),
                     static_cast<kvtlb::kvDataItemType>(kvtlb::kvDataItemType_CourseOfSales),
                     cositem::AsItem(Held())->ChangedTime(), FItem != nullptr)
KV_MEMBER_GET(TKvCourseOfSales, Count, com::LONG, 0, cositem::Count(Held()))
KV_MEMBER_GET(TKvCourseOfSales, Symbol, com::BSTR, nullptr, KvBstr(cositem::Symbol(Held())))
KV_MEMBER_GET(
    TKvCourseOfSales, RootSymbolSourceId, kvtlb::kvSymbolSourceId, kvtlb::kvSymbolSourceId{},
    static_cast<kvtlb::kvSymbolSourceId>(SymbolSourceIdToKvOleEnum(TSymbolSourceId(cositem::RootedSource(Held())))))
KV_MEMBER_GET(
    TKvCourseOfSales, LeafSymbolSourceId, kvtlb::kvSymbolSourceId, kvtlb::kvSymbolSourceId{},
    static_cast<kvtlb::kvSymbolSourceId>(SymbolSourceIdToKvOleEnum(TSymbolSourceId(cositem::LeafSource(Held())))))
KV_MEMBER_GET(TKvCourseOfSales, HistoryAmount, com::LONG, 0, cositem::HistoryAmount(Held()))
KV_MEMBER_GET(TKvCourseOfSales, DataDate, com::DATE, 0, static_cast<double>(cositem::Date(Held())))
KV_MEMBER_GET(TKvCourseOfSales, NegativeCapacity, com::LONG, 0, cositem::NegativeCapacity(Held()))

KV_RECS_MEMBERS(TKvCourseOfSales, TKvCourseOfSalesRec, kvtlb::IKvCourseOfSalesRec)

// ---- the record ----

void TKvCourseOfSalesRec::Init(TKvCourseOfSales* owner, std::int32_t position)
{
    // The record counts a reference on its owner, which keeps FOwner valid until FinalRelease
    // drops it. FItem is not counted; it is only remembered so that Live can compare it with what
    // the owner holds later.
    KvHoldOwner<kvtlb::IKvCourseOfSales>(FOwner, owner);
    FItem = owner->Item();
    FPosition = position;
    // Copied when the record is made, so changing the object's setting afterwards does not alter
    // the times this record gives.
    FTimezoneConversion = owner->TimezoneConversion;
}

void TKvCourseOfSalesRec::FinalRelease() { KvDropOwner<kvtlb::IKvCourseOfSales>(FOwner); }

TCourseOfSales* TKvCourseOfSalesRec::Live() const
{
    // The owner may have unsubscribed, or subscribed again to another item, since the record was
    // made. FItem must not be used without passing through here.
    return KvStillHeld(FOwner, FItem, "KvCourseOfSalesRec", "the course of sales is no longer subscribed");
}

int TKvCourseOfSalesRec::Checked() const
{
    // Moves do not check their target, so each read of a row does. The limit is the item's array,
    // counted from 0, and not the index that clients see.
    if (FPosition < 0 || FPosition >= cositem::Capacity(Live()))
        throw ERangeError();
    return FPosition;
}

#define KV_REC_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvCourseOfSalesRec, Name, Type, init, expr)

// The index is worked out on each call and not stored. With position 105 and the first trade at
// 100 it is 5; if older trades then take positions 80 to 99, the same record answers 25.
KV_REC_GET(Index, com::LONG, 0, FPosition - cositem::NegativeCapacity(Live()))
KV_REC_GET(FieldCount, com::LONG, 0, static_cast<com::LONG>(CourseOfSalesRecFields().size()))
KV_REC_GET(BOF, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FPosition < cositem::NegativeCapacity(Live())))
com::HRESULT TKvCourseOfSalesRec::get_EOF(com::VARIANT_BOOL* Value)
{
    // Written out because EOF is also a C library macro: passed through KV_REC_GET it would be
    // replaced by its number before the method name is put together.
    if (!Value)
        return com::E_POINTER;
    *Value = com::VARIANT_FALSE;
    return Frame([&] { *Value = KvBool(FPosition > cositem::High(Live())); });
}
KV_REC_GET(Fields, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(CourseOfSalesRecFields()))

com::HRESULT TKvCourseOfSalesRec::put_Index(com::LONG Value)
{
    // Out-of-range values are accepted here and fail only when a row is read. Setting -1 puts the
    // record just before the first trade, the same place as put_BOF.
    return Frame([&] { FPosition = cositem::NegativeCapacity(Live()) + Value; });
}
com::HRESULT TKvCourseOfSalesRec::put_BOF(com::VARIANT_BOOL)
{
    // The argument is ignored: assigning either value moves the record to one before the first
    // trade, so that Next lands on that trade.
    return Frame([&] { FPosition = cositem::NegativeCapacity(Live()) - 1; });
}
com::HRESULT TKvCourseOfSalesRec::put_EOF(com::VARIANT_BOOL)
{
    // Likewise one past the last trade, from where Prev lands on the last one.
    return Frame([&] { FPosition = cositem::High(Live()) + 1; });
}

com::HRESULT TKvCourseOfSalesRec::Next(com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        const int n = cositem::NegativeCapacity(Live()), h = cositem::High(Live());
        // A position far before the rows is first pulled to the place just before them, so one
        // step reaches the first trade. With trades at 100 to 109, position 50 becomes 99 and then
        // 100, giving True.
        if (FPosition < n - 1)
            FPosition = n - 1;
        if (FPosition > h)
            return;
        // From the last trade, 109, the step goes to 110 and gives False. Further calls return
        // above without moving, so the record never runs more than one place past the end by Next.
        ++FPosition;
        *Result = KvBool(FPosition <= h);
    });
}

com::HRESULT TKvCourseOfSalesRec::Prev(com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        const int n = cositem::NegativeCapacity(Live()), h = cositem::High(Live());
        // The mirror of Next: with trades at 100 to 109, position 200 is pulled to 110 and then
        // steps to 109, giving True.
        if (FPosition > h + 1)
            FPosition = h + 1;
        if (FPosition < n)
            return;
        // From 100 the step goes to 99 and gives False, and there Prev stops.
        --FPosition;
        *Result = KvBool(FPosition >= n);
    });
}

KV_MEMBER_VARIANT(TKvCourseOfSalesRec, FieldsAsVar, FieldArrayToVariant(CourseOfSalesRecFields(), *Value))

namespace {

bool hasField(std::int32_t field)
{
    for (std::int32_t f : CourseOfSalesRecFields())
        if (f == field)
            return true;
    return false;
}

std::vector<std::int32_t> attributeValues(const std::vector<std::uint8_t>& attributes)
{
    // The converter fills the engine's array type, and the copy gives the plain vector that the
    // array and variant builders are called with.
    TOleEnumDynArray values;
    TradeAttributesToKvOleEnums(attributes, values);
    return std::vector<std::int32_t>(values.begin(), values.end());
}

std::vector<std::int32_t> conditionValues(const std::vector<std::uint8_t>& codes)
{
    TOleEnumDynArray values;
    ConditionCodesToKvOleEnums(codes, values);
    return std::vector<std::int32_t>(values.begin(), values.end());
}

} // namespace

KV_MEMBER_FIELD_FLAG(TKvCourseOfSalesRec, HasField, hasField(Field))

com::HRESULT TKvCourseOfSalesRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // This speaks of the field list and not of the row, so it is True for a listed field even when
    // the trade's value is empty or zero.
    return HasField(Field, Result);
}

// Each getter built on Row checks the owner and position again and copies the whole trade. Two
// getters called in turn may therefore see different states of the item if it changed in between.
KV_REC_GET(TradeSequenceNumber, com::LONG, 0, static_cast<com::LONG>(Row().SequenceNumber))
KV_REC_GET(TradeRecordType, kvtlb::kvTradeRecordType, kvtlb::kvTradeRecordType{},
           static_cast<kvtlb::kvTradeRecordType>(TradeRecordTypeToKvOleEnum(TTradeRecordType(Row().RecordType))))
KV_REC_GET(BuyBrokerId, com::LONG, 0, cositem::BuyBrokerId(Live(), Checked()))
KV_REC_GET(SellBrokerId, com::LONG, 0, cositem::SellBrokerId(Live(), Checked()))
KV_REC_GET(BuyCrossReference, com::BSTR, nullptr, KvBstr(cositem::BuyCrossReference(Live(), Checked())))
KV_REC_GET(SellCrossReference, com::BSTR, nullptr, KvBstr(cositem::SellCrossReference(Live(), Checked())))
KV_REC_GET(Volume, com::LONG, 0, KvInt64ToI4(Row().Volume))
KV_REC_GET(Price, com::CY, com::CY{}, KvPriceToCy(Row().Price))
KV_REC_GET(DateTime, com::DATE, 0, KvConvertUtc(Row().DateTime, FTimezoneConversion, &cositem::UtcToService, Live()))
KV_REC_GET(TradeAttributes, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(attributeValues(Row().Attributes)))
KV_REC_GET(ConditionCodes, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(conditionValues(Row().ConditionCodes)))
KV_REC_GET(CancelledTradeSequenceNr, com::LONG, 0, Row().CancelledSequenceNumber)
KV_REC_GET(BuyMarketOrderId, std::int64_t, 0, static_cast<std::int64_t>(Row().BuyMarketOrderId))
KV_REC_GET(SellMarketOrderId, std::int64_t, 0, static_cast<std::int64_t>(Row().SellMarketOrderId))
KV_REC_GET(BuyMarketOrderIdAsStr, com::BSTR, nullptr, KvBstr(std::to_string(Row().BuyMarketOrderId)))
KV_REC_GET(SellMarketOrderIdAsStr, com::BSTR, nullptr, KvBstr(std::to_string(Row().SellMarketOrderId)))
KV_REC_GET(TradeAttributesAsStr, com::BSTR, nullptr, KvBstr(TradeAttributesToCodes(Row().Attributes)))
KV_REC_GET(ConditionCodesAsStr, com::BSTR, nullptr, KvBstr(ConditionCodesToCodes(Row().ConditionCodes)))
KV_REC_GET(PriceChartable, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool((Row().ChartFlags & 1) == 0))
KV_REC_GET(VolumeChartable, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool((Row().ChartFlags & 2) == 0))
KV_REC_GET(PriceAndVolumeChartable, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool((Row().ChartFlags & 3) == 0))
KV_REC_GET(OrderedSide, kvtlb::kvBuyOrSellOrNone, kvtlb::kvBuyOrSellOrNone{},
           static_cast<kvtlb::kvBuyOrSellOrNone>(BuyOrSellOrNoneToKvOleEnum(TBuyOrSellOrNone(Row().OrderedSide))))
KV_MEMBER_VARIANT(TKvCourseOfSalesRec, TradeAttributesAsVar,
                  IntArrayToVariant(attributeValues(Row().Attributes), *Value))
KV_MEMBER_VARIANT(TKvCourseOfSalesRec, ConditionCodesAsVar,
                  IntArrayToVariant(conditionValues(Row().ConditionCodes), *Value))

KV_MEMBER_COUNTED(TKvCourseOfSalesRec, CourseOfSales, kvtlb::IKvCourseOfSales, kvtlb::IKvCourseOfSales, FOwner)

namespace {

// The order id: a 64-bit integer with Int64Supported, else its signed decimal text.
void setOrderId(com::VARIANT& out, std::uint64_t id)
{
    // The text form is signed to match the 64-bit form: an id with all bits set reads -1 either
    // way, whereas the AsStr getters print it unsigned as 18446744073709551615.
    if (InternalServices().Int64Supported) {
        out.vt = com::VT_I8;
        out.llVal = static_cast<std::int64_t>(id);
    } else {
        KvSetText(out, std::to_string(static_cast<std::int64_t>(id)));
    }
}

} // namespace

void TKvCourseOfSalesRec::FieldValue(std::int32_t field, com::VARIANT& out)
{
    // Decided before Live and Checked, so an unlisted field gives Null here even when the record
    // stands outside the rows.
    if (!hasField(field)) {
        out.vt = com::VT_NULL;
        return;
    }
    TCourseOfSales* item = Live();
    const int p = Checked();
    // One copy serves the whole switch. Broker ids and cross references are not part of it and are
    // fetched from the item only in their own cases.
    const cositem::TTrade t = cositem::Trade(item, p);
    switch (field) {
        case kvtlb::kvField_Volume: KvSetI4(out, KvInt64ToI4(t.Volume)); break;
        case kvtlb::kvField_BuyBrokerId: KvSetI4(out, cositem::BuyBrokerId(item, p)); break;
        case kvtlb::kvField_BuyCrossReference: KvSetText(out, cositem::BuyCrossReference(item, p)); break;
        case kvtlb::kvField_BuyMarketOrderId: setOrderId(out, t.BuyMarketOrderId); break;
        case kvtlb::kvField_SellBrokerId: KvSetI4(out, cositem::SellBrokerId(item, p)); break;
        case kvtlb::kvField_SellCrossReference: KvSetText(out, cositem::SellCrossReference(item, p)); break;
        case kvtlb::kvField_SellMarketOrderId: setOrderId(out, t.SellMarketOrderId); break;
        case kvtlb::kvField_CancelledTradeSequenceNumber: KvSetI4(out, t.CancelledSequenceNumber); break;
        case kvtlb::kvField_ConditionCodes: KvSetText(out, ConditionCodesToCodes(t.ConditionCodes)); break;
        case kvtlb::kvField_Price:
            out.vt = com::VT_CY;
            out.cyVal = KvPriceToCy(t.Price);
            break;
        case kvtlb::kvField_TradeAttributes: KvSetText(out, TradeAttributesToCodes(t.Attributes)); break;
        case kvtlb::kvField_TradeRecordType:
            KvSetI4(out, TradeRecordTypeToKvOleEnum(TTradeRecordType(t.RecordType)));
            break;
        case kvtlb::kvField_TradeSequenceNumber: KvSetI4(out, static_cast<std::int32_t>(t.SequenceNumber)); break;
        // The stored time is UTC, and the item is handed along so that a conversion to service
        // time can call back into it.
        case kvtlb::kvField_TradeDateTime:
            out.vt = com::VT_DATE;
            out.date = KvConvertUtc(t.DateTime, FTimezoneConversion, &cositem::UtcToService, item);
            break;
        // The flags mark what is excluded, so a clear bit means chartable. Flags of 2 give a
        // chartable price, a volume that is not, and False for both together.
        case kvtlb::kvField_PriceChartable: KvSetBool(out, (t.ChartFlags & 1) == 0); break;
        case kvtlb::kvField_VolumeChartable: KvSetBool(out, (t.ChartFlags & 2) == 0); break;
        case kvtlb::kvField_PriceAndVolumeChartable: KvSetBool(out, (t.ChartFlags & 3) == 0); break;
        case kvtlb::kvField_OrderedSide:
            KvSetI4(out, BuyOrSellOrNoneToKvOleEnum(TBuyOrSellOrNone(t.OrderedSide)));
            break;
        // A field that is in the list but has no case above reads as Null and does not raise.
        default: out.vt = com::VT_NULL; break;
    }
}

KV_REC_FIELD_VALUES_MEMBER(TKvCourseOfSalesRec)

} // namespace kvcom
