/*
 * Holds the market fields of one security and renders them as text or COM variants. SymbolsChanged
 * fills the descriptive fields, while feed messages pass through ProcessDataMessage to
 * ApplyMessage, which stores them and then derives price changes, percentages and market
 * capitalisation. Values with their times sit in FValues and nullness sits apart in FNullFields,
 * so a nulled field still has its old value and readers must test for null first.
 * FCurrentChangeTime has to be set before Set or SetNull, because both stamp it on the field.
 */
#include "app/kvhub2/items/market/StandardDataItems.h"

#include <algorithm>
#include <cmath>

#include "KvEngineEnums.h"
#include "platform/widetext/Utf16.h"

namespace ulmar {

namespace {

constexpr const char* StandardDataItemsUnit = "Tessaron.Ulmar.Connection.StandardDataItems";

} // namespace

// A currency of 12345 gives 1.2345. Text, month lists and an empty value all give 0.0, which a
// caller can't tell from a real zero.
double SecurityValueAsDouble(const TSecurityValue& v)
{
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TCurrency>)
                return static_cast<double>(x.Scaled) / 10000.0;
            else if constexpr (std::is_arithmetic_v<T>)
                return static_cast<double>(x);
            else
                return 0.0;
        },
        v);
}

namespace {

double AsDouble(const TSecurityValue& v) { return SecurityValueAsDouble(v); }

// A currency is cut toward zero while a floating value is rounded: a currency of 19999 gives 1,
// but the double 1.9999 gives 2.
std::int64_t AsInt64(const TSecurityValue& v)
{
    return std::visit(
        [](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TCurrency>)
                return x.Scaled / 10000;
            else if constexpr (std::is_floating_point_v<T>)
                return static_cast<std::int64_t>(std::nearbyint(x));
            else if constexpr (std::is_arithmetic_v<T>)
                return static_cast<std::int64_t>(x);
            else
                return 0;
        },
        v);
}

// Returns ten-thousandths. A currency passes through untouched, avoiding a trip through double; a
// double such as 1.25 becomes 12500.
std::int64_t AsScaled(const TSecurityValue& v)
{
    if (const auto* c = std::get_if<TCurrency>(&v))
        return c->Scaled;
    return static_cast<std::int64_t>(std::nearbyint(AsDouble(v) * 10000.0));
}

// Numbers are not formatted here: a value that is not a string gives empty text.
std::string AsText(const TSecurityValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return "";
}

// Rounds to the nearest multiple of 1/scale, ties to even.
double RoundTo(double v, double scale) { return std::nearbyint(v * scale) / scale; }

// ClearData leaves these fields alone, since they come from the symbol data and not from the feed.
constexpr TSecurityFieldId StaticFields[] = {siSymbol,        siSecurityDescription, siExpiryDate,
                                             siExercisePrice, siContractMultiplier,  siUnderlyingSymbol,
                                             siExerciseType,  siSecurityType,        siCallOrPut};

bool IsStatic(int id)
{
    for (auto s : StaticFields)
        if (s == id)
            return true;
    return false;
}

// siSymbol is left out because the constructor sets it and SymbolsChanged does not write it.
TSecurityFieldIdSet SymbolListFields()
{
    TSecurityFieldIdSet set;
    for (auto s : StaticFields)
        if (s != siSymbol)
            set.Include(s);
    return set;
}

// Fields a message gives by value alone, after the ordered steps.
constexpr TSecurityFieldId PlainFields[] = {siVWAP,
                                            siGicsSector,
                                            siStatusNote,
                                            siLastPriceBuyVolume,
                                            siLastPriceSellVolume,
                                            siGicsIndustryGroup,
                                            siSecurityType,
                                            siFirstActive,
                                            siFirstQuoted,
                                            siLastQuoted,
                                            siSuspensionStart,
                                            siSuspensionEnd,
                                            siTotalClassIssue,
                                            siParValue,
                                            siPaidUpValue,
                                            siAssetBacking,
                                            siEarningRatePerShare,
                                            siDivRate,
                                            siCalcBase,
                                            siDividendPaidMonths,
                                            siCurrentDivAmount,
                                            siScripDivAmount,
                                            siDivType,
                                            siDivPayable,
                                            siExDate,
                                            siFrankedProportion,
                                            siClassAFrankedAmount,
                                            siClassBFrankedAmount,
                                            siClassCFrankedAmount,
                                            siGrossDivAmount,
                                            siShortSellStatus,
                                            siIndexParticipation,
                                            siVolatility,
                                            siTargetPrice,
                                            siRecommendTradeAction};

