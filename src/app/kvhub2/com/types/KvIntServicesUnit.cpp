/*
 * Answers questions about the type library's enumerations and fields: which values exist, what
 * they are called, and what kind of order or algorithm they stand for. Most members follow one
 * path: the incoming number is turned into the engine's value, which then picks a table row or
 * goes through a test. A number without a counterpart raises an exception carrying a message and
 * the number, and frame passes it to the library's common failure path. Two macros generate the
 * repetitive members, one for the list getters and one for the display texts. The class members
 * shown here change no settings.
 */
#include "app/kvhub2/com/types/KvIntServicesUnit.h"

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "app/kvhub2/com/types/KvFieldDefinitionRecUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"

#include <functional>
#include <string>

namespace kvcom {

namespace {

// The lambda must hold all work that can throw; what runs before frame is outside the failure
// path. The ProgID and interface given here become the source of the error information.
template <typename Work>
com::HRESULT frame(Work&& work)
{
    return KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, work);
}

// COM's true is -1, not 1, so the bool is mapped rather than cast.
com::VARIANT_BOOL toBool(bool b) { return b ? com::VARIANT_TRUE : com::VARIANT_FALSE; }

// The text becomes a newly made wide string, which under COM's rules the caller of the member
// frees.
com::BSTR bstrOf(const std::string& text) { return com::bstrFrom(com::ansiToWide(text)); }

// The engine value of a type-library value, else the member's text and the value.
template <typename T>
T engineValue(bool (*tryFn)(std::int32_t, T&), std::int32_t value, const char* error)
{
    // T is deduced from the conversion function, so that function alone decides which engine type
    // a member works with. A value 99 without a counterpart gives, for order types, "Invalid
    // OrderType Value: 99".
    T engine{};
    if (!tryFn(value, engine))
        throw KvException(error + std::to_string(value));
    return engine;
}

// Whether the engine value of an enumeration passes test; a value without one fails with error.
template <typename T, typename Test>
com::HRESULT testValue(bool (*tryFn)(std::int32_t, T&), std::int32_t value, const char* error,
                       com::VARIANT_BOOL* result, Test test)
{
    // The result is written last, so a value that does not convert leaves the caller's variable as
    // it was. With internal handling on the call still returns S_OK then.
    return frame([&] { *result = toBool(test(engineValue(tryFn, value, error))); });
}

// The engine value is used as the row number, so a table's rows must stand in the order of the
// engine's enumeration. N is deduced from the array itself, which keeps the bound given to
// checkedRow in step with the table. A failure leaves a null string, which COM callers read as
// empty.
template <typename T, std::size_t N>
com::HRESULT display(bool (*tryFn)(std::int32_t, T&), const TKvInfo (&table)[N], std::int32_t value, const char* error,
                     com::BSTR* result)
{
    if (result)
        *result = nullptr;
    return frame([&] { *result = bstrOf(table[checkedRow(engineValue(tryFn, value, error), N)].Display); });
}

// A member that gives an enumeration value's display text from its table.
#define KV_DISPLAY_MEMBER(Name, Type, tryFn, table, error)                  \
    com::HRESULT TKvIntServices::Name(kvtlb::Type Value, com::BSTR* Result) \
    {                                                                       \
        return display(tryFn, table, Value, error, Result);                 \
    }

// For texts that come from a function rather than straight from a table's Display column. The text
// is passed as a callable, not as a string, so that it is computed inside frame and an exception
// from the lookup takes the common failure path.
com::HRESULT textResult(com::BSTR* result, const std::function<std::string()>& text)
{
    if (result)
        *result = nullptr;
    return frame([&] { *result = bstrOf(text()); });
}

void fillPair(const TFieldArray& values, com::SAFEARRAY** result) { *result = FieldArrayToSafeArray(values); }

// The engine's condition-code display: its name in words.
std::string words(const char* name)
{
    // A space goes before a capital that follows a small letter or a digit, and before the first
    // digit of a number. "Level2Depth" becomes "Level 2 Depth" and "AB12" becomes "AB 12", while a
    // run of capitals stays together: "ETFTrade" is unchanged.
    std::string out;
    for (const char* c = name; *c; ++c) {
        bool upper = *c >= 'A' && *c <= 'Z';
        bool digit = *c >= '0' && *c <= '9';
        // && binds tighter than ||, so a digit before the character counts only if the character
        // is a capital; a small letter before it counts by itself.
        bool prevLower = c != name && ((c[-1] >= 'a' && c[-1] <= 'z') || (c[-1] >= '0' && c[-1] <= '9' && upper));
        // The second half lets a digit through after any non-digit, a capital included, but a
        // capital only after a small letter or a digit. Testing c != name first keeps c[-1] from
        // being read before the start of the text.
        if (c != name && (upper || (digit && !(c[-1] >= '0' && c[-1] <= '9'))) && (prevLower || digit))
            out.push_back(' ');
        out.push_back(*c);
    }
    return out;
}

// Prefixes shared by several members, so that one enumeration fails with one wording. engineValue
// appends the number directly, hence the space at the end.
constexpr const char* kOrderTypeError = "Invalid OrderType Value: ";
constexpr const char* kAlgoError = "Invalid OrderAlgoId Value: ";
constexpr const char* kTradeAttributeError = "Invalid TradeAttribute Value: ";
constexpr const char* kConditionCodeError = "Invalid ConditionCode Value: ";
constexpr const char* kSecurityTypeError = "Invalid kvSecurityTypeId parameter: ";

} // namespace

