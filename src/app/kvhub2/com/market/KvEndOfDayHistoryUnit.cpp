/*
 * Presents one symbol's stored daily history to COM hosts as a table of day records. Subscribe
 * builds a definition from the symbol, source and date range and holds the private item the engine
 * returns; the object's getters then read that item. A record finds its day by index at each call,
 * through Live and a range check in Current. Its typed properties and DayValue share the same
 * dilution helpers: prices are multiplied by the day's factor, volumes divided by it.
 */
#include "app/kvhub2/com/market/KvEndOfDayHistoryUnit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"

namespace kvcom {

using namespace ulmar;

namespace {

// Searches the same list that the record's cursor members use. A field added to that list also
// needs a case in DayValue, or it reads as Null.
bool isDayField(std::int32_t field)
{
    const TFieldArray& f = EndOfDayHistoryRecFields();
    return std::find(f.begin(), f.end(), field) != f.end();
}

// Prices are stored in ten-thousandths: 250000 with a factor of 0.5 gives 12.5, and 25 undiluted.
double diluted(std::int64_t count, double factor) { return static_cast<double>(count) * factor / 10000.0; }
double undiluted(std::int64_t count) { return static_cast<double>(count) / 10000.0; }
double dilutedVolume(const TExtraPriceHistoryBar& d)
{
    // Dividing keeps price times volume level: at a factor of 0.5 the price halves and 1000 shares
    // become 2000. Halves round to the even number in the default rounding mode, so 2.5 becomes 2.
    // A factor of zero gives an infinity or NaN, which wholeOf refuses.
    return std::nearbyint(static_cast<double>(d.Volume) / d.DilutionFactor);
}

std::int64_t wholeOf(double v)
{
    // Converting a double outside the 64-bit range is undefined, so it is stopped here. The bounds
    // differ because -2^63 fits an int64 and 2^63 doesn't, though a double holds both exactly.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EInvalidCurrency();
    return static_cast<std::int64_t>(v);
}

// A volume in the form the host asked for: 64-bit, or a Currency of the same value.
void volumeVariant(std::int64_t v, com::VARIANT& out)
{
    if (InternalServices().Int64Supported) {
        out.vt = com::VT_I8;
        out.llVal = v;
    } else {
        // Converted before the type is set, so a failed conversion can't leave the variant marked
        // as a Currency. A volume of 1500 is held as 15,000,000 ten-thousandths.
        out.cyVal = KvWholeToCy(v);
        out.vt = com::VT_CY;
    }
}

} // namespace

// ---- the end-of-day history object ----

void TKvEndOfDayHistory::FinalRelease() { DoUnsubscribe(); }

void TKvEndOfDayHistory::Subscribe(const std::string& symbol, std::int32_t sourceId, double fromDate, double toDate,
                                   std::int32_t historyAmount)
{
    // An object takes one item at a time and needs its connection set beforehand.
    ULMAR_ASSERT(UlmarConnection && !Item(), "KvEndOfDayHistoryUnit");
    TSymbolSourceId source{};
    // Checked before the definition is built, so an unknown source never reaches the engine.
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(sourceId));
    auto definition = std::make_unique<TDataDefinition_EndOfDayHistory>(symbol, static_cast<std::uint8_t>(source));
    // Dates and amount go in as given; this method doesn't check that the range runs forwards.
    definition->FromDateTime = fromDate;
    definition->ToDateTime = toDate;
    definition->HistoryAmount = historyAmount;
    // Never shared: each object has its own days.
    TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(std::move(definition), true);
    // Hold receives the item together with the error text for an item of another class.
    Hold(item, "Invalid data item class for an end-of-day history");
}

#define KV_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvEndOfDayHistory, Name, Type, init, expr)
#define KV_ENUM(Name, Type, expr) KV_GET(Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))

// FromDate, ToDate and HistoryAmount are read back from the item's own definition, so they fail
// without an item. NegativeCapacity is a constant 0 and reads nothing.
KV_DATA_ITEM_STATE_MEMBERS(TKvEndOfDayHistory, Held()->Status(), Held()->GetServiceId(), Held()->Id(), KvWholeToCy,
                           Held()->ErrorText(), Held()->ChangedTime())