// A code without a text is shown as its number, so siCalcBase 3 gives "Final" and 7 gives "7".
std::string CodeText(int field, int code)
{
    switch (field) {
        case siCalcBase: {
            static const char* t[] = {"Unknown", "Interim", "Prelim", "Final", "Estimate"};
            return code >= 0 && code < 5 ? t[code] : std::to_string(code);
        }
        case siDivType: return code == 0 ? "Interim" : code == 1 ? "Final" : std::to_string(code);
        case siSecurityType:
        case siExerciseType: {
            // The range test has to precede the narrowing cast, where 256 would turn into 0 and
            // show the text of another code.
            const char* text = code < 0 || code > 255    ? nullptr
                               : field == siSecurityType ? SecurityTypeIdDisplayText(static_cast<std::uint8_t>(code))
                                                         : ExerciseTypeDisplayText(static_cast<std::uint8_t>(code));
            return text ? text : std::to_string(code);
        }
        case siRecommendTradeAction: {
            static const char* t[] = {"", "Buy", "Add", "Hold", "Reduce", "Sell"};
            // Code 0 is inside the table and gives empty text, not "0".
            return code >= 0 && code < 6 ? t[code] : std::to_string(code);
        }
        default: return std::to_string(code);
    }
}

// Months count from zero, so the list 2, 8 gives "Mar,Sep". Order and duplicates are kept, numbers
// from 12 up are skipped, and a value that is not a month list gives empty text.
std::string MonthsText(const TSecurityValue& v)
{
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    if (const auto* months = std::get_if<TMonthArray>(&v))
        for (std::uint8_t m : *months)
            if (m < 12)
                out += (out.empty() ? "" : ",") + std::string(names[m]);
    return out;
}

// The length is counted in UTF-16 units, not UTF-8 bytes. The new BSTR belongs to whoever holds
// the variant, who frees it with VariantClear. What the variant held before is not freed, so it
// must come in initialised.
void PutText(com::VARIANT& out, const std::string& text)
{
    const std::u16string w = widetext::fromUtf8(text);
    out.vt = com::VT_BSTR;
    out.bstrVal = com::SysAllocStringLen(w.data(), static_cast<com::UINT>(w.size()));
}
void PutDouble(com::VARIANT& out, double v)
{
    out.vt = com::VT_R8;
    out.dblVal = v;
}

} // namespace

std::string OrderTypeName(int code) { return code == 0 ? "Market" : code == 1 ? "Limit" : std::to_string(code); }
// Unlike OrderTypeName, an unknown code gives empty text and not its number.
std::string CallOrPutName(int code) { return code == 0 ? "Call" : code == 1 ? "Put" : ""; }

// The reference points into FSlots, or to a shared empty value if the field has no slot. Adding a
// slot or calling AssignValues can invalidate it, so copy the value before writing to other
// fields.
const TSecurityValue& TSecurityValues::operator[](TSecurityFieldId id) const
{
    static const TSecurityValue none;
    const TSlot* slot = Find(id);
    return slot ? slot->Value : none;
}

// Zero means either that the field has no slot or that its time was never set or was cleared.
double TSecurityValues::Time(TSecurityFieldId id) const
{
    const TSlot* slot = Find(id);
    return slot ? slot->Time : 0;
}

// The binary search needs FSlots sorted by Id with one slot for each Id; Slot and AssignValues
// both keep it so.
const TSecurityValues::TSlot* TSecurityValues::Find(TSecurityFieldId id) const
{
    const auto it = std::lower_bound(FSlots.begin(), FSlots.end(), id,
                                     [](const TSlot& slot, std::uint8_t key) { return slot.Id < key; });
    return it != FSlots.end() && it->Id == id ? &*it : nullptr;
}

