/*
 * Presents rows of order data to COM clients as typed values, display texts and yes-or-no answers,
 * and copies such data back from another object into a row. TKvOrderData reads the one row that
 * its Row pointer names. An order record and a request record each own such a view, point it at
 * the row under their cursor and forward most members to it after checking that the row is still
 * live. Rows belong to the engine, so that check must come before a row is read. Errors are raised
 * as exceptions inside Frame, which yields the HRESULT.
 */
#include "app/kvhub2/com/orders/KvOrderDataUnit.h"

#include <cstdio>
#include <type_traits>

#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "platform/com/Bstr.h"

namespace kvcom {

using namespace ulmar;
using R = TOrderViewData;

namespace {

// ---- reading a row: an absent field reads as zero, empty text or false ----

std::int64_t rowInt(const R& row, int f)
{
    // A boolean counts as 1 or 0. Any other kind of content, such as a text or a date, ends in the
    // same zero as an absent field, so callers that must tell the difference ask Has first.
    const auto& v = row.Value(f);
    if (auto* p = std::get_if<std::int64_t>(&v))
        return *p;
    if (auto* p = std::get_if<bool>(&v))
        return *p ? 1 : 0;
    return 0;
}
double rowDate(const R& row, int f)
{
    const auto& v = row.Value(f);
    if (auto* p = std::get_if<double>(&v))
        return *p;
    // A whole number is accepted as a date too and taken as a number of days.
    if (auto* p = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*p);
    return 0;
}
bool rowBool(const R& row, int f) { return rowInt(row, f) != 0; }
const std::string& rowText(const R& row, int f) { return RowText(row, f); }
std::int32_t rowI4(const R& row, int f) { return static_cast<std::int32_t>(rowInt(row, f)); }
// Keeps the low eight bits, so it is meant for fields that hold an enumeration's ordinal and not
// for quantities.
std::uint8_t ordinal(const R& row, int f) { return static_cast<std::uint8_t>(rowInt(row, f)); }

// Ordinals as type-library values.
std::int32_t sideOf(const R& r) { return SideToKvOleEnum(TSide(ordinal(r, ovfiSide))); }
std::int32_t statusOf(const R& r) { return OrderStatusToKvOleEnum(TOrderStatus(ordinal(r, ovfiOrderStatus))); }
std::int32_t execTypeOf(const R& r) { return ExecTypeToKvOleEnum(TExecType(ordinal(r, ovfiExecType))); }

// A row is a request when its execution type lies in the run from RequestStatus to
// RequestStatusCancel, both ends included. That depends on the type library numbering those values
// consecutively.
bool isRequestRow(const R& r)
{
    // An absent type would read as ordinal 0 and be converted like a real one, so presence is
    // tested first; a row without a type counts as an order.
    if (!r.Has(ovfiExecType))
        return false;
    const std::int32_t t = execTypeOf(r);
    return t >= kvtlb::kvExecType_RequestStatus && t <= kvtlb::kvExecType_RequestStatusCancel;
}

template <std::size_t N>
bool in(std::int32_t v, const std::int32_t (&set)[N])
{
    for (std::int32_t s : set)
        if (s == v)
            return true;
    return false;
}

// These lists hold type-library values, not engine ordinals, because they are compared with what
// statusOf and sideOf return. A status may stand in more than one list: 3 is both cancelled and
// final, while 5 is cancelled but not final and so does not stop canCancel.
constexpr std::int32_t kOutstanding[] = {0, 1, 10, 11, 13, 15, 17, 18, 31, 34};
constexpr std::int32_t kCancelled[] = {3, 4, 5, 6, 7, 8, 9, 12, 14, 16};
constexpr std::int32_t kFinal[] = {2, 3, 4, 7, 8, 12, 20, 21, 22, 23, 27, 33};
constexpr std::int32_t kCancellableSides[] = {0, 1, 4};

// Both side and status must be present, since an absent one would read as ordinal 0 and be judged
// as if it had been set. CanAmend builds on this answer and additionally excludes suspended
// orders.
bool canCancel(const R& r)
{
    return !isRequestRow(r) && r.Has(ovfiSide) && in(sideOf(r), kCancellableSides) && r.Has(ovfiOrderStatus) &&
           !in(statusOf(r), kFinal);
}

// An order row offers its OMS id and a request row offers nothing here. The empty text matters to
// IsSame, which takes it as no match.
std::string comparisonOmsOrderId(const R& r)
{
    return !isRequestRow(r) && r.Has(ovfiOmsOrderId) ? rowText(r, ovfiOmsOrderId) : std::string();
}
// The mirror image for requests: an order row gives an empty text even when it carries a request
// id.
std::string comparisonRequestId(const R& r)
{
    return isRequestRow(r) && r.Has(ovfiRequestId) ? rowText(r, ovfiRequestId) : std::string();
}

// ---- texts ----

const char* const kOrderTypeShort[] = {"Mkt",    "Lim",    "MktOnC", "WoW",      "Lim+",   "LimWoW", "OnB",
                                       "OnC",    "LimOnC", "Fx",     "PreQ",     "PreI",   "FxLim",  "FxSw",
                                       "FxPreQ", "Fun",    "MktIfT", "MktToLim", "PreFVP", "NexFVP", "Best"};
// Indexed by the trigger type, as the table above is by the order type. Entry 0 is empty so that
// an order without a trigger shows its type alone.
const char* const kTriggerPrefix[] = {"", "Stop", "Trail", "%Trail"};

// Joins prefix and type: trigger 1 with type 0 gives StopMkt, and trigger 2 with type 1 gives
// TrailLim.
std::string orderTypeText(const R& r)
{
    const std::int64_t type = rowInt(r, ovfiOrderType);
    const std::int64_t trigger = rowInt(r, ovfiTriggerTypeId);
    // Both numbers are taken in full width and tested before they index the tables, so a value
    // outside 0 to 20 for the type or 0 to 3 for the trigger raises instead of reading past the
    // end.
    if (type < 0 || type >= static_cast<std::int64_t>(std::size(kOrderTypeShort)) || trigger < 0 ||
        trigger >= static_cast<std::int64_t>(std::size(kTriggerPrefix)))
        throw ERangeError();
    return std::string(kTriggerPrefix[trigger]) + kOrderTypeShort[type];
}

// The row's display text of its limit price (field 12).
std::string limitPriceText(const R& r)
{
    // A limit order shows its price, or nothing when the price is absent. Any other type shows its
    // type text in place of a price, provided the trigger type is known as well. A row without an
    // order type shows nothing, even if it has a price.
    const bool limit = r.Has(ovfiOrderType) && rowInt(r, ovfiOrderType) == otLimit;
    if (r.Has(ovfiLimitPrice)) {
        if (!r.Has(ovfiOrderType))
            return "";
        if (limit)
            return KvPriceText(rowInt(r, ovfiLimitPrice));
        return r.Has(ovfiTriggerTypeId) ? orderTypeText(r) : "";
    }
    if (!r.Has(ovfiOrderType) || limit)
        return "";
    return r.Has(ovfiTriggerTypeId) ? orderTypeText(r) : "";
}

std::string dateText(double d)
{
    // Zero is what rowDate gives for an absent date, so it shows as empty text and not as the
    // first day of the OLE calendar, 30 December 1899.
    if (d == 0)
        return "";
    com::VARIANT in{}, out{};
    com::VariantInit(&in);
    com::VariantInit(&out);
    in.vt = com::VT_DATE;
    in.date = d;
    // The conversion follows the locale, so the same date can read differently on two machines. A
    // date that cannot be converted shows as empty text.
    if (com::FAILED(com::VariantChangeType(&out, &in, 0, com::VT_BSTR)))
        return "";
    // The text is copied out before the variant that owns the string is cleared.
    std::string text = KvText(out.bstrVal);
    com::VariantClear(&out);
    return text;
}

// Each line-break character becomes one space, so a carriage return with a line feed gives two and
// the length stays the same.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// False means that the field has no counterpart in a row; the id must not be used then.
bool orderField(std::int32_t field, TOrderViewDataFieldId& id) { return TryKvFieldToOrderViewDataFieldId(field, id); }

// Clears a text, variant or interface result on entry; others keep the caller's value.
template <typename T>
void clearOut(T* v)
{
    // This runs before a getter can fail, so an error leaves a null pointer or an Empty variant,
    // which the caller may free as usual.
    if constexpr (std::is_same_v<T, com::BSTR> || std::is_pointer_v<T>)
        *v = nullptr;
    else if constexpr (std::is_same_v<T, com::VARIANT>)
        com::VariantInit(v);
}

} // namespace

// Takes ten-thousandths and gives a text with grouped thousands and two or three decimals:
// 12345678 becomes 1,234.568 and 125000 becomes 12.50.
std::string KvPriceText(std::int64_t scaled)
{
    // To thousandths, halves away from zero.
    const bool negative = scaled < 0;
    // The negation is done on the unsigned value because the most negative 64-bit number has no
    // positive counterpart in the signed type.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    // Adding 5 before dividing by 10 rounds the magnitude, so 15 becomes 2 thousandths and -15
    // becomes -2.
    mag = (mag + 5) / 10;
    const std::uint64_t whole = mag / 1000;
    const unsigned frac = static_cast<unsigned>(mag % 1000);
    std::string digits = std::to_string(whole);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits still to come is a multiple of three: in
        // 1234567 that is before the 2 and before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%03u", frac);
    // The sign is decided after rounding, so -4, which rounds to nothing, shows as 0.00 and not
    // with a minus.
    std::string text = (negative && mag != 0 ? "-" : "") + grouped + tail;
    // At most one zero is removed, which keeps two decimals: 12.500 becomes 12.50 and 12.000
    // becomes 12.00.
    if (text.back() == '0')
        text.pop_back();
    return text;
}

namespace {

// The fields held as ten-thousandths and shown as currencies.
bool moneyField(TOrderViewDataFieldId id)
{
    switch (id) {
        case ovfiLimitPrice:
        case ovfiLastPrice:
        case ovfiAveragePrice:
        case ovfiTax:
        case ovfiBrokerage:
        case ovfiCumBrokerage:
        case ovfiEstimatedBrokerage:
        case ovfiTriggerValue:
        case ovfiLimitValue: return true;
        default: return false;
    }
}

// The fields held as dates.
bool dateField(TOrderViewDataFieldId id)
{
    switch (id) {
        case ovfiTransactionTime:
        case ovfiExpireDate:
        case ovfiSettleDate:
        case ovfiTradeDate:
        case ovfiInstructionTime: return true;
        default: return false;
    }
}

} // namespace

// Gives a row's field as a variant of the type that fits it. An absent field comes out as zero,
// false or empty text, not as Null; a caller that wants Null for it must ask Has first, as
// TKvOrderRec::get_Values does.
void KvOrderDataValues(const R& row, std::int32_t field, com::VARIANT& out)
{
    com::VariantInit(&out);
    TOrderViewDataFieldId id{};
    // A field that rows do not know is answered with Null and is no error.
    if (!orderField(field, id)) {
        out.vt = com::VT_NULL;
        return;
    }
    if (moneyField(id)) {
        out.vt = com::VT_CY;
        // A currency is a 64-bit count of ten-thousandths, the same scale as the row uses, so the
        // number goes over without scaling or rounding.
        out.cyVal.int64 = rowInt(row, id);
        return;
    }
    if (dateField(id)) {
        out = vDate(rowDate(row, id));
        return;
    }
    switch (id) {
        case ovfiAccountId:
        case ovfiRequestId:
        case ovfiOmsOrderId:
        case ovfiOriginalRequestId:
        case ovfiXRef:
        case ovfiSymbol:
        case ovfiExecId:
        case ovfiText:
        case ovfiBrokerageCode:
        case ovfiLinkId:
        case ovfiOrderGivenBy:
        case ovfiOrderTakenBy:
        case ovfiNotes:
            out.vt = com::VT_BSTR;
            out.bstrVal = KvBstr(rowText(row, id));
            return;
        case ovfiTotalQuantity:
        case ovfiVisibleQuantity:
        case ovfiLastQuantity:
        case ovfiLeavesQuantity:
        case ovfiCumQuantity:
            out.vt = com::VT_I4;
            out.lVal = rowI4(row, id);
            return;
        // Enumerations are held as engine ordinals and must pass through their conversion, since
        // clients compare them with the type library's values.
        case ovfiSide: out = vI4(sideOf(row)); return;
        case ovfiTimeInForce: out = vI4(TimeInForceToKvOleEnum(TTimeInForce(ordinal(row, id)))); return;
        case ovfiOrderCapacity: out = vI4(OrderCapacityToKvOleEnum(TOrderCapacity(ordinal(row, id)))); return;
        case ovfiExecType: out = vI4(execTypeOf(row)); return;
        case ovfiOrderStatus: out = vI4(statusOf(row)); return;
        case ovfiExecRestatementReason:
            out = vI4(ExecRestatementReasonToKvOleEnum(TExecRestatementReason(ordinal(row, id))));
            return;
        case ovfiOrderType: out = vI4(OrderTypeToKvOleEnum(TOrderType(ordinal(row, id)))); return;
        case ovfiSymbolSourceId: out = vI4(SymbolSourceIdToKvOleEnum(TSymbolSourceId(ordinal(row, id)))); return;
        case ovfiTriggerTypeId: out = vI4(OrderTriggerTypeIdToKvOleEnum(TOrderTriggerTypeId(ordinal(row, id)))); return;
        case ovfiAlgoId: out = vI4(OrderAlgoIdToKvOleEnum(TOrderAlgoId(ordinal(row, id)))); return;
        case ovfiWork:
        case ovfiTriggered: out = vBool(rowBool(row, id)); return;
        case ovfiMarketOrderId: {
            // The row holds the id as a signed number with the same bits, so it is turned back to
            // unsigned before it is shown: a stored -1 stands for 18446744073709551615.
            const auto v = static_cast<std::uint64_t>(rowInt(row, id));
            if (InternalServices().Int64Supported) {
                out.vt = com::VT_UI8;
                out.ullVal = v;
            } else {
                // Clients without 64-bit integers get the id as decimal text, which loses no
                // digits as a floating-point number would.
                out.vt = com::VT_BSTR;
                out.bstrVal = KvBstr(std::to_string(v));
            }
            return;
        }
        // ApfcStatus, WdsType and ExecInstOrderStatus end up here; KvOrderDataDisplay does have a
        // text for them.
        default: out.vt = com::VT_NULL; return;
    }
}

std::string KvOrderDataDisplay(const R& row, std::int32_t field)
{
    TOrderViewDataFieldId id{};
    if (!orderField(field, id))
        return "";
    // This comes before the test for presence because a row without a limit price may still show
    // its order type in this place.
    if (id == ovfiLimitPrice)
        return limitPriceText(row);
    // Without this test an absent quantity would show as 0 and an absent enumeration as the name
    // of ordinal 0.
    if (!row.Has(id))
        return "";
    if (moneyField(id)) // the limit price has its own text (above)
        return KvPriceText(rowInt(row, id));
    if (dateField(id))
        return dateText(rowDate(row, id));
    switch (id) {
        case ovfiText: return oneLine(rowText(row, id));
        case ovfiTotalQuantity:
        case ovfiLastQuantity:
        case ovfiLeavesQuantity:
        case ovfiCumQuantity: return std::to_string(rowI4(row, id));
        // Scaled up to ten-thousandths so that the price formatter can group it: 1500 shows as
        // 1,500.00. Widening to 64 bits before the multiplication keeps large quantities from
        // overflowing.
        case ovfiVisibleQuantity: return KvPriceText(std::int64_t{rowI4(row, id)} * 10000);
        case ovfiMarketOrderId: return std::to_string(rowInt(row, id));
        case ovfiSide: return SideToKvDisplay(TSide(ordinal(row, id)));
        case ovfiTimeInForce: return TimeInForceToKvDisplay(TTimeInForce(ordinal(row, id)));
        case ovfiOrderCapacity: return OrderCapacityToKvDisplay(TOrderCapacity(ordinal(row, id)));
        case ovfiExecType: return ExecTypeToKvDisplay(TExecType(ordinal(row, id)));
        case ovfiOrderStatus: return OrderStatusToKvDisplay(TOrderStatus(ordinal(row, id)));
        case ovfiExecRestatementReason:
            return ExecRestatementReasonToKvDisplay(TExecRestatementReason(ordinal(row, id)));
        case ovfiOrderType: return OrderTypeToKvDisplay(TOrderType(ordinal(row, id)));
        case ovfiSymbolSourceId: return SymbolSourceIdToKvDisplay(TSymbolSourceId(ordinal(row, id)));
        case ovfiTriggerTypeId: return OrderTriggerTypeIdToKvDisplay(TOrderTriggerTypeId(ordinal(row, id)));
        case ovfiAlgoId: return OrderAlgoIdToKvDisplay(TOrderAlgoId(ordinal(row, id)));
        case ovfiApfcStatus: {
            const std::int64_t v = rowInt(row, id);
            // The range is tested on the full number, before the cast to a byte could fold a
            // larger one into it.
            if (v < 0 || v > 4)
                throw ERangeError();
            return ulmar::ApfcStatusText(static_cast<std::uint8_t>(v));
        }
        case ovfiWork: return rowBool(row, id) ? "Work" : "";
        case ovfiTriggered: return rowBool(row, id) ? "Trig" : "";
        default: return rowText(row, id); // the text fields, WdsType and ExecInstOrderStatus
    }
}

// ---- the value view ----

const R& TKvOrderData::Current() const
{
    // The record that owns this view sets Row to null whenever its cursor stands outside the rows,
    // so each getter that comes through here fails there instead of reading a row.
    if (!Row) {
        std::string name;
        for (const char16_t* c = ProgId; *c; ++c)
            name.push_back(static_cast<char>(*c));
        // The message names the object by the part of its ProgId after the first dot, so
        // kvhub2.KvOrderRec gives KvOrderRec. Without a dot, find returns npos, adding one wraps
        // it to 0 and the whole name is used.
        throw KvException(name.substr(name.find('.') + 1) + ": no order data at BOF or EOF");
    }
    return *Row;
}

// Body shared by the property getters. The pointer is tested and the result cleared before Frame
// starts; inside it, Current raises when there is no row, and only then is expr evaluated with r
// as the row. The cast to void keeps an expression that ignores r from causing a warning.
#define KV_OD_GET(Name, Type, expr)                                                                     \
    com::HRESULT TKvOrderData::get_##Name(Type* Value) /* NOLINT(bugprone-macro-parentheses): a type */ \
    {                                                                                                   \
        if (!Value)                                                                                     \
            return com::E_POINTER;                                                                      \
        clearOut(Value);                                                                                \
        return Frame([&] {                                                                              \
            const R& r = Current();                                                                     \
            (void)r;                                                                                    \
            *Value = expr;                                                                              \
        });                                                                                             \
    }
#define KV_OD_TEXT(Name, f) KV_OD_GET(Name, com::BSTR, KvBstr(rowText(r, f)))
#define KV_OD_I4(Name, f) KV_OD_GET(Name, com::LONG, rowI4(r, f))
// The row's integer is already in currency units of one ten-thousandth, so it is wrapped and not
// converted.
#define KV_OD_CY(Name, f) KV_OD_GET(Name, com::CY, com::CY{rowInt(r, f)})
#define KV_OD_DATE(Name, f) KV_OD_GET(Name, com::DATE, rowDate(r, f))
#define KV_OD_BOOL(Name, f) KV_OD_GET(Name, com::VARIANT_BOOL, KvBool(rowBool(r, f)))
// Takes the ordinal through the engine's type and its conversion to the type library's value; the
// last cast only gives that number its declared type.
#define KV_OD_ENUM(Name, Type, conv, EngineType, f) \
    KV_OD_GET(Name, kvtlb::Type, static_cast<kvtlb::Type>(conv(EngineType(ordinal(r, f)))))

// Several properties are second names for one field: Volume and TotalQuantity, Price and
// LimitPrice, ExecutionInstructions and Notes. An absent field reads as zero, false or empty text,
// so a client that must know the difference asks HasValue.
KV_OD_TEXT(AccountId, ovfiAccountId)
KV_OD_TEXT(RequestId, ovfiRequestId)
KV_OD_TEXT(OmsOrderId, ovfiOmsOrderId)
KV_OD_GET(MarketOrderIdAsStr, com::BSTR,
          KvBstr(std::to_string(static_cast<std::uint64_t>(rowInt(r, ovfiMarketOrderId)))))
KV_OD_TEXT(OriginalRequestId, ovfiOriginalRequestId)
KV_OD_TEXT(XRef, ovfiXRef)
KV_OD_I4(VisibleQuantity, ovfiVisibleQuantity)
KV_OD_TEXT(Symbol, ovfiSymbol)
KV_OD_ENUM(Side, kvSide, SideToKvOleEnum, TSide, ovfiSide)
KV_OD_DATE(TransactionTime, ovfiTransactionTime)
KV_OD_I4(Volume, ovfiTotalQuantity)
KV_OD_CY(Price, ovfiLimitPrice)
KV_OD_ENUM(TimeInForce, kvTimeInForce, TimeInForceToKvOleEnum, TTimeInForce, ovfiTimeInForce)
KV_OD_DATE(ExpireDate, ovfiExpireDate)
KV_OD_ENUM(OrderCapacity, kvOrderCapacity, OrderCapacityToKvOleEnum, TOrderCapacity, ovfiOrderCapacity)
KV_OD_TEXT(ExecId, ovfiExecId)
KV_OD_ENUM(ExecType, kvExecType, ExecTypeToKvOleEnum, TExecType, ovfiExecType)
KV_OD_ENUM(OrderStatus, kvOrderStatus, OrderStatusToKvOleEnum, TOrderStatus, ovfiOrderStatus)
KV_OD_ENUM(ExecRestatementReason, kvExecRestatementReason, ExecRestatementReasonToKvOleEnum, TExecRestatementReason,
           ovfiExecRestatementReason)
KV_OD_DATE(SettleDate, ovfiSettleDate)
KV_OD_I4(LastQuantity, ovfiLastQuantity)
KV_OD_CY(LastPrice, ovfiLastPrice)
KV_OD_I4(LeavesQuantity, ovfiLeavesQuantity)
KV_OD_I4(CumQuantity, ovfiCumQuantity)
KV_OD_CY(AveragePrice, ovfiAveragePrice)
KV_OD_DATE(TradeDate, ovfiTradeDate)
KV_OD_TEXT(Text, ovfiText)
KV_OD_CY(Tax, ovfiTax)
KV_OD_CY(Brokerage, ovfiBrokerage)
KV_OD_CY(CumBrokerage, ovfiCumBrokerage)
KV_OD_CY(EstimatedBrokerage, ovfiEstimatedBrokerage)
KV_OD_TEXT(BrokerageCode, ovfiBrokerageCode)
KV_OD_TEXT(LinkId, ovfiLinkId)
KV_OD_TEXT(OrderGivenBy, ovfiOrderGivenBy)
KV_OD_TEXT(OrderTakenBy, ovfiOrderTakenBy)
KV_OD_TEXT(ExecutionInstructions, ovfiNotes)
KV_OD_BOOL(Work, ovfiWork)
KV_OD_ENUM(OrderType, kvOrderType, OrderTypeToKvOleEnum, TOrderType, ovfiOrderType)
KV_OD_GET(MarketOrderId, std::uint64_t, static_cast<std::uint64_t>(rowInt(r, ovfiMarketOrderId)))
KV_OD_GET(ComparisonOmsOrderId, com::BSTR, KvBstr(comparisonOmsOrderId(r)))
KV_OD_GET(ComparisonRequestId, com::BSTR, KvBstr(comparisonRequestId(r)))
KV_OD_ENUM(SymbolSourceId, kvSymbolSourceId, SymbolSourceIdToKvOleEnum, TSymbolSourceId, ovfiSymbolSourceId)
KV_OD_DATE(InstructionTime, ovfiInstructionTime)
KV_OD_CY(LimitPrice, ovfiLimitPrice)
KV_OD_CY(TriggerValue, ovfiTriggerValue)
KV_OD_TEXT(Notes, ovfiNotes)
KV_OD_ENUM(TriggerTypeId, kvOrderTriggerTypeId, OrderTriggerTypeIdToKvOleEnum, TOrderTriggerTypeId, ovfiTriggerTypeId)
KV_OD_CY(LimitValue, ovfiLimitValue)
KV_OD_BOOL(Triggered, ovfiTriggered)
KV_OD_ENUM(AlgoId, kvOrderAlgoId, OrderAlgoIdToKvOleEnum, TOrderAlgoId, ovfiAlgoId)
KV_OD_I4(TotalQuantity, ovfiTotalQuantity)

#define KV_OD_PRED(Name, expr)                                 \
    com::HRESULT TKvOrderData::Name(com::VARIANT_BOOL* Result) \
    {                                                          \
        if (!Result)                                           \
            return com::E_POINTER;                             \
        return Frame([&] {                                     \
            const R& r = Current();                            \
            *Result = KvBool(expr);                            \
        });                                                    \
    }

KV_OD_PRED(IsOrder, !isRequestRow(r))
KV_OD_PRED(IsRequest, isRequestRow(r))
KV_OD_PRED(IsBuySide, r.Has(ovfiSide) && (sideOf(r) == kvtlb::kvSide_Buy || sideOf(r) == kvtlb::kvSide_BuyMinus))
KV_OD_PRED(IsSellSide, r.Has(ovfiSide) && sideOf(r) >= kvtlb::kvSide_Sell &&
                           sideOf(r) <= kvtlb::kvSide_SellShortExempt && sideOf(r) != kvtlb::kvSide_BuyMinus)
KV_OD_PRED(IsOutstandingOrder, r.Has(ovfiOrderStatus) && in(statusOf(r), kOutstanding))
KV_OD_PRED(IsFilledOrder, r.Has(ovfiOrderStatus) && statusOf(r) == kvtlb::kvOrderStatus_Filled)
KV_OD_PRED(IsCancelledOrder, r.Has(ovfiOrderStatus) && in(statusOf(r), kCancelled))
KV_OD_PRED(IsWorkOrder, r.Has(ovfiWork) && rowBool(r, ovfiWork))
KV_OD_PRED(CanCancel, canCancel(r))
KV_OD_PRED(CanAmend, canCancel(r) && statusOf(r) != kvtlb::kvOrderStatus_Suspended)

namespace {

// Works through the interface alone, so the object compared with need not be one of the classes
// here.
std::string otherText(kvtlb::IKvOrderData* other, bool order)
{
    if (!other)
        throw KvException("No order data to compare with");
    com::BSTR text = nullptr;
    const com::HRESULT hr = order ? other->get_ComparisonOmsOrderId(&text) : other->get_ComparisonRequestId(&text);
    if (com::FAILED(hr)) {
        // Freed on the failing path too; SysFreeString accepts null, so it does not matter whether
        // the getter had set a text.
        com::SysFreeString(text);
        throw EOleSysError(hr);
    }
    std::string out = KvText(text);
    com::SysFreeString(text);
    return out;
}

} // namespace

// Compares this row's id with the comparison id of the other object, the OMS order id or the
// request id as order says. An empty text from the other side never matches, so two rows that both
// lack the id are not the same.
com::HRESULT TKvOrderData::IsSame(kvtlb::IKvOrderData* Other, bool order, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return Frame([&] {
        // Raises when this view has no row, before the other object is asked anything.
        const R& r = Current();
        const std::string other = otherText(Other, order);
        const auto field = order ? ovfiOmsOrderId : ovfiRequestId;
        *Result = KvBool(!other.empty() && r.Has(field) && rowText(r, field) == other);
    });
}

com::HRESULT TKvOrderData::IsSameOrder(kvtlb::IKvOrderData* Other, com::VARIANT_BOOL* Result)
{
    return IsSame(Other, true, Result);
}

com::HRESULT TKvOrderData::IsSameRequest(kvtlb::IKvOrderData* Other, com::VARIANT_BOOL* Result)
{
    return IsSame(Other, false, Result);
}

com::HRESULT TKvOrderData::ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = nullptr;
    return Frame([&] {
        TOrderViewDataFieldId id{};
        // Leaving here gives success with a null text. It comes before Current, so an unknown
        // field is no error even at BOF or EOF.
        if (!orderField(Field, id))
            return;
        *Result = KvBstr(KvOrderDataDisplay(Current(), Field));
    });
}