// Makes two getters from one fill function: OrderRequestFields gives get_OrderRequestFields, which
// returns a SAFEARRAY, and get_OrderRequestFieldsAsVar, which returns the same list in a VARIANT.
// The list is filled anew in each call, so no state is shared between callers. Both names must be
// declared in the class for a new line below to compile.
#define KV_LIST_PAIR_IMPL(Name, fill)                                    \
    com::HRESULT TKvIntServices::get_##Name(com::SAFEARRAY** Result)     \
    {                                                                    \
        return frame([&] {                                               \
            TFieldArray values;                                          \
            fill(values);                                                \
            fillPair(values, Result);                                    \
        });                                                              \
    }                                                                    \
    com::HRESULT TKvIntServices::get_##Name##AsVar(com::VARIANT* Result) \
    {                                                                    \
        if (Result)                                                      \
            com::VariantInit(Result);                                    \
        return frame([&] {                                               \
            TFieldArray values;                                          \
            fill(values);                                                \
            FieldArrayToVariant(values, *Result);                        \
        });                                                              \
    }

// The left name is the member's and the right one the table function's, and they need not match:
// RoaMethodEnums is filled by CommsMethodKvOleEnums and ExtServiceIdEnums by
// WendrixServiceIdKvOleEnums. Lists of fields come from functions ending in KvFields, the others
// from those ending in KvOleEnums.
KV_LIST_PAIR_IMPL(OrderRequestFields, OrderRequestFieldIdKvFields)
KV_LIST_PAIR_IMPL(SymbolSourceIdEnums, SymbolSourceIdKvOleEnums)
KV_LIST_PAIR_IMPL(FieldEnums, AllKvFields)
KV_LIST_PAIR_IMPL(DataItemTypeEnums, DataItemTypeKvOleEnums)
KV_LIST_PAIR_IMPL(DataStatusEnums, DataItemStatusKvOleEnums)
KV_LIST_PAIR_IMPL(HistoryIntervalUnitEnums, PriceHistoryIntervalUnitKvOleEnums)
KV_LIST_PAIR_IMPL(LogGroupEnums, LogGroupKvOleEnums)
KV_LIST_PAIR_IMPL(DocMediaTypeEnums, DocMediaTypeKvOleEnums)
KV_LIST_PAIR_IMPL(NewsItemSensitivityEnums, NewsItemSensitivityKvOleEnums)
KV_LIST_PAIR_IMPL(ConnectStateEnums, UlmarConnectStateKvOleEnums)
KV_LIST_PAIR_IMPL(ListChangeTypeEnums, BasicListChangeTypeKvOleEnums)
KV_LIST_PAIR_IMPL(ExecRestatementReasonEnums, ExecRestatementReasonKvOleEnums)
KV_LIST_PAIR_IMPL(ExecTypeEnums, ExecTypeKvOleEnums)
KV_LIST_PAIR_IMPL(OrderCapacityEnums, OrderCapacityKvOleEnums)
KV_LIST_PAIR_IMPL(OrderStatusEnums, OrderStatusKvOleEnums)
KV_LIST_PAIR_IMPL(OrderTypeEnums, OrderTypeKvOleEnums)
KV_LIST_PAIR_IMPL(SideEnums, SideKvOleEnums)
KV_LIST_PAIR_IMPL(TimeInForceEnums, TimeInForceKvOleEnums)
KV_LIST_PAIR_IMPL(RoaMethodEnums, CommsMethodKvOleEnums)
KV_LIST_PAIR_IMPL(OrderDataFields, OrderViewDataFieldIdKvFields)
KV_LIST_PAIR_IMPL(OrderRequestTypeEnums, WendrixOrderRequestTypeKvOleEnums)
KV_LIST_PAIR_IMPL(NewsSourceIdEnums, NewsSourceIdKvOleEnums)
KV_LIST_PAIR_IMPL(OrderDataRequestTypeEnums, OrderViewRequestTypeKvOleEnums)
KV_LIST_PAIR_IMPL(HoldingFields, HoldingFieldIdKvFields)
KV_LIST_PAIR_IMPL(MarketIdEnums, MarketIdKvOleEnums)
KV_LIST_PAIR_IMPL(ExtServiceIdEnums, WendrixServiceIdKvOleEnums)
KV_LIST_PAIR_IMPL(OrderRequestFieldStatusEnums, OrderRequestFieldStatusKvOleEnums)
KV_LIST_PAIR_IMPL(OrderRequestFieldStatusReasonEnums, OrderRequestFieldStatusReasonKvOleEnums)
KV_LIST_PAIR_IMPL(TradeAttributeEnums, TradeAttributeKvOleEnums)
KV_LIST_PAIR_IMPL(ConditionCodeEnums, ConditionCodeKvOleEnums)
KV_LIST_PAIR_IMPL(TradeRecordTypeEnums, TradeRecordTypeKvOleEnums)
KV_LIST_PAIR_IMPL(BuyOrSellEnums, BuyOrSellKvOleEnums)
KV_LIST_PAIR_IMPL(CallOrPutEnums, CallOrPutKvOleEnums)
KV_LIST_PAIR_IMPL(SecurityTypeIdEnums, SecurityTypeIdKvOleEnums)
KV_LIST_PAIR_IMPL(DividendTypeEnums, SecurityDividendTypeKvOleEnums)
KV_LIST_PAIR_IMPL(SecurityMarketStatusEnums, SecurityMarketStatusKvOleEnums)
KV_LIST_PAIR_IMPL(ExerciseTypeEnums, ExerciseTypeKvOleEnums)
KV_LIST_PAIR_IMPL(CalcBaseEnums, SecurityCalcBaseKvOleEnums)
KV_LIST_PAIR_IMPL(MonthEnums, MonthKvOleEnums)
KV_LIST_PAIR_IMPL(DataArrayElemFields, DataArrayElemFieldKvFields)
KV_LIST_PAIR_IMPL(ExtServiceStatusEnums, ServiceMarketStatusKvOleEnums)
KV_LIST_PAIR_IMPL(WendrixMarketStatusEnums, WendrixMarketStatusKvOleEnums)
KV_LIST_PAIR_IMPL(WendrixMarketOnlineStatusEnums, WendrixMarketOnlineStatusKvOleEnums)
KV_LIST_PAIR_IMPL(SecurityFields, SecurityFieldIdKvFields)