TSecurityValues::TSlot& TSecurityValues::Slot(TSecurityFieldId id)
{
    // The search gives the slot or the place where it belongs: with Ids 3 and 7 held, Id 5 goes
    // between them. Inserting can move the other slots, so no reference to one may be kept across
    // this call.
    const auto it = std::lower_bound(FSlots.begin(), FSlots.end(), id,
                                     [](const TSlot& slot, std::uint8_t key) { return slot.Id < key; });
    if (it != FSlots.end() && it->Id == id)
        return *it;
    TSlot slot;
    slot.Id = id;
    return *FSlots.insert(it, std::move(slot));
}

void TSecurityValues::ClearTimes()
{
    for (TSlot& slot : FSlots)
        slot.Time = 0;
}

// Takes the other's values but keeps its own times. If this object holds field 5 with time 10 and
// the other holds it with time 20, the result is the other's value with time 10.
void TSecurityValues::AssignValues(const TSecurityValues& other)
{
    std::vector<TSlot> slots = other.FSlots;
    for (TSlot& slot : slots)
        slot.Time = Time(static_cast<TSecurityFieldId>(slot.Id));
    // A time of a field the other does not hold stays with a value of none.
    for (const TSlot& own : FSlots)
        if (own.Time != 0 && !other.Find(static_cast<TSecurityFieldId>(own.Id))) {
            TSlot keep;
            keep.Id = own.Id;
            keep.Time = own.Time;
            // Inserting at the sorted place keeps the order that Find depends on.
            const auto at = std::lower_bound(slots.begin(), slots.end(), own.Id,
                                             [](const TSlot& slot, std::uint8_t key) { return slot.Id < key; });
            slots.insert(at, std::move(keep));
        }
    // FSlots is replaced last because Time and the loop above still read the old slots.
    FSlots = std::move(slots);
}

TSecurity::TSecurity(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_Security*>(&DataDefinition()) != nullptr, StandardDataItemsUnit);
    // These starting values are only placeholders: the loop below marks every field except
    // siSymbol as null, so -1 is not taken for a real date or price.
    FValues.Put(siSymbol, Symbol());
    FValues.Put(siSecurityType, std::uint8_t{0});
    FValues.Put(siCallOrPut, std::uint8_t{0});
    FValues.Put(siUnderlyingSymbol, std::string());
    FValues.Put(siExpiryDate, -1.0);
    FValues.Put(siExercisePrice, -1.0);
    FValues.Put(siContractMultiplier, -1.0);
    FValues.Put(siExerciseType, std::uint8_t{0});
    for (int id = 0; id < SecurityFieldIdCount; ++id)
        if (id != siSymbol)
            FNullFields.Include(id);
    // The other fields are already null here, so ClearData finds none to report. Inside a
    // constructor the call runs this class's version, even for a derived object.
    ClearData(time);
    FValues.ClearTimes();
}

// Storing, stamping and lifting the null mark belong together; a bare Put on FValues would leave a
// null field null. FLastTime moves only when siLast gets a value, not when it is nulled.
void TSecurity::Set(TSecurityFieldId id, TSecurityValue value)
{
    FValues.Put(id, std::move(value));
    FValues.SetTime(id, FCurrentChangeTime);
    FNullFields.Exclude(id);
    if (id == siLast)
        FLastTime = FCurrentChangeTime;
}

// Only the mark and the time change. The old value stays in FValues, and GetDouble would still
// return it.
void TSecurity::SetNull(TSecurityFieldId id)
{
    FNullFields.Include(id);
    FValues.SetTime(id, FCurrentChangeTime);
}

double TSecurity::GetDouble(TSecurityFieldId id) const { return AsDouble(FValues[id]); }

// ---- start and subscription ----