// IKvRec of the one-record view.

com::HRESULT TKvOrderData::get_Index(com::LONG* Value)
{
    if (!Value)
        return com::E_POINTER;
    // Position is -1 before the single record, 0 on it and 1 after it.
    return Frame([&] { *Value = Position; });
}
com::HRESULT TKvOrderData::put_Index(com::LONG Value)
{
    // Any number is stored as it is; Next and Prev bring a distant one back into range. The
    // getters depend on Row and not on Position, so moving this cursor does not change what they
    // read.
    return Frame([&] { Position = Value; });
}
com::HRESULT TKvOrderData::Next(com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return Frame([&] {
        // Pulls a far position back first, so that one step from -5 lands on the record at 0 and
        // not at -4.
        if (Position < -1)
            Position = -1;
        if (Position > 0) {
            *Result = com::VARIANT_FALSE;
            return;
        }
        // From -1 this reaches 0 and answers true; from 0 it reaches 1 and answers false. A
        // further call finds the position above 0 and stays there.
        ++Position;
        *Result = KvBool(Position <= 0);
    });
}
com::HRESULT TKvOrderData::Prev(com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return Frame([&] {
        // Mirrors Next: from 5 the position is first set to 1, and the step then reaches the
        // record at 0 with the answer true.
        if (Position > 1)
            Position = 1;
        if (Position < 0) {
            *Result = com::VARIANT_FALSE;
            return;
        }
        --Position;
        *Result = KvBool(Position >= 0);
    });
}
com::HRESULT TKvOrderData::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    // The field list is the same for any row, so no row is needed and this works at BOF and EOF.
    return Frame([&] { FieldArrayToVariant(OrderDataFields(), *Value); });
}
com::HRESULT TKvOrderData::get_FieldCount(com::LONG* Value)
{
    if (!Value)
        return com::E_POINTER;
    return Frame([&] { *Value = static_cast<com::LONG>(OrderDataFields().size()); });
}
com::HRESULT TKvOrderData::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return Frame([&] {
        TOrderViewDataFieldId id{};
        *Result = KvBool(orderField(Field, id));
    });
}
com::HRESULT TKvOrderData::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return Frame([&] {
        TOrderViewDataFieldId id{};
        *Result = com::VARIANT_FALSE;
        // An unknown field is simply false, but a known one needs a row and raises when there is
        // none.
        if (orderField(Field, id))
            *Result = KvBool(Current().Has(id));
    });
}
com::HRESULT TKvOrderData::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] {
        TOrderViewDataFieldId id{};
        // Tested before Current for the same reason as in ValueAsDisplay: an unknown field gives
        // Null even when there is no row.
        if (!orderField(Field, id)) {
            Value->vt = com::VT_NULL;
            return;
        }
        KvOrderDataValues(Current(), Field, *Value);
    });
}
com::HRESULT TKvOrderData::get_BOF(com::VARIANT_BOOL* Value)
{
    if (!Value)
        return com::E_POINTER;
    return Frame([&] { *Value = KvBool(Position < 0); });
}
com::HRESULT TKvOrderData::put_BOF(com::VARIANT_BOOL)
{
    // The value passed in is not looked at: setting BOF to false moves to the start just as true
    // does.
    return Frame([&] { Position = -1; });
}
com::HRESULT TKvOrderData::get_EOF(com::VARIANT_BOOL* Value)
{
    if (!Value)
        return com::E_POINTER;
    return Frame([&] { *Value = KvBool(Position > 0); });
}
com::HRESULT TKvOrderData::put_EOF(com::VARIANT_BOOL)
{
    return Frame([&] { Position = 1; });
}
com::HRESULT TKvOrderData::get_Fields(com::SAFEARRAY** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] { *Value = FieldArrayToSafeArray(OrderDataFields()); });
}

