/*
 * Turns COM calls on an order request into calls on the engine request it owns, and that request's
 * notifications into COM events. KvCreateOrderRequest builds the object: Init hands it engine,
 * connection and time zone, then Attach takes over the engine request and subscribes to it;
 * FinalRelease undoes both. Most members come from macros that run their body inside Frame, which
 * holds a reference and counts nesting in FInMember. An event raised outside a member instead
 * parks a reference in a list that order responses also use. Send gives the request to a new
 * response, which works on a snapshot of it.
 */
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/accounts/KvAccountsUnit.h"
#include "app/kvhub2/com/orders/KvOrderEntryRecsUnit.h"
#include "app/kvhub2/com/orders/KvOrderResponseUnit.h"
#include "platform/comclass/Module.h"

namespace kvcom {

using namespace ulmar;
using Req = TOrderRequest;

namespace {

// Handed out only: the host cannot create these classes, and they have no registry entries.
com::ObjectEntry g_requestEntry(&kvtlb::CLSID_KvOrderRequest, nullptr, nullptr, 0);
com::ObjectEntry g_responseEntry(&kvtlb::CLSID_KvOrderResponse, nullptr, nullptr, 0);
com::ObjectEntry g_responseRecEntry(&kvtlb::CLSID_KvOrderResponseRec, nullptr, nullptr, 0);
com::ObjectEntry g_requestRecEntry(&kvtlb::CLSID_KvOrderRequestRec, nullptr, nullptr, 0);
com::ObjectEntry g_scheduleRecEntry(&kvtlb::CLSID_KvBrokerageScheduleRec, nullptr, nullptr, 0);
com::ObjectEntry g_codeRecEntry(&kvtlb::CLSID_KvBrokerageCodeRec, nullptr, nullptr, 0);
com::ObjectEntry g_giverRecEntry(&kvtlb::CLSID_KvOrderGiverRec, nullptr, nullptr, 0);
com::ObjectEntry g_roaRecEntry(&kvtlb::CLSID_KvRoaDeclarationDefinitionRec, nullptr, nullptr, 0);
com::ObjectEntry g_stepRecEntry(&kvtlb::CLSID_KvPriceStepSegmentRec, nullptr, nullptr, 0);

// Objects kept for the engine's pass; released when it has ended.
std::vector<com::IUnknown*>& heldObjects()
{
    // One list serves every caller of KvHoldUntilPassEnd, requests and responses alike, and is
    // built on first use. It has no lock, so its users must share a thread.
    static std::vector<com::IUnknown*> all;
    return all;
}

// The list is swapped for an empty one before the loop. A Release may destroy an object and run
// code that holds another one; that push then lands in the new list and cannot disturb the vector
// being walked. An object held three times stands in the list three times and is released three
// times.
void releaseHeldObjects()
{
    auto held = std::exchange(heldObjects(), {});
    for (com::IUnknown* o : held)
        o->Release();
}

// Wraps the number without scaling it. CY counts ten-thousandths, so an engine value of 12500
// reaches the host as 1.25.
com::CY cy(std::int64_t v) { return com::CY{v}; }

std::int32_t i32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// A kvField value of an engine field set, in engine order.
void changedFields(const Req::TFieldIds& changed, TFieldArray& out)
{
    // Copies bit by bit because the two set types differ while their positions agree: bit n means
    // the same field in both. FieldOf relies on the same agreement when it casts one id type to
    // the other, so a field added to one enumeration needs the same place in the other.
    TOrderRequestFieldIdSet set;
    for (int i = 0; i < Req::FieldCount; ++i)
        set[static_cast<std::size_t>(i)] = changed[static_cast<std::size_t>(i)];
    OrderRequestFieldIdSetToKvFields(set, out);
}

// A field's value in the type of the property that reads it; an enumeration's code passes as it stands.
template <class T>
T fieldAs(const Req& r, Req::TFieldId f)
{
    // The branch is picked at compile time from the property's type, so one engine integer can
    // surface as CY, LONG or an enumeration. VARIANT_BOOL needs its own branch: VARIANT_TRUE is
    // -1, while a plain cast of a true value would give 1.
    if constexpr (std::is_same_v<T, com::BSTR>)
        return KvBstr(r.Text(f));
    else if constexpr (std::is_same_v<T, com::CY>)
        return cy(r.Int(f));
    else if constexpr (std::is_same_v<T, com::DATE>)
        return r.Date(f);
    else if constexpr (std::is_same_v<T, com::LONG>)
        return i32(r.Int(f));
    else if constexpr (std::is_same_v<T, com::VARIANT_BOOL>)
        return KvBool(r.Bool(f));
    else
        return static_cast<T>(r.Int(f));
}

// A put's value in the form the field's setter takes.
template <class T>
auto engineValue(T v)
{
    // The reverse of fieldAs for puts. Any non-zero VARIANT_BOOL counts as true, so a host passing
    // 1 is treated like one passing -1. LONG and DATE values go through unchanged.
    if constexpr (std::is_same_v<T, com::BSTR>)
        return KvText(v);
    else if constexpr (std::is_same_v<T, com::CY>)
        return v.int64;
    else if constexpr (std::is_same_v<T, com::VARIANT_BOOL>)
        return v != com::VARIANT_FALSE;
    else
        return v;
}

// Both ends are allowed: with last = 3, the values 0 to 3 pass while -1 and 4 are refused. The
// test comes before the narrowing, since 256 cast to eight bits would turn into 0 and look valid.
// For the same reason last must not exceed 255.
std::uint8_t checkedRange(std::int32_t v, std::int32_t last, const char* name)
{
    if (v < 0 || v > last)
        RaiseInvalidValue(name, v);
    return static_cast<std::uint8_t>(v);
}

// A put's enumeration value as the engine's code; a value the engine has no code for is refused.
template <class Engine>
std::uint8_t engineCode(std::int32_t value, bool (*fromOle)(std::int32_t, Engine&), const char* name)
{
    // The converter reports success by its return value, not through code, whose starting value
    // may itself be a real engine code. Test the result, never the content.
    Engine code{};
    if (!fromOle(value, code))
        RaiseInvalidValue(name, value);
    return static_cast<std::uint8_t>(code);
}

} // namespace

// Each call adds one reference and one list entry, so repeated holds of an object balance out at
// the end of the pass. The cleanup is handed over on every call; the first run empties the list,
// and a further run would find nothing to release.
void KvHoldUntilPassEnd(com::IUnknown* object)
{
    object->AddRef();
    heldObjects().push_back(object);
    KvAddPassEndCleanup(&releaseHeldObjects);
}

// ---- life ----

void TKvOrderRequest::Init(TUlmarConnection* engine, kvtlb::IKvConnection* connection, std::int32_t timezone)
{
    // The engine is kept as a plain pointer with no reference taken, unlike the connection, whose
    // reference FinalRelease gives back.
    FEngine = engine;
    KvHoldCounted(FConnection, connection);
    FTimezone = timezone;
}

// Needs a non-null request, as it is used straight away. The old request loses its handlers and is
// freed before the new one is stored, so at most one engine request reports to this object at a
// time.
void TKvOrderRequest::Attach(std::unique_ptr<TOrderRequest> request)
{
    Detach();
    FRequest = std::move(request);
    FRequest->SubscribeBeginChangesEvent(MethodDelegate<&TKvOrderRequest::RequestBeginChanges>(this));
    FRequest->SubscribeEndChangesEvent(MethodDelegate<&TKvOrderRequest::RequestEndChanges>(this));
    FRequest->SubscribeValuesChangeEvent(MethodDelegate<&TKvOrderRequest::RequestValuesChange>(this));
}

// Mirrors Attach: each handler subscribed there is removed here with a delegate made from the same
// method and object, so a new subscription must be added in both places. With no request held it
// does nothing, which lets Attach call it on a fresh object and FinalRelease call it in any state.
void TKvOrderRequest::Detach()
{
    if (!FRequest)
        return;
    FRequest->UnsubscribeBeginChangesEvent(MethodDelegate<&TKvOrderRequest::RequestBeginChanges>(this));
    FRequest->UnsubscribeEndChangesEvent(MethodDelegate<&TKvOrderRequest::RequestEndChanges>(this));
    FRequest->UnsubscribeValuesChangeEvent(MethodDelegate<&TKvOrderRequest::RequestValuesChange>(this));
    FRequest.reset();
}

void TKvOrderRequest::FinalRelease()
{
    // The request goes first, while the connection is still referenced, because dropping that
    // reference may be what ends the connection. The member is nulled before Release so nothing
    // called from there can find the old pointer.
    Detach();
    FEngine = nullptr;
    if (kvtlb::IKvConnection* c = std::exchange(FConnection, nullptr))
        c->Release();
}

TOrderRequest& TKvOrderRequest::Request() const
{
    // Empty before the first Attach and after Detach. Code that can run outside a member, such as
    // the account list lookup in get_AccountRecs, uses RequestOrNull and handles null itself.
    if (!FRequest)
        throw KvException("KvOrderRequest holds no order request");
    return *FRequest;
}

kvtlb::IKvOrderRequest* KvCreateOrderRequest(TUlmarConnection* engine, kvtlb::IKvConnection* connection,
                                             std::int32_t timezone)
{
    if (!engine)
        throw KvException("CreateOrderRequest: the connection has no engine");
    com::CComObject<TKvOrderRequest>* object = nullptr;
    const com::HRESULT hr = com::CComObject<TKvOrderRequest>::CreateInstance(&object);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    // The object gets its reference before Init and Attach run, so a passing AddRef and Release
    // pair during setup cannot bring the count to zero and destroy it. On success this reference
    // becomes the caller's; on failure the catch block drops it and the error travels on.
    object->AddRef();
    try {
        object->Init(engine, connection, timezone);
        object->Attach(engine->CreateOrderRequest());
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

// ---- events ----

void TKvOrderRequest::FireSelf(com::DISPID id)
{
    // Inside a member, Frame already holds a reference for the whole call. With FInMember at 0 the
    // engine is calling on its own account, so the reference has to last until its pass ends. For
    // example, an event raised while the host's EndChanges runs sees a count of 1 and adds no
    // hold.
    if (!FInMember)
        KvHoldUntilPassEnd(Self());
    com::VARIANT a = vDispatch(Self());
    KvFireEvent(KvSinksOf(sinks()), id, &a, 1);
}

// These ids belong to this object's event interface. The order response numbers its events
// differently: 0xCA is the end of changes there and the beginning here.
void TKvOrderRequest::RequestBeginChanges() { FireSelf(0xCA); }
void TKvOrderRequest::RequestEndChanges() { FireSelf(0xCB); }

void TKvOrderRequest::RequestValuesChange(TOrderRequest*, const Req::TFieldIds& changed)
{
    if (!FInMember)
        KvHoldUntilPassEnd(Self());
    TFieldArray list;
    // The host receives kvField values, the same numbers it passes back to members such as
    // ClearField, and not engine ids.
    changedFields(changed, list);
    KvFireValuesChange(KvSinksOf(sinks()), 0xC9, Self(), list);
}

// The way back from changedFields: a kvField value becomes an engine id. Values that name no order
// request field throw here, so the engine is never asked about an id outside its table.
Req::TFieldId TKvOrderRequest::FieldOf(std::int32_t field)
{
    TOrderRequestFieldId id{};
    if (!TryKvOleEnumToOrderRequestFieldId(field, id))
        throw KvException("Field is not a valid Order Request Field");
    return static_cast<Req::TFieldId>(id);
}

// ---- members ----

#define KV_OUT_CHECK(p) \
    if (!(p))           \
        return com::E_POINTER;
// A null out pointer is refused before Frame is entered. Value gets its default before the request
// is touched, so a failed getter still leaves something defined in it. The expression reads the
// request as r; the void cast is for expressions that do not.
#define KV_GET(Name, Type, init, expr)                                                                     \
    com::HRESULT TKvOrderRequest::get_##Name(Type* Value) /* NOLINT(bugprone-macro-parentheses): a type */ \
    {                                                                                                      \
        KV_OUT_CHECK(Value)                                                                                \
        *Value = init;                                                                                     \
        return Frame([&] {                                                                                 \
            const Req& r = Request();                                                                      \
            (void)r;                                                                                       \
            *Value = expr;                                                                                 \
        });                                                                                                \
    }
// The statement sees the request as r and the host's argument as Value. It runs inside Frame,
// since a setter can raise change events in which the host may let this object go.
#define KV_PUT(Name, Type, stmt)                         \
    com::HRESULT TKvOrderRequest::put_##Name(Type Value) \
    {                                                    \
        return Frame([&] {                               \
            Req& r = Request();                          \
            stmt;                                        \
        });                                              \
    }
#define KV_FLAG_GET(Name, expr) KV_GET(Name, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(expr))
#define KV_FUNC(Name, stmt)              \
    com::HRESULT TKvOrderRequest::Name() \
    {                                    \
        return Frame([&] {               \
            Req& r = Request();          \
            stmt;                        \
        });                              \
    }
// Result carries the answer and the HRESULT tells whether the question could be put. The request
// is not const here because the Inc and Dec members use this form too, and they change it.
#define KV_PRED(Name, expr)                                       \
    com::HRESULT TKvOrderRequest::Name(com::VARIANT_BOOL* Result) \
    {                                                             \
        KV_OUT_CHECK(Result)                                      \
        *Result = com::VARIANT_FALSE;                             \
        return Frame([&] {                                        \
            Req& r = Request();                                   \
            *Result = KvBool(expr);                               \
        });                                                       \
    }
#define KV_LOAD(Name)                                             \
    com::HRESULT TKvOrderRequest::Name(com::BSTR AccountId)       \
    {                                                             \
        return Frame([&] { Request().Name(KvText(AccountId)); }); \
    }
// The second argument is the name of an engine method, not an expression. Field is the parameter
// name that KV_MEMBER_FIELD_FLAG gives the member.
#define KV_FIELD_PRED(Name, expr) KV_MEMBER_FIELD_FLAG(TKvOrderRequest, Name, Request().expr(FieldOf(Field)))

// Enumerations: the engine value to the library's and, on a put, back with the put's own text.
#define KV_REQUEST_ENUM(Name, Enum, Engine, orfi, toOle, fromOle)                                       \
    KV_GET(Name, kvtlb::Enum, kvtlb::Enum{}, static_cast<kvtlb::Enum>(toOle(Engine(r.Int(Req::orfi))))) \
    KV_PUT(Name, kvtlb::Enum, r.Set##Name(engineCode<Engine>(Value, fromOle, #Enum)))
// Each line yields a getter and a setter. For Side, reading takes the stored integer through TSide
// and SideToKvOleEnum; writing goes through TryOleEnumToSide and engineCode to SetSide.
// SymbolSourceId and TradingServiceId use KV_GET instead because they get no setter here.
KV_REQUEST_ENUM(RequestType, kvOrderRequestType, TWendrixOrderRequestType, orfiRequestType,
                WendrixOrderRequestTypeToKvOleEnum, TryOleEnumToWendrixOrderRequestType)
KV_REQUEST_ENUM(MarketId, kvMarketId, TMarketId, orfiMarketId, MarketIdToKvOleEnum, TryKvOleEnumToMarketId)
KV_REQUEST_ENUM(OrderType, kvOrderType, TOrderType, orfiOrderType, OrderTypeToKvOleEnum, TryOleEnumToOrderType)
KV_REQUEST_ENUM(Side, kvSide, TSide, orfiSide, SideToKvOleEnum, TryOleEnumToSide)
KV_REQUEST_ENUM(TimeInForce, kvTimeInForce, TTimeInForce, orfiTimeInForce, TimeInForceToKvOleEnum,
                TryOleEnumToTimeInForce)
KV_GET(SymbolSourceId, kvtlb::kvSymbolSourceId, kvtlb::kvSymbolSourceId{},
       static_cast<kvtlb::kvSymbolSourceId>(
           SymbolSourceIdToKvOleEnum(TSymbolSourceId(r.SymbolAndSource().SymbolSourceId))))
KV_GET(TradingServiceId, kvtlb::kvExtServiceId, kvtlb::kvExtServiceId{},
       static_cast<kvtlb::kvExtServiceId>(
           WendrixServiceIdToKvOleEnum(TWendrixServiceId(r.Int(Req::orfiTradingServiceId)))))

// The plain properties, one line each in the data file: the field each reads.
#define KV_REQUEST_FIELD(Name, Type, orfi) KV_GET(Name, Type, {}, fieldAs<Type>(r, Req::orfi))
#define KV_REQUEST_PUT(Name, Type, Setter) KV_PUT(Name, Type, r.Setter(engineValue(Value)))
#define KV_REQUEST_PUT_CODE(Name, Enum, Setter, last) \
    KV_PUT(Name, kvtlb::Enum, r.Setter(checkedRange(Value, last, #Enum)))
#include "KvOrderRequestProperties.inc"
KV_GET(Symbol, com::BSTR, nullptr, KvBstr(r.SymbolAndSource().Symbol))
KV_GET(SymbolName, com::BSTR, nullptr, KvBstr(r.SymbolName()))
KV_GET(ManualBrokerageCode, com::BSTR, nullptr, KvBstr(r.ManualBrokerageCode()))
KV_FLAG_GET(ReadOnly, r.ReadOnly())
KV_FLAG_GET(Snapshot, r.ReadOnly())
KV_FLAG_GET(Changing, r.GetChanging())
KV_FLAG_GET(AutoSetAccountDefaultBrokerageCode, r.AutoSetAccountDefaultBrokerageCode())
KV_PUT(AutoSetAccountDefaultBrokerageCode, com::VARIANT_BOOL,
       r.SetAutoSetAccountDefaultBrokerageCode(Value != com::VARIANT_FALSE))
KV_FLAG_GET(AutoSetAccountDefaultOrderGivenBy, r.AutoSetAccountDefaultOrderGivenBy())
KV_PUT(AutoSetAccountDefaultOrderGivenBy, com::VARIANT_BOOL,
       r.SetAutoSetAccountDefaultOrderGivenBy(Value != com::VARIANT_FALSE))
KV_GET(BrokerageScheduleCount, com::LONG, 0, r.GetBrokerageScheduleCount())
KV_GET(OrderGiverCount, com::LONG, 0, r.GetOrderGiverCount())
KV_GET(RoaDeclarationDefinitionCount, com::LONG, 0, r.GetRoaDeclarationDefinitionCount())
KV_GET(SymbolPriceStepSegmentCount, com::LONG, 0, r.GetSymbolPriceStepSegmentCount())
KV_GET(BrokerageCodeListCount, com::LONG, 0, r.GetBrokerageCodeListCount())
KV_GET(AccountCount, com::LONG, 0, r.GetAccountCount())

// The brackets and the request's own operations.
KV_FUNC(BeginChanges, r.BeginChanges())
KV_FUNC(EndChanges, r.EndChanges())
KV_FUNC(Reset, r.Reset())
KV_FUNC(ResetModified, r.ResetModified())
KV_LOAD(LoadNew)
KV_LOAD(LoadBuy)
KV_LOAD(LoadSell)
KV_LOAD(LoadWorkNew)
KV_LOAD(LoadWorkBuy)
KV_LOAD(LoadWorkSell)
KV_PRED(IncLimitValue, r.IncLimitValue())
KV_PRED(DecLimitValue, r.DecLimitValue())
KV_PRED(IncTriggerValue, r.IncTriggerValue())
KV_PRED(DecTriggerValue, r.DecTriggerValue())
KV_PRED(IsNew, r.IsNew())
KV_PRED(IsAmend, r.IsAmend())
KV_PRED(IsCancel, r.IsCancel())
KV_PRED(IsWork, r.IsWork())
KV_PRED(IsLinked, r.IsLinked())
KV_PRED(IsManualBrokerageCode, r.IsManualBrokerageCode())
KV_PRED(IsLimitOrderType, r.IsLimitOrderType())
KV_PRED(IsRoaNoAdvice, r.IsRoaNoAdvice())
KV_PRED(IsTestBroker, r.IsTestBroker())
KV_PRED(IsMarketOrderType, r.IsMarketOrderType())
KV_PRED(IsConditionalOrderTriggerTypeId, r.IsConditionalOrderTriggerTypeId())

com::HRESULT TKvOrderRequest::SetSymbolAndSource(com::BSTR ASymbol, kvtlb::kvSymbolSourceId ASymbolSourceId)
{
    return Frame([&] {
        Req& r = Request();
        TSymbolSourceId source{};
        // The source is checked before the request is changed, so a refused call leaves the old
        // symbol and source in place.
        if (!TryKvOleEnumToSymbolSourceId(ASymbolSourceId, source))
            RaiseInvalidValue("kvSymbolSourceId", ASymbolSourceId);
        r.SetSymbolAndSource(KvText(ASymbol), static_cast<std::uint8_t>(source));
    });
}

com::HRESULT TKvOrderRequest::SetLimitOrderTypeAndValue(com::CY Value)
{
    // The raw 64-bit count is passed on: a host price of 1.25 arrives as 12500 and goes to the
    // engine as 12500.
    return Frame([&] { Request().SetLimitOrderTypeAndValue(Value.int64); });
}

com::HRESULT TKvOrderRequest::SetManualBrokerage(com::CY Value)
{
    return Frame([&] { Request().SetManualBrokerage(Value.int64); });
}

// ---- field states ----

KV_FIELD_PRED(HasValue, HasValue)
KV_FIELD_PRED(IsFieldEmpty, IsFieldEmpty)
KV_FIELD_PRED(IsFieldValid, IsFieldValid)
KV_FIELD_PRED(IsFieldNotEmptyAndOk, IsFieldNotEmptyAndOk)
KV_FIELD_PRED(IsFieldModifiedAndOk, IsFieldModifiedAndOk)
KV_FIELD_PRED(IsFieldReadOnly, IsFieldReadOnly)
KV_FIELD_PRED(IsFieldWriteable, IsFieldWriteable)
KV_FIELD_PRED(IsFieldDisabled, IsFieldDisabled)

com::HRESULT TKvOrderRequest::ClearField(kvtlb::kvField Field)
{
    return Frame([&] {
        // The field is resolved before the request is fetched, so a bad Field is what gets
        // reported even when no request is held.
        const Req::TFieldId f = FieldOf(Field);
        Request().ClearField(f);
    });
}

com::HRESULT TKvOrderRequest::get_FieldsStatus(kvtlb::kvField Field, kvtlb::kvOrderRequestFieldStatus* Value)
{
    KV_OUT_CHECK(Value)
    return Frame([&] {
        const Req::TFieldId f = FieldOf(Field);
        *Value = static_cast<kvtlb::kvOrderRequestFieldStatus>(OrderRequestFieldStatusToKvOleEnum(
            TOrderRequestFieldStatus(static_cast<std::uint8_t>(Request().GetFieldStatus(f)))));
    });
}

com::HRESULT TKvOrderRequest::get_FieldsStatusReason(kvtlb::kvField Field,
                                                     kvtlb::kvOrderRequestFieldStatusReason* Value)
{
    KV_OUT_CHECK(Value)
    return Frame([&] {
        const Req::TFieldId f = FieldOf(Field);
        *Value = static_cast<kvtlb::kvOrderRequestFieldStatusReason>(OrderRequestFieldStatusReasonToKvOleEnum(
            TOrderRequestFieldStatusReason(static_cast<std::uint8_t>(Request().GetFieldStatusReason(f)))));
    });
}

namespace {

// Used by both InvalidFields and InvalidFieldsAsVar, which therefore list the same fields in the
// same order and differ only in the container they return.
void invalidFields(const Req& r, TFieldArray& out) { changedFields(r.GetInvalidFields(), out); }

} // namespace

// The body is a lambda called on the spot, as the macro takes a single expression. Braces do not
// shield commas from the preprocessor: one outside parentheses would split the argument.
KV_GET(InvalidFields, com::SAFEARRAY*, nullptr, [&] {
    TFieldArray list;
    invalidFields(r, list);
    return FieldArrayToSafeArray(list);
}())

com::HRESULT TKvOrderRequest::get_InvalidFieldsAsVar(com::VARIANT* Value)
{
    // The null test has to precede VariantInit, which writes through the pointer. After it, a
    // failed call returns an empty variant. VariantInit does not free earlier content, so the host
    // passes a variant that owns nothing.
    KV_OUT_CHECK(Value)
    com::VariantInit(Value);
    return Frame([&] {
        TFieldArray list;
        invalidFields(Request(), list);
        FieldArrayToVariant(list, *Value);
    });
}

com::HRESULT TKvOrderRequest::CheckFieldsValid(com::SAFEARRAY* Fields, com::VARIANT_BOOL* Result)
{
    KV_OUT_CHECK(Result)
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        const Req& r = Request();
        TFieldArray list;
        SafeArrayToFieldArray(Fields, list);
        Req::TFieldIds set;
        // One unknown field fails the whole call, and Result stays false. Duplicates merge in the
        // set: a list holding one field twice and another once sets two bits. The lookup is the
        // one in FieldOf, repeated for an error text that names the array.
        for (std::int32_t field : list) {
            TOrderRequestFieldId id{};
            if (!TryKvOleEnumToOrderRequestFieldId(field, id))
                throw KvException("Fields contains an invalid Order Request field");
            set.set(static_cast<std::size_t>(id));
        }
        *Result = KvBool(r.CheckFieldsValid(set));
    });
}

// The template argument is the search method itself, so searches by code and by description share
// this body. Finding nothing is not an error: the call succeeds with Result false.
template <auto IndexOf>
com::HRESULT TKvOrderRequest::FindScheduleRec(com::BSTR text, com::LONG* Idx, com::VARIANT_BOOL* Result)
{
    KV_OUT_CHECK(Result)
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        // Without a schedule list there is nothing to find; Idx stays as passed.
        const auto* schedule = dynamic_cast<const TBrokerageScheduleDataItem*>(Request().BrokerageScheduleItem());
        // The search writes to a local, so a failed one cannot leak -1 or a partial result into
        // the host's Idx. Idx may be null when the host only wants to know whether a match exists.
        int idx = -1;
        if (schedule && (schedule->*IndexOf)(KvText(text), idx)) {
            if (Idx)
                *Idx = idx;
            *Result = com::VARIANT_TRUE;
        }
    });
}

com::HRESULT TKvOrderRequest::FindBrokerageScheduleRecByCode(com::BSTR Code, com::LONG* Idx, com::VARIANT_BOOL* Result)
{
    return FindScheduleRec<&TBrokerageScheduleDataItem::IndexOfCode>(Code, Idx, Result);
}

com::HRESULT TKvOrderRequest::FindBrokerageScheduleRecByDescription(com::BSTR Description, com::LONG* Idx,
                                                                    com::VARIANT_BOOL* Result)
{
    return FindScheduleRec<&TBrokerageScheduleDataItem::IndexOfDescription>(Description, Idx, Result);
}

// ---- order-data loads ----

template <typename Load>
com::HRESULT TKvOrderRequest::LoadFromData(kvtlb::IKvOrderData* data, Load&& load)
{
    return Frame([&] {
        Req& r = Request();
        // The row is this call's own and goes with it, also on a failure.
        TOrderViewData row;
        if (!data)
            throw KvException("Order data is not assigned");
        // The engine load works on a copy and not on the host's object. The row dies when this
        // body ends, so whatever the engine wants to keep from it must be copied during load.
        InternalServices().CopyOrderData(data, row);
        load(r, row);
    });
}

// The engine method is named apart from the member because two members can share one:
// LoadFromWorkOrderData and LoadLinkedFromWorkOrderData run the same engine load.
#define KV_DATA_LOAD(Name, EngineLoad)                                                           \
    com::HRESULT TKvOrderRequest::Name(kvtlb::IKvOrderData* Data)                                \
    {                                                                                            \
        return LoadFromData(Data, [](Req& r, const TOrderViewData& row) { r.EngineLoad(row); }); \
    }
KV_DATA_LOAD(LoadBuyFromOrderData, LoadBuyFromOrderData)
KV_DATA_LOAD(LoadSellFromOrderData, LoadSellFromOrderData)
KV_DATA_LOAD(LoadAmendFromOrderData, LoadAmendFromOrderData)
KV_DATA_LOAD(LoadCancelFromOrderData, LoadCancelFromOrderData)
KV_DATA_LOAD(LoadFromWorkOrderData, LoadFromWorkOrderData)
KV_DATA_LOAD(LoadLinkedFromWorkOrderData, LoadFromWorkOrderData)

com::HRESULT TKvOrderRequest::LoadLinkedFromWorkOrderRequest(kvtlb::IKvOrderRequest*, com::BSTR)
{
    return Frame([&] { throw KvException("Not implemented yet"); });
}

// ---- records and Send ----

template <class Rec, class I>
com::HRESULT TKvOrderRequest::MakeRec(com::LONG idx, I** out)
{
    KV_OUT_CHECK(out)
    *out = nullptr;
    return Frame([&] {
        // No list is read here and the request is not asked for; the record only stores its owner,
        // time zone and index. The out pointer is filled last, so a failure on the way leaves it
        // null.
        Rec* rec = KvNewRecord<Rec>();
        rec->InitOwner(this, FTimezone);
        rec->FIndex = idx;
        *out = rec;
    });
}

com::HRESULT TKvOrderRequest::get_BrokerageScheduleRecs(com::LONG Idx, kvtlb::IKvBrokerageScheduleRec** Value)
{
    return MakeRec<TKvBrokerageScheduleRec>(Idx, Value);
}
com::HRESULT TKvOrderRequest::get_OrderGiverRecs(com::LONG Idx, kvtlb::IKvOrderGiverRec** Value)
{
    return MakeRec<TKvOrderGiverRec>(Idx, Value);
}
com::HRESULT TKvOrderRequest::get_RoaDeclarationDefinitionRecs(com::LONG Idx,
                                                               kvtlb::IKvRoaDeclarationDefinitionRec** Value)
{
    return MakeRec<TKvRoaDeclarationDefinitionRec>(Idx, Value);
}
com::HRESULT TKvOrderRequest::get_SymbolPriceStepSegmentRecs(com::LONG Idx, kvtlb::IKvPriceStepSegmentRec** Value)
{
    return MakeRec<TKvPriceStepSegmentRec>(Idx, Value);
}
com::HRESULT TKvOrderRequest::get_BrokerageCodeRecs(com::LONG Idx, kvtlb::IKvBrokerageCodeRec** Value)
{
    return MakeRec<TKvBrokerageCodeRec>(Idx, Value);
}

com::HRESULT TKvOrderRequest::get_AccountRecs(com::LONG Idx, kvtlb::IKvAccountRec** Value)
{
    KV_OUT_CHECK(Value)
    *Value = nullptr;
    return Frame([&] {
        TKvAccountRec* rec = KvNewRecord<TKvAccountRec>();
        // The record holds this request, so the list it asks for is the request's own as it is then.
        rec->InitOverList(
            static_cast<kvtlb::IKvOrderRequest*>(this),
            [this]() -> ulmar::TBrokerageAccountsDataItem* {
                // Looked up afresh on each call and not captured, so after a new Attach the record
                // follows the new request. No request, no list, or an item of another class all
                // come out as null.
                ulmar::TOrderRequest* request = RequestOrNull();
                return request ? dynamic_cast<ulmar::TBrokerageAccountsDataItem*>(request->AccountsItem()) : nullptr;
            },
            Idx);
        *Value = rec;
    });
}

com::HRESULT TKvOrderRequest::get_Rec(kvtlb::IKvOrderRequestRec** Value)
{
    KV_OUT_CHECK(Value)
    *Value = nullptr;
    return com::S_OK;
}

// An incomplete request does not by itself make Send fail: Start can subscribe with a definition
// marked not valid, and the response then reports the problem. Failures returned here are those
// that stop the response from starting.
com::HRESULT TKvOrderRequest::Send(kvtlb::IKvOrderResponse** Result)
{
    KV_OUT_CHECK(Result)
    *Result = nullptr;
    com::CComObject<TKvOrderResponse>* response = nullptr;
    bool started = false;
    const com::HRESULT hr = Frame([&] {
        Req& r = Request();
        const com::HRESULT created = com::CComObject<TKvOrderResponse>::CreateInstance(&response);
        if (com::FAILED(created))
            throw EOleSysError(created);
        response->AddRef();
        *Result = response;
        // The owner must be set before Start, which asserts that there is an engine. A snapshot
        // request was initialised with a null engine, so its Send stops at that assertion.
        response->SetOwner(FEngine, FConnection, FTimezone);
        // Start takes its own snapshot of the request, so later edits by the host do not alter
        // what was sent. Result is already filled at this point, so the host's variable names the
        // response while Start runs.
        response->Start(r);
        started = true;
    });
    // Covers a throw after Result was filled, from SetOwner or Start. If creating the response
    // failed, Result is still null and there is nothing to release. The pointer is cleared before
    // Release, so the host is never left with a freed object.
    if (!started && *Result) {
        // The new response goes; the host gets nothing.
        std::exchange(*Result, nullptr)->Release();
    }
    return hr;
}

} // namespace kvcom