void TSecurity::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                               std::uint8_t& serviceId)
{
    {
        // The bracket covers just the field updates and closes before the leaf source is chosen.
        TChangeBracket bracket(*this);
        NotifyChange();
        TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
        FCurrentChangeTime = NowDateTime();
        // An empty name replaces the stored text but does not lift the null mark, since Set is
        // then skipped.
        FValues.Put(siSecurityDescription, Name());
        if (!Name().empty())
            Set(siSecurityDescription, Name());
        if (symbols.HasField(idx, sfSecurityType))
            Set(siSecurityType, symbols.GetSecurityType(idx));
        if (symbols.HasField(idx, sfCallOrPut))
            Set(siCallOrPut, symbols.GetCallOrPut(idx));
        // Symbol and source are taken only as a pair, because GetFieldAsVariant joins them into
        // one text.
        if (symbols.HasField(idx, sfUnderlyingSymbol) && symbols.HasField(idx, sfUnderlyingId)) {
            Set(siUnderlyingSymbol, symbols.GetUnderlyingSymbol(idx));
            FUnderlyingSource = symbols.GetUnderlyingId(idx);
        }
        if (symbols.HasField(idx, sfExpiryDate))
            Set(siExpiryDate, symbols.GetExpiryDate(idx));
        // The exercise price arrives in ten-thousandths, so 125000 is stored as 12.5.
        if (symbols.HasField(idx, sfExercisePrice))
            Set(siExercisePrice, static_cast<double>(symbols.GetExercisePrice(idx)) / 10000.0);
        if (symbols.HasField(idx, sfContractMultiplier))
            Set(siContractMultiplier, symbols.GetContractMultiplier(idx));
        if (symbols.HasField(idx, sfExerciseType))
            Set(siExerciseType, symbols.GetExerciseType(idx));
        // The whole list is announced, including fields the symbol data did not give.
        NotifyValuesChange(SymbolListFields());
    }
    // A realtime leaf wins; a reference source is looked for only without one.
    if (TakeRealtimeLeaf(symbols, idx, leafSymbolSourceId, serviceId, &FLeafSymbolCode))
        return;
    std::uint8_t leaf = 0;
    // Sources 8 to 11 are refused even when routable and end up as no leaf source.
    if (symbols.FindRoutableReferenceLeafSource(idx, leaf) && !(leaf >= 8 && leaf <= 11)) {
        leafSymbolSourceId = leaf;
        serviceId = Services().RefDataViaVoskData() ? 25 : 26;
    } else {
        NoLeafSource("No realtime or Routable reference Leaf SymbolSource found", leafSymbolSourceId, serviceId);
    }
}

void TSecurity::Start()
{
    TDataItem_Symboled::Start();
    // The feed uses the leaf code and source chosen in SymbolsChanged, so symbols must be resolved
    // before this point.
    if (Starting() && IsServiceReady())
        StartSharedServiceFeed(FLeafSymbolCode, LeafSymbolSourceId());
}

void TSecurity::Close()
{
    ULMAR_ASSERT(Active(), StandardDataItemsUnit);
    // The feed is released while the item is still active, before the base closes it.
    ReleaseFeed();
    TDataItem_Symboled::Close();
}

void TSecurity::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    // The definition is replaced first so that the new subscription is made under it. The leaf
    // code and source are reused as they stand.
    SetDataDefinition(std::move(definition));
    ResubscribeFeed(FLeafSymbolCode, LeafSymbolSourceId());
}

void TSecurity::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    // Null marks are copied whole, while the values keep this item's own times. Both movements go
    // to 2, no movement, because the copied prices were not compared with earlier ones here.
    const auto& s = CopyMembers(*this, source, &TSecurity::FNullFields);
    FValues.AssignValues(s.FValues);
    FUnderlyingSource = s.FUnderlyingSource;
    FBestBuyPriceMovement = 2;
    FBestSellPriceMovement = 2;
}

// Marks fields null without SetNull, so their values and times stay as they were. Static fields
// are kept, and fields that were already null are not reported again.
void TSecurity::ClearData(double time)
{
    TChangeBracket bracket(*this);
    NotifyChange();
    FCurrentChangeTime = NowDateTime();
    TSecurityFieldIdSet cleared;
    for (int id = 0; id < SecurityFieldIdCount; ++id)
        if (!IsStatic(id) && !FNullFields.Contains(id)) {
            FNullFields.Include(id);
            cleared.Include(id);
        }
    NotifyValuesChange(cleared);
    TDataItem_Symboled::ClearData(time);
}

// ---- messages ----