// ---- the records: shared parts ----

namespace {

com::CComObject<TKvOrderData>* newInnerData(const char16_t* holder)
{
    com::CComObject<TKvOrderData>* data = nullptr;
    const com::HRESULT hr = com::CComObject<TKvOrderData>::CreateInstance(&data);
    if (com::FAILED(hr))
        return nullptr;
    // CreateInstance returns an object with a count of zero, so this takes the record's own
    // reference, which the record's FinalRelease gives back.
    data->AddRef();
    // The view reports errors under the holder's name, so a client sees the record it called and
    // not a hidden inner object. The pointer is kept as it is, so the text must outlive the view.
    data->ProgId = holder;
    return data;
}

// The check inside the record's frame, then (once it passed) the call outside
// it, so the inner view answers with its own error; else the check's result.
template <class Rec, class Check, class Call>
com::HRESULT checkedThen(Rec& rec, Check&& check, Call&& call)
{
    // The flag is set after check has returned, so an exception in check leaves it false and call
    // is skipped.
    bool passed = false;
    const com::HRESULT hr = rec.Frame([&] {
        check();
        passed = true;
    });
    return passed ? call() : hr;
}

} // namespace

// The delegated IKvOrderData members of a record: the liveness check, then the inner view.
#define KV_REC_DELEGATE_GET(Class, Name, Type)               \
    /* NOLINTNEXTLINE(bugprone-macro-parentheses): a type */ \
    KV_REC_DELEGATE_CALL(Class, get_##Name(Type* Value), Value, get_##Name(Value))
// Result is left as it was when the liveness check fails, since a boolean has nothing to free.
#define KV_REC_DELEGATE_PRED(Class, Name)                                 \
    com::HRESULT Class::Name(com::VARIANT_BOOL* Result)                   \
    {                                                                     \
        if (!Result)                                                      \
            return com::E_POINTER;                                        \
        return checkedThen(                                               \
            *this, [&] { Live(); }, [&] { return FData->Name(Result); }); \
    }
// Order matters here: the null test, then clearing the result, then the liveness check, and last
// the inner view. The view itself does not know whether its row still exists, so calling it
// without the check could read a row the engine has dropped.
#define KV_REC_DELEGATE_CALL(Class, Sig, Out, call)               \
    com::HRESULT Class::Sig                                       \
    {                                                             \
        if (!(Out))                                               \
            return com::E_POINTER;                                \
        clearOut(Out);                                            \
        return checkedThen(                                       \
            *this, [&] { Live(); }, [&] { return FData->call; }); \
    }

// The delegated members of the record class that KV_REC_CLASS names where they expand.
#define KV_REC_DELEGATE_GETTER(Name, Type) KV_REC_DELEGATE_GET(KV_REC_CLASS, Name, Type)
// KV_REC_CLASS must be defined where this is expanded and undefined afterwards, so that the next
// record class can use it with its own name.
#define KV_REC_DELEGATES                                                                                             \
    KV_ORDER_DATA_GETTERS(KV_REC_DELEGATE_GETTER)                                                                    \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsOrder)                                                                      \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsRequest)                                                                    \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsBuySide)                                                                    \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsSellSide)                                                                   \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsOutstandingOrder)                                                           \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsFilledOrder)                                                                \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsCancelledOrder)                                                             \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, IsWorkOrder)                                                                  \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, CanAmend)                                                                     \
    KV_REC_DELEGATE_PRED(KV_REC_CLASS, CanCancel)                                                                    \
    KV_REC_DELEGATE_CALL(KV_REC_CLASS, IsSameOrder(kvtlb::IKvOrderData* Other, com::VARIANT_BOOL* Result), Result,   \
                         IsSameOrder(Other, Result))                                                                 \
    KV_REC_DELEGATE_CALL(KV_REC_CLASS, IsSameRequest(kvtlb::IKvOrderData* Other, com::VARIANT_BOOL* Result), Result, \
                         IsSameRequest(Other, Result))

