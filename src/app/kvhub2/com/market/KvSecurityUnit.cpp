/*
 * Presents one engine security as a COM object with typed properties, generic field access and a
 * record. Subscribe obtains the item through the secitem functions, and changes come back through
 * a relay that passes them to the object, which translates engine field ids to type-library fields
 * and fires the event. Property getters read the item's variant value and coerce it with the small
 * helpers at the top. The record shares the field list and the value function with the object, but
 * checks that its creator still holds the item before it reads.
 */
#include "app/kvhub2/com/market/KvSecurityUnit.h"

#include <cmath>
#include <memory>
#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/model/DataMessages.h"
#include "app/kvhub2/model/DataDefinitions.h"

namespace kvcom {

using namespace ulmar;

namespace {

// The id itself is dropped; only whether the conversion succeeds matters.
bool isSecurityField(std::int32_t field)
{
    TSecurityFieldId id{};
    return TryKvFieldToSecurityFieldId(field, id);
}

// Whether the item holds a value of the field.
bool assigned(const TSecurity* item, std::int32_t field)
{
    TSecurityFieldId id{};
    return TryKvFieldToSecurityFieldId(field, id) && secitem::Assigned(item, id);
}

// Built on first use and then shared. DataItemValuesChange indexes it by engine field id, so entry
// n has to be the field of id n.
const TFieldArray& securityFields()
{
    static const TFieldArray fields = [] {
        TFieldArray f;
        SecurityFieldIdKvFields(f);
        return f;
    }();
    return fields;
}

double asDouble(const TSecurityValue& v) { return secitem::AsDouble(v); }

// Alternatives not listed here, such as text, give 0.
std::int64_t asInt64(const TSecurityValue& v)
{
    if (auto* p = std::get_if<std::int64_t>(&v))
        return *p;
    if (auto* p = std::get_if<std::int32_t>(&v))
        return *p;
    if (auto* p = std::get_if<std::uint8_t>(&v))
        return *p;
    if (auto* p = std::get_if<bool>(&v))
        return *p;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The limit keeps llround inside
    // 64 bits; NaN, infinities and larger values give 0.
    if (auto* p = std::get_if<double>(&v))
        return std::isfinite(*p) && std::fabs(*p) < 9.2e18 ? std::llround(*p) : 0;
    if (auto* p = std::get_if<TCurrency>(&v))
        return p->Scaled / 10000;
    return 0;
}

// A value that is not text gives an empty string, not an error.
std::string asText(const TSecurityValue& v)
{
    auto* p = std::get_if<std::string>(&v);
    return p ? *p : std::string();
}

// Goes through the integer form, so a fraction that rounds to 0, such as 0.4, counts as false.
bool asBool(const TSecurityValue& v) { return asInt64(v) != 0; }

// Price × 10,000 to the nearest integer, ties to even; beyond 64 bits an invalid operation.
com::CY priceToCy(double price)
{
    // For example, 12.34567 becomes 123456.7 and then 123457, which stands for 12.3457.
    const double scaled = std::nearbyint(price * 10000.0);
    // The bounds differ on purpose: 2^63 does not fit in a signed 64-bit integer, but -2^63 does.
    // The test has to precede the cast, which is undefined for values out of range.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        throw EInvalidCurrency();
    return com::CY{static_cast<std::int64_t>(scaled)};
}

// The codes of a quotation basis, two characters each, joined by single blanks.
std::string quotationDisplay(const std::string& codes)
{
    std::string out;
    // "ABCDE" gives "AB CD E": substr shortens the last piece when the length is odd. Empty input
    // gives empty output.
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        if (!out.empty())
            out += ' ';
        out += codes.substr(i, 2);
    }
    return out;
}

TMonthArray months(const TSecurityValue& v)
{
    TMonthArray out;
    // A value of another kind gives an empty list. The month bytes are cast without a range check.
    if (auto* p = std::get_if<ulmar::TMonthArray>(&v))
        for (std::uint8_t m : *p)
            out.push_back(static_cast<TMonth>(m));
    return out;
}

// "<symbol>.<source code>": the parts of an underlying symbol.
std::pair<std::string, std::string> underlying(const std::string& text)
{
    // Splits at the last dot, so a symbol may contain dots itself: "A.B.X" gives "A.B" and "X".
    // Without a dot the whole text is the symbol and the code is empty.
    const auto dot = text.rfind('.');
    if (dot == std::string::npos)
        return {text, ""};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

} // namespace

void TKvSecurityRelay::ValuesChange(TSecurity* item, const TSecurityFieldIdSet& changed)
{
    // A relay without an owner drops the change.
    if (Owner)
        Owner->DataItemValuesChange(item, changed);
}

// ---- values ----

void KvSecurityValues(TSecurity* item, std::int32_t field, com::VARIANT& out)
{
    // Three results are kept apart: no item leaves the variant empty, an unknown field gives Null,
    // and a known field gives the item's value.
    com::VariantInit(&out);
    if (!item)
        return;
    TSecurityFieldId id{};
    if (!TryKvFieldToSecurityFieldId(field, id)) {
        out.vt = com::VT_NULL;
        return;
    }
    // These four fields go out as 64-bit integers only when the service setting allows it;
    // otherwise the item picks the variant form, as for other fields.
    if (InternalServices().Int64Supported &&
        (id == siVolume || id == siSurplusVolume || id == siEquilibriumVolume || id == siTotalClassIssue)) {
        Int64ToVariant(out, asInt64(secitem::Value(item, id)));
        return;
    }
    secitem::FieldAsVariant(item, id, out);
}

// ---- the security object ----

void TKvSecurity::Subscribe(const std::string& symbol, std::int32_t sourceId, bool queryOnly)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvSecurityUnit");
    TSymbolSourceId source{};
    // Checked before the engine is asked, so a bad source subscribes nothing.
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(sourceId));
    TSecurity* security = secitem::Subscribe(*UlmarConnection, symbol, static_cast<std::uint8_t>(source), queryOnly);
    // The pointer is null if the engine answered with another class; secitem::Subscribe has
    // already given that item back, and the text names this case.
    Hold(security, "Invalid data item class for a security");
}