void TSecurity::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // A message that is not accepted skips the field updates but still reaches the base call at
    // the end.
    if (AcceptMessage(message, time, time)) {
        const auto* sm = dynamic_cast<const TDataMessage_Security*>(&message);
        ULMAR_ASSERT(sm != nullptr, StandardDataItemsUnit);
        // The derived values and clears are written into the message for the
        // any-change observers; the pump hands out messages it owns.
        auto& m = const_cast<TDataMessage_Security&>(*sm);
        // This copy grows as ApplyMessage adds the fields it derives or nulls, so observers must
        // be told only afterwards.
        TSecurityFieldIdSet changed = m.Changed();
        if (!changed.Empty()) {
            NotifyChange();
            SetChangedTime(time);
            FCurrentChangeTime = time;
            ApplyMessage(m, changed);
        }
        // A preliminary or clearing message brings the item online but not to synchronised. This
        // runs even if no field changed, so an empty message can still complete the
        // synchronisation.
        if (m.Preliminary || m.ClearInfo)
            SetOnline(true);
        else
            SetSynchronised(true);
        if (!changed.Empty())
            NotifyValuesChange(changed);
    }
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

// The order of steps matters. Prices are stored first because the derivations read them back from
// FValues, and the plain fields come before the capitalisation because siTotalClassIssue is one of
// them.
void TSecurity::ApplyMessage(TDataMessage_Security& m, TSecurityFieldIdSet& changed)
{
    // Decisions follow the message as it arrived; what is written into it is for its observers.
    const TSecurityFieldIdSet assigned = m.Assigned();
    const TSecurityFieldIdSet cleared = m.Cleared();
    auto A = [&](TSecurityFieldId id) { return assigned.Contains(id); };
    auto C = [&](TSecurityFieldId id) { return cleared.Contains(id); };
    // Acts on assigned fields only; setOrNull also honours a clear, with an assignment winning if
    // a field has both.
    auto copy = [&](TSecurityFieldId id) {
        if (A(id))
            Set(id, m.Value(id));
    };
    auto setOrNull = [&](TSecurityFieldId id) {
        if (A(id))
            Set(id, m.Value(id));
        else if (C(id))
            SetNull(id);
    };
    // A field that is already null is left out, so observers hear only of real changes.
    auto nullAndNote = [&](TSecurityFieldId id) {
        if (!IsFieldNull(id)) {
            SetNull(id);
            changed.Include(id);
        }
    };

    copy(siLastPriceMovement);
    // A cleared last price counts as a change too, so that the figures built on it are derived
    // again or nulled.
    const bool lastChanged = A(siLast) || C(siLast);
    setOrNull(siLast);
    for (auto id : {siOpen, siHigh, siLow, siClose, siOpenInterest, siSecurityMarketStatus})
        copy(id);
    const bool indicativeChanged = A(siIndicativePrice) || C(siIndicativePrice);
    // Stored as a currency whatever type arrived, so that later reads get ten-thousandths without
    // another rounding.
    if (A(siIndicativePrice))
        Set(siIndicativePrice, TCurrency{AsScaled(m.Value(siIndicativePrice))});
    else if (C(siIndicativePrice)) {
        SetNull(siIndicativePrice);
        // The message does not name these dependent fields, so they are added to the changed set
        // here.
        nullAndNote(siIndicativePriceChange);
        nullAndNote(siIndicativePricePercentChange);
    }
    setOrNull(siSurplusVolume);
    setOrNull(siEquilibriumVolume);
    for (auto id : {siSettlementPrice, siQuotationBasis, siNrTrades, siVolume, siValueTraded, siLastTradedTime})
        copy(id);

    struct TSide {
        TSecurityFieldId Type, Price, Quantity, Number, Undisclosed;
        // A reference, so that the loop body writes straight to the movement member of the side it
        // handles.
        std::uint8_t& Movement;
    };
    for (const TSide& side : {TSide{siBestBuyOrderType, siBestBuyPrice, siBuyQuantity, siBestBidsNumber,
                                    siBestBidsQuantityUndisclosed, FBestBuyPriceMovement},
                              TSide{siBestSellOrderType, siBestSellPrice, siSellQuantity, siBestAsksNumber,
                                    siBestAsksQuantityUndisclosed, FBestSellPriceMovement}}) {
        bool priceCleared = false;
        if (A(side.Type)) {
            Set(side.Type, m.Value(side.Type));
            if (AsInt64(m.Value(side.Type)) != 1 && !IsFieldNull(side.Price)) {
                // Only a limit order has a best price.
                SetNull(side.Price);
                // The decisions below use the earlier snapshot. If the same message also gives a
                // price, that price is still stored, with movement 2 because there is no earlier
                // price to compare it with.
                m.ClearField(side.Price);
                changed.Include(side.Price);
                priceCleared = true;
            }
        } else if (C(side.Type))
            SetNull(side.Type);
        if (A(side.Price)) {
            const std::int64_t now = AsScaled(m.Value(side.Price));
            if (IsFieldNull(side.Price) || priceCleared)
                side.Movement = 2;
            else {
                // The old price must be read before Set replaces it. From 12500 to 12550 gives 0
                // for up, a fall gives 1 and an equal price gives 2.
                const std::int64_t old = AsScaled(FValues[side.Price]);
                side.Movement = old < now ? 0 : old > now ? 1 : 2;
            }
            Set(side.Price, TCurrency{now});
        } else if (C(side.Price))
            SetNull(side.Price);
        setOrNull(side.Quantity);
        copy(side.Number);
        // Setting an equal value again would move the field's time, so the time marks the last
        // real change of the flag.
        if (A(side.Undisclosed) &&
            (IsFieldNull(side.Undisclosed) || AsInt64(FValues[side.Undisclosed]) != AsInt64(m.Value(side.Undisclosed))))
            Set(side.Undisclosed, m.Value(side.Undisclosed));
    }
    // This comes after siSecurityMarketStatus was copied, so a suspension flag in the same message
    // overrides the status given with it.
    if (A(siSuspended))
        Set(siSecurityMarketStatus, std::uint8_t(AsInt64(m.Value(siSuspended)) != 0 ? 9 : 14));

    DeriveChange(m, changed, lastChanged);
    DeriveIndicativeChange(changed, lastChanged, indicativeChanged, m);

    for (auto id : PlainFields)
        copy(id);

    if ((A(siTotalClassIssue) || A(siClose) || lastChanged) && IsFieldAssigned(siTotalClassIssue) &&
        (IsFieldAssigned(siLast) || IsFieldAssigned(siClose))) {
        // The last price is preferred and the close stands in without it: 1000000 issued at 2.50
        // gives 2500000. Comparing with the stored figure avoids announcing an equal one.
        const double price = IsFieldAssigned(siLast) ? GetDouble(siLast) : GetDouble(siClose);
        const double cap = AsDouble(FValues[siTotalClassIssue]) * price;
        if (IsFieldNull(siMarketCapitalisation) || GetDouble(siMarketCapitalisation) != cap) {
            Set(siMarketCapitalisation, cap);
            m.Assign(siMarketCapitalisation, cap);
            changed.Include(siMarketCapitalisation);
        }
    }
}