// Next or Prev of a record over count rows, by the list rule step.
#define KV_ORDER_STEP(Class, Name, step, count)                                                       \
    com::HRESULT Class::Name(com::VARIANT_BOOL* Result)                                               \
    {                                                                                                 \
        if (!Result)                                                                                  \
            return com::E_POINTER;                                                                    \
        const auto set = [&](std::int32_t i) { SetIndex(i); };                                        \
        return Frame([&] { *Result = KvBool(step(FIndex, static_cast<std::int32_t>(count), set)); }); \
    }

// The life and cursor members of a record over count rows: Class has FData,
// FOwner (counted through OwnerItf), FIndex and SetIndex(i).
#define KV_ORDER_CURSOR_BODIES(Class, OwnerItf, count)                                                  \
    com::HRESULT Class::FinalConstruct()                                                                \
    {                                                                                                   \
        FData = newInnerData(kProgId);                                                                  \
        return FData ? com::S_OK : com::E_OUTOFMEMORY;                                                  \
    }                                                                                                   \
    void Class::FinalRelease()                                                                          \
    {                                                                                                   \
        if (FData)                                                                                      \
            FData->Release();                                                                           \
        FData = nullptr;                                                                                \
        if (FOwner)                                                                                     \
            static_cast<OwnerItf*>(FOwner)->Release(); /* NOLINT(bugprone-macro-parentheses): a type */ \
        FOwner = nullptr;                                                                               \
    }                                                                                                   \
    com::HRESULT Class::get_Index(com::LONG* Value)                                                     \
    {                                                                                                   \
        if (!Value)                                                                                     \
            return com::E_POINTER;                                                                      \
        return Frame([&] { *Value = FIndex; });                                                         \
    }                                                                                                   \
    com::HRESULT Class::put_Index(com::LONG Value)                                                      \
    {                                                                                                   \
        return Frame([&] { SetIndex(Value); });                                                         \
    }                                                                                                   \
    com::HRESULT Class::put_BOF(com::VARIANT_BOOL)                                                      \
    {                                                                                                   \
        return Frame([&] { SetIndex(-1); });                                                            \
    }                                                                                                   \
    com::HRESULT Class::put_EOF(com::VARIANT_BOOL)                                                      \
    {                                                                                                   \
        return Frame([&] { SetIndex(static_cast<std::int32_t>(count)); });                              \
    }                                                                                                   \
    com::HRESULT Class::get_BOF(com::VARIANT_BOOL* Value)                                               \
    {                                                                                                   \
        if (!Value)                                                                                     \
            return com::E_POINTER;                                                                      \
        return Frame([&] { *Value = KvBool(FIndex < 0); });                                             \
    }                                                                                                   \
    com::HRESULT Class::get_EOF(com::VARIANT_BOOL* Value)                                               \
    {                                                                                                   \
        if (!Value)                                                                                     \
            return com::E_POINTER;                                                                      \
        return Frame([&] { *Value = KvBool(FIndex >= static_cast<std::int32_t>(count)); });             \
    }                                                                                                   \
    KV_ORDER_STEP(Class, Next, KvListNext, count)                                                       \
    KV_ORDER_STEP(Class, Prev, KvListPrev, count)