void TKvSecurity::HookItem(bool on)
{
    // Hooking and unhooking build the delegate by the same expression, so both name the same relay
    // and method. The relay stands between the item and this object.
    secitem::HookValues(FItem, MethodDelegate<&TKvSecurityRelay::ValuesChange>(RelayOf()), on);
}

void TKvSecurity::DataItemValuesChange(TSecurity*, const TSecurityFieldIdSet& changed)
{
    TFieldArray list;
    const TFieldArray& all = securityFields();
    // Walks the ids in ascending order, which sets the order of the fields in the event: changed
    // ids 3 and 0 are reported as all[0], all[3].
    for (int id = 0; id < SecurityFieldIdCount; ++id)
        if (changed.Contains(id))
            list.push_back(all[id]);
    KvFireValuesChange(KvSinksOf(sinks()), 201, Self(), list);
}

// ---- IKvDataItem ----

#define KV_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvSecurity, Name, Type, init, expr)
#define KV_ENUM(Name, Type, expr) KV_GET(Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))
// Reads through Held rather than FItem, so each property built on it shares the same check.
#define V(si) secitem::Value(Held(), si)
// Held gives a const pointer, while AsItem takes a plain one; the cast only bridges the two.
#define ITEM() secitem::AsItem(const_cast<TSecurity*>(Held()))

KV_DATA_ITEM_STATE_MEMBERS(TKvSecurity, ITEM()->Status(), secitem::ServiceId(Held()), ITEM()->Id(), KvWholeToCy,
                           ITEM()->ErrorText(), ITEM()->ChangedTime())
KV_DATA_ITEM_OWNER_MEMBERS(TKvSecurity, kvtlb::kvDataItemType_Security, FItem != nullptr)
KV_GET(Count, com::LONG, 0, 1)

com::HRESULT TKvSecurity::get_TableRecs(com::LONG, kvtlb::IKvRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    // The index is ignored because a security has a single row, in line with Count being 1. The
    // record is fetched by its own interface and then returned as the base one.
    kvtlb::IKvSecurityRec* rec = nullptr;
    const com::HRESULT hr = get_Rec(&rec);
    *Value = rec;
    return hr;
}

com::HRESULT TKvSecurity::get_Rec(kvtlb::IKvSecurityRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        // Nothing is tested here for a subscription; the record checks the item when its values
        // are read.
        TKvSecurityRec* rec = KvNewRecord<TKvSecurityRec>();
        rec->Init(this);
        *Value = rec;
    });
}

// ---- IKvSecurity ----

KV_GET(QuotationBasisAsDisplay, com::BSTR, nullptr, KvBstr(quotationDisplay(asText(V(siQuotationBasis)))))
KV_GET(GicsSector, com::BSTR, nullptr, KvBstr(secitem::GicsText(Held(), siGicsSector)))
KV_GET(GicsIndustryGroup, com::BSTR, nullptr, KvBstr(secitem::GicsText(Held(), siGicsIndustryGroup)))
KV_GET(UnderlyingSymbol, com::BSTR, nullptr, KvBstr(underlying(asText(V(siUnderlyingSymbol))).first))