// When the last price changes and both a close and an open are held, the close is the base. Needs
// siLast, siClose and siOpen already stored from the message.
void TSecurity::DeriveChange(TDataMessage_Security& m, TSecurityFieldIdSet& changed, bool lastChanged)
{
    const bool closeGiven = m.Assigned().Contains(siClose);
    const bool openGiven = m.Assigned().Contains(siOpen);
    if (!lastChanged && !closeGiven && !openGiven)
        return;
    const bool lastSet = IsFieldAssigned(siLast), closeSet = IsFieldAssigned(siClose),
               openSet = IsFieldAssigned(siOpen);
    double base = 0;
    bool derive = false;
    if ((lastChanged || closeGiven) && lastSet && closeSet) {
        base = GetDouble(siClose);
        derive = true;
    } else if ((lastChanged || openGiven) && lastSet && openSet) {
        base = GetDouble(siOpen);
        derive = true;
    }
    if (derive) {
        // Rounding to 0.001 removes binary noise, so 10.1 less 10.0 gives exactly 0.1. The percent
        // below keeps two decimals: last 10.50 over close 10.00 gives a change of 0.5, then 500 /
        // 100, which is 5.
        const double chg = RoundTo(GetDouble(siLast) - base, 1000);
        // The percent follows the base too: an equal change over another base
        // is another percent.
        const double pct = base > 0 ? std::nearbyint(chg / base * 10000) / 100 : 0;
        // With a base of zero or less there is no percent, so it counts as unchanged only if it is
        // already null.
        const bool pctSame = base > 0 ? !IsFieldNull(siPercentChange) && GetDouble(siPercentChange) == pct
                                      : IsFieldNull(siPercentChange);
        if (IsFieldNull(siChange) || GetDouble(siChange) != chg || !pctSame) {
            Set(siChange, chg);
            m.Assign(siChange, chg);
            if (base > 0) {
                Set(siPercentChange, pct);
                m.Assign(siPercentChange, pct);
            } else
                SetNull(siPercentChange);
            changed.Include(siChange);
            changed.Include(siPercentChange);
        }
    } else if (!lastSet || (!closeSet && !openSet)) {
        // Without a last price, or without both close and open, an earlier result no longer means
        // anything and is nulled.
        for (auto id : {siChange, siPercentChange})
            if (!IsFieldNull(id)) {
                SetNull(id);
                changed.Include(id);
            }
    }
}