// ---- the order record ----

KV_ORDER_CURSOR_BODIES(TKvOrderRec, kvtlb::IKvOrders, Orders().size())

void TKvOrderRec::Init(TKvOrders* owner, std::int32_t index)
{
    // The record counts its owner, so the orders object outlives the record; FinalRelease gives
    // the reference back.
    KvHoldOwner<kvtlb::IKvOrders>(FOwner, owner);
    FItem = owner->OrderItem();
    FDataItem = owner->TableItem();
    // The setting is taken when the record is made and given to the inner view as well, so the two
    // agree. A later change on the owner does not reach this record.
    FTimezoneConversion = owner->TimezoneConversion;
    FData->TimezoneConversion = FTimezoneConversion;
    // Must come last, because it reads the owner and both item pointers set above.
    SetIndex(index);
}

bool TKvOrderRec::RowsLive(const TDataItem* item, std::uint32_t generation) const
{
    // Request records call this too, with the item and generation they noted in Init, so orders
    // and requests are judged by one rule.
    return FOwner && FOwner->HoldsData(item, generation);
}

const std::vector<TOrderExecReportOrder*>& TKvOrderRec::Orders() const
{
    // Checks that the owner still has the same item but leaves the generation out. That lets
    // SetIndex place the cursor anew after the data has changed, which Live would refuse.
    if (!FOwner || !FDataItem || FOwner->TableItem() != FDataItem)
        KvRaiseStaleRecord(kProgId);
    return FItem->GetOrders();
}