#undef KV_LIST_PAIR_IMPL

com::HRESULT TKvIntServices::get_FieldDefinitionCount(com::LONG* Result)
{
    // Valid indexes for get_FieldDefinitionRecs run from 0 to one below this count.
    return frame([&] { *Result = static_cast<com::LONG>(FieldKvInfoCount); });
}

com::HRESULT TKvIntServices::get_FieldDefinitionRecs(com::LONG Idx, kvtlb::IKvFieldDefinitionRec** Result)
{
    if (Result)
        *Result = nullptr;
    return frame([&] {
        // An index outside the table is no error here: the call succeeds and the result stays
        // null, so a caller has to test the pointer. Create itself would accept the index.
        if (Idx < 0 || Idx >= static_cast<com::LONG>(FieldKvInfoCount))
            return;
        com::HRESULT hr = TKvFieldDefinitionRec::Create(Idx, Result);
        // Create reports by return code, while frame understands exceptions only. Thrown as
        // EOleSysError, the code survives: with internal handling off, the caller gets this same
        // hr.
        if (com::FAILED(hr))
            throw EOleSysError(hr);
    });
}

com::HRESULT TKvIntServices::FieldToDisplay(com::LONG Field, com::BSTR* Result)
{
    // The number goes to the lookup as it came, without engineValue, so KvFieldToKvDisplay decides
    // what an unknown field gives.
    return textResult(Result, [&] { return KvFieldToKvDisplay(Field); });
}

com::HRESULT TKvIntServices::FieldToName(com::LONG Field, com::BSTR* Result)
{
    return textResult(Result, [&] { return KvFieldToKvName(Field); });
}