// When the indicative price changes, the base is the last price if there is one, otherwise the
// close. The message is const here: unlike DeriveChange, results go only to the fields and the
// changed set.
void TSecurity::DeriveIndicativeChange(TSecurityFieldIdSet& changed, bool lastChanged, bool indicativeChanged,
                                       const TDataMessage_Security& m)
{
    const bool closeGiven = m.Assigned().Contains(siClose);
    if (!indicativeChanged && !lastChanged && !closeGiven)
        return;
    const bool indSet = IsFieldAssigned(siIndicativePrice), lastSet = IsFieldAssigned(siLast),
               closeSet = IsFieldAssigned(siClose);
    double base = 0;
    bool derive = false;
    if ((indicativeChanged || lastChanged) && indSet && lastSet) {
        base = GetDouble(siLast);
        derive = true;
    } else if ((indicativeChanged || closeGiven) && indSet && closeSet) {
        base = GetDouble(siClose);
        derive = true;
    }
    if (derive) {
        // The subtraction is done in ten-thousandths: an indicative 12500 over a base of 1.20
        // gives 500, a change of 0.05 and a percent of 4.17.
        const double ichg = (static_cast<double>(AsScaled(FValues[siIndicativePrice])) - base * 10000) / 10000;
        const double pct = base > 0 ? std::nearbyint(ichg / base * 10000) / 100 : 0;
        const bool pctSame =
            base > 0 ? !IsFieldNull(siIndicativePricePercentChange) && GetDouble(siIndicativePricePercentChange) == pct
                     : IsFieldNull(siIndicativePricePercentChange);
        if (IsFieldNull(siIndicativePriceChange) || GetDouble(siIndicativePriceChange) != ichg || !pctSame) {
            Set(siIndicativePriceChange, ichg);
            if (base > 0)
                Set(siIndicativePricePercentChange, pct);
            else
                SetNull(siIndicativePricePercentChange);
            changed.Include(siIndicativePriceChange);
            changed.Include(siIndicativePricePercentChange);
        }
    } else if (!indSet || (!lastSet && !closeSet)) {
        for (auto id : {siIndicativePriceChange, siIndicativePricePercentChange})
            if (!IsFieldNull(id)) {
                SetNull(id);
                changed.Include(id);
            }
    }
}

// ---- reading ----

std::string TSecurity::GetMarketStatusText() const
{
    return MarketStatusName(static_cast<int>(AsInt64(FValues[siSecurityMarketStatus])));
}

std::string TSecurity::GetGicsText(TSecurityFieldId id) const
{
    const TSecurityValue& v = FValues[id];
    // Tells a field that was never given a value from one holding code 0, which AsInt64 would
    // report alike.
    if (std::holds_alternative<std::monostate>(v))
        return "";
    const int code = static_cast<int>(AsInt64(v));
    return id == siGicsSector ? GicsSectorName(code) : GicsIndustryGroupName(code);
}

std::string TSecurity::GetQuotationBasisText() const
{
    const std::string codes = AsText(FValues[siQuotationBasis]);
    std::string out;
    // Codes are two characters each: "ABCDE" gives "AB CD E", as substr stops at the end of the
    // text.
    for (std::size_t i = 0; i < codes.size(); i += 2)
        out += (out.empty() ? "" : " ") + codes.substr(i, 2);
    return out;
}