void TKvOrderRec::Live() const
{
    // Stricter than Orders: data of a newer generation also makes the record stale, since FOrder
    // and the view's Row point into the older data.
    if (!RowsLive(FDataItem, FGeneration))
        KvRaiseStaleRecord(kProgId);
}

// Any index is accepted. With three orders, 0 to 2 name an order, -1 stands at BOF and 3 at EOF,
// and outside the orders both pointers stay null.
void TKvOrderRec::SetIndex(std::int32_t value)
{
    FIndex = value;
    // Both pointers are cleared before Orders, which may raise, so a failed move cannot leave them
    // on rows of an earlier position.
    FOrder = nullptr;
    FData->Row = nullptr;
    const auto& orders = Orders();
    // Taking the present generation makes the record live again, so a client can recover from a
    // change of data by setting the index.
    FGeneration = FDataItem->DataGeneration();
    if (value >= 0 && value < static_cast<std::int32_t>(orders.size())) {
        FOrder = orders[value];
        // The pointers are borrowed from the engine and hold good as long as the generation noted
        // above does.
        FData->Row = FOrder->Order;
    }
}

void TKvOrderRec::LiveForField(std::int32_t field) const
{
    TOrderViewDataFieldId id{};
    // Fields that rows do not know skip the check, so even a stale record answers them in the
    // plain way the inner view does.
    if (orderField(field, id))
        Live();
}

const TOrderExecReportOrder& TKvOrderRec::CurrentOrder() const
{
    // Liveness comes first because FOrder may point at a dropped order once the data has changed.
    Live();
    if (!FOrder)
        throw KvException("KvOrderRec: no order at BOF or EOF");
    return *FOrder;
}

com::HRESULT TKvOrderRec::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] { FieldArrayToVariant(OrderRecFields(), *Value); });
}
com::HRESULT TKvOrderRec::get_Fields(com::SAFEARRAY** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] { *Value = FieldArrayToSafeArray(OrderRecFields()); });
}
com::HRESULT TKvOrderRec::get_FieldCount(com::LONG* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::LONG inner = 0;
    const com::HRESULT hr = FData->get_FieldCount(&inner);
    // The two added are RequestCount and RequestRecs, which this record answers itself. If the
    // inner view fails, the caller's value is left alone.
    if (com::SUCCEEDED(hr))
        *Value = inner + 2;
    return hr;
}
com::HRESULT TKvOrderRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    // The inner view has no such fields and would answer false for them.
    if (Field == kvtlb::kvField_RequestCount || Field == kvtlb::kvField_RequestRecs) {
        *Result = com::VARIANT_TRUE;
        return com::S_OK;
    }
    return FData->HasField(Field, Result);
}
com::HRESULT TKvOrderRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    if (Field == kvtlb::kvField_RequestCount || Field == kvtlb::kvField_RequestRecs) {
        *Result = com::VARIANT_TRUE;
        return com::S_OK;
    }
    // Whether a field has a value depends on the row, so here the liveness check precedes the
    // inner view, whereas HasField can do without it.
    return checkedThen(
        *this, [&] { LiveForField(Field); }, [&] { return FData->HasValue(Field, Result); });
}
com::HRESULT TKvOrderRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    // Set when the field is to come from the inner view. That call is made after Frame has ended,
    // so that the view's own error reaches the client.
    bool inner = false;
    const com::HRESULT hr = Frame([&] {
        TOrderViewDataFieldId id{};
        if (Field == kvtlb::kvField_RequestCount) {
            *Value = vI4(static_cast<std::int32_t>(CurrentOrder().Requests.size()));
        } else if (Field == kvtlb::kvField_RequestRecs) {
            // An order without requests gives Null; otherwise the variant carries a record
            // standing on the first request, and its reference passes to the caller.
            if (CurrentOrder().Requests.empty()) {
                Value->vt = com::VT_NULL;
            } else {
                Value->vt = com::VT_DISPATCH;
                Value->pdispVal = MakeRequestRec(0);
            }
        } else if (!orderField(Field, id) || !CurrentOrder().Order->Has(id)) {
            Value->vt = com::VT_NULL; // through an order record an absent field is Null
        } else {
            // Reached after CurrentOrder has shown the row to be live and the field present, so
            // the view can be called without another check.
            inner = true;
        }
    });
    return inner ? FData->get_Values(Field, Value) : hr;
}
com::HRESULT TKvOrderRec::get_RequestCount(com::LONG* Value)
{
    if (!Value)
        return com::E_POINTER;
    return Frame([&] {
        // At BOF or EOF the count is 0 and no error, whereas asking get_Values for RequestCount
        // raises there. A stale record raises in both.
        Live();
        *Value = FOrder ? static_cast<com::LONG>(FOrder->Requests.size()) : 0;
    });
}