// The plain properties, one line each in the data file: a form and the field it reads.
#define KV_SECURITY_TEXT(Name, si) KV_GET(Name, com::BSTR, nullptr, KvBstr(asText(V(si))))
#define KV_SECURITY_PRICE(Name, si) KV_GET(Name, com::CY, com::CY{}, priceToCy(asDouble(V(si))))
#define KV_SECURITY_CURRENCY(Name, si)                          \
    KV_GET(Name, com::CY, com::CY{}, [&] {                      \
        const auto& v = V(si);                                  \
        auto* c = std::get_if<TCurrency>(&v);                   \
        return c ? com::CY{c->Scaled} : priceToCy(asDouble(v)); \
    }())
#define KV_SECURITY_INT64(Name, si) KV_GET(Name, std::int64_t, 0, asInt64(V(si)))
#define KV_SECURITY_INT64_AS_CURRENCY(Name, si) KV_GET(Name, com::CY, com::CY{}, KvWholeToCy(asInt64(V(si))))
#define KV_SECURITY_INT32(Name, si) KV_GET(Name, com::LONG, 0, KvInt64ToI4(asInt64(V(si))))
#define KV_SECURITY_DOUBLE(Name, si) KV_GET(Name, double, 0, asDouble(V(si)))
#define KV_SECURITY_DATE(Name, si) KV_GET(Name, com::DATE, 0, asDouble(V(si)))
#define KV_SECURITY_FLAG(Name, si) KV_GET(Name, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(asBool(V(si))))
#include "KvSecurityGetters.inc"

#define KV_CODE(si) std::uint8_t(asInt64(V(si)))
KV_ENUM(MarketStatus, kvSecurityMarketStatus,
        SecurityMarketStatusToKvOleEnum(TSecurityMarketStatus(KV_CODE(siSecurityMarketStatus))))
KV_ENUM(LastPriceMovement, kvPriceMovement, [&] {
    // Compared at full width, not through KV_CODE: cut to a byte, 256 would become 0 and read as
    // Up.
    const auto code = asInt64(V(siLastPriceMovement));
    return code == 0   ? kvtlb::kvPriceMovement_Up
           : code == 1 ? kvtlb::kvPriceMovement_Down
                       : kvtlb::kvPriceMovement_Unchanged;
}())
KV_ENUM(ExerciseType, kvExerciseType, ExerciseTypeToKvOleEnum(TExerciseType(KV_CODE(siExerciseType))))
KV_ENUM(SecurityTypeId, kvSecurityTypeId, SecurityTypeIdToKvOleEnum(TSecurityTypeId(KV_CODE(siSecurityType))))
KV_ENUM(CalcBase, kvCalcBase, SecurityCalcBaseToKvOleEnum(TSecurityCalcBase(KV_CODE(siCalcBase))))
KV_ENUM(DivType, kvDividendType, SecurityDividendTypeToKvOleEnum(TSecurityDividendType(KV_CODE(siDivType))))
KV_ENUM(RecommendTradeAction, kvRecommendTradeAction,
        SecurityRecommendTradeActionToKvOleEnum(TSecurityRecommendTradeAction(KV_CODE(siRecommendTradeAction))))
KV_ENUM(CallOrPut, kvCallOrPut, CallOrPutToKvOleEnum(TCallOrPut(KV_CODE(siCallOrPut))))
KV_ENUM(BestBuyOrderType, kvOrderType, OrderTypeToKvOleEnum(TOrderType(KV_CODE(siBestBuyOrderType))))
KV_ENUM(BestSellOrderType, kvOrderType, OrderTypeToKvOleEnum(TOrderType(KV_CODE(siBestSellOrderType))))
KV_ENUM(RootSymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(secitem::RootedSource(Held()))))
KV_ENUM(LeafSymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum(TSymbolSourceId(secitem::LeafSource(Held()))))
KV_ENUM(UnderlyingSymbolSourceId, kvSymbolSourceId, [&] {
    // Stays Unknown when no table name equals the code after the last dot. The loop does not stop
    // at a match, so the last of equal names would win.
    std::int32_t v = kvtlb::kvSymbolSourceId_Unknown;
    const std::string code = underlying(asText(V(siUnderlyingSymbol))).second;
    for (std::size_t i = 0; i < SymbolSourceIdKvInfosCount; ++i)
        if (code == SymbolSourceIdKvInfos[i].Name)
            v = SymbolSourceIdKvInfos[i].OleEnum;
    return v;
}())

KV_GET(CallOrPutAsDisplay, com::BSTR, nullptr, KvBstr(CallOrPutToKvDisplay(TCallOrPut(KV_CODE(siCallOrPut)))))
KV_GET(SecurityTypeAsDisplay, com::BSTR, nullptr,
       KvBstr(SecurityTypeIdToKvDisplay(TSecurityTypeId(KV_CODE(siSecurityType)))))