com::HRESULT TKvIntServices::get_InternalExceptionHandling(com::VARIANT_BOOL* Result)
{
    // While this is true, a member whose work failed still returns S_OK, so callers have to look
    // at the results and not just at the return code.
    return frame([&] { *Result = toBool(InternalServices().InternalExceptionHandling); });
}

com::HRESULT TKvIntServices::ConnectStateToName(kvtlb::kvConnectState Value, com::BSTR* Result)
{
    // The type-library value is handed on unconverted; the lookup takes it directly, unlike the
    // display members that go through the engine's enumeration.
    return textResult(Result, [&] { return KvOleEnumToUlmarConnectStateName(Value); });
}

com::HRESULT TKvIntServices::ConnectStateToDisplay(kvtlb::kvConnectState Value, com::BSTR* Result)
{
    return textResult(Result, [&] { return KvOleEnumToUlmarConnectStateDisplay(Value); });
}

com::HRESULT TKvIntServices::get_NullDateTime(com::DATE* Result)
{
    // As a COM date, 0.0 is midnight on 30 December 1899. Callers can compare with it to recognise
    // a date that is not set.
    return frame([&] { *Result = 0.0; });
}

namespace {

// Here the type-library value itself is the row number, with no engine value in between. The
// result refers into the table, so the table must outlive the use of the row.
const TDataItemTypeKvInfo& dataItemType(std::int32_t value)
{
    const auto& rows = DataItemTypeKvInfos();
    // A negative value is replaced by the row count, the first number past the end, before it
    // reaches checkedRow as an unsigned number. With 5 rows, -1 becomes 5, while valid rows are 0
    // to 4.
    return rows[checkedRow(static_cast<std::size_t>(value < 0 ? rows.size() : value), rows.size())];
}

} // namespace

com::HRESULT TKvIntServices::get_DataItemTypeFieldsAsVar(kvtlb::kvDataItemType Value, com::VARIANT* Result)
{
    if (Result)
        com::VariantInit(Result);
    // The row is looked up inside the lambda, so a bad value leaves the VARIANT empty as
    // initialised above.
    return frame([&] { FieldArrayToVariant(dataItemType(Value).Fields, *Result); });
}

com::HRESULT TKvIntServices::get_DataItemTypeFields(kvtlb::kvDataItemType Value, com::SAFEARRAY** Result)
{
    return frame([&] { *Result = FieldArrayToSafeArray(dataItemType(Value).Fields); });
}

com::HRESULT TKvIntServices::TryNameToField(com::BSTR Name, kvtlb::kvField* Field, com::VARIANT_BOOL* Success)
{
    // An unknown name is an answer, not a failure: Success becomes false, no exception is raised
    // and nothing is reported.
    return frame([&] {
        std::int32_t field = 0;
        bool found = TryKvNameToKvField(com::wideToAnsi(com::bstrView(Name)), field);
        // The lookup fills a local variable first, so Field keeps the caller's value when the name
        // is not found.
        if (found)
            *Field = static_cast<kvtlb::kvField>(field);
        *Success = toBool(found);
    });
}

// Each use needs a conversion function and a table for the same engine enumeration; a mismatch in
// meaning would compile and give wrong texts, because both are joined only by the row number.
KV_DISPLAY_MEMBER(OrderStatusToDisplay, kvOrderStatus, TryOleEnumToOrderStatus, OrderStatusKvInfos,
                  "Invalid OrderStatus value: ")

KV_DISPLAY_MEMBER(OrderRequestFieldStatusReasonToDisplay, kvOrderRequestFieldStatusReason,
                  TryKvOleEnumToOrderRequestFieldStatusReason, OrderRequestFieldStatusReasonKvInfos,
                  "Invalid kvOrderRequestFieldStatusReason parameter value: ")

KV_DISPLAY_MEMBER(MarketIdToDisplay, kvMarketId, TryKvOleEnumToMarketId, MarketIdKvInfos, "Invalid MarketId Value: ")

KV_DISPLAY_MEMBER(OrderRequestTypeToDisplay, kvOrderRequestType, TryOleEnumToWendrixOrderRequestType,
                  WendrixOrderRequestTypeKvInfos, "Invalid OrderRequestType Value: ")

KV_DISPLAY_MEMBER(ExtServiceIdToDisplay, kvExtServiceId, TryKvOleEnumToWendrixServiceId, WendrixServiceKvInfos,
                  "Invalid ServiceId Value: ")

