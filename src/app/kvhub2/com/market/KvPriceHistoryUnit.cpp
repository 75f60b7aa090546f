/*
 * Serves a price history to COM clients: one object runs the subscription and hands out records
 * that read single intervals. Subscribe checks its arguments, sets up an engine accessor, stores
 * it and opens it; from then on the accessor's callbacks are turned into events for the sinks. A
 * record borrows the accessor pointer and compares it with the creator's before reading, so
 * unsubscribing cuts off the records already handed out. Time conversion is fixed for a record
 * when it is made, and applied when a time is read.
 */
#include "app/kvhub2/com/market/KvPriceHistoryUnit.h"

#include <algorithm>
#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"

namespace kvcom {

using namespace ulmar;

namespace {

// HasField, HasValue and get_Values of the record share this test, so they agree on which fields
// an interval has.
bool isIntervalField(std::int32_t field)
{
    const TFieldArray& f = PriceHistoryRecFields();
    return std::find(f.begin(), f.end(), field) != f.end();
}

} // namespace

// ---- the price-history object ----

TKvPriceHistory::TKvPriceHistory() = default;
// Defined here because the unique_ptr member needs the complete accessor class to delete it, and
// the header only declares that class.
TKvPriceHistory::~TKvPriceHistory() = default;

// The accessor's callbacks hold a bare pointer to this object, so the accessor is closed before
// the object goes.
void TKvPriceHistory::FinalRelease() { DoUnsubscribe(); }

void TKvPriceHistory::Subscribe(const TArgs& args)
{
    // One object holds at most one accessor; DoUnsubscribe clears both the accessor and the
    // connection.
    ULMAR_ASSERT(UlmarConnection && !FAccessor, "KvPriceHistoryUnit");
    TSymbolSourceId source{};
    // Raised before any member is changed, so a bad source leaves the object as it was.
    if (!TryKvOleEnumToSymbolSourceId(args.SourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(args.SourceId));
    TPriceHistoryIntervalUnit unit{};
    // An unknown unit becomes days and does not fail. FUnit then holds the unit in force, while
    // FArgs keeps the number the caller passed.
    if (!TryOleEnumToPriceHistoryIntervalUnit(args.IntervalUnit, unit))
        unit = phiuDay;
    TTimezoneConversion zone{};
    // An unknown conversion falls back to the source's time. The accessor gets the setting once,
    // here; get_Recs reads the property again for each record.
    if (!TryKvOleEnumToTimezoneConversion(TimezoneConversion, zone))
        zone = tzcSource;
    FArgs = args;
    FSource = static_cast<std::uint8_t>(source);
    FUnit = static_cast<std::uint8_t>(unit);

    // Set up through a local pointer, so an exception on the way frees the accessor and leaves
    // FAccessor null.
    std::unique_ptr<TPriceHistoryAccessor> a = UlmarConnection->CreatePriceHistoryAccessor();
    a->IntervalUnit = unit;
    a->IntervalCount = args.IntervalCount;
    a->Symbol = args.Symbol;
    a->SymbolSourceId = FSource;
    a->FromDateTime = args.FromDateTime;
    a->ToDateTime = args.ToDateTime;
    a->TimezoneSetting = zone;
    a->HistoryAmount = args.HistoryAmount;
    a->CompletedIntervalsOnly = args.CompletedIntervalsOnly;
    a->Adjusted = args.Adjusted;
    // Fixed: odd-lot and special trades and trades with condition code 7 make no interval.
    a->TradeAttributeFilter = true;
    a->TradeAttributeMask = 3;
    a->TradeCodeFilter = true;
    a->SessionWindowFilter = false;
    a->TradeTimesInServiceTime = false;
    a->Option1 = a->Option2 = false;
    // The callbacks capture this without counting a reference, so an open accessor does not keep
    // the object alive.
    a->OnBeginChanges = [this](TAccessor&) { FireSelf(205); };
    a->OnEndChanges = [this](TAccessor&) { FireSelf(206); };
    a->OnStateChange = [this](TAccessor&) { FireSelf(207); };
    a->OnListChange = [this](TPriceHistoryAccessor&, TBasicListChangeType type, int idx, int count) {
        FireListChange(static_cast<int>(type), idx, count);
    };
    a->OnRecChange = [this](TPriceHistoryAccessor&, int idx) { FireRecChange(idx); };
    // Stored before Open, so that an event raised during the opening finds the accessor in place
    // when its sink reads the object.
    FAccessor = std::move(a);
    FAccessor->Open(NowDateTime());
}

void TKvPriceHistory::DoUnsubscribe()
{
    // Without an accessor this block is skipped, but the connection is still cleared and
    // DoUnsubscribed still runs.
    if (FAccessor) {
        // Closed now; freed once no pass (and none of its callbacks, which
        // may be what unsubscribed this object) is on the stack.
        FAccessor->Close();
        // The move leaves FAccessor null at once, so existing records fail their check in Live
        // even while the retired accessor is still waiting to be freed.
        KvRetireRelay(std::shared_ptr<TPriceHistoryAccessor>(std::move(FAccessor)));
    }
    UlmarConnection = nullptr;
    DoUnsubscribed();
}

// Properties that need the engine go through here; those read from FArgs, FSource or FUnit use the
// copies Subscribe made.
const TPriceHistoryAccessor* TKvPriceHistory::Held() const { return KvHeld(FAccessor.get(), "PriceHistory"); }

void TKvPriceHistory::FireSelf(com::DISPID id) { KvFireSelf(sinks(), Self(), id); }

void TKvPriceHistory::FireListChange(int type, int idx, int count)
{
    // A sink sees the order object, change type, index, count. For two intervals changed at index
    // 5, args[0] holds 2 and args[1] holds 5.
    com::VARIANT args[4] = {vI4(count), vI4(idx), vI4(BasicListChangeTypeToKvOleEnum(static_cast<std::uint8_t>(type))),
                            vDispatch(Self())}; // last first
    KvFireEvent(KvSinksOf(sinks()), 203, args, 4);
}

void TKvPriceHistory::FireRecChange(int idx)
{
    com::VARIANT args[2] = {vI4(idx), vDispatch(Self())};
    KvFireEvent(KvSinksOf(sinks()), 204, args, 2);
}

#define KV_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvPriceHistory, Name, Type, init, expr)
#define KV_ENUM(Name, Type, expr) KV_GET(Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))

// No changed time is kept.
KV_DATA_ITEM_STATE_MEMBERS(TKvPriceHistory, Held()->State(), Held()->WendrixServiceId(), Held()->Id(), KvWholeToCy,
                           Held()->ErrorText(), 0)
KV_DATA_ITEM_OWNER_MEMBERS(TKvPriceHistory, kvtlb::kvDataItemType_PriceHistory, FAccessor != nullptr)
KV_TABLE_RECS_MEMBER(TKvPriceHistory, kvtlb::IKvPriceHistoryRec)
KV_GET(Count, com::LONG, 0, Held()->Count())
KV_GET(Symbol, com::BSTR, nullptr, KvBstr(FArgs.Symbol))
KV_ENUM(SymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(FSource)))
KV_ENUM(IntervalUnit, kvHistoryIntervalUnit, PriceHistoryIntervalUnitToKvOleEnum(TPriceHistoryIntervalUnit(FUnit)))
KV_GET(IntervalCount, com::LONG, 0, FArgs.IntervalCount)
KV_GET(FromDateTime, com::DATE, 0, FArgs.FromDateTime)
KV_GET(ToDateTime, com::DATE, 0, FArgs.ToDateTime)
KV_GET(CompletedIntervalsOnly, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FArgs.CompletedIntervalsOnly))
KV_GET(HistoryAmount, com::LONG, 0, FArgs.HistoryAmount)
KV_GET(NegativeCapacity, com::LONG, 0, 0)
KV_GET(Adjusted, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FArgs.Adjusted))
KV_ENUM(RootSymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(Held()->RootSymbolSourceId())))
KV_ENUM(RealTimeWendrixServiceId, kvExtServiceId,
        WendrixServiceIdToKvOleEnum(TWendrixServiceId(Held()->RealTimeWendrixServiceId())))