// Returns a record with one reference, which belongs to the caller.
kvtlb::IKvOrderDataRec* TKvOrderRec::MakeRequestRec(std::int32_t idx)
{
    TKvOrderDataRec* rec = KvNewRecord<TKvOrderDataRec>();
    kvtlb::IKvOrderDataRec* out = rec;
    try {
        // Without a current order no list is passed, and the new record falls back on an empty one
        // of its own.
        rec->Init(this, FOrder ? &FOrder->Requests : nullptr, idx, FTimezoneConversion);
    } catch (...) {
        // Init raises when the rows have gone stale; the half-made record is then given back
        // before the exception travels on.
        out->Release();
        throw;
    }
    return out;
}

com::HRESULT TKvOrderRec::get_RequestRecs(com::LONG Idx, kvtlb::IKvOrderDataRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        // Without an order there are no rows to go stale, so the check is left out and the caller
        // gets an empty record. An index outside the requests is no error either: the record then
        // stands at BOF or EOF.
        if (FOrder)
            Live();
        *Value = MakeRequestRec(Idx);
    });
}

com::HRESULT TKvOrderRec::ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = nullptr;
    return checkedThen(
        *this, [&] { LiveForField(Field); }, [&] { return FData->ValueAsDisplay(Field, Result); });
}

#define KV_REC_CLASS TKvOrderRec
KV_REC_DELEGATES
#undef KV_REC_CLASS

// ---- the request record ----

KV_ORDER_CURSOR_BODIES(TKvOrderDataRec, kvtlb::IKvOrderRec, Rows().size())

void TKvOrderDataRec::Init(TKvOrderRec* owner, const TOrderViewDataRefs* rows, std::int32_t index,
                           std::int32_t timezone)
{
    // Holding the order record also holds the orders object behind it, so a client may drop both
    // and keep only the request.
    KvHoldOwner<kvtlb::IKvOrderRec>(FOwner, owner);
    // Remembers which list is in use, because the record's own empty one cannot go stale while the
    // order's list can.
    FOwnsRows = rows == nullptr;
    FRows = rows ? rows : &FOwnRows;
    FDataItem = owner->DataItem();
    // The generation comes from the order record and not from the item, so a request made from an
    // order is as old as that order's own data.
    FGeneration = owner->Generation();
    FTimezoneConversion = timezone;
    FData->TimezoneConversion = timezone;
    // With an empty list the index asked for has no meaning, so the record is put at BOF.
    SetIndex(FOwnsRows ? -1 : index);
}

const TOrderViewDataRefs& TKvOrderDataRec::Rows() const
{
    // The order's own list goes with any clear of the item.
    if (!FOwnsRows && !FOwner->RowsLive(FDataItem, FGeneration))
        KvRaiseStaleRecord(kProgId);
    return *FRows;
}

void TKvOrderDataRec::SetIndex(std::int32_t value)
{
    FIndex = value;
    // Cleared before Rows, which raises for stale data, so the view is not left on a dropped row.
    FData->Row = nullptr;
    // Unlike the order record, this one does not take a new generation when moved: once the
    // order's data has changed it stays stale, and the client must ask the order for a new request
    // record.
    const auto& rows = Rows();
    if (value >= 0 && value < static_cast<std::int32_t>(rows.size()))
        FData->Row = rows[value];
}

// The field list does not depend on the row, so these members go straight to the inner view and
// work on a stale record too.
com::HRESULT TKvOrderDataRec::get_FieldsAsVar(com::VARIANT* Value) { return FData->get_FieldsAsVar(Value); }
com::HRESULT TKvOrderDataRec::get_Fields(com::SAFEARRAY** Value) { return FData->get_Fields(Value); }
com::HRESULT TKvOrderDataRec::get_FieldCount(com::LONG* Value) { return FData->get_FieldCount(Value); }
com::HRESULT TKvOrderDataRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return FData->HasField(Field, Result);
}
com::HRESULT TKvOrderDataRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    return checkedThen(
        *this, [&] { Live(); }, [&] { return FData->HasValue(Field, Result); });
}
// The check runs for any field here, even an unknown one, where the order record skips it. An
// absent field comes back as zero, false or empty text, and not as the Null an order record gives.
KV_REC_DELEGATE_CALL(TKvOrderDataRec, get_Values(kvtlb::kvField Field, com::VARIANT* Value), Value,
                     get_Values(Field, Value))
KV_REC_DELEGATE_CALL(TKvOrderDataRec, ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result), Result,
                     ValueAsDisplay(Field, Result))

#define KV_REC_CLASS TKvOrderDataRec
KV_REC_DELEGATES
#undef KV_REC_CLASS

} // namespace kvcom

// ---- copying another object's order data into a row ----

namespace kvcom {

namespace {

// Turns a failing result from the source object into an exception, so the copying code can read on
// without testing each call.
void check(com::HRESULT hr)
{
    if (com::FAILED(hr))
        throw EOleSysError(hr);
}

// Reads another object's properties through member pointers, so that one helper per type serves
// all fields of that type. The interface pointer is borrowed: the caller must hold the source for
// the whole copy.
struct TCopySource {
    kvtlb::IKvOrderData* S;