KV_DISPLAY_MEMBER(SymbolSourceIdToDisplay, kvSymbolSourceId, TryKvOleEnumToSymbolSourceId, SymbolSourceIdKvInfos,
                  "Invalid SymbolSourceId Value: ")

com::HRESULT TKvIntServices::get_DepthOrderFields(com::SAFEARRAY** Result)
{
    // The field lists of the depth records come ready-made from functions that return them, so
    // they do not fit the list macro, which passes an array to be filled.
    return frame([&] { *Result = FieldArrayToSafeArray(DepthOrderRecFields()); });
}

com::HRESULT TKvIntServices::get_DepthPriceFields(com::SAFEARRAY** Result)
{
    return frame([&] { *Result = FieldArrayToSafeArray(DepthPriceRecFields()); });
}

com::HRESULT TKvIntServices::get_DepthOrderFieldsAsVar(com::VARIANT* Result)
{
    if (Result)
        com::VariantInit(Result);
    // The same list as the SAFEARRAY getter gives, so the two forms cannot drift apart.
    return frame([&] { FieldArrayToVariant(DepthOrderRecFields(), *Result); });
}

com::HRESULT TKvIntServices::get_DepthPriceFieldsAsVar(com::VARIANT* Result)
{
    if (Result)
        com::VariantInit(Result);
    return frame([&] { FieldArrayToVariant(DepthPriceRecFields(), *Result); });
}

KV_DISPLAY_MEMBER(DataStatusToDisplay, kvDataStatus, TryKvOleEnumToDataItemStatus, DataStatusKvInfos,
                  "Invalid DataStatus Value: ")

com::HRESULT TKvIntServices::TradeAttributeToDisplay(kvtlb::kvTradeAttribute Value, com::BSTR* Result)
{
    return textResult(Result, [&] {
        // The kvcom:: prefix is needed: inside the class the plain name finds this member, which
        // hides the namespace's function of the same name.
        return kvcom::TradeAttributeToDisplay(engineValue(TryKvOleEnumToTradeAttribute, Value, kTradeAttributeError));
    });
}

com::HRESULT TKvIntServices::TradeAttributeToAbbrevDisplay(kvtlb::kvTradeAttribute Value, com::BSTR* Result)
{
    return textResult(Result, [&] {
        // The short form is the attribute's code; a bad value fails with the same message as in
        // the full display.
        return TradeAttributeToCode(engineValue(TryKvOleEnumToTradeAttribute, Value, kTradeAttributeError));
    });
}

com::HRESULT TKvIntServices::ConditionCodeToDisplay(kvtlb::kvConditionCode Value, com::BSTR* Result)
{
    return textResult(Result, [&] {
        // Unlike the macro's members, the text is made from the Name column and split into words,
        // not taken from Display. The row count is passed explicitly here, so it has to match the
        // table.
        std::uint8_t code = engineValue(TryKvOleEnumToConditionCode, Value, kConditionCodeError);
        return words(ConditionCodeKvInfos[checkedRow(code, ConditionCodeKvInfosCount)].Name);
    });
}

com::HRESULT TKvIntServices::ConditionCodeToAbbrevDisplay(kvtlb::kvConditionCode Value, com::BSTR* Result)
{
    return textResult(Result, [&] {
        // The code comes from a function of its own and not from the table row, so a changed Name
        // does not affect it.
        return ConditionCodeToCode(engineValue(TryKvOleEnumToConditionCode, Value, kConditionCodeError));
    });
}

com::HRESULT TKvIntServices::SecurityTypeIdToCode(kvtlb::kvSecurityTypeId Value, com::LONG* Result)
{
    // Qualified for the same reason as in TradeAttributeToDisplay: the member's own name would
    // hide the function. The result stays unwritten if the value does not convert.
    return frame([&] {
        *Result = kvcom::SecurityTypeIdToCode(engineValue(TryKvOleEnumToSecurityTypeId, Value, kSecurityTypeError));
    });
}

// Shares its message prefix with SecurityTypeIdToCode, so both members reject a value with the
// same text.
KV_DISPLAY_MEMBER(SecurityTypeIdToDisplay, kvSecurityTypeId, TryKvOleEnumToSecurityTypeId, SecurityTypeKvInfos,
                  kSecurityTypeError)

KV_DISPLAY_MEMBER(ExtServiceStatusToDisplay, kvExtServiceStatus, TryKvOleEnumToServiceMarketStatus,
                  ServiceMarketStatusKvInfos, "Invalid kvWendrixServiceStatus parameter: ")