KV_DATA_ITEM_OWNER_MEMBERS(TKvEndOfDayHistory, kvtlb::kvDataItemType_EndOfDayHistory, Item() != nullptr)
KV_GET(Count, com::LONG, 0, Held()->Count())
KV_GET(Symbol, com::BSTR, nullptr, KvBstr(Held()->Symbol()))
KV_ENUM(RootSymbolSourceId, kvSymbolSourceId,
        SymbolSourceIdToKvOleEnum(TSymbolSourceId(Held()->RootedSymbolSourceId())))
KV_ENUM(LeafSymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(Held()->LeafSymbolSourceId())))
KV_GET(FromDate, com::DATE, 0, Held()->HistoryDefinition().FromDateTime)
KV_GET(ToDate, com::DATE, 0, Held()->HistoryDefinition().ToDateTime)
KV_GET(HistoryAmount, com::LONG, 0, Held()->HistoryDefinition().HistoryAmount)
KV_GET(NegativeCapacity, com::LONG, 0, 0)

KV_RECS_MEMBERS(TKvEndOfDayHistory, TKvEndOfDayHistoryRec, kvtlb::IKvEndOfDayHistoryRec)

#undef KV_GET
#undef KV_ENUM

// ---- the day record ----

std::int32_t TKvEndOfDayHistoryRec::Count() const { return Live()->Count(); }

const TExtraPriceHistoryBar& TKvEndOfDayHistoryRec::Current() const
{
    // Live comes first, so a lost subscription is reported as such and not as a bad index.
    const TEndOfDayHistory* item = Live();
    // The index counts from 0; with an empty history every index fails here.
    if (FIndex < 0 || FIndex >= item->Count())
        throw EListError(FIndex);
    // This is a reference into the item's own array, not a copy. Use it within the call and don't
    // keep it across anything that may change the item.
    return item->GetDataArray()[FIndex];
}

// Static, so a day can be converted without a record. The caller supplies hasVolume because that
// is known for the source, not for the single bar.
void TKvEndOfDayHistoryRec::DayValue(const TExtraPriceHistoryBar& d, bool hasVolume, std::int32_t field,
                                     com::VARIANT& out)
{
    // VariantInit overwrites without freeing, so out must not own a string or object on entry.
    com::VariantInit(&out);
    auto cy = [&](std::int64_t count) {
        out.vt = com::VT_CY;
        // The stored count is already in Currency units and is copied without scaling.
        out.cyVal.int64 = count;
    };
    auto r8 = [&](double v) {
        out.vt = com::VT_R8;
        out.dblVal = v;
    };
    auto i4 = [&](std::int32_t v) {
        out.vt = com::VT_I4;
        out.lVal = v;
    };
    switch (field) {
        case kvtlb::kvField_Open: return cy(d.Open);
        case kvtlb::kvField_High: return cy(d.High);
        case kvtlb::kvField_Low: return cy(d.Low);
        case kvtlb::kvField_Close: return cy(d.Close);
        case kvtlb::kvField_VWAP: return cy(d.Vwap);
        case kvtlb::kvField_Volume:
            // Null tells the host that the source has no volumes, which a 0 would hide.
            if (!hasVolume) {
                out.vt = com::VT_NULL;
                return;
            }
            return volumeVariant(d.Volume, out);
        case kvtlb::kvField_DilutedVolume: return volumeVariant(wholeOf(dilutedVolume(d)), out);
        case kvtlb::kvField_OpenInterest: return i4(KvInt64ToI4(d.OpenInterest));
        case kvtlb::kvField_NumberOfTrades: return i4(KvInt64ToI4(d.NrTrades));
        case kvtlb::kvField_TradedValue: return r8(d.TradedValue);
        case kvtlb::kvField_Volatility: return r8(d.Volatility);
        case kvtlb::kvField_DilutionFactor: return r8(d.DilutionFactor);
        // Diluted prices leave as doubles, since the product may need more than a Currency's four
        // decimals: 10.01 times 0.333 is 3.33333.
        case kvtlb::kvField_DilutedOpen: return r8(diluted(d.Open, d.DilutionFactor));
        case kvtlb::kvField_DilutedHigh: return r8(diluted(d.High, d.DilutionFactor));
        case kvtlb::kvField_DilutedLow: return r8(diluted(d.Low, d.DilutionFactor));
        case kvtlb::kvField_DilutedClose: return r8(diluted(d.Close, d.DilutionFactor));
        case kvtlb::kvField_DateTime:
            out.vt = com::VT_DATE;
            out.date = d.DateTime;
            return;
        default: out.vt = com::VT_NULL;
    }
}