KV_GET(DivTypeAsDisplay, com::BSTR, nullptr,
       KvBstr(SecurityDividendTypeToKvDisplay(TSecurityDividendType(KV_CODE(siDivType)))))
KV_GET(MarketStatusAsDisplay, com::BSTR, nullptr,
       KvBstr(SecurityMarketStatusToKvDisplay(TSecurityMarketStatus(KV_CODE(siSecurityMarketStatus)))))
KV_GET(ExerciseTypeAsDisplay, com::BSTR, nullptr,
       KvBstr(ExerciseTypeToKvDisplay(TExerciseType(KV_CODE(siExerciseType)))))
KV_GET(CalcBaseAsDisplay, com::BSTR, nullptr,
       KvBstr(SecurityCalcBaseToKvDisplay(TSecurityCalcBase(KV_CODE(siCalcBase)))))
KV_GET(RecommendTradeActionAsDisplay, com::BSTR, nullptr,
       KvBstr(SecurityRecommendTradeActionToKvDisplay(TSecurityRecommendTradeAction(KV_CODE(siRecommendTradeAction)))))
KV_GET(DividendPaidMonthsAsDisplay, com::BSTR, nullptr, KvBstr(MonthArrayToKvDisplay(months(V(siDividendPaidMonths)))))
KV_GET(DividendPaidMonths, com::SAFEARRAY*, nullptr, [&] {
    TOleEnumDynArray values;
    MonthArrayToKvOleEnums(months(V(siDividendPaidMonths)), values);
    // The enum values are copied into a field array because the safe-array conversion takes that
    // type.
    return FieldArrayToSafeArray(TFieldArray(values.begin(), values.end()));
}())
KV_GET(Fields, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(securityFields()))

com::HRESULT TKvSecurity::get_DividendPaidMonthsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    // Emptied before the frame, so a failure inside leaves a valid empty variant.
    com::VariantInit(Value);
    return Frame([&] {
        TOleEnumDynArray values;
        MonthArrayToKvOleEnums(months(V(siDividendPaidMonths)), values);
        IntArrayToVariant(std::vector<std::int32_t>(values.begin(), values.end()), *Value);
    });
}

com::HRESULT TKvSecurity::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] { FieldArrayToVariant(securityFields(), *Value); });
}

com::HRESULT TKvSecurity::get_LastTradedTime(com::DATE* Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = 0;
    return Frame([&] {
        const double t = asDouble(V(siLastTradedTime));
        // Zero is returned as it is; shifting it by a time zone would turn it into a seemingly
        // real time.
        if (t == 0)
            return;
        // Only the source's time needs the item. A conversion setting other than local or source
        // returns the UTC value.
        if (TimezoneConversion == kvtlb::kvTimezoneConversion_Local)
            *Value = secitem::UtcToMachine(t);
        else if (TimezoneConversion == kvtlb::kvTimezoneConversion_Source)
            *Value = secitem::UtcToService(Held(), t);
        else
            *Value = t;
    });
}

// This goes through Held, whereas the values below pass FItem itself, so that a missing item
// reaches the null branch of KvSecurityValues.
KV_MEMBER_FIELD_FLAG(TKvSecurity, HasValue, assigned(Held(), Field))

KV_MEMBER_FIELD_VALUES(TKvSecurity, KvSecurityValues(FItem, Field, *Value))

// ---- the record ----

void TKvSecurityRec::Init(TKvSecurity* creator)
{
    // Counts the creator, which FinalRelease lets go; the item pointer taken next is a bare copy
    // and keeps nothing alive.
    KvHoldOwner<kvtlb::IKvSecurity>(FCreator, creator);
    FItem = creator->Item();
}

void TKvSecurityRec::FinalRelease() { KvDropOwner<kvtlb::IKvSecurity>(FCreator); }

// HasValue and the field values of the record use this instead of FItem, so each read repeats the
// check.
TSecurity* TKvSecurityRec::Live() const
{
    // The item may be gone once the creator has let it go.
    return KvStillHeld(FCreator, FItem, "KvSecurityRec", "the security is no longer subscribed");
}

#undef KV_GET

// The cursor runs over the same list that the object returns as Fields.
KV_REC_CURSOR_MEMBERS(TKvSecurityRec, securityFields())

KV_MEMBER_FIELD_FLAG(TKvSecurityRec, HasField, isSecurityField(Field))

KV_MEMBER_FIELD_FLAG(TKvSecurityRec, HasValue, assigned(Live(), Field))

KV_MEMBER_FIELD_VALUES(TKvSecurityRec, KvSecurityValues(Live(), Field, *Value))

} // namespace kvcom