void TSecurity::GetFieldAsVariant(int id, com::VARIANT& out) const
{
    // VariantInit does not free earlier contents, so the caller must pass a variant that owns
    // nothing. An unknown id or a null field then returns as VT_EMPTY.
    com::VariantInit(&out);
    if (id < 0 || id >= SecurityFieldIdCount || IsFieldNull(id))
        return;
    const TSecurityValue& v = FValues[static_cast<TSecurityFieldId>(id)];
    const int code = static_cast<int>(AsInt64(v));
    switch (id) {
        case siSymbol:
        case siSecurityDescription: PutText(out, AsText(v)); return;
        case siSecurityMarketStatus: PutText(out, MarketStatusName(code)); return;
        case siQuotationBasis: PutText(out, GetQuotationBasisText()); return;
        case siOpenInterest:
        case siBuyQuantity:
        case siSellQuantity:
            // Quantities are returned in 64 bits, while the counts further down use 32.
            out.vt = com::VT_I8;
            out.llVal = AsInt64(v);
            return;
        case siLastPriceMovement:
            out.vt = com::VT_UI1;
            out.bVal = static_cast<std::uint8_t>(code);
            return;
        case siIndicativePrice:
            // VT_CY is itself a count of ten-thousandths, so the stored price goes across exactly.
            out.vt = com::VT_CY;
            out.cyVal.int64 = AsScaled(v);
            return;
        // These fields give VT_NULL even when they hold a value, which differs from the VT_EMPTY
        // of a null field.
        case siLastTradedTime:
        case siStatusNote:
        case siLastPriceBuyVolume:
        case siLastPriceSellVolume:
        case siLastModifiedBuyPrice:
        case siLastModifiedSellPrice:
        case siSuspended: out.vt = com::VT_NULL; return;
        case siBestBuyOrderType:
        case siBestSellOrderType: PutText(out, OrderTypeName(code)); return;
        case siBestBuyPrice:
        case siBestSellPrice: {
            // The order type decides what the price means: a null type leaves the variant empty,
            // type 1 gives the price as currency and another type gives "Mkt".
            const TSecurityFieldId type = id == siBestBuyPrice ? siBestBuyOrderType : siBestSellOrderType;
            if (IsFieldNull(type))
                return;
            if (AsInt64(FValues[type]) == 1) {
                out.vt = com::VT_CY;
                out.cyVal.int64 = AsScaled(v);
            } else
                PutText(out, "Mkt");
            return;
        }
        case siBestBidsQuantityUndisclosed:
        case siBestAsksQuantityUndisclosed:
        case siShortSellStatus:
        case siIndexParticipation:
            out.vt = com::VT_BOOL;
            // VARIANT_TRUE is -1, so a plain C++ true, which converts to 1, would not do here.
            out.boolVal = code != 0 ? com::VARIANT_TRUE : com::VARIANT_FALSE;
            return;
        case siBestBidsNumber:
        case siBestAsksNumber:
        case siNrTrades:
            out.vt = com::VT_I4;
            out.lVal = code;
            return;
        case siExpiryDate:
        case siFirstActive:
        case siFirstQuoted:
        case siLastQuoted:
        case siSuspensionStart:
        case siSuspensionEnd:
        case siDivPayable:
        case siExDate:
            out.vt = com::VT_DATE;
            out.date = AsDouble(v);
            return;
        // FUnderlyingSource was stored together with this symbol, so both parts describe the same
        // underlying.
        case siUnderlyingSymbol: PutText(out, AsText(v) + "." + SymbolSourceIdToName(FUnderlyingSource)); return;
        case siCallOrPut: PutText(out, CallOrPutName(code)); return;
        case siGicsSector:
        case siGicsIndustryGroup: PutText(out, GetGicsText(static_cast<TSecurityFieldId>(id))); return;
        case siExerciseType:
        case siSecurityType:
        case siCalcBase:
        case siDivType:
        case siRecommendTradeAction: PutText(out, CodeText(id, code)); return;
        case siDividendPaidMonths: PutText(out, MonthsText(v)); return;
        // The remaining fields go out as doubles in whole units, so a currency of 12345 appears as
        // 1.2345. A new field holding text needs its own case, or it would show as 0.
        default: PutDouble(out, AsDouble(v)); return;
    }
}

} // namespace ulmar