com::HRESULT TKvPriceHistory::get_Recs(com::LONG Idx, kvtlb::IKvPriceHistoryRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        // An unsubscribed object gives a null record and raises no error here.
        if (!FAccessor)
            return; // nothing to walk
        // Idx is not checked at this point; an index outside the intervals shows only when the
        // record reads its interval.
        TKvPriceHistoryRec* rec = KvNewRecord<TKvPriceHistoryRec>();
        // Daily and longer intervals are never converted.
        rec->Init(this, Idx, FUnit >= phiuDay ? kvtlb::kvTimezoneConversion_Utc : TimezoneConversion);
        *Value = rec;
    });
}

#undef KV_GET
#undef KV_ENUM

// ---- the interval record ----

void TKvPriceHistoryRec::Init(TKvPriceHistory* creator, std::int32_t index, std::int32_t timezone)
{
    KvHoldOwner<kvtlb::IKvPriceHistory>(FCreator, creator);
    // Borrowed, not owned: holding the creator keeps the object alive but not its accessor, hence
    // the check in Live.
    FAccessor = creator->Accessor();
    FIndex = index;
    FTimezone = timezone;
}

void TKvPriceHistoryRec::FinalRelease() { KvDropOwner<kvtlb::IKvPriceHistory>(FCreator); }