    std::string Text(com::HRESULT (kvtlb::IKvOrderData::*get)(com::BSTR*))
    {
        com::BSTR b = nullptr;
        const com::HRESULT hr = (S->*get)(&b);
        std::string out = KvText(b);
        // Freed before the result is tested, so the exception from check cannot leak the string.
        com::SysFreeString(b);
        check(hr);
        return out;
    }
    template <typename T>
    T Value(com::HRESULT (kvtlb::IKvOrderData::*get)(T*))
    {
        T v{};
        check((S->*get)(&v));
        return v;
    }
    // A field without a property of its own, read through Values as a text; false for no value.
    bool ValuesText(std::int32_t field, std::string& out)
    {
        com::VARIANT v{}, t{};
        com::VariantInit(&v);
        com::VariantInit(&t);
        check(S->get_Values(static_cast<kvtlb::kvField>(field), &v));
        // Neither kind owns anything, so the variant needs no clearing on this way out.
        if (v.vt == com::VT_NULL || v.vt == com::VT_EMPTY)
            return false;
        const com::HRESULT hr = com::VariantChangeType(&t, &v, 0, com::VT_BSTR);
        // Cleared before the check, since a failed conversion raises and would otherwise leave the
        // source value unfreed.
        com::VariantClear(&v);
        check(hr);
        out = KvText(t.bstrVal);
        com::VariantClear(&t);
        return true;
    }
};

// Names the property and the refused number, as in: CopyOrderData: Invalid Source Side: 99.
[[noreturn]] void invalidSource(const char* name, std::int32_t value)
{
    throw KvException(std::string("CopyOrderData: Invalid Source ") + name + ": " + std::to_string(value));
}

template <typename E>
std::int64_t engineValue(const char* name, std::int32_t value, bool (*convert)(std::int32_t, E&))
{
    E e{};
    // A number without an engine counterpart stops the copy; storing the default held in e would
    // pass off a wrong value as real.
    if (!convert(value, e))
        invalidSource(name, value);
    return static_cast<std::int64_t>(e);
}

// Accepts decimal digits alone: a sign, a blank or an empty text raises.
std::uint64_t parseMarketOrderId(const std::string& text)
{
    std::uint64_t v = 0;
    if (text.empty())
        throw KvException("CopyOrderData: Invalid Source MarketOrderId: " + text);
    for (char c : text) {
        // The limit is tested before the multiplication, so nothing wraps: 18446744073709551615 is
        // accepted, while a last digit of 6 raises because the number before it already exceeds
        // the allowed 1844674407370955160.
        if (c < '0' || c > '9' || v > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10)
            throw KvException("CopyOrderData: Invalid Source MarketOrderId: " + text);
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

} // namespace

// Walks the fields a row can hold and copies those the source knows, each through the getter of
// its type. Fields the source does not know keep what target had, so the caller should pass a
// fresh row if it wants nothing left over. An error part of the way leaves the fields copied so
// far in place.
void TInternalServices::CopyOrderData(kvtlb::IKvOrderData* source, ulmar::TOrderViewData& target)
{
    using I = kvtlb::IKvOrderData;
    if (!source)
        throw KvException("CopyOrderData: no Source");
    TCopySource s{source};
    for (int id = 0; id < R::FieldCount; ++id) {
        const std::int32_t field = OrderViewDataFieldIdToKvField(static_cast<TOrderViewDataFieldId>(id));
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        // This asks whether the source knows the field, not whether it holds a value for it.
        check(source->HasField(static_cast<kvtlb::kvField>(field), &has));
        if (has == com::VARIANT_FALSE)
            continue;
        // The raw currency integer is stored, in the scale KvOrderDataValues expects, so prices
        // pass through without rounding.
        auto cy = [&](com::HRESULT (I::*get)(com::CY*)) { target.Set(id, s.Value(get).int64); };
        // Widened to 64 bits because rowInt looks for that type; a 32-bit number would not match
        // the kinds it reads.
        auto i4 = [&](com::HRESULT (I::*get)(com::LONG*)) { target.Set(id, std::int64_t{s.Value(get)}); };
        auto date = [&](com::HRESULT (I::*get)(com::DATE*)) { target.Set(id, double{s.Value(get)}); };
        auto text = [&](com::HRESULT (I::*get)(com::BSTR*)) { target.SetText(id, s.Text(get)); };
        auto boolean = [&](com::HRESULT (I::*get)(com::VARIANT_BOOL*)) {
            target.Set(id, s.Value(get) != com::VARIANT_FALSE);
        };
        // An enumeration through its conversion to the engine's ordinal.
        auto en = [&](const char* name, auto get, auto convert) {
            target.Set(id, engineValue(name, s.Value(get), convert));
        };
        switch (id) {
            case ovfiAccountId: text(&I::get_AccountId); break;
            case ovfiRequestId: text(&I::get_RequestId); break;
            case ovfiOmsOrderId: text(&I::get_OmsOrderId); break;
            case ovfiMarketOrderId: {
                // Follows the same switch as KvOrderDataValues: where 64-bit integers are not
                // supported, the id travels as decimal text and is parsed back.
                const std::uint64_t v = Int64Supported ? s.Value(&I::get_MarketOrderId)
                                                       : parseMarketOrderId(s.Text(&I::get_MarketOrderIdAsStr));
                // Stored signed with its bits unchanged; the getters cast it back, so ids above
                // the signed range survive the trip.
                target.Set(id, static_cast<std::int64_t>(v));
                break;
            }
            case ovfiOriginalRequestId: text(&I::get_OriginalRequestId); break;
            case ovfiXRef: text(&I::get_XRef); break;
            case ovfiVisibleQuantity: i4(&I::get_VisibleQuantity); break;
            case ovfiSymbol: text(&I::get_Symbol); break;
            case ovfiSymbolSourceId: en("SymbolSourceId", &I::get_SymbolSourceId, &TryKvOleEnumToSymbolSourceId); break;
            case ovfiSide: en("Side", &I::get_Side, &TryOleEnumToSide); break;
            case ovfiTransactionTime: date(&I::get_TransactionTime); break;
            case ovfiTotalQuantity: i4(&I::get_TotalQuantity); break;
            case ovfiLimitPrice: cy(&I::get_LimitPrice); break;
            case ovfiLimitValue: cy(&I::get_LimitValue); break;
            case ovfiTimeInForce: en("TimeInForce", &I::get_TimeInForce, &TryOleEnumToTimeInForce); break;
            case ovfiExpireDate: date(&I::get_ExpireDate); break;
            case ovfiOrderCapacity: en("OrderCapacity", &I::get_OrderCapacity, &TryOleEnumToOrderCapacity); break;
            case ovfiExecId: text(&I::get_ExecId); break;
            case ovfiExecType: en("ExecType", &I::get_ExecType, &TryOleEnumToExecType); break;
            case ovfiOrderStatus: en("OrderStatus", &I::get_OrderStatus, &TryOleEnumToOrderStatus); break;
            case ovfiExecRestatementReason:
                en("ExecRestatementReason", &I::get_ExecRestatementReason, &TryOleEnumToExecRestatementReason);
                break;
            case ovfiSettleDate: date(&I::get_SettleDate); break;
            case ovfiLastQuantity: i4(&I::get_LastQuantity); break;
            case ovfiLastPrice: cy(&I::get_LastPrice); break;
            case ovfiLeavesQuantity: i4(&I::get_LeavesQuantity); break;
            case ovfiCumQuantity: i4(&I::get_CumQuantity); break;
            case ovfiAveragePrice: cy(&I::get_AveragePrice); break;
            case ovfiTradeDate: date(&I::get_TradeDate); break;
            case ovfiText: text(&I::get_Text); break;
            case ovfiTax: cy(&I::get_Tax); break;
            case ovfiBrokerage: cy(&I::get_Brokerage); break;
            case ovfiCumBrokerage: cy(&I::get_CumBrokerage); break;
            case ovfiEstimatedBrokerage: cy(&I::get_EstimatedBrokerage); break;
            case ovfiBrokerageCode: text(&I::get_BrokerageCode); break;
            case ovfiLinkId: text(&I::get_LinkId); break;
            case ovfiOrderGivenBy: text(&I::get_OrderGivenBy); break;
            case ovfiOrderTakenBy: text(&I::get_OrderTakenBy); break;
            case ovfiNotes: text(&I::get_Notes); break;
            case ovfiWork: boolean(&I::get_Work); break;
            case ovfiOrderType: en("OrderType", &I::get_OrderType, &TryOleEnumToOrderType); break;
            case ovfiTriggerTypeId:
                en("TriggerTypeId", &I::get_TriggerTypeId, &TryKvOleEnumToOrderTriggerTypeId);
                break;
            case ovfiTriggerValue: cy(&I::get_TriggerValue); break;
            case ovfiTriggered: boolean(&I::get_Triggered); break;
            case ovfiAlgoId: en("AlgoId", &I::get_AlgoId, &TryKvOleEnumToOrderAlgoId); break;
            case ovfiInstructionTime: date(&I::get_InstructionTime); break;
            case ovfiWdsType:
            case ovfiExecInstOrderStatus: {
                std::string t;
                // When the source has no value the target's field is left as it was and not set to
                // an empty text.
                if (s.ValuesText(field, t))
                    target.SetText(id, t);
                break;
            }
            default: break; // ApfcStatus follows the order status
        }
    }
}

} // namespace kvcom