#define KV_REC(Name, Type, init, expr) KV_MEMBER_GET(TKvEndOfDayHistoryRec, Name, Type, init, expr)
// The result is zeroed before anything can fail. Both price and factor come from one Current()
// call, and whatever isn't VARIANT_FALSE counts as true, so a host passing 1 is understood as well
// as one passing -1.
#define KV_CALC(Name, dilutedExpr, plainExpr)                                           \
    com::HRESULT TKvEndOfDayHistoryRec::Name(com::VARIANT_BOOL Diluted, double* Result) \
    {                                                                                   \
        if (!Result)                                                                    \
            return com::E_POINTER;                                                      \
        *Result = 0;                                                                    \
        return Frame([&] {                                                              \
            const TExtraPriceHistoryBar& d = Current();                                 \
            *Result = Diluted != com::VARIANT_FALSE ? (dilutedExpr) : (plainExpr);      \
        });                                                                             \
    }

// VWAP is a double in currency units as a property but a Currency through Values. HasVolume asks
// the item and not the day, so it doesn't depend on the cursor standing on a valid index.
KV_REC_CURSOR_MEMBERS(TKvEndOfDayHistoryRec, EndOfDayHistoryRecFields())
KV_REC(VWAP, double, 0, undiluted(Current().Vwap))
KV_REC(TradedValue, double, 0, Current().TradedValue)
KV_REC(OpenInterest, com::LONG, 0, KvInt64ToI4(Current().OpenInterest))
KV_REC(NumberOfTrades, com::LONG, 0, KvInt64ToI4(Current().NrTrades))
KV_REC(DateTime, com::DATE, 0, Current().DateTime)
KV_REC(Open, com::CY, com::CY{}, com::CY{Current().Open})
KV_REC(High, com::CY, com::CY{}, com::CY{Current().High})
KV_REC(Low, com::CY, com::CY{}, com::CY{Current().Low})
KV_REC(Close, com::CY, com::CY{}, com::CY{Current().Close})
KV_REC(Volume, std::int64_t, 0, Current().Volume)
KV_REC(VolumeAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Volume))
KV_REC(HasVolume, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Live()->SourceHasVolume()))
KV_REC(DilutionFactor, double, 0, Current().DilutionFactor)
KV_REC(DilutedOpen, double, 0, diluted(Current().Open, Current().DilutionFactor))
KV_REC(DilutedHigh, double, 0, diluted(Current().High, Current().DilutionFactor))
KV_REC(DilutedLow, double, 0, diluted(Current().Low, Current().DilutionFactor))
KV_REC(DilutedClose, double, 0, diluted(Current().Close, Current().DilutionFactor))
KV_REC(DilutedVolume, double, 0, dilutedVolume(Current()))
KV_REC(Volatility, double, 0, Current().Volatility)
KV_CALC(CalcOpen, diluted(d.Open, d.DilutionFactor), undiluted(d.Open))
KV_CALC(CalcHigh, diluted(d.High, d.DilutionFactor), undiluted(d.High))
KV_CALC(CalcLow, diluted(d.Low, d.DilutionFactor), undiluted(d.Low))
KV_CALC(CalcClose, diluted(d.Close, d.DilutionFactor), undiluted(d.Close))
KV_CALC(CalcVolume, dilutedVolume(d), static_cast<double>(d.Volume))

com::HRESULT TKvEndOfDayHistoryRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // Goes by the field list alone and needs no live item.
    if (!Result)
        return com::E_POINTER;
    *Result = KvBool(isDayField(Field));
    return com::S_OK;
}

// Volume is the exception: its answer comes from the source, so it needs the live item and can be
// false for a field the record does have.
KV_MEMBER_FIELD_FLAG(TKvEndOfDayHistoryRec, HasValue,
                     Field == kvtlb::kvField_Volume ? Live()->SourceHasVolume() : isDayField(Field))

com::HRESULT TKvEndOfDayHistoryRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    // The volume flag comes from the same call as in HasValue, so Volume is Null here when
    // HasValue says false.
    return KvRecValues(*this, Field, Value, isDayField,
                       [&] { DayValue(Current(), Live()->SourceHasVolume(), Field, *Value); });
}

KV_REC_OWNER_MEMBER(TKvEndOfDayHistoryRec, EndOfDayHistory, kvtlb::IKvEndOfDayHistory)

} // namespace kvcom