KV_DISPLAY_MEMBER(WendrixMarketStatusToDisplay, kvWendrixMarketStatus, TryKvOleEnumToWendrixMarketStatus,
                  WendrixMarketStatusKvInfos, "Invalid kvWendrixMarketStatus parameter: ")

KV_DISPLAY_MEMBER(WendrixMarketOnlineStatusToDisplay, kvWendrixMarketOnlineStatus,
                  TryKvOleEnumToWendrixMarketOnlineStatus, WendrixMarketOnlineStatusKvInfos,
                  "Invalid kvWendrixMarketOnlineStatus parameter: ")

com::HRESULT TKvIntServices::TryDisplayToSymbolSourceId(com::BSTR Display, kvtlb::kvSymbolSourceId* Value,
                                                        com::VARIANT_BOOL* Result)
{
    // Follows the pattern of TryNameToField: a text that is not found sets Result to false and
    // leaves Value untouched. The lookup already gives a type-library number, so no engine value
    // is needed.
    return frame([&] {
        std::int32_t ole = 0;
        bool found = TrySymbolSourceDisplayToKvOleEnum(com::wideToAnsi(com::bstrView(Display)), ole);
        if (found)
            *Value = static_cast<kvtlb::kvSymbolSourceId>(ole);
        *Result = toBool(found);
    });
}

KV_DISPLAY_MEMBER(OrderTypeToDisplay, kvOrderType, TryOleEnumToOrderType, OrderTypeKvInfos, kOrderTypeError)

com::HRESULT TKvIntServices::IsMarketOrderType(kvtlb::kvOrderType Value, com::VARIANT_BOOL* Result)
{
    // otLimitOrBetter counts as a market type despite its name. IsLimitOrderType answers false for
    // it, so the two members are never both true, but both are false for order types that neither
    // test names.
    return testValue(TryOleEnumToOrderType, Value, kOrderTypeError, Result, [](ulmar::TOrderType type) {
        return type == ulmar::otMarket || type == ulmar::otMarketOnClose || type == ulmar::otLimitOrBetter;
    });
}

com::HRESULT TKvIntServices::IsLimitOrderType(kvtlb::kvOrderType Value, com::VARIANT_BOOL* Result)
{
    // Just the plain limit type passes; a false answer does not mean that the order is a market
    // order.
    return testValue(TryOleEnumToOrderType, Value, kOrderTypeError, Result,
                     [](ulmar::TOrderType type) { return type == ulmar::otLimit; });
}

// The test is a negation, so a trigger added to the engine counts as conditional without a change
// here.
com::HRESULT TKvIntServices::IsConditionalOrderTriggerTypeId(kvtlb::kvOrderTriggerTypeId Value,
                                                             com::VARIANT_BOOL* Result)
{
    // As the order request answers: every trigger but Immediate is conditional.
    return testValue(TryKvOleEnumToOrderTriggerTypeId, Value, "Invalid OrderTriggerTypeId Value: ", Result,
                     [](ulmar::TOrderTriggerTypeId trigger) { return trigger != ulmar::ottiImmediate; });
}

KV_DISPLAY_MEMBER(OrderAlgoIdToDisplay, kvOrderAlgoId, TryKvOleEnumToOrderAlgoId, OrderAlgoKvInfos, kAlgoError)

com::HRESULT TKvIntServices::IsAsxOrderAlgoId(kvtlb::kvOrderAlgoId Value, com::VARIANT_BOOL* Result)
{
    // True for the hidden and iceberg algorithms alone; an algorithm added to the engine answers
    // false until it is listed here.
    return testValue(TryKvOleEnumToOrderAlgoId, Value, kAlgoError, Result,
                     [](ulmar::TOrderAlgoId algo) { return algo == ulmar::oaiHidden || algo == ulmar::oaiIceberg; });
}

// The trigger message is written out both here and in IsConditionalOrderTriggerTypeId, so a change
// of wording has to be made in both places.
KV_DISPLAY_MEMBER(OrderTriggerTypeIdToDisplay, kvOrderTriggerTypeId, TryKvOleEnumToOrderTriggerTypeId,
                  OrderTriggerTypeKvInfos, "Invalid OrderTriggerTypeId Value: ")

KV_DISPLAY_MEMBER(OrderPriceUnitIdToDisplay, kvOrderPriceUnitId, TryKvOleEnumToOrderPriceUnitId, OrderPriceUnitKvInfos,
                  "Invalid OrderPriceUnitId Value: ")

} // namespace kvcom