const TPriceHistoryAccessor* TKvPriceHistoryRec::Live() const
{
    // The accessor goes with the creator's subscription.
    if (!FCreator || !FAccessor || FCreator->Accessor() != FAccessor)
        throw KvException("KvPriceHistoryRec: the price history is no longer subscribed");
    return FAccessor;
}

std::int32_t TKvPriceHistoryRec::Count() const { return Live()->Count(); }

const TPriceInterval& TKvPriceHistoryRec::Current() const
{
    const TPriceHistoryAccessor* a = Live();
    // With 10 intervals, 0 to 9 pass and -1 or 10 raise. The count is read each time because the
    // series can change under the record.
    if (FIndex < 0 || FIndex >= a->Count())
        throw ERangeError();
    return a->Interval(FIndex);
}

double TKvPriceHistoryRec::Time() const
{
    // Fetched first for its range check too: the two conversions below take the bare index. Any
    // zone other than local or source gives the stored time unchanged.
    const TPriceInterval& i = Current();
    if (FTimezone == kvtlb::kvTimezoneConversion_Local)
        return Live()->ToMachineTime(FIndex);
    if (FTimezone == kvtlb::kvTimezoneConversion_Source)
        return Live()->ToServiceTime(FIndex);
    return i.DateTime;
}

#define KV_REC(Name, Type, init, expr) KV_MEMBER_GET(TKvPriceHistoryRec, Name, Type, init, expr)

KV_REC_CURSOR_MEMBERS(TKvPriceHistoryRec, PriceHistoryRecFields())
KV_REC(IsNull, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Current().IsNull))
KV_REC(Open, double, 0, Current().Open)
KV_REC(High, double, 0, Current().High)
KV_REC(Low, double, 0, Current().Low)
KV_REC(Close, double, 0, Current().Close)
KV_REC(Volume, double, 0, static_cast<double>(Current().Volume))
KV_REC(TimeStamp, com::DATE, 0, Time())
KV_REC(DateTime, com::DATE, 0, Time())
KV_REC(Symbol, com::BSTR, nullptr, KvBstr(Live()->Symbol))
KV_REC(HasVolume, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Live()->HasVolume()))

com::HRESULT TKvPriceHistoryRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // Only the field table is asked, so this works without a live subscription.
    if (!Result)
        return com::E_POINTER;
    *Result = KvBool(isIntervalField(Field));
    return com::S_OK;
}

// A null interval still has its prices: they are zero.
KV_MEMBER_FIELD_FLAG(TKvPriceHistoryRec, HasValue,
                     Field == kvtlb::kvField_Volume ? Live()->HasVolume() : isIntervalField(Field))

com::HRESULT TKvPriceHistoryRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    // Done before the frame, so a read that raises leaves an empty variant.
    com::VariantInit(Value);
    return Frame([&] {
        // Live is asked for the volume alone; a field that is not in the table gives Null even
        // after the subscription has ended.
        if (!isIntervalField(Field) || (Field == kvtlb::kvField_Volume && !Live()->HasVolume())) {
            Value->vt = com::VT_NULL;
            return;
        }
        if (Field == kvtlb::kvField_DateTime) {
            // The value comes before the type tag: if Time raises, the variant is still marked
            // empty.
            Value->date = Time();
            Value->vt = com::VT_DATE;
            return;
        }
        const TPriceInterval& i = Current();
        // Whatever is not one of the four prices is read as volume, so a new field in the table
        // needs its own branch here.
        Value->dblVal = Field == kvtlb::kvField_Open    ? i.Open
                        : Field == kvtlb::kvField_High  ? i.High
                        : Field == kvtlb::kvField_Low   ? i.Low
                        : Field == kvtlb::kvField_Close ? i.Close
                                                        : static_cast<double>(i.Volume);
        Value->vt = com::VT_R8;
    });
}

KV_REC_OWNER_MEMBER(TKvPriceHistoryRec, PriceHistory, kvtlb::IKvPriceHistory)

} // namespace kvcom
